/*
 * Compares base64Encode with fixed pairs and with its own unwrapped output. The helper turns a
 * std::string into the byte pointer and length the encoder takes, and its default line length of 0
 * gives unbroken text. The wrapping test cuts the text at each CRLF, compares the line lengths,
 * then removes the breaks and expects the unbroken encoding back.
 */
#include "platform/foundation/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

std::string encode(const std::string& s, std::size_t line = 0) {
  return base64Encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), line);
}

TEST(Base64Test, TheStandardVectorsAndEveryPaddingCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(encode(in), out) << out;
}

TEST(Base64Test, LinesOfSixtyFourCharactersAreSeparatedByCrLfWithNoneAtTheEnd) {
  struct Case {
    std::size_t bytes;
    std::vector<std::size_t> lines;  // the lengths of the lines
  };
  // 48 bytes give 48 / 3 * 4 = 64 characters, exactly one full line; the 49th byte adds one padded
  // group of four on a second line.
  const std::vector<Case> cases = {
      {0, {}}, {47, {64}}, {48, {64}}, {49, {64, 4}}, {96, {64, 64}}, {97, {64, 64, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string data;
    for (std::size_t i = 0; i < c.bytes; ++i) data += static_cast<char>(i * 37);
    const std::string text = encode(data, 64);
    std::vector<std::size_t> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = text.find("\r\n", start);
      lines.push_back((end == std::string::npos ? text.size() : end) - start);
      if (end == std::string::npos) break;
      start = end + 2;
      // A break with nothing after it would make start equal to text.size(), so a trailing CRLF
      // stops the test here.
      ASSERT_LT(start, text.size()) << "no line break at the very end";
    }
    EXPECT_EQ(lines, c.lines);
    std::string joined = text;
    for (std::size_t p; (p = joined.find("\r\n")) != std::string::npos;) joined.erase(p, 2);
    EXPECT_EQ(joined, encode(data)) << "the same characters as without lines";
  }
}

}  // namespace
}  // namespace platform
