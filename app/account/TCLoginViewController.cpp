/*
 * Runs two sign-in screens: one for an e-mail account and, derived from it, one for a mobile
 * number with a country code. Building the views creates the two text fields, then the table whose
 * footer holds the sign-in button; initService then fills the fields from the stored sign-in and
 * loads the avatar. Every edit recomputes whether the button is enabled, and actionLogin checks
 * the input, sends it through the login service and leaves afterLogin to store the account and
 * password. The stored login type links the screens: it decides whose remembered account is
 * offered and whether the phone screen opens by itself. The views must exist before initService
 * runs, because it writes to the fields and the button without checking them.
 */
#include "app/account/TCLoginViewController.h"

#include <optional>

#include "app/account/TCAccountActions.h"
#include "app/account/TCChoseServerViewController.h"
#include "app/account/TCCountryNumButton.h"
#include "app/account/TCLoginService.h"
#include "app/account/TCEnterpriseLoginViewController.h"
#include "app/account/TCRegisterViewController.h"
#include "app/account/TCResetPWDViewController.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCServiceSettings.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TCUITableView.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/main_loop.h"
#include "platform/services/image_loader.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/table_view_cell.h"

namespace {
// Side margin of the fields and the sign-in button: on a view 375 wide the button is 375 - 2 * 37
// = 301 wide.
constexpr double kFieldInset = 37;
// Side of the square avatar. Half of it is the corner radius that makes the circle, and the loaded
// picture is fitted to the same size, so the three change together.
constexpr double kSignInAvatarSide = 112;

// Both states get the same picture, so a press does not swap it. The frame ends up at the
// picture's size, which the table rows read to place their icons.
std::shared_ptr<platform::Button> iconButton(const char* image) {
  auto b = platform::Button::buttonWithType(platform::ButtonType::Custom);
  const auto picture = TCResourceImage::imageNamed(image);
  b->setImageForState(picture, platform::ControlState::Normal);
  b->setImageForState(picture, platform::ControlState::Highlighted);
  b->sizeToFit();
  return b;
}

// The remembered password as the forms offer it. The placeholder of a sign-in by SMS code
// stays stored (the box's conference entry sends it) but is no password the user has: the
// service refuses it, so the field starts empty instead.
std::string offeredPassword(const NSUserDefaultsTCUserDefaults& defaults) {
  // An absent password and the placeholder both come out as empty text, which keeps the sign-in
  // button disabled until the user types one.
  auto password = defaults.password().value_or(std::string());
  if (password == TCServiceSettings::smsPlaceholderPassword(defaults.store())) password.clear();
  return password;
}

// The id has passed the format check of the form it is offered to; the password may be empty and
// then has to be typed.
struct RememberedSignIn {
  std::string id, password;
};

// The remembered sign-in a form of `type` offers: one of its own type whose account the form
// would send. An enterprise sign-in remembers its domain account and password but not its
// type, so the type left by an earlier sign-in may name a form that refuses that account.
std::optional<RememberedSignIn> rememberedFor(std::int64_t type) {
  NSUserDefaultsTCUserDefaults defaults;
  if (defaults.loginType() != type) return std::nullopt;
  const std::string id = defaults.loginId().value_or(std::string());
  FailureRecord refused;
  // The password goes in as absent, not as empty text: only empty text counts as missing, so the
  // account alone decides the answer. The failure record is dropped, since an account that does
  // not fit is simply not offered and needs no message.
  if (!TCLoginService::sharedLoginService()->validateUserNamePasswordTypeError(id, std::nullopt, static_cast<int>(type),
                                                                              refused)) {
    return std::nullopt;
  }
  return RememberedSignIn{id, offeredPassword(defaults)};
}
}  // namespace

// Takes back the registration made in initService, which is keyed by this object's address and
// would otherwise outlive it.
TCLoginViewController::~TCLoginViewController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

// Hands TCAccountActions a function that opens this screen, so its callers need not know the
// class. It pushes onto the navigation of the screen it is given; with a null screen, or one
// outside a navigation, nothing happens.
void TCLoginViewController::installOpener() {
  TCAccountActions::installOpenSignIn([](platform::ViewController* from) {
    if (auto* nav = from ? from->navigationController() : nullptr) {
      nav->pushViewController(std::make_shared<TCLoginViewController>(), true);
    }
  });
}

