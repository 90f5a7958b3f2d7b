/*
 * Draws QR codes with the writer and reads them back with the decoder, so most checks compare the
 * decoded text with the text that went in. Exact pixel checks pin down the layout separately,
 * since a round trip alone would accept a shifted or unevenly scaled symbol. The remaining tests
 * cover refusals, search areas, pixel formats, the cap on results, and damaged or random input.
 * Random data comes from seeded generators, so a failing round can be repeated.
 */
#include "platform/media/qr_code.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/media/png_codec.h"

namespace platform {
namespace {

// Gives n printable ASCII characters, codes 32 to 126. The same seed gives the same text on each
// run.
std::string bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(' ' + rng() % 95);
  return s;
}

TEST(QRCodeTest, TextsRoundTripByteForByteAtTheDownloadPageSize) {
  // The control-character text has length 15: its 14 written characters plus the literal's
  // terminating zero, so a NUL byte has to survive the round trip too.
  const std::string cases[] = {
      "https://dl.tvbox.example/app?boxid=SIMBOX0001&name=Room%20A",
      "会议室盒子：扫码控制",
      "Q",
      "MiXeD cAsE stays",
      std::string("ctl\x01\x1b[2J\n\ttext", 15),  // control characters are handed on as read
      bytes(1000, 1),
      bytes(1500, 2),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    std::string error;
    auto image = QRCodeWriter::encode(text, QRCodeWriter::Level::L, 4, 250, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->pixelWidth(), 250);
    EXPECT_EQ(image->pixelHeight(), 250);
    EXPECT_EQ(image->format(), PixelFormat::RGBA8);
    auto read = QRCodeDecoder::decode(*image);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], text);
  }
}

TEST(QRCodeTest, WholeModulesCentredInAWhiteQuietZone) {
  // "Q" at level H is a 21-module symbol: 29 modules with the quiet zone, 8 pixels each in
  // 250, centred with 9 pixels left over on each side.
  auto image = QRCodeWriter::encode("Q", QRCodeWriter::Level::H, 4, 250);
  ASSERT_TRUE(image);
  // The same 41 comes from the 9 spare pixels plus four quiet modules of 8 pixels.
  const int origin = (250 - 21 * 8) / 2;  // 41: symbol's top-left finder pattern
  using Rgba = Image::Rgba;
  const Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
  EXPECT_EQ(image->pixel(origin - 1, origin - 1), white);
  EXPECT_EQ(image->pixel(origin, origin), black);
  EXPECT_EQ(image->pixel(origin + 7 * 8 - 1, origin), black);  // seven modules of finder edge
  // The finder covers pixels 41 to 96 along this row, so 97 is the first pixel of the white
  // separator next to it.
  EXPECT_EQ(image->pixel(origin + 7 * 8, origin), white);
  EXPECT_EQ(image->pixel(origin + 8, origin + 8), white);  // the finder's white ring
  EXPECT_EQ(image->pixel(origin + 21 * 8 - 1, origin), black);  // top-right finder, last pixel
  // The symbol's last column is pixel 208; 209 already belongs to the quiet zone.
  EXPECT_EQ(image->pixel(origin + 21 * 8, origin), white);
  EXPECT_EQ(image->pixel(0, 0), white);
  EXPECT_EQ(image->pixel(249, 249), white);
}

TEST(QRCodeTest, WriterRefusesWhatCannotBeDrawn) {
  struct Case {
    std::string text;
    QRCodeWriter::Level level;
    int quiet, side;
  };
  // In order: no text; more bytes than the largest symbol holds at level L (2953) and at level H
  // (1273); a side of 20 pixels for a symbol of at least 21 modules; and a negative quiet zone.
  const Case cases[] = {
      {"", QRCodeWriter::Level::L, 4, 250},
      {bytes(3000, 3), QRCodeWriter::Level::L, 4, 250},
      {bytes(2000, 4), QRCodeWriter::Level::H, 4, 250},
      {"short", QRCodeWriter::Level::L, 4, 20},
      {"short", QRCodeWriter::Level::L, -1, 250},
  };
  for (const auto& c : cases) {
    // Traces the length, as the text itself can be 3000 characters long.
    SCOPED_TRACE(c.text.size());
    std::string error;
    EXPECT_FALSE(QRCodeWriter::encode(c.text, c.level, c.quiet, c.side, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(QRCodeTest, DecoderReadsEveryPixelFormatAndOnlyInsideTheArea) {
  auto code = QRCodeWriter::encode("boxid=AREA", QRCodeWriter::Level::M, 4, 120);
  ASSERT_TRUE(code);
  // The code in the right half of a white 240 x 120 picture, in each pixel format.
  for (PixelFormat f : {PixelFormat::Gray8, PixelFormat::GrayAlpha8, PixelFormat::RGB8, PixelFormat::RGBA8}) {
    SCOPED_TRACE(static_cast<int>(f));
    Image picture(240, 120, f);
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 240; ++x) picture.setPixel(x, y, x < 120 ? Image::Rgba{255, 255, 255, 255} : code->pixel(x - 120, y));
    }
    EXPECT_EQ(QRCodeDecoder::decode(picture), std::vector<std::string>{"boxid=AREA"});
    // The area is given in fractions of the picture: x from 0.5 with width 0.5 covers pixels 120
    // to 239, exactly the half that holds the code.
    EXPECT_EQ(QRCodeDecoder::decode(picture, NormalizedRect{0.5, 0, 0.5, 1}), std::vector<std::string>{"boxid=AREA"});
    EXPECT_TRUE(QRCodeDecoder::decode(picture, NormalizedRect{0, 0, 0.5, 1}).empty());
    // An area of zero size finds nothing; it does not fall back to the whole picture, even though
    // its corner lies inside the code's half.
    EXPECT_TRUE(QRCodeDecoder::decode(picture, NormalizedRect{0.6, 0.2, 0, 0}).empty());
  }
  // Transparent pixels are read over white: a code drawn on a clear background still reads.
  Image clear(120, 120, PixelFormat::RGBA8);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 120; ++x) {
      // Only the black modules are drawn. The light modules and the quiet zone stay as the new
      // image left them.
      if (code->pixel(x, y).r == 0) clear.setPixel(x, y, {0, 0, 0, 255});
    }
  }
  EXPECT_EQ(QRCodeDecoder::decode(clear), std::vector<std::string>{"boxid=AREA"});
}

