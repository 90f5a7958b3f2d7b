/*
 * Builds a fixed 176 by 176 panel in two layers. The translucent backing is made once in the
 * constructor, while the picture and caption are replaced each time the panel is shown. The
 * backing's tag is what tells them apart.
 */
#include "app/box/pairing/RecordingView.h"

#include <vector>

#include "app/uikit/TCResourceImage.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

using platform::Rect;

RecordingView::RecordingView() : platform::View(Rect(0, 0, 176, 176)) {
  layer().cornerRadius = 10;
  setClipsToBounds(true);
  setBackgroundColor(platform::Color::clear());
  auto backing = std::make_shared<platform::View>(Rect(0, 0, 176, 176));
  backing->setBackgroundColor(platform::Color::black());
  // The alpha is set on a separate backing because on the panel itself it would fade the picture
  // and caption too.
  backing->setAlpha(0.7);
  backing->setTag(kBackingTag);
  addSubview(backing);
}

std::shared_ptr<RecordingView> RecordingView::initWithState(std::uint64_t) {
  // The constructor is private, which make_shared cannot reach, so the object is made with new.
  std::shared_ptr<RecordingView> view(new RecordingView());
  view->buildContent();
  return view;
}

void RecordingView::buildContent() {
  // Collected first and removed afterwards, so that no subview is taken out while the loop still
  // walks the list.
  std::vector<std::shared_ptr<platform::View>> old;
  for (const auto& subview : subviews()) {
    if (subview->tag() != kBackingTag) old.push_back(subview);
  }
  for (const auto& subview : old) subview->removeFromSuperview();

  auto picture = std::make_shared<platform::ImageView>(TCResourceImage::tvboxImageNamed("recording"));
  picture->setFrame(Rect(60, 42, 53, 83));
  picture->setContentMode(platform::ContentMode::ScaleToFill);
  addSubview(picture);
  auto label = std::make_shared<platform::Label>();
  label->setFrame(Rect(0, 152, 176, 23));
  label->setBackgroundColor(platform::Color::clear());
  label->setTextColor(platform::Color::whiteColor());
  label->layer().cornerRadius = 2;
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setFont(platform::Font::systemFontOfSize(15));
  label->setText(platform::localized("MessageRecording"));
  addSubview(label);
}

void RecordingView::show() {
  setHidden(false);
  buildContent();
}

void RecordingView::hide() { setHidden(true); }