void TCLoginViewController::viewDidLoad() {
  TCAccountScreen::viewDidLoad();
  if (auto* nav = navigationController()) nav->navigationBar()->setTranslucent(true);
  platform::Device::current().endGeneratingDeviceOrientationNotifications();
  platform::Device::current().setOrientation(platform::Device::kOrientationPortrait);
}

// The bar is made clear on every appearance because viewWillDisappear resets it every time; doing
// it once in viewDidLoad would leave the standard bar after coming back from a pushed screen.
void TCLoginViewController::viewDidAppear(bool animated) {
  TCAccountScreen::viewDidAppear(animated);
  platform::Device::current().endGeneratingDeviceOrientationNotifications();
  // The header shows through: no bar colour and no hairline.
  if (auto* nav = navigationController()) {
    auto bar = nav->navigationBar();
    bar->setCustomBackgroundColor(platform::Color::clear());
    bar->setShadowImage(std::make_shared<platform::Image>());
  }
}

void TCLoginViewController::viewWillDisappear(bool animated) {
  TCAccountScreen::viewWillDisappear(animated);
  // The screens pushed from here show the standard bar.
  if (auto* nav = navigationController()) nav->navigationBar()->resetCustomBackground();
}

// The order matters. The fields come first because the sign-in button in the table's footer takes
// its width from the account field. The other sign-in buttons are added after the table, which
// fills the whole view, so that they lie above it and receive their taps. The constraints come
// last, since they need the table to be in the view already.
void TCLoginViewController::initViews() {
  TCAccountScreen::initViews();
  view()->setBackgroundColor(platform::Color::whiteColor());
  setTableViewTextField();
  setupTableViewMain();
  setLoginTypeView();
  auto endEditingTap = std::make_shared<platform::TapGestureRecognizer>(
      whileAlive<Self>([](Self& self, platform::GestureRecognizer&) { self.endEditing(true); }));
  // Ending editing must not take the tap away from the button or field under it.
  endEditingTap->setCancelsTouchesInView(false);
  view()->addGestureRecognizer(endEditingTap);
  setUpContraint();
}

// Each field is built only if it does not exist yet, so a second call keeps the field and its
// text. Both report edits to the same handler, because the button's state depends on the two
// together.
void TCLoginViewController::setTableViewTextField() {
  const double width = viewWidth() - 2 * kFieldInset;
  auto changed = whileAlive<Self>([](Self& self, platform::Control&) { self.textFieldDidChange(); });
  if (!textFieldID_) {
    textFieldID_ = std::make_shared<platform::TextField>(platform::Rect(kFieldInset, 0, width, 54));
    textFieldID_->setFont(platform::Font::systemFontOfSize(14));
    textFieldID_->setKeyboardType(platform::KeyboardType::EmailAddress);
    typedAsIs(*textFieldID_);
    textFieldID_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    // The left view is where setLoginType puts the country button, so it has to stay visible while
    // the user types too.
    textFieldID_->setLeftViewMode(platform::TextFieldViewMode::Always);
    textFieldID_->setPlaceholder(platform::localized("输入邮箱"));
    textFieldID_->addTargetActionForControlEvents(changed, platform::ControlEvent::EditingChanged);
    // The code is kept with its plus sign, as the button shows it; actionLogin strips the sign
    // before sending. The button is made here even for the e-mail form and appears only once
    // setLoginType(1) puts it into the field.
    countryCode_ = "+86";
    btnCountryNum_ = makeCountryNumButton(countryCode_);
  }
  if (!textFieldPassword_) {
    textFieldPassword_ = std::make_shared<platform::TextField>(platform::Rect(kFieldInset, 0, width, 54));
    textFieldPassword_->setPlaceholder(platform::localized("输入密码"));
    textFieldPassword_->setFont(platform::Font::systemFontOfSize(14));
    textFieldPassword_->addTargetActionForControlEvents(changed, platform::ControlEvent::EditingChanged);
    textFieldPassword_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    // The toolbar's button signs in directly, so the user need not close the keyboard to reach the
    // sign-in button.
    platform::KeyboardManager::shared().addToolbar(textFieldPassword_, false, false,
                                                   whileAlive<Self>([](Self& self) { self.actionDone(); }));
    textFieldPassword_->setSecureTextEntry(true);
  }
}

