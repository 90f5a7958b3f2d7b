#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/image.h"
#include "platform/media/image_reducer.h"

namespace platform {

// PNG in and out through libpng. Reading keeps the file's gray/gray-alpha/RGB/RGBA kind
// (palettes and 16-bit samples become 8-bit RGB(A)); damaged or oversized data gives no
// image and an error text, never a crash.
namespace png {

// Largest image read, in pixels per side; larger files are refused.
constexpr uint32_t kMaxSide = 16384;

std::optional<Image> decode(const std::vector<uint8_t>& bytes, std::string* error = nullptr);
// The picture reduced while it is read to coverSize(its size, cover), so that a large picture
// shown small is never held whole (an interlaced one is, when it is reduced by less than half:
// then its whole is at most four times the result).
std::optional<Image> decode(const std::vector<uint8_t>& bytes, PixelSize cover, std::string* error = nullptr);
std::optional<Image> readFile(const std::string& path, std::string* error = nullptr);
std::vector<uint8_t> encode(const Image& image);
bool writeFile(const Image& image, const std::string& path, std::string* error = nullptr);

}  // namespace png

// Images by name from a bundle folder: "<root>/<name>.png", preferring "<name>@2x.png"
// (scale 2). Loaded images are kept. Main thread only.
class ImageStore {
 public:
  static ImageStore& shared();
  void setRoot(std::string root) { root_ = std::move(root); cache_.clear(); }
  const std::string& root() const { return root_; }
  // A name may hold a folder part ("default.bundle/image/alert_red"); ".." is refused.
  std::shared_ptr<const Image> imageNamed(const std::string& name);
  void clear() { cache_.clear(); }

 private:
  std::string root_ = "resources";
  std::vector<std::pair<std::string, std::shared_ptr<const Image>>> cache_;
};

}  // namespace platform
