/*
 * Turns PNG and JPEG bytes into pictures and carries loads from request to waiting view. A load
 * becomes a waiter under its cache key in inFlight_, which is answered from lru_ or joins the one
 * fetch listed for its URL in fetching_. The reply is decoded once per waiting key on decodeQueue_
 * and the result is handed back through the main queue. Successes, failures and cache hits end in
 * finish(), while cancel() answers a waiter that a later load replaced. The maps and the cache
 * have no lock, so worker tasks carry copies and touch none of them.
 */
#include "platform/services/image_loader.h"

#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include "platform/media/png_codec.h"
#include "platform/ui/image_view.h"
#include "platform/ui/screen.h"

namespace platform {

namespace {

// The length is compared first, so input shorter than the prefix answers false and std::equal
// never reads past its end.
bool startsWith(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Reads b[at] to b[at + 3] without a bounds check: the caller makes sure the four bytes exist. The
// bytes 00 00 01 02 give 258.
std::uint32_t bigEndian32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
         std::uint32_t(b[at + 3]);
}

void fail(ImageLoadError* error, ImageLoadError::Kind kind, std::string message) {
  if (error) *error = ImageLoadError{kind, std::move(message), 0};
}

// The library only knows `mgr`. It must stay the first member, because the callbacks cast the
// library's pointer to it back to the whole struct.
struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool warned = false;
};

// The library requires that error_exit does not return, so this jumps back to the setjmp in
// decodeJpeg, which cleans up and reports the failure.
void jpegErrorExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegErrors*>(info->err);
  std::longjmp(e->jump, 1);
}

void jpegMessage(j_common_ptr info, int level) {
  // Level -1 is a warning about damaged data (a truncated file is one): refuse the picture
  // instead of showing the grey the library pads it with.
  if (level < 0) reinterpret_cast<JpegErrors*>(info->err)->warned = true;
}

// What a JPEG's decoding fills; it lives in the caller's frame, out of the jump's way.
struct JpegOutput {
  std::vector<std::uint8_t> pixels;  // whole, when kept at its own size
  std::vector<std::uint8_t> line;    // one row, when reduced
  std::optional<ImageReducer> reducer;
  std::uint32_t width = 0, height = 0;
};

// Kept apart from decodePicture so that only plain data lives across setjmp. A picture
// reduced for `cover` is scaled down by the library first (by eighths, to the least that still
// covers it) and reduced the rest of the way row by row.
bool decodeJpeg(const std::vector<std::uint8_t>& bytes, std::uint32_t maxSide, PixelSize cover, JpegOutput& out,
                ImageLoadError* error) {
  // Zeroed before the setjmp, so that jpeg_destroy_decompress finds no memory manager to free if
  // the jump comes before the decompressor is fully created.
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jpegErrorExit;
  errors.mgr.emit_message = jpegMessage;
  // setjmp answers 0 when first called and 1 when jpegErrorExit jumps here, so this branch runs
  // for a fatal error in any library call below.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    fail(error, ImageLoadError::Undecodable, "damaged JPEG data");
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // Checked after the header alone is read, before jpeg_start_decompress sets up decoding for a
  // picture of that size.
  if (info.image_width > maxSide || info.image_height > maxSide) {
    jpeg_destroy_decompress(&info);
    fail(error, ImageLoadError::TooLarge, "picture over the side limit");
    return false;
  }
  info.out_color_space = JCS_RGB;
  const PixelSize own{static_cast<int>(info.image_width), static_cast<int>(info.image_height)};
  const PixelSize size = coverSize(own, cover);
  // Tries 1/8, 2/8 and so on until both sides cover `size`. For 4000 x 3000 reduced to 1000 x 750,
  // 1/8 gives 500 x 375, too small, and 2/8 gives exactly 1000 x 750. For 1100 x 825 it stops at
  // 3/8, 1500 x 1125, and the reducer does the rest. When nothing up to 7/8 covers it, the loop
  // ends with scale_num at 8, which is full size.
  if (size != own) {
    info.scale_denom = 8;
    for (info.scale_num = 1; info.scale_num < 8; ++info.scale_num) {
      jpeg_calc_output_dimensions(&info);
      if (info.output_width >= static_cast<JDIMENSION>(size.width) &&
          info.output_height >= static_cast<JDIMENSION>(size.height)) {
        break;
      }
    }
  }
  jpeg_start_decompress(&info);
  const PixelSize decoded{static_cast<int>(info.output_width), static_cast<int>(info.output_height)};
  const std::size_t stride = std::size_t(decoded.width) * 3;
  // Compared with the size after the library's scaling, not the picture's own: when the eighths
  // hit `size` exactly, no reducer is made and the rows are kept whole.
  if (size != decoded) {
    out.line.resize(stride);
    out.reducer.emplace(decoded, size, PixelFormat::RGB8);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = out.line.data();
      jpeg_read_scanlines(&info, &row, 1);
      out.reducer->addRow(out.line.data());
    }
  } else {
    out.pixels.resize(stride * decoded.height);
    while (info.output_scanline < info.output_height) {
      // output_scanline counts the rows read so far and is advanced by the library, so it gives
      // both the place of the next row and the end of the loop.
      JSAMPROW row = out.pixels.data() + stride * info.output_scanline;
      jpeg_read_scanlines(&info, &row, 1);
    }
  }
  out.width = static_cast<std::uint32_t>(decoded.width);
  out.height = static_cast<std::uint32_t>(decoded.height);
  jpeg_finish_decompress(&info);
  // Read after jpeg_finish_decompress, so a warning raised while finishing also refuses the
  // picture.
  const bool damaged = errors.warned;
  jpeg_destroy_decompress(&info);
  if (damaged) {
    fail(error, ImageLoadError::Undecodable, "damaged JPEG data");
    return false;
  }
  return true;
}