// The table takes this controller as data source and delegate through shared_from_this, so the
// screen must already be owned by a shared_ptr, as the make_shared calls here ensure. Building the
// footer also sets btnLogin_, which textFieldDidChange dereferences.
void TCLoginViewController::setupTableViewMain() {
  tableViewMain_ = std::make_shared<TCUITableView>(platform::Rect(), platform::TableViewStyle::Plain);
  auto self = shared_from_this();
  tableViewMain_->setDataSource(std::dynamic_pointer_cast<platform::TableViewDataSource>(self));
  tableViewMain_->setDelegate(std::dynamic_pointer_cast<platform::TableViewDelegate>(self));
  tableViewMain_->setTableHeaderView(tableViewHeader());
  tableViewMain_->setTableFooterView(tableViewFooter());
  tableViewMain_->setSeparatorStyle(platform::TableViewSeparatorStyle::None);
  tableViewMain_->setScrollEnabled(false);
  tableViewMain_->setAllowsSelection(false);
  tableViewMain_->setBackgroundColor(platform::Color::clear());
  view()->addSubview(tableViewMain_);
}

// The table was created with an empty frame; these constraints give it its size.
void TCLoginViewController::setUpContraint() {
  auto root = view();
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(root); });
}

// Sizes follow the screen height: at 800 points the header is 248 high and the avatar reaches from
// 40 to 152. On a view 375 wide the avatar starts at (375 - 112) / 2 = 131.5.
std::shared_ptr<platform::View> TCLoginViewController::tableViewHeader() {
  const double screenHeight = platform::Screen::mainScreen().bounds().height();
  auto header = std::make_shared<platform::View>(platform::Rect(0, 0, viewWidth(), screenHeight * 0.31));
  avatorImgView_ = std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("avatar_04"));
  avatorImgView_->setFrame(platform::Rect((viewWidth() - kSignInAvatarSide) / 2, screenHeight * 0.05, kSignInAvatarSide, kSignInAvatarSide));
  avatorImgView_->layer().cornerRadius = kSignInAvatarSide / 2;
  avatorImgView_->setClipsToBounds(true);
  // The ring has its width from the start but no colour; resetData colours it once a picture has
  // loaded.
  avatorImgView_->layer().borderWidth = 3;
  avatorImgView_->layer().borderColor = platform::Color::clear();
  avatorImgView_->setUserInteractionEnabled(true);
  auto threeTaps = std::make_shared<platform::TapGestureRecognizer>(
      whileAlive<Self>([](Self& self, platform::GestureRecognizer&) { self.actionChoseServer(); }));
  // Three taps on the avatar open the server list; one or two do nothing.
  threeTaps->setNumberOfTapsRequired(3);
  avatorImgView_->addGestureRecognizer(threeTaps);
  header->addSubview(avatorImgView_);
  return header;
}

// Shared by both screens' footers. It keeps the button in btnLogin_ for textFieldDidChange and
// reads its width from the account field before the table rows resize that field. The callers set
// the final position; the radius of 22 is half the height, which rounds the ends fully.
std::shared_ptr<platform::Button> TCLoginViewController::makeLoginButton() {
  btnLogin_ = UIButtonTCButton::tcButtonWithStr(platform::localized("登录"));
  btnLogin_->setFrame(platform::Rect(kFieldInset, 0, textFieldID_->frame().width(), 44));
  btnLogin_->layer().cornerRadius = 22;
  btnLogin_->addTargetActionForControlEvents(whileAlive<Self>([](Self& self, platform::Control&) { self.actionLogin(); }),
                                             platform::ControlEvent::TouchUpInside);
  return btnLogin_;
}

