#include "platform/services/image_picker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

const std::vector<ImagePickerController::Configuration>& ImagePickerController::shownConfigurations() { return shown(); }

namespace {

constexpr std::uint32_t kMaxPictureSide = 8192;

bool pickFailed(Console& console, const std::string& message) {
  console.out() << "! " << message << "\n";
  return false;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  const int fd_;
};

std::string tooLarge(const std::string& path) { return path + " is larger than a picture the phone would hand over"; }

// Only a regular file is a picture. The file is opened without blocking, so a FIFO named by
// mistake is refused at once instead of hanging the console until a writer comes; what it is
// is read from the open descriptor, so it cannot change between the look and the read.
std::optional<Image> readPicture(const std::string& path, std::string& error) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    error = path + " is a directory, not a picture file";
    return std::nullopt;
  }
  if (S_ISFIFO(st.st_mode)) {
    error = path + " is a pipe, not a picture file";
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + " is a socket or a device, not a picture file";
    return std::nullopt;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxPickedFileBytes) {
    error = tooLarge(path);
    return std::nullopt;
  }
  // Room for one byte beyond the size seen shows a file that grew since; it is read on, up to
  // the limit.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got > kMaxPickedFileBytes) {
      error = tooLarge(path);
      return std::nullopt;
    }
    if (got == bytes.size()) bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxPickedFileBytes + 1));
  }
  bytes.resize(got);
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

void ImagePickerController::clearShownConfigurations() { shown().clear(); }

}  // namespace platform
