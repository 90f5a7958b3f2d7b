/*
 * Builds the settings screen, a table of two one-row sections above a sign-out button, and turns
 * taps into pushed pages, a confirmation sheet or stored settings. initViews creates the controls,
 * hooks up their handlers and finishes with the constraints. The handlers hold the screen weakly
 * and call its action methods. Settings that outlast the screen go through
 * NSUserDefaultsTCUserDefaults, while uploading_ lives only in the object.
 */
#include "app/shell/TCSettingViewController.h"

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/shell/TCAppAboutViewController.h"
#include "app/uikit/TCScreenRegistry.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/switch_control.h"
#include "platform/ui/table_view_cell.h"

namespace {
constexpr const char* kSettingCellIdentifier = "cellIdentifier";
// Indexed by section, not by row, since each section has one row. The order must match the
// branches in tableViewDidSelectRowAtIndexPath, and a new entry also needs the section count and
// the bound in the cell callback raised.
constexpr const char* kRowTexts[] = {"会议密码", "关于朗越遥控器"};
// Setting both states alike keeps a button's title and colour unchanged while it is pressed.
const unsigned kNormalAndHighlighted[] = {platform::ControlState::Normal, platform::ControlState::Highlighted};
}  // namespace

// Gives the screen its title before its view is loaded; viewDidLoad sets it again after the base
// class has run.
TCSettingViewController::TCSettingViewController() { setTitle(platform::localized("设置")); }

void TCSettingViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("设置"));
}

void TCSettingViewController::initViews() {
  TCBaseViewController::initViews();
  // The screen owns the controls and they keep their handlers, so a strong pointer in a handler
  // would form a cycle and the screen would never be freed.
  std::weak_ptr<TCSettingViewController> weak = std::static_pointer_cast<TCSettingViewController>(shared_from_this());
  auto& theme = TCThemeHelper::sharedGTThemeHelper();

  swNotice_ = std::make_shared<platform::Switch>(platform::Rect(0, 0, 80, 40));
  // The stored choice goes in before the handler is added, so filling the switch cannot write the
  // setting back.
  swNotice_->setOn(NSUserDefaultsTCUserDefaults().networkNoticeConfig());
  swNotice_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = weak.lock()) self->actionNoticeSettingChange();
      },
      platform::ControlEvent::ValueChanged);

  setupTableViewMain();

  btnLogout_ = UIButtonTCButton::tcButtonWithStr(platform::localized("退出登录"));
  btnLogout_->setBackgroundColor(platform::Color::whiteColor());
  btnLogout_->layer().cornerRadius = 0;
  for (unsigned s : kNormalAndHighlighted) btnLogout_->setTitleColorForState(platform::Color::rgb(231, 81, 80), s);
  btnLogout_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = weak.lock()) self->actionLogout();
      },
      platform::ControlEvent::TouchUpInside);
  view()->addSubview(btnLogout_);

  btnLogUpload_ = std::make_shared<platform::Button>();
  for (unsigned s : kNormalAndHighlighted) {
    btnLogUpload_->setTitleForState("立即上传", s);
    btnLogUpload_->setTitleColorForState(theme.getAppMainColor(), s);
  }
  btnLogUpload_->titleLabel()->setFont(platform::Font::systemFontOfSize(16));
  btnLogUpload_->setBackgroundColor(platform::Color::clear());
  btnLogUpload_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = weak.lock()) self->actionLogUpload();
      },
      platform::ControlEvent::TouchUpInside);
  // Comes after the title and font, since the fitted size depends on both.
  btnLogUpload_->sizeToFit();

  // Runs last because the constraints join the table to the sign-out button, and both must be
  // under the root view by then.
  setUpContraint();
}

void TCSettingViewController::initService() {
  TCBaseViewController::initService();
  uploading_ = false;
}

void TCSettingViewController::setupTableViewMain() {
  tableViewMain_ = std::make_shared<TCUITableView>(platform::Rect(), platform::TableViewStyle::Grouped);
  auto self = shared_from_this();
  tableViewMain_->setDelegate(std::dynamic_pointer_cast<platform::TableViewDelegate>(self));
  tableViewMain_->setDataSource(std::dynamic_pointer_cast<platform::TableViewDataSource>(self));
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>(platform::Rect()));
  tableViewMain_->setSeparatorColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  view()->addSubview(tableViewMain_);
}

