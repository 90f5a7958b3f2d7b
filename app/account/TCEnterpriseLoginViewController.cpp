/*
 * Signs in with an enterprise site account: the typed site name plus the service's domain suffix
 * is sent along with the account and password. initViews builds the fields, the table and the
 * footer; initService then disables the button and fills in the remembered site. actionLogin,
 * reached from the button or from the password keyboard's Done, has TCLoginService check the input
 * and send the request. The service judges the reply and saves the user record; afterLogin then
 * stores what was typed here.
 */
#include "app/account/TCEnterpriseLoginViewController.h"

#include "app/account/TCLoginService.h"
#include "app/account/TCResetPWDViewController.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCServiceSettings.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TCUITableView.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

namespace {
constexpr double kFieldX = 20;
}  // namespace

void TCEnterpriseLoginViewController::viewDidLoad() {
  TCAccountFormViewController::viewDidLoad();
  setTitle(platform::localized("登录"));
  setCancelItem(TCThemeHelper::sharedGTThemeHelper().getFontColorBlack(),
                whileAlive<Self>([](Self& self) { self.actionCancel(); }));
}

void TCEnterpriseLoginViewController::viewDidAppear(bool animated) {
  TCAccountFormViewController::viewDidAppear(animated);
  if (auto* nav = navigationController()) nav->navigationBar()->resetCustomBackground();
}

void TCEnterpriseLoginViewController::initViews() {
  TCAccountFormViewController::initViews();
  setTableViewTextField();
  // tableViewFooter() also makes the confirm button that initService disables, so the footer has
  // to be built in this step.
  setupFormTable(std::make_shared<platform::View>(platform::Rect(0, 0, viewWidth(), 20)), tableViewFooter());
  tableViewMain()->setBackgroundColor(platform::Color::clear());
  tableViewMain()->setScrollEnabled(false);
  setUpContraint();
}

void TCEnterpriseLoginViewController::setTableViewTextField() {
  const double width = viewWidth();
  auto makeField = [&](const char* placeholder, double fieldWidth) {
    auto field = addFormField(platform::localized(placeholder));
    field->setFrame(platform::Rect(kFieldX, 0, fieldWidth, kRowHeight));
    field->setFont(platform::Font::systemFontOfSize(14));
    field->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    return field;
  };
  // Starting at x 20, a width of width - 37 ends this field 17 points short of the right edge; the
  // other two, with width - 30, end 10 points short of it.
  textFieldDomin_ = makeField("登录域名", width - 37);
  textFieldDomin_->setKeyboardType(platform::KeyboardType::EmailAddress);
  typedAsIs(*textFieldDomin_);
  auto suffix = std::make_shared<platform::Label>();
  suffix->setTextColor(platform::Color::darkGray());
  suffix->setFont(platform::Font::systemFontOfSize(14));
  suffix->setBackgroundColor(platform::Color::clear());
  suffix->setText(platform::localized(TCServiceSettings::enterpriseDomainSuffix()));
  // Comes after font and text, as the fitted size depends on both.
  suffix->sizeToFit();
  // The suffix is only displayed beside the typed site and is not part of the field's text, so
  // actionLogin appends it itself.
  textFieldDomin_->setRightView(suffix);
  textFieldDomin_->setRightViewMode(platform::TextFieldViewMode::Always);

  textFieldID_ = makeField("域账号", width - 30);
  textFieldID_->setKeyboardType(platform::KeyboardType::EmailAddress);
  typedAsIs(*textFieldID_);
  textFieldID_->setLeftViewMode(platform::TextFieldViewMode::Always);

  textFieldPassword_ = makeField("域密码", width - 30);
  platform::KeyboardManager::shared().addToolbar(textFieldPassword_, true, false,
                                                 whileAlive<Self>([](Self& self) { self.actionDone(); }));
  textFieldPassword_->setSecureTextEntry(true);
}

