/*
 * Turns text into a QR image with libqrencode and reads codes out of a picture with zbar. The
 * writer checks its input, lets the library build a module grid, then scales that grid by whole
 * pixels onto a white square. The reader goes the other way: it validates the picture, cuts out
 * the requested area as a tight 8-bit grey plane, and hands that to a scanner built for the one
 * call. No state outlives a call, and failures come back as an empty result plus an optional error
 * text.
 */
#include "platform/media/qr_code.h"

#include <qrencode.h>
#include <zbar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace platform {
namespace {

// Callers may pass null when they don't want the text.
void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

QRecLevel toQrLevel(QRCodeWriter::Level level) {
  switch (level) {
    case QRCodeWriter::Level::L: return QR_ECLEVEL_L;
    case QRCodeWriter::Level::M: return QR_ECLEVEL_M;
    case QRCodeWriter::Level::Q: return QR_ECLEVEL_Q;
    case QRCodeWriter::Level::H: return QR_ECLEVEL_H;
  }
  // Reached only by a value cast from outside the enum; the switch has no default, so compilers
  // can warn when a level is added.
  return QR_ECLEVEL_L;
}

struct QRcodeFree {
  void operator()(QRcode* c) const { QRcode_free(c); }
};

// 8-bit luminance, transparency composited over white.
uint8_t greyOf(const uint8_t* p, PixelFormat format) {
  // Integer blend: alpha 255 returns the value itself and alpha 0 returns 255. Black at alpha 128
  // gives 255 * 127 / 255 = 127.
  auto over = [](int value, int alpha) { return (value * alpha + 255 * (255 - alpha)) / 255; };
  switch (format) {
    case PixelFormat::Gray8: return p[0];
    case PixelFormat::GrayAlpha8: return static_cast<uint8_t>(over(p[0], p[1]));
    // The weights add up to 1000, so white (255, 255, 255) stays exactly 255 and the result can't
    // leave the byte range.
    case PixelFormat::RGB8: return static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
    case PixelFormat::RGBA8: {
      const int luma = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
      return static_cast<uint8_t>(over(luma, p[3]));
    }
  }
  return 0;
}

struct ScannerFree {
  void operator()(zbar::zbar_image_scanner_t* s) const { zbar::zbar_image_scanner_destroy(s); }
};
struct ImageFree {
  void operator()(zbar::zbar_image_t* i) const { zbar::zbar_image_destroy(i); }
};

}  // namespace

std::optional<Image> QRCodeWriter::encode(const std::string& text, Level level, int quietZone, int sidePx,
                                          std::string* error) {
  if (text.empty()) {
    setError(error, "nothing to encode");
    return std::nullopt;
  }
  // Rejecting negative zones and non-positive sides here keeps the divisor `total` positive and
  // the image size valid.
  if (quietZone < 0 || sidePx <= 0) {
    setError(error, "bad quiet zone or side");
    return std::nullopt;
  }
  // Version 0 lets the library pick the smallest symbol that holds the text. The length is passed
  // explicitly, so a zero byte inside the text doesn't end it.
  std::unique_ptr<QRcode, QRcodeFree> code(QRcode_encodeData(static_cast<int>(text.size()),
                                                             reinterpret_cast<const unsigned char*>(text.data()), 0,
                                                             toQrLevel(level)));
  if (!code) {
    setError(error, "text too long for a QR code at this level");
    return std::nullopt;
  }
  const int modules = code->width;
  const int total = modules + 2 * quietZone;
  // Rounds down to whole pixels per module. With 21 modules, a quiet zone of 4 and a side of 300,
  // total is 29 and scale is 10; a side of 28 gives 0 and is refused.
  const int scale = sidePx / total;
  if (scale < 1) {
    setError(error, "side of " + std::to_string(sidePx) + " pixels is smaller than the " + std::to_string(total) +
                        " modules of the code");
    return std::nullopt;
  }
  // In that example the origin is (300 - 210) / 2 = 45: the 40 pixels of quiet zone plus half of
  // the 10 left over, so the margin is never narrower than asked.
  const int origin = (sidePx - modules * scale) / 2;  // the symbol centred, quiet zone included
  Image image(sidePx, sidePx, PixelFormat::RGBA8);
  // Sets alpha to 255 along with the colours; the drawing below changes only the three colour
  // bytes, so every pixel stays opaque.
  std::fill(image.data().begin(), image.data().end(), uint8_t{255});
  const int stride = image.stride();
  for (int my = 0; my < modules; ++my) {
    for (int mx = 0; mx < modules; ++mx) {
      // Only the lowest bit says dark or light; libqrencode uses the others to mark the module's
      // role.
      if (!(code->data[my * modules + mx] & 1)) continue;
      for (int y = 0; y < scale; ++y) {
        uint8_t* row = image.data().data() + static_cast<size_t>(origin + my * scale + y) * stride;
        for (int x = 0; x < scale; ++x) {
          uint8_t* p = row + static_cast<size_t>(origin + mx * scale + x) * 4;
          p[0] = p[1] = p[2] = 0;
        }
      }
    }
  }
  return image;
}

