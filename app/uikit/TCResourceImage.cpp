#include "app/uikit/TCResourceImage.h"

#include "platform/foundation/bundle.h"
#include "platform/media/png_codec.h"

namespace TCResourceImage {
namespace {

std::shared_ptr<const platform::Image> load(const std::string& folder, const std::string& name) {
  static platform::ImageStore store;
  // The bundle's root may move (tests, the console); the store follows it.
  const std::string root = platform::Bundle::main().resourcePath();
  if (store.root() != root) store.setRoot(root);
  return store.imageNamed("default.bundle/" + folder + "/" + name);
}

}  // namespace

std::shared_ptr<const platform::Image> imageNamed(const std::string& name) { return load("image", name); }

std::shared_ptr<const platform::Image> tvboxImageNamed(const std::string& name) { return load("tvbox", name); }

}  // namespace TCResourceImage
