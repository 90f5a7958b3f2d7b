/*
 * Collects a name and a mobile number, asks for an SMS code and moves on to the screen that checks
 * it. presentFrom wraps the form in a navigation controller of its own, which the country list,
 * the agreement page and the code screen rely on. actionRegister reads the fields and has the
 * number confirmed, then sendRegistration makes the request. Its success callback hands the same
 * name, number and calling code to the code screen, so a resend there repeats this request.
 */
#include "app/account/TCRegisterViewController.h"

#include "app/account/TCAccountActions.h"
#include "app/account/TCCountryNumButton.h"
#include "app/account/TCLoginService.h"
#include "app/account/TCPhoneVerifyViewController.h"
#include "app/baselib/UIWebViewController.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

// Hands presentFrom to the account actions, so other screens can open the registration without
// depending on this class. It must run before the first such request.
void TCRegisterViewController::installOpener() { TCAccountActions::installOpenRegistration(&presentFrom); }

void TCRegisterViewController::presentFrom(platform::ViewController* from) {
  if (!from) return;
  // The navigation controller presents if there is one, otherwise the screen itself. Each call
  // builds a new form, so nothing typed earlier carries over.
  platform::ViewController* presenter = from->navigationController();
  if (!presenter) presenter = from;
  auto nav = std::make_shared<platform::NavigationController>(std::make_shared<TCRegisterViewController>());
  presenter->presentViewController(nav, true, {});
}

void TCRegisterViewController::viewDidLoad() {
  TCAccountFormViewController::viewDidLoad();
  setTitle(platform::localized("注册"));
  setCancelItem(TCThemeHelper::sharedGTThemeHelper().getFontColorBlack(),
                whileAlive<TCRegisterViewController>([](TCRegisterViewController& self) { self.actionCancel(); }));
}

void TCRegisterViewController::initViews() {
  TCAccountFormViewController::initViews();
  setTableViewTextField();
  // The empty view, 20 high, serves as the table header and leaves a gap above the first row.
  setupFormTable(std::make_shared<platform::View>(platform::Rect(0, 0, viewWidth(), 20)), tableViewFooter());
  setUpContraint();
}

void TCRegisterViewController::setTableViewTextField() {
  textFieldID_ = addFormField(platform::localized(" 姓名"));
  textFieldID_->setKeyboardType(platform::KeyboardType::EmailAddress);
  typedAsIs(*textFieldID_);
  textFieldID_->setLeftViewMode(platform::TextFieldViewMode::Always);

  textFieldPhone_ = addFormField(platform::localized("手机号"));
  textFieldPhone_->setKeyboardType(platform::KeyboardType::NumberPad);
  // The number pad has no return key, so a toolbar is added to this field's keyboard.
  platform::KeyboardManager::shared().addToolbar(textFieldPhone_, true, false);
  textFieldPhone_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  textFieldPhone_->setLeftViewMode(platform::TextFieldViewMode::Always);
  // The member and the button start from the same code. Requests later read the code from the
  // button, so the two must not drift apart.
  countryCode_ = "+86";
  btnCountryNum_ = makeCountryNumButton(countryCode_);
  textFieldPhone_->setLeftView(btnCountryNum_);
}

