#include "platform/services/image_loader.h"

#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>

#include "platform/media/png_codec.h"
#include "platform/ui/image_view.h"

namespace platform {

namespace {

bool startsWith(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::uint32_t bigEndian32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
         std::uint32_t(b[at + 3]);
}

void fail(ImageLoadError* error, ImageLoadError::Kind kind, std::string message) {
  if (error) *error = ImageLoadError{kind, std::move(message), 0};
}

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool warned = false;
};

void jpegErrorExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegErrors*>(info->err);
  std::longjmp(e->jump, 1);
}

void jpegMessage(j_common_ptr info, int level) {
  // Level -1 is a warning about damaged data (a truncated file is one): refuse the picture
  // instead of showing the grey the library pads it with.
  if (level < 0) reinterpret_cast<JpegErrors*>(info->err)->warned = true;
}

// Kept apart from decodePicture so that only plain data lives across setjmp.
bool decodeJpeg(const std::vector<std::uint8_t>& bytes, std::uint32_t maxSide, std::vector<std::uint8_t>& pixels,
                std::uint32_t& width, std::uint32_t& height, ImageLoadError* error) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jpegErrorExit;
  errors.mgr.emit_message = jpegMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    fail(error, ImageLoadError::Undecodable, "damaged JPEG data");
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (info.image_width > maxSide || info.image_height > maxSide) {
    jpeg_destroy_decompress(&info);
    fail(error, ImageLoadError::TooLarge, "picture over the side limit");
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = info.output_width;
  height = info.output_height;
  const std::size_t stride = std::size_t(width) * 3;
  pixels.resize(stride * height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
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
                                   ImageLoadError* error) {
  if (startsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    // The header's size, read before libpng allocates anything for the pixels.
    if (bytes.size() < 24) {
      fail(error, ImageLoadError::Undecodable, "truncated PNG header");
      return std::nullopt;
    }
    if (bigEndian32(bytes, 16) > maxSide || bigEndian32(bytes, 20) > maxSide) {
      fail(error, ImageLoadError::TooLarge, "picture over the side limit");
      return std::nullopt;
    }
    std::string why;
    auto image = png::decode(bytes, &why);
    if (!image) fail(error, ImageLoadError::Undecodable, "damaged PNG data: " + why);
    return image;
  }
  if (startsWith(bytes, {0xFF, 0xD8, 0xFF})) {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
    if (!decodeJpeg(bytes, maxSide, pixels, width, height, error)) return std::nullopt;
    Image image(static_cast<int>(width), static_cast<int>(height), PixelFormat::RGB8);
    image.data() = std::move(pixels);
    return image;
  }
  fail(error, ImageLoadError::Undecodable, "neither PNG nor JPEG");
  return std::nullopt;
}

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

void ImageLoader::loadInto(const std::shared_ptr<ImageView>& view, const std::string& url,
                           std::shared_ptr<const Image> placeholder, Completion completion) {
  if (!view) {
    load(url, std::move(completion));
    return;
  }
  view->setImage(std::move(placeholder));
  // A load already owning this view gives way.
  if (auto it = owners_.find(view.get()); it != owners_.end()) {
    const bool sameView = it->second.first.lock() == view;
    const std::uint64_t previous = it->second.second;
    owners_.erase(it);
    if (sameView) cancel(previous);
  }
  const std::uint64_t id = nextId_++;
  owners_[view.get()] = {view, id};
  start(Waiter{id, view, std::move(completion)}, url);
}

void ImageLoader::cancel(std::uint64_t id) {
  for (auto& [u, waiters] : inFlight_) {
    auto w = std::find_if(waiters.begin(), waiters.end(), [id](const Waiter& x) { return x.id == id; });
    if (w == waiters.end()) continue;
    Completion earlier = std::move(w->completion);
    waiters.erase(w);  // the fetch goes on for the others and for the cache
    if (earlier) earlier(nullptr, ImageLoadError{ImageLoadError::Cancelled, "replaced by a later load", 0});
    return;
  }
}

void ImageLoader::load(const std::string& url, Completion completion) {
  start(Waiter{nextId_++, {}, std::move(completion)}, url);
}

void ImageLoader::start(Waiter waiter, const std::string& url) {
  if (auto cached = cachedImage(url)) {
    inFlight_[url].push_back(std::move(waiter));
    finish(url, cached, std::nullopt);
    return;
  }
  if (!httpUrl(url)) {
    // Addresses come from servers: a file: or any other scheme never reads local files.
    inFlight_[url].push_back(std::move(waiter));
    finish(url, nullptr, ImageLoadError{ImageLoadError::UnsupportedUrl, "not an http(s) address", 0});
    return;
  }
  auto [entry, fetch] = inFlight_.try_emplace(url);
  entry->second.push_back(std::move(waiter));
  if (!fetch) return;

  std::weak_ptr<Shared> weak = shared_;
  HttpRequest request;
  request.url = url;
  request.maxBodyBytes = limits_.maxReplyBytes;  // stops a larger reply unread
  http_.send(
      std::move(request),
      [weak, url](const HttpResponse& response) {
        auto s = weak.lock();
        if (!s) return;
        ImageLoader& self = *s->loader;
        if (response.status < 200 || response.status > 299) {
          self.finish(url, nullptr,
                      ImageLoadError{ImageLoadError::HttpStatus, "HTTP status " + std::to_string(response.status),
                                     response.status});
          return;
        }
        if (response.body.size() > self.limits_.maxReplyBytes) {
          self.finish(url, nullptr, ImageLoadError{ImageLoadError::TooLarge, "reply over the size limit", 0});
          return;
        }
        std::vector<std::uint8_t> bytes(response.body.begin(), response.body.end());
        const std::uint32_t maxSide = self.limits_.maxSide;
        self.decodeQueue_->async([weak, url, maxSide, bytes = std::move(bytes)] {
          ImageLoadError error;
          auto image = decodePicture(bytes, maxSide, &error);
          // Named by its address, so the outline tells which picture a view shows.
          if (image) image->setName(url);
          std::shared_ptr<const Image> shown = image ? std::make_shared<const Image>(std::move(*image)) : nullptr;
          DispatchQueue::main().async([weak, url, shown, error] {
            if (auto s = weak.lock()) {
              s->loader->finish(url, shown, shown ? std::nullopt : std::optional<ImageLoadError>(error));
            }
          });
        });
      },
      [weak, url](const HttpError& e) {
        if (auto s = weak.lock()) {
          auto kind = e.code == HttpError::DataLengthExceedsMaximum ? ImageLoadError::TooLarge : ImageLoadError::Transport;
          s->loader->finish(url, nullptr, ImageLoadError{kind, e.message, 0});
        }
      });
}

void ImageLoader::finish(const std::string& url, std::shared_ptr<const Image> image,
                         std::optional<ImageLoadError> error) {
  auto node = inFlight_.extract(url);
  if (node.empty()) return;
  if (image) remember(url, image);
  for (auto& w : node.mapped()) {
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

std::shared_ptr<const Image> ImageLoader::cachedImage(const std::string& url) const {
  for (const auto& [u, image] : lru_) {
    if (u == url) return image;
  }
  return nullptr;
}

void ImageLoader::remember(const std::string& url, std::shared_ptr<const Image> image) {
  const std::size_t bytes = image->data().size();
  if (bytes > limits_.maxCacheBytes) return;
  for (auto it = lru_.begin(); it != lru_.end(); ++it) {
    if (it->first == url) {
      cacheBytes_ -= it->second->data().size();
      lru_.erase(it);
      break;
    }
  }
  lru_.emplace_front(url, std::move(image));
  cacheBytes_ += bytes;
  while (cacheBytes_ > limits_.maxCacheBytes && !lru_.empty()) {
    cacheBytes_ -= lru_.back().second->data().size();
    lru_.pop_back();
  }
}

void ImageLoader::clearCache() {
  lru_.clear();
  cacheBytes_ = 0;
}

}  // namespace platform
