#pragma once

#include <memory>
#include <string>

#include "platform/ui/view.h"

namespace platform {
class ImageView;
class Label;
}  // namespace platform

// The page shown instead of a device list when the box reports no such device: a picture
// and two centred lines under it, placed between H x 280 / 1921 below the page's top and as
// much above its bottom. Main thread only.
class TBNoDeviceView : public platform::View {
 public:
  // `pictureSize` on the 1080 x 1921 grid.
  TBNoDeviceView(const std::string& picture, const std::string& titleKey, const std::string& detailKey,
                 platform::Size pictureSize);
  std::string kind() const override { return "TBNoDeviceView"; }

  // Places the view in a page of these bounds.
  void layoutInPage(const platform::Rect& page);

  std::shared_ptr<platform::ImageView> picture() const { return picture_; }
  std::shared_ptr<platform::Label> title() const { return title_; }
  std::shared_ptr<platform::Label> detail() const { return detail_; }

 private:
  platform::Size pictureSize_;
  std::shared_ptr<platform::ImageView> picture_;
  std::shared_ptr<platform::Label> title_;
  std::shared_ptr<platform::Label> detail_;
};
