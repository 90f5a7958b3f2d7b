/*
 * Edits the account's display name: the field starts with the stored name, and a valid new one is
 * sent, stored, and followed by a return to the previous screen. The bar item and the keyboard's
 * Done both reach actionChangeUserName. Success is handled in two layers: the outer callback
 * stores the name whatever became of the screen, and the inner one, onScreen, shows the notice and
 * pops a second later.
 */
#include "app/account/TCChangeUserNameViewController.h"

#include <chrono>

#include "app/account/UserCenterService.h"
#include "app/baselib/NSStringRegular.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"

bool TCChangeUserNameViewController::isValidName(const std::string& trimmed) {
  // The pattern admits no blanks, which is why callers trim first: " Ann" fails where "Ann"
  // passes. "a" fails as too short, and "a b" fails on its inner blank.
  return NSStringRegular::matchesWhole(trimmed, "^[A-Za-z0-9\u4e00-\u9fa5_-]{2,20}$");
}

void TCChangeUserNameViewController::viewDidLoad() {
  TCAccountScreen::viewDidLoad();
  setTitle(platform::localized("修改姓名"));
  navigationItem().setRightBarButtonItem(
      plainBarItem(platform::localized("完成"), TCThemeHelper::sharedGTThemeHelper().getNavigationBarTitleColor(),
                   std::nullopt, whileAlive<Self>([](Self& self) { self.actionChangeUserName(); })));
}

void TCChangeUserNameViewController::viewDidAppear(bool animated) {
  TCAccountScreen::viewDidAppear(animated);
  // Runs at each appearance, so coming back to this screen focuses the field again; initViews must
  // have made it by then.
  textFieldID_->becomeFirstResponder();
}

void TCChangeUserNameViewController::initViews() {
  TCAccountScreen::initViews();
  textFieldID_ = makeInsetField(platform::localized("请输入姓名"));
  typedAsIs(*textFieldID_);
  textFieldID_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  textFieldID_->setText(NSUserDefaultsTCUserDefaults().nameText());
  platform::KeyboardManager::shared().addToolbar(textFieldID_, false, false,
                                                 whileAlive<Self>([](Self& self) { self.actionDone(); }));
  // The field joins the view before setUpContraint runs, since its constraints refer to that view.
  view()->addSubview(textFieldID_);
  setUpContraint();
}

void TCChangeUserNameViewController::setUpContraint() {
  auto root = view();
  platform::makeConstraints(textFieldID_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(root).offset(20);
    m.left().equalTo(root);
    m.right().equalTo(root);
    m.height().equalTo(54);
  });
}

// An empty field is not filtered out here: it fails the name rule in actionChangeUserName and gets
// the message.
void TCChangeUserNameViewController::actionDone() { actionChangeUserName(); }

void TCChangeUserNameViewController::actionChangeUserName() {
  textFieldID_->resignFirstResponder();
  // The trimmed text is what is checked, sent and stored, so " Ann " ends up as "Ann" everywhere.
  const std::string name = NSStringTrimming::trimWhitespaceAndNewlines(textFieldID_->text());
  if (!isValidName(name)) {
    showMessage(FailureRecord::make(FailureRecord::kHud, platform::localized("不允许包含非法字符且长度在2-20位")));
    return;
  }
  showRequestOverlay(platform::localized("提交中..."));
  // Kept apart from the storing callback, so that a screen closed early loses only the notice and
  // the pop.
  auto onScreen = whileAlive<Self>([](Self& self, const nlohmann::json&) {
    self.showChangedOverlay();
    // The delayed step holds the screen weakly, so the one-second wait does not keep a closed
    // screen alive.
    std::weak_ptr<Self> weak = std::dynamic_pointer_cast<Self>(self.shared_from_this());
    platform::MainLoop::shared().postDelayed(std::chrono::seconds(1), [weak] {
      auto screen = weak.lock();
      // Null when the screen is gone or sits in no navigation controller; either way nothing is
      // popped.
      auto* nav = screen ? screen->navigationController() : nullptr;
      // Only while this screen is still the one on top: a pop now would take away
      // whatever the user opened meanwhile.
      if (nav && nav->topViewController() == screen) nav->popViewController(true);
    });
  });
  UserCenterService::sharedUserCenterService()->changeUserNameUserIdOkBlockNgBlock(
      name, NSUserDefaultsTCUserDefaults().userID().value_or(std::string()),
      // The server has the new name: it is stored even when the screen has gone meanwhile.
      [name, onScreen](const nlohmann::json& reply) {
        // Stored ahead of onScreen, so the new name is already in the defaults when the screen
        // pops and the previous one shows again.
        NSUserDefaultsTCUserDefaults().setName(platform::PlistValue(name));
        onScreen(reply);
      },
      failureShown(false));
}
