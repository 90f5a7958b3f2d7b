#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/http_client.h"
#include "platform/media/image.h"
#include "platform/runloop/dispatch_queue.h"

namespace platform {

class ImageView;

struct ImageLoadError {
  enum Kind {
    UnsupportedUrl,  // not an http or https address
    Transport,       // no reply (refused, timed out, cut)
    HttpStatus,      // a reply outside 200..299
    TooLarge,        // reply or picture over the caps
    Undecodable,     // neither a whole PNG nor a whole JPEG
    Cancelled,       // a later load into the same view took over
  };
  Kind kind = Transport;
  std::string message;
  int httpStatus = 0;
};

// Limits that keep a hostile server from making the loader allocate without bound.
struct ImageLoaderLimits {
  std::size_t maxReplyBytes = 8u << 20;
  std::uint32_t maxSide = 4096;          // pixels, either side
  std::size_t maxCacheBytes = 32u << 20;  // decoded pixels kept by URL
};

// Decodes PNG or JPEG bytes, refusing pictures whose header announces a side over
// `maxSide` before any pixel is decoded.
std::optional<Image> decodePicture(const std::vector<std::uint8_t>& bytes, std::uint32_t maxSide,
                                   ImageLoadError* error = nullptr);

// Loads pictures from http(s) addresses into image views: the placeholder at once, the
// picture fetched through the HTTP client, decoded on a worker queue, and shown on the main
// loop; decoded pictures are kept in a bounded memory cache by URL, and loads of one URL in
// flight share one fetch. The completion runs exactly once per load. A later load into the
// same view takes over: the earlier one's completion runs at once with Cancelled and its
// picture is never shown there.
// Main thread only (decoding runs on decodeQueue_, whose results come back to the main loop).
class ImageLoader {
 public:
  using Completion = std::function<void(std::shared_ptr<const Image>, const std::optional<ImageLoadError>&)>;

  explicit ImageLoader(HttpClient& http = HttpClient::shared(), ImageLoaderLimits limits = {});
  ~ImageLoader();
  ImageLoader(const ImageLoader&) = delete;
  ImageLoader& operator=(const ImageLoader&) = delete;

  static ImageLoader& shared();

  void loadInto(const std::shared_ptr<ImageView>& view, const std::string& url,
                std::shared_ptr<const Image> placeholder, Completion completion = {});
  // Fetches without a view (the blurred backgrounds).
  void load(const std::string& url, Completion completion);

  std::shared_ptr<const Image> cachedImage(const std::string& url) const;
  void clearCache();
  std::size_t cacheBytes() const { return cacheBytes_; }

 private:
  struct Waiter {
    std::uint64_t id;
    std::weak_ptr<ImageView> view;  // expired or null: no view to fill
    Completion completion;
  };
  struct Shared;

  void start(Waiter waiter, const std::string& url);
  // Runs the completion of load `id` with Cancelled and drops it from its fetch.
  void cancel(std::uint64_t id);
  void finish(const std::string& url, std::shared_ptr<const Image> image, std::optional<ImageLoadError> error);
  void remember(const std::string& url, std::shared_ptr<const Image> image);

  HttpClient& http_;
  const ImageLoaderLimits limits_;
  std::shared_ptr<Shared> shared_;  // what late callbacks may still reach
  std::uint64_t nextId_ = 1;
  // Views by address, with the load that currently owns each (the weak reference tells a
  // view that went away from a new one at the same address).
  std::map<const ImageView*, std::pair<std::weak_ptr<ImageView>, std::uint64_t>> owners_;
  std::unordered_map<std::string, std::vector<Waiter>> inFlight_;
  std::list<std::pair<std::string, std::shared_ptr<const Image>>> lru_;  // most recent first
  std::size_t cacheBytes_ = 0;
  std::unique_ptr<DispatchQueue> decodeQueue_;
};

}  // namespace platform
