/*
 * Takes a typed SMS code and sends it to the service that fits type_, while a one-second timer
 * keeps the resend button disabled. The caller sets type_, number, calling code and user id first,
 * since both the submit and the resend requests read them. initService starts the countdown,
 * refreshResendBtn advances it, and a successful resend starts it over. Service answers come back
 * through whileAlive callbacks, and onSubmitted picks the next step by type_.
 */
#include "app/account/TCPhoneVerifyViewController.h"

#include <cstdio>

#include "app/account/TCAccountFormViewController.h"
#include "app/account/TCLoginService.h"
#include "app/account/TCResetPWDByPhoneViewController.h"
#include "app/account/UserCenterService.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/uikit/TCAlertView.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"

namespace {
// Whether the screen still belongs to what a window shows: the top of its parent chain is
// presented, or is the root of a window. A popped screen, or one whose presented stack was
// dismissed, belongs to nothing.
bool inShownHierarchy(platform::ViewController& screen) {
  platform::ViewController* top = &screen;
  while (top->parentViewController()) top = top->parentViewController();
  // Walking up the parents first matters: inside a navigation controller it is the container, not
  // this screen, that was presented or sits at the root of a window.
  if (top->presentingViewController()) return true;
  // The loaded check comes first, so view() is reached only for a view that already exists.
  return top->isViewLoaded() && top->view()->window() != nullptr;
}
}  // namespace

// The main loop holds the repeating timer, not this object, so the timer has to be cancelled here
// if it is still running when the screen goes.
TCPhoneVerifyViewController::~TCPhoneVerifyViewController() { stopTimer(); }

void TCPhoneVerifyViewController::viewDidLoad() {
  TCAccountScreen::viewDidLoad();
  setTitle(platform::localized("填写验证码"));
  setEdgesForExtendedLayout(0);
}

void TCPhoneVerifyViewController::viewDidDisappear(bool animated) {
  TCAccountScreen::viewDidDisappear(animated);
  // The countdown goes on under a screen pushed over this one, but ends with the screen
  // itself: dismissed with its stack (as a sign-out clears the sign-in window), or popped.
  if (!inShownHierarchy(*this)) stopTimer();
}

void TCPhoneVerifyViewController::didMoveToParentViewController(platform::ViewController* parent) {
  TCAccountScreen::didMoveToParentViewController(parent);
  // A null parent means the screen was taken out of its container, so the countdown ends without
  // asking what is shown. Calling stopTimer again from another exit does no harm, because it
  // clears the id.
  if (!parent) stopTimer();
}

void TCPhoneVerifyViewController::initViews() {
  TCAccountScreen::initViews();
  setTextField();
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();

  // This title stands for the first second only. The first tick replaces "(60)" with "(59 s)", and
  // the button stays disabled until the countdown has run out.
  btnResendCode_ = makeLinkButton(platform::localized("正在发送验证码") + "(60)", theme.getFontColorInputColor(),
                                  whileAlive<Self>([](Self& self) { self.actionResendCode(); }));
  btnResendCode_->setEnabled(false);
  view()->addSubview(btnResendCode_);
  btnSubmit_ = makeSubmitButton(whileAlive<Self>([](Self& self) { self.actionSubmit(); }));
  view()->addSubview(btnSubmit_);
  setUpContraint();
}

void TCPhoneVerifyViewController::setTextField() {
  textFieldID_ = makeInsetField(platform::localized("请输入验证码"));
  textFieldID_->setFrame(platform::Rect(15, 0, viewWidth() - 30, 54));
  textFieldID_->setKeyboardType(platform::KeyboardType::NumberPad);
  typedAsIs(*textFieldID_);
  textFieldID_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  // shared_from_this needs the screen to be owned by a shared_ptr already, so this can't run from
  // a constructor. The cast turns that pointer into the delegate interface while sharing the same
  // ownership.
  textFieldID_->setDelegate(std::dynamic_pointer_cast<platform::TextFieldDelegate>(shared_from_this()));
  view()->addSubview(textFieldID_);
}

