#include "platform/media/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform {
namespace png {
namespace {

struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t offset = 0;
};

void readBytes(png_structp p, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(p));
  if (r->offset + n > r->bytes->size()) png_error(p, "truncated data");
  std::memcpy(out, r->bytes->data() + r->offset, n);
  r->offset += n;
}

void onError(png_structp p, png_const_charp msg) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(p));
  if (error) *error = msg ? msg : "png error";
  png_longjmp(p, 1);
}

void onWarning(png_structp, png_const_charp) {}

void writeBytes(png_structp p, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
  out->insert(out->end(), data, data + n);
}

void flushNothing(png_structp) {}

// True when no chunk claims more bytes than the data still holds. The library allocates and
// clears a chunk's declared length before reading it, so a few bytes claiming gigabytes
// would cost gigabytes and seconds; such a chunk is damaged data in any case.
bool chunksFit(const std::vector<uint8_t>& bytes) {
  constexpr size_t kHead = 8;    // length, type
  constexpr size_t kFrame = 12;  // and the CRC after the data
  size_t at = 8;
  while (bytes.size() - at >= kHead) {
    const uint32_t length = png_get_uint_32(bytes.data() + at);
    if (bytes.size() - at < kFrame || length > bytes.size() - at - kFrame) return false;
    if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) return true;
    at += kFrame + length;
  }
  return true;  // what is missing at the end the library finds missing itself
}

}  // namespace

std::optional<Image> decode(const std::vector<uint8_t>& bytes, std::string* error) { return decode(bytes, {}, error); }

namespace {

// What the reading keeps across the library's jumps: on the heap, so nothing is skipped.
struct ReadState {
  std::optional<Image> result;
  std::vector<png_bytep> rows;
  std::vector<uint8_t> line;
  std::optional<ImageReducer> reducer;
};

// Reduced rows of a picture: the rows as they come, or, interlaced, the last pass's rows
// (every odd row whole), each standing for itself and the even row above it.
void readReduced(png_structp p, png_uint_32 h, int passes, ReadState& s) {
  if (passes <= 1) {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(p, s.line.data(), nullptr);
      s.reducer->addRow(s.line.data());
    }
    return;
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(p, s.line.data(), nullptr);
      if (pass != passes - 1 || y % 2 == 0) continue;
      s.reducer->addRow(s.line.data());
      s.reducer->addRow(s.line.data());
      if (y + 2 == h) s.reducer->addRow(s.line.data());  // an odd height's last row
    }
  }
}

}  // namespace

std::optional<Image> decode(const std::vector<uint8_t>& bytes, PixelSize cover, std::string* error) {
  std::string localError;
  std::string* err = error ? error : &localError;
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    *err = "not a PNG";
    return std::nullopt;
  }
  if (!chunksFit(bytes)) {
    *err = "a chunk runs past the end of the data";
    return std::nullopt;
  }
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, err, onError, onWarning);
  if (!p) return std::nullopt;
  png_infop info = png_create_info_struct(p);
  if (!info) {
    png_destroy_read_struct(&p, nullptr, nullptr);
    return std::nullopt;
  }
  Reader reader{&bytes, 0};
  // Everything the jump can skip lives outside this frame or is trivially destructible.
  ReadState* state = new ReadState();
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    delete state;
    return std::nullopt;
  }
  png_set_read_fn(p, &reader, readBytes);
  png_set_user_limits(p, kMaxSide, kMaxSide);
  png_read_info(p, info);
  png_uint_32 w = png_get_image_width(p, info), h = png_get_image_height(p, info);
  int color = png_get_color_type(p, info), depth = png_get_bit_depth(p, info);
  if (depth == 16) png_set_strip_16(p);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(p);
  if (png_get_valid(p, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(p);
  const int passes = png_set_interlace_handling(p);
  png_read_update_info(p, info);
  int channels = png_get_channels(p, info);
  PixelFormat format = channels == 1   ? PixelFormat::Gray8
                       : channels == 2 ? PixelFormat::GrayAlpha8
                       : channels == 3 ? PixelFormat::RGB8
                                       : PixelFormat::RGBA8;
  const PixelSize own{static_cast<int>(w), static_cast<int>(h)};
  const PixelSize size = coverSize(own, cover);
  // Row by row unless the picture is kept whole, or is interlaced and reduced by less than
  // half (its last pass then leaves too few rows to stand for the others).
  const bool streamed = size != own && (passes <= 1 || 2 * static_cast<int64_t>(size.height) <= own.height);
  if (streamed) {
    state->line.resize(png_get_rowbytes(p, info));
    state->reducer.emplace(own, size, format);
    readReduced(p, h, passes, *state);
    state->result = state->reducer->take();
  } else {
    state->result.emplace(static_cast<int>(w), static_cast<int>(h), format, 1.0);
    Image& img = *state->result;
    state->rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) state->rows[y] = img.data().data() + static_cast<size_t>(y) * img.stride();
    png_read_image(p, state->rows.data());
    if (size != own) state->result = reduced(img, size);
  }
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  std::optional<Image> out = std::move(state->result);
  delete state;
  return out;
}

std::optional<Image> readFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return std::nullopt;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return decode(bytes, error);
}

std::vector<uint8_t> encode(const Image& image) {
  std::vector<uint8_t> out;
  if (image.isEmpty()) return out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!p) return out;
  png_infop info = png_create_info_struct(p);
  if (!info || setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    out.clear();
    return out;
  }
  int type = PNG_COLOR_TYPE_RGBA;
  switch (image.format()) {
    case PixelFormat::Gray8: type = PNG_COLOR_TYPE_GRAY; break;
    case PixelFormat::GrayAlpha8: type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case PixelFormat::RGB8: type = PNG_COLOR_TYPE_RGB; break;
    case PixelFormat::RGBA8: type = PNG_COLOR_TYPE_RGBA; break;
  }
  png_set_write_fn(p, &out, writeBytes, flushNothing);
  png_set_IHDR(p, info, static_cast<png_uint_32>(image.pixelWidth()), static_cast<png_uint_32>(image.pixelHeight()), 8,
               type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  for (int y = 0; y < image.pixelHeight(); ++y) {
    png_write_row(p, const_cast<png_bytep>(image.data().data() + static_cast<size_t>(y) * image.stride()));
  }
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return out;
}

bool writeFile(const Image& image, const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes = encode(image);
  if (bytes.empty()) {
    if (error) *error = "nothing to write";
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace png

ImageStore& ImageStore::shared() {
  static ImageStore store;
  return store;
}

std::shared_ptr<const Image> ImageStore::imageNamed(const std::string& name) {
  if (name.empty() || name.find("..") != std::string::npos || name[0] == '/') return nullptr;
  for (auto& [n, img] : cache_) {
    if (n == name) return img;
  }
  std::string base = name;
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
  std::shared_ptr<Image> found;
  if (auto img = png::readFile(root_ + "/" + base + "@2x.png")) {
    found = std::make_shared<Image>(std::move(*img));
    found->setScale(2);
  } else if (auto img1 = png::readFile(root_ + "/" + base + ".png")) {
    found = std::make_shared<Image>(std::move(*img1));
  }
  if (!found) return nullptr;
  found->setName(name);
  cache_.emplace_back(name, found);
  return found;
}

}  // namespace platform