// The button spans 45 to 89 and the links start 25 below it at 114, which leaves them 18 of the
// footer's 132 points.
std::shared_ptr<platform::View> TCLoginViewController::tableViewFooter() {
  auto footer = std::make_shared<platform::View>(platform::Rect(0, 0, viewWidth(), 132));
  auto login = makeLoginButton();
  login->setFrame(platform::Rect((viewWidth() - login->frame().width()) / 2, 45, login->frame().width(), 44));
  footer->addSubview(login);
  // Places a text link under the button, flush with its left or right edge: with a button from 37
  // to 338, a right-hand link 60 wide starts at 278. The callback copies the member pointer,
  // because it runs long after this lambda is gone.
  auto link = [&](const char* title, auto action, bool rightAligned) {
    auto b = makeLinkButton(platform::localized(title), platform::Color::gray(),
                            whileAlive<Self>([action](Self& self) { (self.*action)(); }));
    const auto f = b->frame();
    const double x = rightAligned ? login->frame().maxX() - f.width() : login->frame().minX();
    b->setFrame(platform::Rect(x, login->frame().maxY() + 25, f.width(), f.height()));
    footer->addSubview(b);
  };
  link("立即注册", &Self::actionRegister, false);
  link("忘记密码?", &Self::actionResetPWD, true);
  return footer;
}

// Everything is placed by fixed frames measured from the bottom of the view's current bounds. At a
// height of 800 the line lies at 720, the label is centred on it at 720.5 and the round buttons
// span 740 to 780.
void TCLoginViewController::setLoginTypeView() {
  auto root = view();
  const double width = viewWidth();
  const double height = root->bounds().height();
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  auto line = std::make_shared<platform::View>(platform::Rect(0, height - 80, width, 1));
  line->setBackgroundColor(theme.getCellLineColor());
  root->addSubview(line);
  auto label = std::make_shared<platform::Label>();
  label->setText(platform::localized("其他登录方式"));
  label->setFont(platform::Font::systemFontOfSize(14));
  label->setTextColor(platform::Color::lightGray());
  // The label takes the view's own colour so that it hides the line behind its text; the view's
  // background must therefore be set before this runs, as initViews does.
  label->setBackgroundColor(root->backgroundColor());
  label->sizeToFit();
  label->setCenter(platform::Point{width / 2, height - 80 + 0.5});
  root->addSubview(label);

  auto enterprise = platform::Button::buttonWithType(platform::ButtonType::Custom);
  enterprise->setTitleForState("企", platform::ControlState::Normal);
  enterprise->setTitleColorForState(platform::Color::whiteColor(), platform::ControlState::Normal);
  enterprise->titleLabel()->setFont(platform::Font{"Helvetica", 20, false});
  enterprise->setBackgroundColor(platform::Color::rgb(199, 214, 239));
  enterprise->setFrame(platform::Rect((width - 40) / 2, height - 20 - 40, 40, 40));
  enterprise->layer().cornerRadius = 20;
  enterprise->addTargetActionForControlEvents(
      whileAlive<Self>([](Self& self, platform::Control&) { self.actionLoginTypeEnt(); }),
      platform::ControlEvent::TouchUpInside);
  root->addSubview(enterprise);

  auto phone = iconButton("login_type_phone");
  phone->setBackgroundColor(platform::Color::rgb(166, 227, 250));
  // Sits 30 points to the left of the centred button: at a width of 375 that one starts at 167.5
  // and this one at 97.5.
  phone->setFrame(platform::Rect(enterprise->frame().minX() - 30 - 40, enterprise->frame().minY(), 40, 40));
  phone->layer().cornerRadius = 20;
  phone->setAccessibilityIdentifier("login_type_phone");
  phone->addTargetActionForControlEvents(
      whileAlive<Self>([](Self& self, platform::Control&) { self.actionChangeLoginType(); }),
      platform::ControlEvent::TouchUpInside);
  root->addSubview(phone);
}