std::shared_ptr<platform::View> TCRegisterViewController::tableViewFooter() {
  const double width = viewWidth();
  auto footer = std::make_shared<platform::View>(platform::Rect(0, 0, width, kFooterHeight));
  auto label = std::make_shared<platform::Label>();
  label->setFont(platform::Font::systemFontOfSize(14));
  label->setText(platform::localized("我已阅读并且同意朗越云会议"));
  label->sizeToFit();
  // The label is centred 32 left of the middle to leave room for the link beside it. At a width of
  // 375 its centre is at 187.5 - 32 = 155.5, and its top edge touches the top of the footer.
  label->setCenter(platform::Point{width / 2 - 32, label->frame().height() / 2});
  footer->addSubview(label);

  auto contract = platform::Button::buttonWithType(platform::ButtonType::Custom);
  platform::AttributedString title(platform::localized("使用协议"));
  title.addUnderline(0, title.length(), platform::UnderlineStyle::Single);
  title.addColor(0, title.length(), TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  title.addFont(0, title.length(), platform::Font::systemFontOfSize(14));
  // The same title is set for both states, so the underline and colour stay while the link is
  // pressed.
  contract->setAttributedTitleForState(title, platform::ControlState::Normal);
  contract->setAttributedTitleForState(title, platform::ControlState::Highlighted);
  contract->sizeToFit();
  // Adding half the link's own width puts its left edge exactly at the label's right edge, so the
  // two read as one sentence. Both must have been sized before this, since their frames are used.
  contract->setCenter(platform::Point{label->frame().maxX() + contract->frame().width() / 2, label->center().y});
  contract->addTargetActionForControlEvents(
      whileAlive<TCRegisterViewController>(
          [](TCRegisterViewController& self, platform::Control&) { self.actionShowContract(); }),
      platform::ControlEvent::TouchUpInside);
  footer->addSubview(contract);

  auto confirm = makeConfirmButton(platform::localized("确定"), whileAlive<TCRegisterViewController>(
                                                                  [](TCRegisterViewController& self) { self.actionRegister(); }));
  // The button's centre lies 66 below the label. With a label 17 high that is y = 83. The footer's
  // height is fixed by kFooterHeight, so moving this button down may call for a larger value
  // there.
  confirm->setCenter(platform::Point{width / 2, label->frame().maxY() + 44 + 22});
  footer->addSubview(confirm);
  return footer;
}

void TCRegisterViewController::actionCancel() {
  // Dismissing through the navigation controller closes the whole flow, including screens pushed
  // over the form. Without one the screen dismisses itself.
  if (auto* nav = navigationController()) {
    nav->dismissViewController(true);
  } else {
    dismissViewController(true);
  }
}

void TCRegisterViewController::actionChoseCountryNum() { pushCountryList(btnCountryNum_, countryCode_); }

void TCRegisterViewController::actionRegister() {
  if (textFieldPhone_->isFirstResponder()) textFieldPhone_->resignFirstResponder();
  const std::string name = textFieldID_->text();
  const std::string mobile = textFieldPhone_->text();
  // Name and number are copied before the confirmation, so what is sent is what the user was asked
  // about, even if the fields change meanwhile. Neither is checked for being empty here.
  confirmMobileThen(btnCountryNum_->countryNum(), mobile,
                    whileAlive<TCRegisterViewController>([name, mobile](TCRegisterViewController& self) {
                      self.sendRegistration(name, mobile);
                    }));
}

void TCRegisterViewController::sendRegistration(const std::string& name, const std::string& mobile) {
  showRequestOverlay(platform::localized("发送验证码"));
  // The calling code is read once and kept for the callback. Reading the button again after the
  // answer could pair the number with a code chosen in the meantime.
  const std::string cCode = btnCountryNum_->cCode();
  TCLoginService::sharedLoginService()->registerUserNameMobileCountryCodeOkBlockNgBlock(
      name, mobile, cCode,
      whileAlive<TCRegisterViewController>([name, mobile, cCode](TCRegisterViewController& self, const nlohmann::json&) {
        self.hideRequestOverlay(true);
        auto verify = std::make_shared<TCPhoneVerifyViewController>();
        verify->setStrPhonenum(mobile);
        verify->setCcodeText(cCode);
        verify->setUserId(name);
        // The form stays underneath the code screen, so going back shows it with its fields as
        // they were. On a failure nothing is pushed and the user remains on the form.
        if (auto* nav = self.navigationController()) nav->pushViewController(verify, true);
      }),
      failureShown(false));
}

void TCRegisterViewController::actionShowContract() {
  auto page = std::make_shared<UIWebViewController>();
  page->view()->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getAppMainBg());
  page->setTitle(platform::localized("使用协议"));
  page->setFileName(std::string(kAgreementFile));
  // The page is pushed rather than presented, so the user returns to the form by going back.
  // Without a navigation controller nothing opens.
  if (auto* nav = navigationController()) nav->pushViewController(page, true);
}
