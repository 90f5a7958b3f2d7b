#include "platform/services/image_picker.h"

#include "platform/ui/label.h"

namespace platform {
namespace {
std::vector<ImagePickerController::Configuration>& shown() {
  static std::vector<ImagePickerController::Configuration> log;
  return log;
}
}  // namespace

ImagePickerController::ImagePickerController() { config_.mediaTypes = {kMediaTypeImage}; }

void ImagePickerController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto label = std::make_shared<Label>();
  label->setText(config_.sourceType == ImagePickerSourceType::Camera ? "Camera" : "Photos");
  label->sizeToFit();
  view()->addSubview(label);
}

void ImagePickerController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  shown().push_back(config_);
}

void ImagePickerController::pick(std::shared_ptr<const Image> original, std::shared_ptr<const Image> edited) {
  auto d = delegate();
  if (!d) return;
  ImagePickerMediaInfo info;
  info.mediaType = kMediaTypeImage;
  info.originalImage = std::move(original);
  if (config_.allowsEditing) info.editedImage = std::move(edited);
  d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

void ImagePickerController::cancel() {
  if (auto d = delegate()) d->imagePickerControllerDidCancel(*this);
}

const std::vector<ImagePickerController::Configuration>& ImagePickerController::shownConfigurations() { return shown(); }

void ImagePickerController::clearShownConfigurations() { shown().clear(); }

}  // namespace platform