// The controller owns the two fields and the cells only display them, so the typed text does not
// depend on a cell's life. Row 0 shows the account, any other row the password.
std::shared_ptr<platform::TableViewCell> TCLoginViewController::tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                                             platform::IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
  cell->setBackgroundColor(platform::Color::clear());
  const auto& field = ip.row == 0 ? textFieldID_ : textFieldPassword_;
  // The icon in the left margin, the field 14 points right of it, a line under both.
  auto icon = iconButton(ip.row == 0 ? "login_userId_leftview" : "login_pwd_leftview");
  // The icon only marks the row: a tap on it goes to the row, as one beside it does.
  icon->setUserInteractionEnabled(false);
  const auto iconFrame = icon->frame();
  // The icon ends at the margin and is centred in the 54-point row: one of 20 by 20 covers x from
  // 17 to 37 and starts at y 17.
  icon->setFrame(platform::Rect(kFieldInset - iconFrame.width(), (54 - iconFrame.height()) / 2, iconFrame.width(),
                                iconFrame.height()));
  cell->contentView()->addSubview(icon);
  // On a view 375 wide the field runs from 51 to 338, so its right edge lines up with the sign-in
  // button's.
  field->setFrame(platform::Rect(kFieldInset + 14, 0, viewWidth() - 2 * kFieldInset - 14, 54));
  cell->contentView()->addSubview(field);
  auto line = std::make_shared<platform::View>(
      platform::Rect(icon->frame().minX(), 53, field->frame().maxX() - icon->frame().minX(), 1));
  line->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  cell->contentView()->addSubview(line);
  return cell;
}

// Starts as the e-mail form, whatever type is stored; the phone screen runs this first and then
// switches itself over. The observer holds a weak pointer, so the notification center does not
// keep the screen alive, and it reloads the avatar when the user's properties change.
void TCLoginViewController::initService() {
  TCAccountScreen::initService();
  currentType_ = 0;
  setLoginType(currentType_);
  restoreRememberedSignIn();
  resetData();
  std::weak_ptr<Self> weak = std::dynamic_pointer_cast<Self>(shared_from_this());
  platform::NotificationCenter::defaultCenter().addObserver(this, kUserPropertyChangeNotification,
                                                            [weak](const platform::Notification&) {
                                                              if (auto self = weak.lock()) self->resetData();
                                                            });
  showRemenberdLoginType();
}

void TCLoginViewController::restoreRememberedSignIn() {
  if (const auto remembered = rememberedFor(0)) {
    textFieldID_->setText(remembered->id);
    textFieldPassword_->setText(remembered->password);
  }
  // Needed even when nothing was remembered: it gives the button its first state, disabled while
  // either field is empty.
  textFieldDidChange();
}

// If the last attempt was made with a phone number, the phone screen opens on top of this one
// without a tap.
void TCLoginViewController::showRemenberdLoginType() {
  if (NSUserDefaultsTCUserDefaults().loginType() != 1) return;
  // The screen loads before its window shows it: present once it is on screen.
  platform::MainLoop::shared().post(whileAlive<Self>([](Self& self) { self.actionChangeLoginType(); }));
}

// Changes only how the account field looks and which keyboard it brings up; currentType_ and the
// text stay with the caller. Types other than 0 and 1 leave the field as it is.
void TCLoginViewController::setLoginType(std::int64_t type) {
  if (type == 1) {
    textFieldID_->setLeftView(btnCountryNum_);
    textFieldID_->setPlaceholder(platform::localized("输入手机号"));
    textFieldID_->setKeyboardType(platform::KeyboardType::NumberPad);
  } else if (type == 0) {
    textFieldID_->setLeftView(nullptr);
    textFieldID_->setPlaceholder(platform::localized("输入邮箱"));
    textFieldID_->setKeyboardType(platform::KeyboardType::EmailAddress);
  }
}

// The phone screen builds no avatar, so there this returns at once. Otherwise the ring and the
// clipping are removed first, which shows the default picture plain; they come back only when a
// real picture arrives, so a failed load leaves the default without a ring.
void TCLoginViewController::resetData() {
  if (!avatorImgView_) return;
  avatorImgView_->layer().borderColor = platform::Color::clear();
  avatorImgView_->setClipsToBounds(false);
  // The loader hands a picture over only to a view that still exists; the ring needs the
  // screen too.
  platform::ImageLoader::shared().loadInto(
      avatorImgView_, NSUserDefaultsTCUserDefaults().iconUrlText(), TCResourceImage::imageNamed("Login_default_avator"),
      whileAlive<Self>([](Self& self, std::shared_ptr<const platform::Image> picture,
                          const std::optional<platform::ImageLoadError>&) {
        if (!picture || !self.avatorImgView_) return;
        self.avatorImgView_->layer().borderColor = TCThemeHelper::sharedGTThemeHelper().getAppMainColor();
        self.avatorImgView_->setClipsToBounds(true);
      }),
      platform::ImageFit::covering({kSignInAvatarSide, kSignInAvatarSide}));
}