bool httpUrl(const std::string& url) {
  std::string lower;
  for (char c : url.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

std::optional<Image> decodePicture(const std::vector<std::uint8_t>& bytes, std::uint32_t maxSide,
                                   ImageLoadError* error, PixelSize cover) {
  if (startsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    // The header's size, read before libpng allocates anything for the pixels.
    if (bytes.size() < 24) {
      fail(error, ImageLoadError::Undecodable, "truncated PNG header");
      return std::nullopt;
    }
    // The signature takes 8 bytes and the first chunk's length and type 8 more, so the width
    // starts at byte 16 and the height at byte 20. Both end within the 24 bytes checked above.
    if (bigEndian32(bytes, 16) > maxSide || bigEndian32(bytes, 20) > maxSide) {
      fail(error, ImageLoadError::TooLarge, "picture over the side limit");
      return std::nullopt;
    }
    std::string why;
    auto image = png::decode(bytes, cover, &why);
    if (!image) fail(error, ImageLoadError::Undecodable, "damaged PNG data: " + why);
    return image;
  }
  if (startsWith(bytes, {0xFF, 0xD8, 0xFF})) {
    JpegOutput out;
    if (!decodeJpeg(bytes, maxSide, cover, out, error)) return std::nullopt;
    // A reducer exists only when rows were fed through it, and out.pixels is empty then. Otherwise
    // the whole rows, three bytes a pixel without padding, become the image's data.
    if (out.reducer) return out.reducer->take();
    Image image(static_cast<int>(out.width), static_cast<int>(out.height), PixelFormat::RGB8);
    image.data() = std::move(out.pixels);
    return image;
  }
  fail(error, ImageLoadError::Undecodable, "neither PNG nor JPEG");
  return std::nullopt;
}

ImageFit ImageFit::covering(Size points) {
  const double scale = Screen::mainScreen().scale();
  ImageFit fit;
  fit.cover = {static_cast<int>(std::ceil(std::max(0.0, points.width) * scale)),
               static_cast<int>(std::ceil(std::max(0.0, points.height) * scale))};
  return fit;
}

namespace {

// One cache entry per URL and fit: the plain picture and its reduced or worked forms differ.
std::string cacheKey(const std::string& url, const ImageFit& fit) {
  if (fit.cover.isEmpty() && fit.effectName.empty()) return url;
  return std::to_string(fit.cover.width) + "x" + std::to_string(fit.cover.height) + " " + fit.effectName + " " + url;
}

}  // namespace

// Callbacks hold this weakly and lock it before they use `loader`. The destructor drops the only
// lasting reference, after which they find nothing and return.
struct ImageLoader::Shared {
  ImageLoader* loader;
};

ImageLoader::ImageLoader(HttpClient& http, ImageLoaderLimits limits)
    : http_(http),
      limits_(limits),
      shared_(std::make_shared<Shared>(Shared{this})),
      decodeQueue_(std::make_unique<DispatchQueue>("image-decode")) {}

ImageLoader::~ImageLoader() {
  // Decodes still queued finish against a loader that is gone: their hand-back checks shared_.
  decodeQueue_.reset();
  shared_.reset();
}

ImageLoader& ImageLoader::shared() {
  static ImageLoader* loader = new ImageLoader();  // lives as long as the process
  return *loader;
}

// Without a view this is a plain load and the placeholder is unused.
void ImageLoader::loadInto(const std::shared_ptr<ImageView>& view, const std::string& url,
                           std::shared_ptr<const Image> placeholder, Completion completion, ImageFit fit) {
  if (!view) {
    load(url, std::move(completion), std::move(fit));
    return;
  }
  view->setImage(std::move(placeholder));
  // A load already owning this view gives way.
  if (auto it = owners_.find(view.get()); it != owners_.end()) {
    // The map is keyed by address, which a new view may have inherited from a destroyed one. In
    // that case the old load is not cancelled and runs on to its own completion.
    const bool sameView = it->second.first.lock() == view;
    const std::uint64_t previous = it->second.second;
    // Erased before cancel(), whose completion may call back into the loader and change owners_.
    owners_.erase(it);
    if (sameView) cancel(previous);
  }
  const std::uint64_t id = nextId_++;
  // Ownership is recorded before start(), because a cached picture is finished inside that call
  // and finish() fills only a view whose owner has the waiter's id.
  owners_[view.get()] = {view, id};
  start(Waiter{id, view, std::move(completion)}, url, std::move(fit));
}

// The completion is moved out and its waiter erased before it runs, and the loop is left right
// after, so a completion that starts another load cannot disturb the iteration. An unknown id does
// nothing.
void ImageLoader::cancel(std::uint64_t id) {
  for (auto& [key, pending] : inFlight_) {
    auto& waiters = pending.waiters;
    auto w = std::find_if(waiters.begin(), waiters.end(), [id](const Waiter& x) { return x.id == id; });
    if (w == waiters.end()) continue;
    Completion earlier = std::move(w->completion);
    waiters.erase(w);  // the fetch goes on for the others and for the cache
    if (earlier) earlier(nullptr, ImageLoadError{ImageLoadError::Cancelled, "replaced by a later load", 0});
    return;
  }
}

void ImageLoader::load(const std::string& url, Completion completion, ImageFit fit) {
  start(Waiter{nextId_++, {}, std::move(completion)}, url, std::move(fit));
}

void ImageLoader::start(Waiter waiter, const std::string& url, ImageFit fit) {
  const std::string key = cacheKey(url, fit);
  // The waiter is entered before the cache is consulted, since finish() answers only what it finds
  // in inFlight_. On a cache hit or a refused address the completion therefore runs before start()
  // returns.
  auto [entry, fresh] = inFlight_.try_emplace(key);
  entry->second.waiters.push_back(std::move(waiter));
  if (!fresh) return;  // fetched or decoded already for another load
  entry->second.url = url;
  entry->second.fit = std::move(fit);
  if (auto cached = cachedImage(url, entry->second.fit)) {
    finish(key, cached, std::nullopt);
    return;
  }
  if (!httpUrl(url)) {
    // Addresses come from servers: a file: or any other scheme never reads local files.
    finish(key, nullptr, ImageLoadError{ImageLoadError::UnsupportedUrl, "not an http(s) address", 0});
    return;
  }
  // Loads of one URL with different fits have separate keys but share this fetch. The entry goes
  // when the reply arrives, so a new fit asked for during decoding fetches again, while a load
  // with a key still decoding just joins its waiters.
  auto [fetch, first] = fetching_.try_emplace(url);
  fetch->second.push_back(key);
  if (!first) return;

  std::weak_ptr<Shared> weak = shared_;
  HttpRequest request;
  request.url = url;
  auto failAll = [weak, url](const ImageLoadError& error) {
    auto s = weak.lock();
    if (!s) return;
    // Taken out before any completion runs, so one that asks for the same URL again starts a new
    // fetch instead of joining the failed one.
    auto node = s->loader->fetching_.extract(url);
    if (node.empty()) return;
    for (const auto& key : node.mapped()) s->loader->finish(key, nullptr, error);
  };
  request.maxBodyBytes = limits_.maxReplyBytes;  // stops a larger reply unread
  http_.send(
      std::move(request),
      [weak, url, failAll](const HttpResponse& response) {
        auto s = weak.lock();
        if (!s) return;
        if (response.status < 200 || response.status > 299) {
          failAll(ImageLoadError{ImageLoadError::HttpStatus, "HTTP status " + std::to_string(response.status),
                                 response.status});
        } else if (response.body.size() > s->loader->limits_.maxReplyBytes) {
          failAll(ImageLoadError{ImageLoadError::TooLarge, "reply over the size limit", 0});
        } else {
          s->loader->decode(url, response.body);
        }
      },
      [failAll](const HttpError& e) {
        failAll(ImageLoadError{
            e.code == HttpError::DataLengthExceedsMaximum ? ImageLoadError::TooLarge : ImageLoadError::Transport,
            e.message, 0});
      });
}

void ImageLoader::decode(const std::string& url, const std::string& body) {
  auto node = fetching_.extract(url);
  if (node.empty()) return;
  // Copied once and shared by the tasks of all keys, because they run after this call has returned
  // and `body` may be gone.
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(body.begin(), body.end());
  std::weak_ptr<Shared> weak = shared_;
  const std::uint32_t maxSide = limits_.maxSide;
  for (const auto& key : node.mapped()) {
    auto pending = inFlight_.find(key);
    if (pending == inFlight_.end()) continue;
    // Copied, not moved: the entry stays in inFlight_ to take further waiters until finish()
    // removes it.
    ImageFit fit = pending->second.fit;
    decodeQueue_->async([weak, url, key, maxSide, bytes, fit = std::move(fit)] {
      ImageLoadError error;
      auto image = decodePicture(*bytes, maxSide, &error, fit.cover);
      // Named by its address, so the outline tells which picture a view shows.
      if (image) image->setName(url);
      if (image && fit.effect) {
        image = fit.effect(*image);
        // The effect returns an image of its own, so the name has to be set again.
        image->setName(url);
      }
      std::shared_ptr<const Image> shown = image ? std::make_shared<const Image>(std::move(*image)) : nullptr;
      DispatchQueue::main().async([weak, key, shown, error] {
        if (auto s = weak.lock()) s->loader->finish(key, shown, shown ? std::nullopt : std::optional<ImageLoadError>(error));
      });
    });
  }
}

// The entry is extracted and the picture remembered before completions run, so a completion may
// load the same key again. A view is filled only while this waiter still owns it; on an error it
// gives up ownership and keeps its placeholder. The completion runs after the view is filled, even
// when the view is gone.
void ImageLoader::finish(const std::string& key, std::shared_ptr<const Image> image,
                         std::optional<ImageLoadError> error) {
  auto node = inFlight_.extract(key);
  if (node.empty()) return;
  if (image) remember(key, image);
  for (auto& w : node.mapped().waiters) {
    if (auto view = w.view.lock()) {
      auto it = owners_.find(view.get());
      if (it != owners_.end() && it->second.second == w.id) {
        owners_.erase(it);
        if (image) view->setImage(image);
      }
    }
    if (w.completion) w.completion(image, error);
  }
}

// Leaves the order of lru_ alone. A hit becomes the most recent entry only through start(), whose
// finish() remembers it again.
std::shared_ptr<const Image> ImageLoader::cachedImage(const std::string& url, const ImageFit& fit) const {
  const std::string key = cacheKey(url, fit);
  for (const auto& [k, image] : lru_) {
    if (k == key) return image;
  }
  return nullptr;
}

// A picture larger than the whole limit is not kept, so the newest entry always fits and the
// trimming below stops before reaching it. With the default limit of 33,554,432 bytes, eleven RGB
// pictures of 1000 x 1000 take 33,000,000; a twelfth makes 36,000,000 and drops the oldest.
void ImageLoader::remember(const std::string& key, std::shared_ptr<const Image> image) {
  const std::size_t bytes = image->data().size();
  if (bytes > limits_.maxCacheBytes) return;
  for (auto it = lru_.begin(); it != lru_.end(); ++it) {
    if (it->first == key) {
      // The replaced entry's bytes are subtracted first, or the same key would be counted twice.
      cacheBytes_ -= it->second->data().size();
      lru_.erase(it);
      break;
    }
  }
  lru_.emplace_front(key, std::move(image));
  cacheBytes_ += bytes;
  while (cacheBytes_ > limits_.maxCacheBytes && !lru_.empty()) {
    cacheBytes_ -= lru_.back().second->data().size();
    lru_.pop_back();
  }
}

// Loads in flight are not affected and enter the cache when they finish. Pictures held elsewhere
// live on through their shared pointers.
void ImageLoader::clearCache() {
  lru_.clear();
  cacheBytes_ = 0;
}

}  // namespace platform
