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
#include "platform/media/image_reducer.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/ui/geometry.h"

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
  std::size_t maxCacheBytes = 32u << 20;  // decoded pixels kept by URL and fit
};

// Decodes PNG or JPEG bytes, refusing pictures whose header announces a side over
// `maxSide` before any pixel is decoded. With a `cover` size the picture is reduced while it
// is decoded to coverSize(its size, cover), never held whole (see png::decode for the one
// exception).
std::optional<Image> decodePicture(const std::vector<std::uint8_t>& bytes, std::uint32_t maxSide,
                                   ImageLoadError* error = nullptr, PixelSize cover = {});

// What a load makes of a picture for the view that shows it.
struct ImageFit {
  // The pixels the view shows: a larger picture is reduced as it is decoded to the least size
  // that covers them; none (0 x 0): the picture at its own size.
  PixelSize cover;
  // Work done on the reduced picture on the decoding worker, never on the main thread (a
  // blur): it holds values only, never a screen, which may be gone when it runs. Its results
  // are kept apart from the plain picture's by `effectName`: one name, one effect.
  std::string effectName;
  std::function<Image(const Image&)> effect;

  // A picture for a view of `points` on the main screen (its scale).
  static ImageFit covering(Size points);
};

// Loads pictures from http(s) addresses into image views: the placeholder at once, the
// picture fetched through the HTTP client, decoded (reduced and worked as its ImageFit says)
// on a worker queue, and shown on the main loop; results are kept in a bounded memory cache
// by URL and fit, and loads of one URL in flight share one fetch. The completion runs exactly
// once per load. A later load into the same view takes over: the earlier one's completion
// runs at once with Cancelled and its picture is never shown there. A view that went away
// before its picture came is not touched.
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
                std::shared_ptr<const Image> placeholder, Completion completion = {}, ImageFit fit = {});
  // Fetches without a view.
  void load(const std::string& url, Completion completion, ImageFit fit = {});

  std::shared_ptr<const Image> cachedImage(const std::string& url, const ImageFit& fit = {}) const;
  void clearCache();
  std::size_t cacheBytes() const { return cacheBytes_; }

 private:
  struct Waiter {
    std::uint64_t id;
    std::weak_ptr<ImageView> view;  // expired or null: no view to fill
    Completion completion;
  };
  // The loads waiting for one URL made one way.
  struct Pending {
    std::string url;
    ImageFit fit;
    std::vector<Waiter> waiters;
  };
  struct Shared;

  void start(Waiter waiter, const std::string& url, ImageFit fit);
  // Decodes a fetched reply for every way its URL is waited for.
  void decode(const std::string& url, const std::string& body);
  // Runs the completion of load `id` with Cancelled and drops it from its fetch.
  void cancel(std::uint64_t id);
  void finish(const std::string& key, std::shared_ptr<const Image> image, std::optional<ImageLoadError> error);
  void remember(const std::string& key, std::shared_ptr<const Image> image);

  HttpClient& http_;
  const ImageLoaderLimits limits_;
  std::shared_ptr<Shared> shared_;  // what late callbacks may still reach
  std::uint64_t nextId_ = 1;
  // Views by address, with the load that currently owns each (the weak reference tells a
  // view that went away from a new one at the same address).
  std::map<const ImageView*, std::pair<std::weak_ptr<ImageView>, std::uint64_t>> owners_;
  // By cache key (URL and fit): loads fetching or decoding.
  std::unordered_map<std::string, Pending> inFlight_;
  // By URL: the cache keys waiting for its fetch.
  std::unordered_map<std::string, std::vector<std::string>> fetching_;
  std::list<std::pair<std::string, std::shared_ptr<const Image>>> lru_;  // most recent first
  std::size_t cacheBytes_ = 0;
  std::unique_ptr<DispatchQueue> decodeQueue_;
};

}  // namespace platform