// Looks only at whether both texts are non-empty. Their format is checked when the user signs in,
// so a malformed account still enables the button.
void TCLoginViewController::textFieldDidChange() {
  UIButtonTCButton::setIBtnEnableStatus(*btnLogin_, !textFieldID_->text().empty() && !textFieldPassword_->text().empty());
}

// This path does not go through the sign-in button, so its disabled state does not hold here; an
// empty field is caught by the check in actionLogin.
void TCLoginViewController::actionDone() { actionLogin(); }

void TCLoginViewController::actionLogin() {
  endEditing(true);
  const std::string account = textFieldID_->text();
  const std::string password = textFieldPassword_->text();
  // Only the phone form sends a country code, without its plus sign: "+86" becomes "86". The test
  // for empty comes first because substr(1) on an empty string throws.
  const std::string code = currentType_ == 1 && !countryCode_.empty() ? countryCode_.substr(1) : std::string();
  // Stored before the check and the request, so a refused or failed attempt also decides which
  // form is offered next time. The stored type and account can therefore come from different
  // sign-ins, which is why rememberedFor checks one against the other.
  NSUserDefaultsTCUserDefaults().setLoginType(currentType_);
  FailureRecord refused;
  auto& service = *TCLoginService::sharedLoginService();
  if (!service.validateUserNamePasswordTypeError(account, password, static_cast<int>(currentType_), refused)) {
    showMessage(refused);
    return;
  }
  // Shown only once the input has passed the check, so a refusal leaves no overlay behind;
  // afterLogin hides it on success.
  showRequestOverlay(platform::localized("登录中"));
  // The reply is not read here: by the time of this callback the service has already stored the
  // user record and the signed-in mark.
  service.loginUserNamePasswordCountryCodeOkBlockNgBlock(
      account, password, code, whileAlive<Self>([](Self& self, const nlohmann::json&) { self.afterLogin(); }),
      failureShown(true));
}

// Adds to the settings what the next visit offers through rememberedFor. The account is stored as
// typed, without the country code, so the form starts with "+86" again. No screen is closed here.
void TCLoginViewController::afterLogin() {
  NSUserDefaultsTCUserDefaults defaults;
  defaults.setLoginId(textFieldID_->text());
  defaults.setPassword(textFieldPassword_->text());
  hideRequestOverlay(true);
  hideError();
}

void TCLoginViewController::actionChoseCountryNum() { pushCountryList(btnCountryNum_, countryCode_); }

void TCLoginViewController::actionChoseServer() {
  if (auto* nav = navigationController()) nav->pushViewController(std::make_shared<TCChoseServerViewController>(), true);
}

// Serves both the phone button and the automatic opening from showRemenberdLoginType. The screen
// gets a navigation of its own instead of being pushed, and actionCancel closes it.
void TCLoginViewController::actionChangeLoginType() {
  presentInOwnNavigation(std::make_shared<TCLoginByPhoneViewController>());
}

void TCLoginViewController::actionLoginTypeEnt() {
  presentInOwnNavigation(std::make_shared<TCEnterpriseLoginViewController>());
}

void TCLoginViewController::actionRegister() { presentInOwnNavigation(std::make_shared<TCRegisterViewController>()); }

void TCLoginViewController::actionResetPWD() { TCResetPWDViewController::presentChoiceFrom(*this); }

// The phone screen.

void TCLoginByPhoneViewController::viewDidLoad() {
  TCLoginViewController::viewDidLoad();
  setTitle(platform::localized("登录"));
  // As the first screen of its own navigation it has no previous screen to go back to, so it needs
  // a cancel item.
  setCancelItem(TCThemeHelper::sharedGTThemeHelper().getNavigationBarTitleColor(),
                whileAlive<TCLoginByPhoneViewController>([](TCLoginByPhoneViewController& self) { self.actionCancel(); }));
}

