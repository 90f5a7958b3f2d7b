#include "platform/services/image_picker.h"

#include <fstream>
#include <iterator>
#include <ostream>

#include "platform/services/image_loader.h"
#include "platform/ui/console.h"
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

namespace {

// A picture file is read whole; larger ones are refused before reading.
constexpr std::uintmax_t kMaxPictureFileBytes = 32u << 20;
constexpr std::uint32_t kMaxPictureSide = 8192;

bool pickFailed(Console& console, const std::string& message) {
  console.out() << "! " << message << "\n";
  return false;
}

std::optional<Image> readPicture(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  const auto size = static_cast<std::uintmax_t>(in.tellg());
  if (size > kMaxPictureFileBytes) {
    error = path + " is larger than a picture the phone would hand over";
    return std::nullopt;
  }
  in.seekg(0);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ImageLoadError why;
  auto picture = decodePicture(bytes, kMaxPictureSide, &why);
  if (!picture) error = path + ": " + why.message;
  return picture;
}

}  // namespace

void addImagePickerCommands(Console& console) {
  console.addCommand("pick <file>|cancel", "hand a PNG or JPEG to the open picture picker, or cancel it",
                     [](Console& c, const std::string& args) {
    if (args.empty()) return pickFailed(c, "pick needs a PNG or JPEG file, or cancel");
    auto* picker = dynamic_cast<ImagePickerController*>(c.driver().presentedController());
    if (picker == nullptr) return pickFailed(c, "no picture picker is open");
    if (args == "cancel") {
      picker->cancel();
    } else {
      std::string error;
      auto picture = readPicture(args, error);
      if (!picture) return pickFailed(c, error);
      picture->setName(args);
      picker->pick(std::make_shared<const Image>(std::move(*picture)));
    }
    // The picker leaves the screen and its callback runs on the main loop.
    c.driver().wait(0);
    return true;
  });
}

void ImagePickerController::clearShownConfigurations() { shown().clear(); }

}  // namespace platform
