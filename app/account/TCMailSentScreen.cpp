/*
 * Builds and lays out a message, an optional extra view, a resend link and a submit button, and
 * leaves the request itself and the text to subclasses. initViews creates the views, adds them to
 * the root and then calls setUpContraint. Subclasses fill in the message from initService, which
 * needs the label and buttons to exist already. Tapping the link opens a sheet, and only its first
 * entry calls resend.
 */
#include "app/account/TCMailSentScreen.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"

void TCMailSentScreen::viewDidLoad() {
  TCAccountScreen::viewDidLoad();
  setTitle(platform::localized("填写验证码"));
  setEdgesForExtendedLayout(0);
}

platform::Color TCMailSentScreen::resendTitleColor() const {
  return TCThemeHelper::sharedGTThemeHelper().getAppMainColor();
}

void TCMailSentScreen::initViews() {
  TCAccountScreen::initViews();
  labelHiMessage_ = std::make_shared<platform::Label>();
  // Replaced by the address line before the screen shows.
  labelHiMessage_->setText(platform::localized("朗越,你好"));
  labelHiMessage_->setTextColor(platform::Color::gray());
  labelHiMessage_->setFont(platform::Font::boldSystemFontOfSize(18));
  labelHiMessage_->setNumberOfLines(0);
  view()->addSubview(labelHiMessage_);
  // middleView() is asked here and again in setUpContraint, so an override must return the same
  // object both times. A fresh view on the second call would be constrained without ever having
  // been added to the root.
  if (auto middle = middleView()) view()->addSubview(middle);

  btnResendCode_ = makeLinkButton(platform::localized("收不到验证码？"), resendTitleColor(),
                                  whileAlive<Self>([](Self& self) { self.actionResendCode(); }));
  view()->addSubview(btnResendCode_);
  btnSubmit_ = makeSubmitButton(whileAlive<Self>([](Self& self) { self.actionSubmit(); }));
  view()->addSubview(btnSubmit_);
  setUpContraint();
}

void TCMailSentScreen::setUpContraint() {
  auto root = view();
  std::shared_ptr<platform::View> above = labelHiMessage_;
  // The screen's width less its margins: a long address wraps, and the lines below move down.
  constexpr double kMargin = 20;
  // A label with unlimited lines needs a wrapping width to work out its height. With a screen 375
  // wide that is 375 - 2 * 20 = 335, matching the left and right constraints below.
  labelHiMessage_->setPreferredMaxLayoutWidth(platform::Screen::mainScreen().bounds().width() - 2 * kMargin);
  platform::makeConstraints(labelHiMessage_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(root).offset(50);
    m.left().equalTo(root).offset(kMargin);
    m.right().equalTo(root).offset(-kMargin);
  });
  if (auto middle = middleView()) {
    platform::makeConstraints(middle, [&](platform::ConstraintMaker& m) {
      m.top().equalTo(platform::ViewAttribute{above, platform::LayoutAttribute::Bottom}).offset(30);
      m.left().equalTo(root);
      m.right().equalTo(root);
      m.height().equalTo(54);
    });
    above = middle;
  }
  // The link hangs from whichever view is lowest so far: the middle view if there is one,
  // otherwise the message itself.
  layoutLinkAndSubmit(above, btnResendCode_, btnSubmit_);
}

void TCMailSentScreen::actionResendCode() {
  auto sheet = platform::AlertController::make(std::nullopt, std::nullopt, platform::AlertControllerStyle::ActionSheet);
  sheet->addAction(platform::AlertAction::make(platform::localized("重新获取验证码"), platform::AlertActionStyle::Default,
                                               whileAlive<Self>([](Self& self, platform::AlertAction&) { self.resend(); })));
  sheet->addAction(platform::AlertAction::make(platform::localized("取消"), platform::AlertActionStyle::Cancel));
  presentViewController(sheet, true, {});
}
