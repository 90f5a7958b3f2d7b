/*
 * Lays out a bottom sheet with two audio choices over the whole screen and turns touches into
 * delegate calls. Frames are fractions of 750 across and 1334 down, applied to the main screen's
 * bounds. loadViewWithDelegate has to run before tapped, which measures against the sheet built
 * there. A choice button hands its tag to ChooseConfVoice, which closes the view only if the
 * delegate accepts.
 */
#include "app/box/control/ChangeConfVoice.h"

#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

using platform::Rect;

namespace {

std::shared_ptr<platform::Label> makeLocalizedLabel(const std::string& key, double size, platform::Color color) {
  auto label = std::make_shared<platform::Label>();
  label->setText(platform::localized(key));
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setBackgroundColor(platform::Color::clear());
  label->setFont(platform::Font::systemFontOfSize(size));
  label->setTextColor(color);
  return label;
}

}  // namespace

// Call this once per chooser, since each call adds another backdrop and another recogniser.
ChangeConfVoice& ChangeConfVoice::loadViewWithDelegate(std::weak_ptr<ChangeConfVoiceDelegate> delegate) {
  delegate_ = std::move(delegate);
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const Rect screen = platform::Screen::mainScreen().bounds();
  const double W = screen.width(), H = screen.height();
  setFrame(screen);

  auto backdrop = std::make_shared<platform::ImageView>();
  backdrop->setFrame(bounds());
  backdrop->setBackgroundColor(theme.popTransparentColor().value_or(platform::Color::clear()));
  backdrop->setUserInteractionEnabled(true);
  addSubview(backdrop);

  // On a screen 667 high the sheet is 200 high and starts at 467.
  const double S = H * 400 / 1334;
  imageBgV_ = std::make_shared<platform::ImageView>();
  imageBgV_->setFrame(Rect(0, bounds().height() - S, bounds().width(), S));
  imageBgV_->setUserInteractionEnabled(true);
  imageBgV_->setBackgroundColor(theme.getTvBoxPopBgColor());
  backdrop->addSubview(imageBgV_);

  const double sheetW = imageBgV_->bounds().width(), sheetH = S;
  // Width and height scale separately, so a button is square only at 750:1334 proportions; at 375
  // by 667 it is 75 by 75.
  const double bw = W * 150 / 750, bh = H * 150 / 1334;
  auto choice = [&](const char* image, std::int32_t tag, double x, const char* id) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    button->setBackgroundImageForState(TCResourceImage::tvboxImageNamed(image), platform::ControlState::Normal);
    button->setBackgroundColor(platform::Color::clear());
    button->setTag(tag);
    button->setFrame(Rect(x, sheetH / 2 - bh / 2, bw, bh));
    button->setAccessibilityIdentifier(id);
    // Capturing a shared_ptr instead would form a cycle from view to button to handler, and the
    // chooser would never be freed.
    auto* self = this;  // the chooser owns its buttons
    button->addTargetActionForControlEvents(
        [self](platform::Control& c) { self->ChooseConfVoice(dynamic_cast<platform::Button*>(&c)); },
        platform::ControlEvent::TouchUpInside);
    imageBgV_->addSubview(button);
    return button;
  };
  btnNetVoice_ = choice("microphone", kNetVoice, W * 155 / 750, "btnNetVoice");
  // Mirrors the first button: at a width of 750 they start at 155 and 445, each 155 from its own
  // edge.
  btnTelVoice_ = choice("voiceoverip", kTelVoice, sheetW - W * 155 / 750 - bw, "btnTelVoice");

  const platform::Color grey = theme.getTvBoxTextDeepGrayColor();
  titleLabel_ = makeLocalizedLabel("PleaseChooseConfVoice", 21, grey);
  const double titleTop = H * 40 / 1334;
  // The title fills the gap above the buttons, so they must be placed first. At 1334 high the
  // buttons start at 125, leaving 125 - 45 - 40 = 40 for the title.
  titleLabel_->setFrame(Rect(0, titleTop, sheetW, btnNetVoice_->frame().origin.y - H * 45 / 1334 - titleTop));
  imageBgV_->addSubview(titleLabel_);
  auto caption = [&](const char* key, const platform::Button& under) {
    auto label = makeLocalizedLabel(key, 17, grey);
    const double w = W * 200 / 750;
    // Centred on its button but wider than it: at 750 across, a button from 155 to 305 gets a
    // caption from 130 to 330.
    label->setFrame(Rect(under.frame().midX() - w / 2, under.frame().maxY() + H * 25 / 1334, w, H * 30 / 1334));
    imageBgV_->addSubview(label);
    return label;
  };
  netVoiceLabel_ = caption("NetConfVoice", *btnNetVoice_);
  telVoiceLabel_ = caption("TelConfVoice", *btnTelVoice_);
  telVoiceLabelMore_ = makeLocalizedLabel("TelConfVoiceMore", 15, theme.getTvBoxTextDeepYellowColor());
  const double noteTop = telVoiceLabel_->frame().maxY() + H * 20 / 1334;
  // The note overhangs the sheet by the same amount on both sides, so its centred text stays in
  // the middle.
  telVoiceLabelMore_->setFrame(
      Rect(-W * 50 / 750, noteTop, sheetW + 2 * W * 50 / 750, sheetH - H * 35 / 1334 - noteTop));
  imageBgV_->addSubview(telVoiceLabelMore_);

  // The recogniser sees every touch but leaves the choice buttons their own.
  auto* self = this;
  auto tap = std::make_shared<platform::TapGestureRecognizer>([self](platform::GestureRecognizer& g) {
    self->tapped(g.locationInView(self));
  });
  tap->setCancelsTouchesInView(false);
  addGestureRecognizer(tap);
  return *this;
}

void ChangeConfVoice::RemoveView() { removeFromSuperview(); }

// The point is converted to the sheet's coordinates first: at 1334 high, a touch at y 900 becomes
// -34 and closes the view, while one at 934 becomes 0 and does not.
void ChangeConfVoice::tapped(platform::Point where) {
  const platform::Point p = imageBgV_->convertPointFromView(where, this);
  const Rect sheet = imageBgV_->bounds();
  // The sheet's edges count as the sheet.
  if (p.x >= 0 && p.x <= sheet.width() && p.y >= 0 && p.y <= sheet.height()) return;
  // Removal may drop the last owner, and the delegate is still read from this object afterwards.
  auto keep = shared_from_this();
  RemoveView();
  if (auto d = delegate()) d->OnAfterCloseView();
}

// Without a living delegate the choice is ignored and the view stays open.
void ChangeConfVoice::ChooseConfVoice(platform::Button* button) {
  if (!button) return;
  auto d = delegate();
  if (!d) return;
  // Holds the chooser through the callback, in case the delegate lets go of it before RemoveView
  // runs.
  auto keep = shared_from_this();
  if (d->OnChooseConfVoice(button->tag())) RemoveView();
}
