/*
 * Builds a full-screen waiting page with a picture, a line of text and a hang-up button, and puts
 * it on the key window. loadViewWithDelegate has to run first, because refreshView fills views
 * made there. A tap goes to HangUp, which asks the service to close the audio; hungUp then tells
 * the delegate and takes the page down, whatever the service answered.
 */
#include "app/box/control/LoginVoiceWaiting.h"

#include "app/baselib/ProgressHUDMoreExtensions.h"
#include "app/box/services/TBMainCltService.h"
#include "app/infra/TCLog.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::Rect;

LoginVoiceWaiting& LoginVoiceWaiting::loadViewWithDelegate(std::weak_ptr<LoginVoiceWaitingDelegate> delegate) {
  delegate_ = std::move(delegate);
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const Rect screen = platform::Screen::mainScreen().bounds();
  const double W = screen.width(), H = screen.height();
  setFrame(screen);

  auto page = std::make_shared<platform::ImageView>();
  page->setFrame(screen);
  page->setBackgroundColor(platform::Color::whiteColor());
  addSubview(page);

  chooseImgView_ = std::make_shared<platform::ImageView>();
  chooseImgView_->setFrame(Rect(W / 2 - W * 102 / 750, H * 272 / 1334, H * 204 / 1334, W * 204 / 750));
  chooseImgView_->setBackgroundColor(platform::Color::clear());
  addSubview(chooseImgView_);

  chooseTxtlabel_ = std::make_shared<platform::Label>();
  // The offsets add up to 272 + 204 + 65 = 541 of 1334 height units, so on a screen 667 high the
  // text starts at 270.5.
  chooseTxtlabel_->setFrame(Rect(0, H * 272 / 1334 + H * 204 / 1334 + H * 65 / 1334, W, H * 60 / 1334));
  chooseTxtlabel_->setBackgroundColor(platform::Color::clear());
  chooseTxtlabel_->setTextColor(theme.getTvBoxTextDeepGrayColor());
  chooseTxtlabel_->setFont(platform::Font::systemFontOfSize(24));
  chooseTxtlabel_->setTextAlignment(platform::TextAlignment::Center);
  addSubview(chooseTxtlabel_);

  hangUpButton_ = UIButtonEnlargeEdge::buttonWithType();
  const double inset = W * 100 / 750, height = H * 70 / 1334;
  // On a 375 x 667 screen the inset is 50 and the height 35, so the button is 275 wide and starts
  // at 667 - 66 - 35 = 566.
  hangUpButton_->setFrame(Rect(inset, H - H * 132 / 1334 - height, W - 2 * inset, height));
  hangUpButton_->layer().borderWidth = 1.5;
  hangUpButton_->layer().cornerRadius = 20;
  hangUpButton_->layer().borderColor = theme.getTvBoxTextDeepYellowColor();
  hangUpButton_->setClipsToBounds(true);
  hangUpButton_->setBackgroundColor(platform::Color::clear());
  hangUpButton_->setTitleForState(platform::localized("HangUp"), platform::ControlState::Normal);
  hangUpButton_->setTitleColorForState(theme.getTvBoxTextDeepYellowColor(), platform::ControlState::Normal);
  hangUpButton_->titleLabel()->setFont(platform::Font::systemFontOfSize(24));
  hangUpButton_->setAccessibilityIdentifier("HangUp");
  // The page owns the button and the button owns this handler; a strong pointer here would close a
  // cycle and keep the page from being freed.
  std::weak_ptr<platform::View> weak = sharedSelf();
  hangUpButton_->addTargetActionForControlEvents(
      [weak](platform::Control& sender) {
        if (auto self = std::static_pointer_cast<LoginVoiceWaiting>(weak.lock())) {
          self->HangUp(dynamic_cast<platform::Button*>(&sender));
        }
      },
      platform::ControlEvent::TouchUpInside);
  addSubview(hangUpButton_);
  return *this;
}

void LoginVoiceWaiting::refreshView() {
  const char* image = nullptr;
  const char* text = nullptr;
  switch (type_) {
    case kNetVoice:
      image = "micJoinConf";
      text = "UsingNetVoiceJoinConf";
      break;
    case kTelVoice:
      image = "telJoinConf";
      text = "WaitingSysCall";
      break;
    default:
      // Leaving before either view is touched keeps the picture and text a matching pair.
      return;
  }
  // Both views are empty until loadViewWithDelegate has run, so an earlier call does nothing.
  if (chooseImgView_) chooseImgView_->setImage(TCResourceImage::tvboxImageNamed(image));
  if (chooseTxtlabel_) chooseTxtlabel_->setText(platform::localized(text));
}

void LoginVoiceWaiting::RemoveView() { removeFromSuperview(); }

void LoginVoiceWaiting::showOnKeyWindow(std::int32_t type) {
  setType(type);
  // Without a key window the page is not shown, yet its kind, picture and text are still set.
  if (auto key = platform::Application::shared().keyWindow()) key->addSubview(sharedSelf());
  refreshView();
}

void LoginVoiceWaiting::HangUp(const platform::Button* button) {
  if (!button) return;
  // The result decides just whether the tip is shown; both outcomes go on to hungUp.
  if (!TBMainCltService::sharedInstance()->closeSelfAudio()) {
    // The box can no longer be told; a page that only this button could leave would hold
    // the user for good, so it goes as after a hang-up.
    TC_FLOG << "LoginVoiceWaiting::HangUp closeSelfAudio failed";
    ProgressHUDMoreExtensions::showTipHUDAddedToWindowWithLabel(platform::localized("closeAudioFailed"));
  }
  hungUp();
}

void LoginVoiceWaiting::hungUp() {
  // The delegate may drop its last reference to the overlay.
  auto keep = sharedSelf();
  // The delegate is told while the page is still in place, and a delegate that is already gone
  // does not stop the removal.
  if (auto delegate = delegate_.lock()) delegate->onHangUp();
  RemoveView();
}