std::shared_ptr<platform::View> TCEnterpriseLoginViewController::tableViewFooter() {
  const double width = viewWidth();
  auto footer = std::make_shared<platform::View>(platform::Rect(0, 0, width, kFooterHeight));
  auto login = makeConfirmButton(platform::localized("登录"), whileAlive<Self>([](Self& self) { self.actionLogin(); }));
  // Leaves 37 points on each side: in a view 320 wide the button is 246 wide and starts at x 37.
  login->setFrame(platform::Rect((width - (width - 74)) / 2, 0, width - 74, 44));
  footer->addSubview(login);

  auto reset = makeLinkButton(platform::localized("忘记密码?"), platform::Color::gray(),
                              whileAlive<Self>([](Self& self) { self.actionResetPWD(); }));
  const auto f = reset->frame();
  // The link keeps its own size, ends flush with the button's right edge and sits 25 points below
  // it, at y 69.
  reset->setFrame(platform::Rect(login->frame().maxX() - f.width(), login->frame().maxY() + 25, f.width(), f.height()));
  footer->addSubview(reset);
  return footer;
}

void TCEnterpriseLoginViewController::initService() {
  TCAccountFormViewController::initService();
  // With type 2 the service's local check looks at the password alone; its mobile and mail rules
  // belong to types 1 and 0.
  currentType_ = 2;
  // Account and password start empty, so the button starts disabled even when a remembered site is
  // filled in next.
  UIButtonTCButton::setIBtnEnableStatus(*confirmButton(), false);
  textFieldDomin_->setText(NSUserDefaultsTCUserDefaults().userLoginSiteText());
}

bool TCEnterpriseLoginViewController::textFieldShouldChangeCharactersInRangeReplacementString(
    platform::TextField& field, platform::TextRange range, const std::string& text) {
  // Called for its effect on the button; its result is dropped, since the edit is allowed in any
  // case.
  TCAccountFormViewController::textFieldShouldChangeCharactersInRangeReplacementString(field, range, text);
  // The field is recognised by its address. The remembered password is emptied at the first edit,
  // and afterLogin stores the typed one after a success.
  if (&field == textFieldPassword_.get()) NSUserDefaultsTCUserDefaults().setPassword(std::string());
  return true;
}

void TCEnterpriseLoginViewController::actionCancel() { dismissOwnNavigation(); }

// No test for empty fields here; an empty password is refused by the check in actionLogin.
void TCEnterpriseLoginViewController::actionDone() { actionLogin(); }

void TCEnterpriseLoginViewController::actionLogin() {
  endEditing(true);
  // The suffix is joined directly to the typed text, untrimmed, so the field is expected to hold
  // the site name alone.
  const std::string siteUrl = textFieldDomin_->text() + TCServiceSettings::enterpriseDomainSuffix();
  const std::string account = textFieldID_->text();
  const std::string password = textFieldPassword_->text();
  auto& service = *TCLoginService::sharedLoginService();
  FailureRecord refused;
  // A refusal fills the record to show and returns before the overlay is up, so there is none to
  // take down.
  if (!service.validateUserNamePasswordTypeError(account, password, static_cast<int>(currentType_), refused)) {
    showMessage(refused);
    return;
  }
  showRequestOverlay(platform::localized("登录中"));
  // Country code, appkey, other and from go out as empty strings; siteUrl is what names the site.
  service.siteLoginUserNamePasswordCountryCodeAppkeyOtherFromSiteUrlOkBlockNgBlock(
      account, password, "", "", "", "", siteUrl,
      whileAlive<Self>([](Self& self, const nlohmann::json&) { self.afterLogin(); }),
      failureShown(true));
}

// By now the service has stored the user record and set the signed-in flag; what remains is to
// remember the form's own values and clear the overlay.
void TCEnterpriseLoginViewController::afterLogin() {
  NSUserDefaultsTCUserDefaults defaults;
  defaults.setLoginId(textFieldID_->text());
  defaults.setPassword(textFieldPassword_->text());
  // Stored without the suffix: initService puts this text back into the field, and actionLogin
  // adds the suffix again. Stored with it, the suffix would be doubled at the next sign-in.
  defaults.setUserLoginSite(platform::PlistValue(textFieldDomin_->text()));
  hideRequestOverlay(true);
  hideError();
}

void TCEnterpriseLoginViewController::actionResetPWD() { TCResetPWDViewController::presentChoiceFrom(*this); }