void TCPhoneVerifyViewController::setUpContraint() {
  auto root = view();
  auto field = textFieldID_;
  platform::makeConstraints(field, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(root).offset(20);
    m.left().equalTo(root);
    m.right().equalTo(root);
    m.height().equalTo(54);
  });
  layoutLinkAndSubmit(field, btnResendCode_, btnSubmit_);
}

// The field starts empty, so submit starts disabled. No code is requested here: the countdown
// assumes the request was made before this screen opened.
void TCPhoneVerifyViewController::initService() {
  TCAccountScreen::initService();
  UIButtonTCButton::setIBtnEnableStatus(*btnSubmit_, false);
  reStartTimer();
}

// The old timer is cancelled before a new one is stored. With two running, each second would count
// twice and the id of the first would be lost, leaving no way to cancel it.
void TCPhoneVerifyViewController::reStartTimer() {
  timePassed_ = 0;
  stopTimer();
  timer_ = platform::MainLoop::shared().postRepeating(std::chrono::seconds(1),
                                                      whileAlive<Self>([](Self& self) { self.refreshResendBtn(); }));
}

void TCPhoneVerifyViewController::stopTimer() {
  if (timer_ != 0) platform::MainLoop::shared().cancel(timer_);
  timer_ = 0;
}

// One tick of the countdown, which shows the seconds left and then counts itself. On the first
// tick timePassed_ is 0, so the title says 60 - 1 - 0 = 59. On the sixtieth it is 59, giving 0,
// then becomes 60, and the code below the return frees the button in the same call.
void TCPhoneVerifyViewController::refreshResendBtn() {
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "(%d s)", kCountdown - 1 - timePassed_);
  btnResendCode_->setTitleForState(platform::localized("正在发送验证码") + seconds, platform::ControlState::Normal);
  ++timePassed_;
  btnResendCode_->setTitleColorForState(theme.getFontColorInputColor(), platform::ControlState::Normal);
  btnResendCode_->setBackgroundColor(platform::Color::clear());
  btnResendCode_->setEnabled(false);
  if (timePassed_ < kCountdown) return;
  // Stopping must go with enabling: another tick would show 60 - 1 - 60 = -1 and disable the
  // button again.
  stopTimer();
  for (unsigned state : {platform::ControlState::Normal, platform::ControlState::Highlighted}) {
    btnResendCode_->setTitleForState(platform::localized("收不到验证码？"), state);
    btnResendCode_->setTitleColorForState(theme.getAppMainColor(), state);
  }
  btnResendCode_->setEnabled(true);
}

bool TCPhoneVerifyViewController::textFieldShouldChangeCharactersInRangeReplacementString(platform::TextField& field,
                                                                                        platform::TextRange range,
                                                                                        const std::string& text) {
  // The delegate is asked before the edit is applied, so the field still holds the old text and
  // the button must be judged by the text to come. Deleting the only character of "7" leaves
  // nothing and disables submit. The edit itself is accepted whatever it is; neither length nor
  // digits are checked here.
  UIButtonTCButton::setIBtnEnableStatus(*btnSubmit_,
                                        !TCAccountFormViewController::wouldBeText(field, range, text).empty());
  return true;
}

bool TCPhoneVerifyViewController::textFieldShouldClear(platform::TextField&) {
  UIButtonTCButton::setIBtnEnableStatus(*btnSubmit_, false);
  return true;
}

void TCPhoneVerifyViewController::actionResendCode() {
  auto sheet = platform::AlertController::make(std::nullopt, std::nullopt, platform::AlertControllerStyle::ActionSheet);
  sheet->addAction(platform::AlertAction::make(platform::localized("重新获取验证码"), platform::AlertActionStyle::Default,
                                               whileAlive<Self>([](Self& self, platform::AlertAction&) { self.resend(); })));
  sheet->addAction(platform::AlertAction::make(platform::localized("取消"), platform::AlertActionStyle::Cancel));
  presentViewController(sheet, true, {});
}

