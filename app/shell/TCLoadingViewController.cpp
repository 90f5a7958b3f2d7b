/*
 * Builds the joining screen once, when the view loads: disc, icon, pulsing rings and two labels go
 * into a container at the top, and the cancel button is placed up from the bottom of the root
 * view. The joining method is read from the settings a single time, so a later change of that
 * setting does not alter a screen already built. Positions are plain frames chained to one
 * another, so the icon must be placed before the status label and the status label before the
 * method text.
 */
#include "app/shell/TCLoadingViewController.h"

#include <string>

#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/ring_pulse_layer.h"

namespace {

constexpr double kContainerHeight = 250;
// Counted from the icon's bottom edge, not the disc's, so an icon of another height moves both
// labels.
constexpr double kStatusBelowIcon = 18 + 30;
constexpr double kTypeBelowStatus = 18;
constexpr double kCancelHeight = 44;
constexpr double kCancelAboveBottom = 50;

struct Method {
  const char* icon;
  platform::Color disc;
  std::string text;
};

// What the stored joining method shows: network voice (1), a phone line (2), else nothing.
Method methodOf(std::int64_t speakMethod) {
  auto& store = platform::SettingsStore::standard();
  switch (speakMethod) {
    case 1: return {"enter_meet_mike", platform::Color::rgb(51, 166, 252), platform::localized("正在使用网络语音")};
    // With no stored number the text is just the prefix, and the screen is built all the same.
    case 2: return {"enter_meet_phone", platform::Color::rgb(131, 202, 116), "正在拨打:" + store.string("phoneNumber").value_or("")};
    // Any other value still gets an icon and a disc; its empty text leaves the lower label blank.
    default: return {"enter_meet_mike", platform::Color::blue(), ""};
  }
}

// Text and font must be set before the call, because the width is measured here: around centreX
// 187.5 a label 60 wide starts at 157.5. The frame is not updated when the text changes later.
void centreHorizontally(platform::Label& label, double centreX, double top) {
  label.sizeToFit();
  const platform::Size s = label.frame().size;
  label.setFrame({centreX - s.width / 2, top, s.width, s.height});
}

}  // namespace

void TCLoadingViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  auto root = view();
  const platform::Rect b = root->bounds();
  const double W = b.width(), H = b.height();
  root->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getAppMainBg());

  auto container = std::make_shared<platform::View>(platform::Rect(0, 0, W, kContainerHeight));
  root->addSubview(container);

  const Method method = methodOf(platform::SettingsStore::standard().integer("MeetSpeakMethod"));
  // Worked out from the root's size but used inside the container; the two agree because the
  // container starts at the root's origin. A 375 x 667 root gives (187.5, 208.5).
  const platform::Point centre{W / 2, H / 2 - kDiscAboveCenter};
  disc_ = std::make_shared<platform::View>(platform::Rect(0, 0, kDiscSide, kDiscSide));
  disc_->setCenter(centre);
  disc_->layer().cornerRadius = kDiscSide / 2;
  disc_->layer().borderWidth = 0;
  disc_->setClipsToBounds(true);
  disc_->setBackgroundColor(method.disc);
  // The icon is added after the disc as its sibling, so it draws on top and is not clipped by the
  // disc's round edge.
  container->addSubview(disc_);

  icon_ = std::make_shared<platform::ImageView>(TCResourceImage::imageNamed(method.icon));
  icon_->sizeToFit();
  icon_->setCenter(centre);
  container->addSubview(icon_);

  // Beneath the disc: the container's own layers are drawn under its subviews.
  rings_ = std::make_shared<platform::RingPulseLayer>();
  rings_->setFrame(container->bounds());
  rings_->setCenter(centre);
  rings_->setRadius(kRingRadius);
  rings_->setNumberOfRings(kRings);
  rings_->setAnimationDuration(kSecondsPerRing);
  rings_->setPulseInterval(kRingInterval);
  rings_->startAnimating();
  container->layer().insertSublayer(rings_, 0);

  labelStatus_ = std::make_shared<platform::Label>();
  labelStatus_->setText("入会中");
  labelStatus_->setFont(platform::Font::systemFontOfSize(14));
  labelStatus_->setTextAlignment(platform::TextAlignment::Center);
  centreHorizontally(*labelStatus_, container->bounds().midX(), icon_->frame().maxY() + kStatusBelowIcon);
  container->addSubview(labelStatus_);

  labelStatusType_ = std::make_shared<platform::Label>();
  labelStatusType_->setText(method.text);
  labelStatusType_->setFont(platform::Font::systemFontOfSize(23));
  labelStatusType_->setTextAlignment(platform::TextAlignment::Center);
  centreHorizontally(*labelStatusType_, container->bounds().midX(), labelStatus_->frame().maxY() + kTypeBelowStatus);
  container->addSubview(labelStatusType_);

  btnCancel_ = platform::Button::buttonWithType(platform::ButtonType::System);
  btnCancel_->setBackgroundColor(platform::Color::rgb(255, 172, 154));
  for (unsigned s : {platform::ControlState::Normal, platform::ControlState::Highlighted}) {
    btnCancel_->setTitleColorForState(platform::Color::whiteColor(), s);
    btnCancel_->setTitleForState(platform::localized("取消"), s);
  }
  // Four fifths of the width, centred: for W = 375 the button is 300 wide and starts at 37.5. With
  // H = 667 its top is 667 - 50 - 44 = 573.
  const double width = W - W / 5;
  btnCancel_->setFrame({(W - width) / 2, H - kCancelAboveBottom - kCancelHeight, width, kCancelHeight});
  btnCancel_->layer().cornerRadius = kCancelHeight / 2;
  btnCancel_->setClipsToBounds(true);
  // The controller owns the button and the button keeps this action, so a strong pointer in it
  // would keep both alive for good.
  std::weak_ptr<TCLoadingViewController> weak = std::static_pointer_cast<TCLoadingViewController>(shared_from_this());
  btnCancel_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = weak.lock()) self->actionCancel();
      },
      platform::ControlEvent::TouchUpInside);
  root->addSubview(btnCancel_);
}

void TCLoadingViewController::actionCancel() { dismissViewController(true, [] {}); }