TEST(QRCodeTest, DecoderRefusesPicturesItCannotTrust) {
  std::string error;
  EXPECT_TRUE(QRCodeDecoder::decode(Image(), std::nullopt, &error).empty());
  EXPECT_FALSE(error.empty());
  // Emptied before the next call, so that a message left from the previous refusal cannot satisfy
  // the check.
  error.clear();
  EXPECT_TRUE(QRCodeDecoder::decode(Image(QRCodeDecoder::kMaxSide + 1, 1, PixelFormat::Gray8), std::nullopt, &error).empty());
  EXPECT_NE(error.find("16384"), std::string::npos);
  Image shortData(50, 50, PixelFormat::RGBA8);
  // 50 x 50 RGBA pixels need 10000 bytes. With 100 left, the stated size no longer matches the
  // data, and the decoder has to notice before reading pixels.
  shortData.data().resize(100);
  error.clear();
  EXPECT_TRUE(QRCodeDecoder::decode(shortData, std::nullopt, &error).empty());
  EXPECT_FALSE(error.empty());
}

TEST(QRCodeTest, ManyCodesInOnePictureAreCapped) {
  // A 5 x 5 grid of distinct codes: more than the decoder reports from one picture.
  const int cell = 80;
  Image picture(cell * 5, cell * 5, PixelFormat::Gray8);
  for (int i = 0; i < 25; ++i) {
    auto code = QRCodeWriter::encode("code " + std::to_string(i), QRCodeWriter::Level::L, 4, cell);
    ASSERT_TRUE(code);
    for (int y = 0; y < cell; ++y) {
      // Code i goes to column i % 5 and row i / 5; code 7, for example, starts at x 160, y 80.
      for (int x = 0; x < cell; ++x) picture.setPixel((i % 5) * cell + x, (i / 5) * cell + y, code->pixel(x, y));
    }
  }
  auto read = QRCodeDecoder::decode(picture);
  EXPECT_EQ(read.size(), QRCodeDecoder::kMaxCodes);
  // Which codes are reported, and in what order, is left open; each one only has to begin like a
  // drawn text.
  for (const auto& text : read) EXPECT_EQ(text.rfind("code ", 0), 0u) << text;
}

// Damaged files and noise: nothing crashes, and noise reads as no code.
TEST(QRCodeTest, MutatedFilesAndNoiseNeverCrashAndNoiseReadsNothing) {
  std::mt19937 rng(20240611);
  auto code = QRCodeWriter::encode("boxid=FUZZ&x=1", QRCodeWriter::Level::Q, 4, 160);
  ASSERT_TRUE(code);
  const std::vector<uint8_t> file = png::encode(*code);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> damaged = file;
    if (round % 3 == 0) {
      // Cuts the file to between 0 and size - 1 bytes, so an empty file can occur as well.
      damaged.resize(rng() % damaged.size());
    } else {
      const int flips = 1 + static_cast<int>(rng() % 8);
      // The mask is 1 to 255 and never 0, so each step changes the byte it hits.
      for (int i = 0; i < flips; ++i) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
    // Damage may leave a readable picture. The decoder may then find nothing, but any text it does
    // report must be the original.
    if (auto image = png::decode(damaged)) {
      for (const auto& text : QRCodeDecoder::decode(*image)) EXPECT_EQ(text, "boxid=FUZZ&x=1");
    }
  }
  const PixelFormat formats[] = {PixelFormat::Gray8, PixelFormat::GrayAlpha8, PixelFormat::RGB8, PixelFormat::RGBA8};
  for (int round = 0; round < 40; ++round) {
    const int w = 1 + static_cast<int>(rng() % 300), h = 1 + static_cast<int>(rng() % 300);
    Image noise(w, h, formats[round % 4]);
    for (auto& b : noise.data()) b = static_cast<uint8_t>(rng());
    // Even rounds search an area reaching from -0.5 to 1.5 across, beyond both side edges, and odd
    // rounds pass no area. As the format follows round % 4, the area goes with Gray8 and RGB8.
    auto area = round % 2 ? std::optional<NormalizedRect>{} : NormalizedRect{-0.5, 0.25, 2, 0.5};
    EXPECT_TRUE(QRCodeDecoder::decode(noise, area).empty()) << w << "x" << h;
  }
}

}  // namespace
}  // namespace platform
