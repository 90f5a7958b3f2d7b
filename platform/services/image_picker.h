#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/image.h"
#include "platform/ui/navigation_controller.h"

namespace platform {

class Console;
class ImagePickerController;

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
enum class ImagePickerQualityType { High = 0, Medium = 1, Low = 2 };

// The media type of still images.
inline constexpr const char* kMediaTypeImage = "public.image";

// What the person picked: the picture as taken or chosen, and the edited (cropped) one when
// the picker allowed editing and the person gave one.
struct ImagePickerMediaInfo {
  std::string mediaType;
  std::shared_ptr<const Image> originalImage;
  std::shared_ptr<const Image> editedImage;
};

// Optional operations have empty defaults.
class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                                  const ImagePickerMediaInfo&) {}
  virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

// The phone's picture picker, headless: a navigation screen presented modally, titled by its
// source ("Photos" or "Camera", the system's texts) with "Cancel" in its bar; the picture
// comes from a test or the console (pick a given picture, with or without an edited
// version, or cancel), and the page says how. Every configuration it is shown with is
// recorded. Main thread only.
class ImagePickerController : public NavigationController {
 public:
  // A picker's settings when it came on screen.
  struct Configuration {
    ImagePickerSourceType sourceType = ImagePickerSourceType::PhotoLibrary;
    std::vector<std::string> mediaTypes;
    bool allowsEditing = false;
    ImagePickerQualityType videoQuality = ImagePickerQualityType::Medium;
    double videoMaximumDuration = 600;
    bool operator==(const Configuration&) const = default;
  };

  ImagePickerController();
  std::string className() const override { return "ImagePickerController"; }

  ImagePickerSourceType sourceType() const { return config_.sourceType; }
  // The title follows the source, also when it changes on screen.
  void setSourceType(ImagePickerSourceType t);
  const std::vector<std::string>& mediaTypes() const { return config_.mediaTypes; }
  void setMediaTypes(std::vector<std::string> types) { config_.mediaTypes = std::move(types); }
  bool allowsEditing() const { return config_.allowsEditing; }
  void setAllowsEditing(bool e) { config_.allowsEditing = e; }
  ImagePickerQualityType videoQuality() const { return config_.videoQuality; }
  void setVideoQuality(ImagePickerQualityType q) { config_.videoQuality = q; }
  double videoMaximumDuration() const { return config_.videoMaximumDuration; }
  void setVideoMaximumDuration(double seconds) { config_.videoMaximumDuration = seconds; }
  const Configuration& configuration() const { return config_; }

  std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ImagePickerControllerDelegate>& d) { delegate_ = d; }

  // The person's choice. An edited picture reaches the delegate only when editing is allowed.
  // Both return false when no delegate was there to hear it.
  bool pick(std::shared_ptr<const Image> original, std::shared_ptr<const Image> edited = nullptr);
  bool cancel();

  // The configurations of the pickers that came on screen, oldest first.
  static const std::vector<Configuration>& shownConfigurations();
  static void clearShownConfigurations();

  void viewDidAppear(bool animated) override;

 private:
  explicit ImagePickerController(std::shared_ptr<ViewController> page);
  void cancelTapped();

  std::shared_ptr<ViewController> page_;
  Configuration config_;
  std::weak_ptr<ImagePickerControllerDelegate> delegate_;
};

// The console's "pick" command, so a person at the console can answer the picker on screen
// as the album or the camera would:
//   pick <file>     the PNG or JPEG picture in the regular file is the choice
//   pick cancel     the picker is cancelled
// It fails, saying why, when no picker is on screen or the picker has no delegate to hear it.
void addImagePickerCommands(Console& console);
// The largest file `pick` reads; the phone hands over no larger picture.
inline constexpr std::uintmax_t kMaxPickedFileBytes = 32u << 20;

}  // namespace platform