// The button is fixed to the bottom with its own height and the table takes what is left: a root
// 667 high gives the table 667 - 55 = 612.
void TCSettingViewController::setUpContraint() {
  auto root = view();
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) {
    m.left().right().equalTo(root);
    m.top().equalTo(root);
  });
  platform::makeConstraints(btnLogout_, [&](platform::ConstraintMaker& m) {
    m.left().right().equalTo(tableViewMain_);
    m.top().equalTo(platform::ViewAttribute{tableViewMain_, platform::LayoutAttribute::Bottom});
    m.bottom().equalTo(root);
    m.height().equalTo(kLogoutHeight);
  });
}

std::shared_ptr<platform::TableViewCell> TCSettingViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kSettingCellIdentifier);
  // No cell class is registered for this identifier, so this is where the table's first cells come
  // from.
  if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kSettingCellIdentifier);
  cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  // Sections 0 and 1 have a text; another section gets an empty one instead of reading past the
  // array.
  const bool known = ip.section >= 0 && ip.section < 2;
  cell->textLabel()->setText(known ? platform::localized(kRowTexts[ip.section]) : std::string());
  cell->textLabel()->setFont(platform::Font::systemFontOfSize(15));
  return cell;
}

void TCSettingViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  std::shared_ptr<platform::ViewController> page;
  if (ip.section == 0) {
    // The passcode page is made by its registered name, so this code doesn't depend on its class.
    // If no page comes back, the check below pushes nothing.
    page = TCScreenRegistry::makeScreen("TCPCodeViewController");
  } else if (ip.section == 1) {
    page = std::make_shared<TCAppAboutViewController>();
  }
  if (page && navigationController()) navigationController()->pushViewController(page, true);
}

// Only asks for confirmation; the sign-in state changes in the destructive action's handler, and
// cancelling leaves everything as it was.
void TCSettingViewController::actionLogout() {
  auto sheet = platform::AlertController::make(platform::localized("退出登录后将保留历史数据，依然可以使用本账号登录"),
                                               std::nullopt, platform::AlertControllerStyle::ActionSheet);
  std::weak_ptr<TCSettingViewController> weak = std::static_pointer_cast<TCSettingViewController>(shared_from_this());
  sheet->addAction(platform::AlertAction::make(platform::localized("退出登录"), platform::AlertActionStyle::Destructive,
                                               [weak](platform::AlertAction&) {
                                                 // This strong pointer keeps the screen alive to the
                                                 // end of the handler, even when the pop below drops
                                                 // it from the stack.
                                                 auto self = weak.lock();
                                                 if (!self) return;
                                                 if (auto* navi = self->navigationController()) {
                                                   navi->popToRootViewController(true);
                                                 }
                                                 // The return to the root is started before the state
                                                 // is cleared, since clearing it brings up the
                                                 // sign-in window. It is cleared even when there is
                                                 // no navigation controller.
                                                 NSUserDefaultsTCUserDefaults().setIsLogin(false);
                                               }));
  sheet->addAction(platform::AlertAction::make(platform::localized("取消"), platform::AlertActionStyle::Cancel));
  presentViewController(sheet, true);
}

void TCSettingViewController::actionNoticeSettingChange() {
  // Reads the switch's current position, so initViews must have created the switch.
  NSUserDefaultsTCUserDefaults().setNetworkNoticeConfig(swNotice_->isOn());
}

void TCSettingViewController::actionLogUpload() {
  if (uploading_) return;
  const platform::Color black = TCThemeHelper::sharedGTThemeHelper().getFontColorBlack();
  for (unsigned s : kNormalAndHighlighted) {
    btnLogUpload_->setTitleForState(platform::localized("日志上传中..."), s);
    btnLogUpload_->setTitleColorForState(black, s);
  }
  // The new title has a different length, so the button is fitted again.
  btnLogUpload_->sizeToFit();
  uploading_ = true;
}