void TCLoginByPhoneViewController::viewDidAppear(bool animated) {
  // Skips the e-mail screen's transparent bar: this one always shows the standard look.
  TCAccountScreen::viewDidAppear(animated);
  if (auto* nav = navigationController()) nav->navigationBar()->resetCustomBackground();
}

void TCLoginByPhoneViewController::actionCancel() { dismissOwnNavigation(); }

void TCLoginByPhoneViewController::initService() {
  // The base version sets the type to 0 and may fill in a remembered e-mail sign-in, so it has to
  // run before the lines that turn this into the phone form.
  TCLoginViewController::initService();
  view()->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getAppMainBg());
  currentType_ = 1;
  const auto remembered = rememberedFor(1);
  // Both fields are written even when no phone sign-in is remembered; otherwise an e-mail account
  // restored by the base version would stay in the number field.
  textFieldID_->setText(remembered ? remembered->id : std::string());
  textFieldPassword_->setText(remembered ? remembered->password : std::string());
  setLoginType(1);
  // The texts have changed since the base version set the button's state, so it is worked out
  // again.
  textFieldDidChange();
}

// Differs from the e-mail form in its grouped style and in using the table's own separators, where
// that form turns them off and draws a line in each row.
void TCLoginByPhoneViewController::setupTableViewMain() {
  tableViewMain_ = std::make_shared<TCUITableView>(platform::Rect(), platform::TableViewStyle::Grouped);
  auto self = shared_from_this();
  tableViewMain_->setDataSource(std::dynamic_pointer_cast<platform::TableViewDataSource>(self));
  tableViewMain_->setDelegate(std::dynamic_pointer_cast<platform::TableViewDelegate>(self));
  tableViewMain_->setTableHeaderView(tableViewHeader());
  tableViewMain_->setTableFooterView(tableViewFooter());
  tableViewMain_->setSeparatorColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  tableViewMain_->setScrollEnabled(false);
  tableViewMain_->setAllowsSelection(false);
  tableViewMain_->setBackgroundColor(platform::Color::clear());
  view()->addSubview(tableViewMain_);
}

// An empty spacer. Since it creates no avatar, avatorImgView_ stays null and resetData does
// nothing on this screen.
std::shared_ptr<platform::View> TCLoginByPhoneViewController::tableViewHeader() {
  return std::make_shared<platform::View>(platform::Rect(0, 0, viewWidth(), 20));
}

// Offers neither registration nor password reset. The button must still come from makeLoginButton,
// which sets the btnLogin_ that textFieldDidChange uses.
std::shared_ptr<platform::View> TCLoginByPhoneViewController::tableViewFooter() {
  auto footer = std::make_shared<platform::View>(platform::Rect(0, 0, viewWidth(), 44));
  auto login = makeLoginButton();
  login->setFrame(platform::Rect((viewWidth() - login->frame().width()) / 2, 0, login->frame().width(), 44));
  footer->addSubview(login);
  return footer;
}

std::shared_ptr<platform::TableViewCell> TCLoginByPhoneViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
  const auto& field = ip.row == 0 ? textFieldID_ : textFieldPassword_;
  // On a view 375 wide both fields are 345 wide: the number field, with the country button inside
  // it, runs from 15 to 360 and the password field from 20 to 365.
  field->setFrame(platform::Rect(ip.row == 0 ? 15 : 20, 0, viewWidth() - 30, 54));
  // Replaces the size of 14 given when the fields were created; this form has no icons and uses
  // larger text.
  field->setFont(platform::Font::systemFontOfSize(18));
  cell->contentView()->addSubview(field);
  return cell;
}

void TCLoginByPhoneViewController::tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&,
                                                                            platform::TableViewCell& cell,
                                                                            platform::IndexPath) {
  // The separator starts at 15, the same left edge as the number field.
  cell.setSeparatorInset(platform::EdgeInsets{0, 15, 0, 0});
}