void TCPhoneVerifyViewController::resend() {
  showRequestOverlay(platform::localized("发送验证码"));
  // Only a success restarts the countdown. After a refusal the timer stays stopped and the button
  // stays enabled, so the user can try again at once.
  auto ok = whileAlive<Self>([](Self& self, const nlohmann::json&) {
    if (self.HUD_) self.HUD_->setLabelText(platform::localized("重发成功"));
    self.showChangedOverlay();
    self.reStartTimer();
  });
  auto ng = failureShown(true);
  auto& login = *TCLoginService::sharedLoginService();
  // Modes 0 and 1 send again the request that sent the first code: a profile change would
  // carry the typed name (or nothing) as the user's id and could bind the number to
  // whichever account has that id.
  switch (type_) {
    case 0:
      // For a registration userId_ carries the name typed on the form, as the registration screen
      // stores it there. If it was not set, an empty name is sent.
      login.registerUserNameMobileCountryCodeOkBlockNgBlock(userId_.value_or(std::string()), strPhonenum_, ccodeText_,
                                                            ok, ng);
      break;
    case 1:
      login.sendResetByPhoneCountryCodeOkBlockNgBlock(strPhonenum_, ccodeText_, ok, ng);
      break;
    default:
      // Here the optional is passed on as it is, so a missing user id stays distinct from an empty
      // one.
      login.resendActiveCodeCountryCodeUserIdOkBlockNgBlock(strPhonenum_, ccodeText_, userId_, ok, ng);
      break;
  }
}

void TCPhoneVerifyViewController::actionSubmit() {
  showRequestOverlay(platform::localized("验证中"));
  const std::string code = textFieldID_->text();
  auto ok = whileAlive<Self>([](Self& self, const nlohmann::json&) { self.onSubmitted(); });
  auto ng = failureShown(true);
  // The three modes check the code with different requests but share both callbacks. Any type
  // other than 0 and 1 takes the default branch, so a new mode needs its own case here, in resend
  // and in onSubmitted.
  switch (type_) {
    case 0:
      TCLoginService::sharedLoginService()->verifyPhoneCodeMobileCountryCodeOkBlockNgBlock(code, strPhonenum_,
                                                                                          ccodeText_, ok, ng);
      break;
    case 1:
      TCLoginService::sharedLoginService()->resetValidActiveCodeMobileCountryCodeOkBlockNgBlock(code, strPhonenum_,
                                                                                              ccodeText_, ok, ng);
      break;
    default:
      UserCenterService::sharedUserCenterService()->verifyCodeMobileCountryCodeOkBlockNgBlock(code, strPhonenum_,
                                                                                            ccodeText_, ok, ng);
      break;
  }
}

// Runs after the service has accepted the code. Type 0 needs nothing more here than hiding the
// overlay. Type 1 hands number and calling code to the new-password screen, which is pushed only
// if there is a navigation controller.
void TCPhoneVerifyViewController::onSubmitted() {
  hideRequestOverlay(true);
  if (type_ == 1) {
    auto next = std::make_shared<TCResetPWDByPhoneViewController>();
    next->setStrPhonenum(strPhonenum_);
    next->setCcodeText(ccodeText_);
    if (auto* nav = navigationController()) nav->pushViewController(next, true);
  } else if (type_ == 2) {
    auto alert = TCAlertView::titleMessageCancelButtonTitleOtherButtonTitles(
        platform::localized("提示"), platform::localized("你绑定了新的手机号码，请重新登录"),
        platform::localized("重新登录"), std::nullopt);
    // The block captures nothing of the screen, so it works even if the screen is gone by the time
    // the alert is answered. The login flag is cleared only then, not when the number changes.
    alert->setAlertBlock([](bool) { NSUserDefaultsTCUserDefaults().setIsLogin(false); });
    alert->show();
  }
}