std::vector<std::string> QRCodeDecoder::decode(const Image& picture, const std::optional<NormalizedRect>& area,
                                               std::string* error) {
  std::vector<std::string> found;
  const int w = picture.pixelWidth(), h = picture.pixelHeight();
  if (w <= 0 || h <= 0) {
    setError(error, "empty picture");
    return found;
  }
  if (w > kMaxSide || h > kMaxSide) {
    setError(error, "picture larger than " + std::to_string(kMaxSide) + " pixels a side");
    return found;
  }
  const int bpp = bytesPerPixel(picture.format());
  // The copy loop reads rows of w * bpp bytes without further checks, so a short buffer has to be
  // turned away here.
  if (picture.data().size() < static_cast<size_t>(w) * h * bpp) {
    setError(error, "picture data is incomplete");
    return found;
  }
  int x0 = 0, y0 = 0, x1 = w, y1 = h;
  if (area) {
    // Both edges are rounded and clamped separately, so an area reaching past the picture is cut
    // to it. For w = 101, x = 0.25 and width = 0.5 the edges are 25 and 76, giving 51 columns.
    auto clamp = [](double v, int limit) { return std::clamp(static_cast<int>(std::lround(v * limit)), 0, limit); };
    x0 = clamp(area->x, w);
    y0 = clamp(area->y, h);
    x1 = clamp(area->x + area->width, w);
    y1 = clamp(area->y + area->height, h);
    if (x1 <= x0 || y1 <= y0) return found;  // an empty area sees nothing
  }
  const int cw = x1 - x0, ch = y1 - y0;
  // zbar keeps a pointer to the pixels; they live here until the image is destroyed.
  std::vector<uint8_t> grey(static_cast<size_t>(cw) * ch);
  const uint8_t* src = picture.data().data();
  for (int y = 0; y < ch; ++y) {
    const uint8_t* row = src + (static_cast<size_t>(y0 + y) * w + x0) * bpp;
    for (int x = 0; x < cw; ++x) grey[static_cast<size_t>(y) * cw + x] = greyOf(row + static_cast<size_t>(x) * bpp, picture.format());
  }

  // Order of declaration matters: locals are destroyed in reverse, so the zbar image goes first,
  // then the scanner, and the grey pixels it points to last.
  std::unique_ptr<zbar::zbar_image_scanner_t, ScannerFree> scanner(zbar::zbar_image_scanner_create());
  std::unique_ptr<zbar::zbar_image_t, ImageFree> image(zbar::zbar_image_create());
  if (!scanner || !image) {
    setError(error, "decoder unavailable");
    return found;
  }
  // Every kind of code: the pairing screen takes whatever text is read. QR bytes stay raw,
  // not re-encoded by a guessed character set.
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
  // Except SQ codes: zbar's SQ decoder leaks memory on some pictures, and a scanning screen
  // decodes every camera frame; the box shows QR codes.
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_SQCODE, zbar::ZBAR_CFG_ENABLE, 0);
  // Y800 is one grey byte per pixel with no padding between rows, which is how `grey` was filled.
  zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(cw), static_cast<unsigned>(ch));
  // The null handler means zbar doesn't free the pixels; the vector keeps ownership.
  zbar::zbar_image_set_data(image.get(), grey.data(), grey.size(), nullptr);
  // A negative result is a failure; zero only means no code was seen and falls through to an empty
  // list with no error.
  if (zbar::zbar_scan_image(scanner.get(), image.get()) < 0) {
    setError(error, "decoder failed");
    return found;
  }
  // The symbols belong to the zbar image, so their bytes are copied into strings before it is
  // destroyed.
  for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(image.get()); s && found.size() < kMaxCodes;
       s = zbar::zbar_symbol_next(s)) {
    const char* data = zbar::zbar_symbol_get_data(s);
    const unsigned length = zbar::zbar_symbol_get_data_length(s);
    found.emplace_back(data ? std::string(data, length) : std::string());
  }
  return found;
}

}  // namespace platform
