/*
 * Implements a picture picker whose picture comes from a console command instead of a photo
 * library. The `pick` command finds the picker on screen, reads and decodes the named file, and
 * passes the picture to pick(), or calls cancel(). Both only tell the delegate and answer false
 * when there is none, which the command reports as a failure. Each appearance of a picker also
 * adds a copy of its configuration to a log shared by the whole process.
 */
#include "platform/services/image_picker.h"

#include <ostream>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_util.h"
#include "platform/services/image_loader.h"
#include "platform/ui/console.h"
#include "platform/ui/label.h"

namespace platform {
namespace {
// One log for all pickers, created at first use. It has no lock and grows until
// clearShownConfigurations().
std::vector<ImagePickerController::Configuration>& shown() {
  static std::vector<ImagePickerController::Configuration> log;
  return log;
}

const char* sourceTitle(ImagePickerSourceType source) {
  return source == ImagePickerSourceType::Camera ? "Camera" : "Photos";
}
}  // namespace

// Makes the page first, because both the navigation base and page_ need the same one.
ImagePickerController::ImagePickerController() : ImagePickerController(std::make_shared<ViewController>()) {}

// The base is initialised before the members and takes a copy of the pointer, so moving `page`
// into page_ afterwards leaves nothing null.
ImagePickerController::ImagePickerController(std::shared_ptr<ViewController> page)
    : NavigationController(page), page_(std::move(page)) {
  config_.mediaTypes = {kMediaTypeImage};
  page_->setTitle(systemText(sourceTitle(config_.sourceType)));
  // The picker owns its page and so the button: `this` outlives it.
  page_->navigationItem().setRightBarButtonItem(
      BarButtonItem::withTitle(systemText("Cancel"), [this](BarButtonItem&) { cancelTapped(); }));
  // The page starts below the bar whatever the bar's look, so the line is never under it.
  page_->setEdgesForExtendedLayout(kRectEdgeNone);
  auto root = page_->view();
  const double margin = 15, width = root->bounds().width() - 2 * margin;
  auto hint = std::make_shared<Label>();
  hint->setText(systemText("At the console, pick <file> hands this picker a PNG or JPEG picture; pick cancel cancels it."));
  hint->setNumberOfLines(0);
  hint->setTextAlignment(TextAlignment::Center);
  hint->setFont(Font::systemFontOfSize(15));
  hint->setTextColor(Color::white(0.4));
  // Set last, since the height is measured from the text, line count and font given above. A page
  // 320 points wide leaves 290 for the label.
  hint->setFrame(Rect(margin, margin, width, hint->sizeThatFits({width, 0}).height));
  root->addSubview(hint);
}

void ImagePickerController::setSourceType(ImagePickerSourceType t) {
  config_.sourceType = t;
  page_->setTitle(systemText(sourceTitle(t)));
}

void ImagePickerController::cancelTapped() {
  // With nobody to hear the cancel, the picker still goes: a person is never kept on it.
  if (!cancel()) dismissViewController(true);
}

void ImagePickerController::viewDidAppear(bool animated) {
  NavigationController::viewDidAppear(animated);
  // Stores a copy, so later changes to this picker do not alter the entry. A picker that appears
  // twice is logged twice.
  shown().push_back(config_);
}

// An edited picture is passed on only when the configuration allows editing; otherwise it is
// dropped without notice. False means that no delegate was there to take the picture.
bool ImagePickerController::pick(std::shared_ptr<const Image> original, std::shared_ptr<const Image> edited) {
  auto d = delegate();
  if (!d) return false;
  ImagePickerMediaInfo info;
  info.mediaType = kMediaTypeImage;
  info.originalImage = std::move(original);
  if (config_.allowsEditing) info.editedImage = std::move(edited);
  d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
  return true;
}

bool ImagePickerController::cancel() {
  auto d = delegate();
  if (!d) return false;
  d->imagePickerControllerDidCancel(*this);
  return true;
}

// Refers to the live log: later appearances show up in it, and its growth can invalidate
// references to single entries.
const std::vector<ImagePickerController::Configuration>& ImagePickerController::shownConfigurations() { return shown(); }

namespace {

// Twice the loader's default side limit. Pictures are decoded here without a cover size, so one of
// 8192 x 8192 in RGB takes 201,326,592 bytes.
constexpr std::uint32_t kMaxPictureSide = 8192;

// Answers false so that a command can print its message and fail in one return statement.
bool pickFailed(Console& console, const std::string& message) {
  console.out() << "! " << message << "\n";
  return false;
}

// Only a regular file is a picture; a FIFO named by mistake is refused at once instead of
// hanging the console until a writer comes.
std::optional<Image> readPicture(const std::string& path, std::string& error) {
  const RegularFileRead read = readRegularFile(path, kMaxPickedFileBytes, "picture file");
  if (!read.bytes) {
    error = read.fault == FileReadFault::TooLarge ? path + " is larger than a picture the phone would hand over"
                                                  : read.message;
    return std::nullopt;
  }
  const std::vector<std::uint8_t> bytes(read.bytes->begin(), read.bytes->end());
  ImageLoadError why;
  // The format is told from the first bytes, so the file's extension does not matter. `error` is
  // set only when no picture is returned.
  auto picture = decodePicture(bytes, kMaxPictureSide, &why);
  if (!picture) error = path + ": " + why.message;
  return picture;
}

}  // namespace

void addImagePickerCommands(Console& console) {
  console.addCommand("pick <file>|cancel", "hand a PNG or JPEG to the open picture picker, or cancel it",
                     [](Console& c, const std::string& args) {
    if (args.empty()) return pickFailed(c, "pick needs a PNG or JPEG file, or cancel");
    // The cast gives null both when nothing is presented and when the presented controller is not
    // a picker.
    auto* picker = dynamic_cast<ImagePickerController*>(c.driver().presentedController());
    if (picker == nullptr) return pickFailed(c, "no picture picker is open");
    // The bare word is taken as the command, so a file of that name has to be given with a path,
    // such as ./cancel.
    if (args == "cancel") {
      if (!picker->cancel()) return pickFailed(c, "nothing heard the cancel: the picture picker on screen has no delegate");
    } else {
      std::string error;
      auto picture = readPicture(args, error);
      if (!picture) return pickFailed(c, error);
      picture->setName(args);
      if (!picker->pick(std::make_shared<const Image>(std::move(*picture)))) {
        return pickFailed(c, "nothing took the picture: the picture picker on screen has no delegate");
      }
    }
    // The picker leaves the screen and its callback runs on the main loop.
    c.driver().wait(0);
    return true;
  });
}

// Empties the log for every picker, including those still on screen, which are logged again only
// when they next appear.
void ImagePickerController::clearShownConfigurations() { shown().clear(); }

}  // namespace platform
