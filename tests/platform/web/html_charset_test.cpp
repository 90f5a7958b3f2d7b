#include "platform/web/html_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/html_text.h"

namespace platform::html {
namespace {

const std::string kGbkZhong = "\xd6\xd0";  // 中 in GBK; "ÖÐ" in windows-1252
const std::string kIso2022JpNihon = "\x1b$B\x46\x7c\x4b\x5c\x1b(B";  // 日本

// The byte-order mark first, then the reply's charset, then a <meta> in the first 1024
// bytes, then a guess: what comes earlier wins, even where a later one would read the
// bytes too.
TEST(HtmlCharsetTest, TakesTheCharsetFromTheFirstSourceInTheStandardsOrder) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string contentType;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a <meta> naming ISO-2022-JP, whose bytes are all ASCII", "<meta charset=iso-2022-jp><p>" + kIso2022JpNihon,
       "", "<meta charset=iso-2022-jp><p>日本"},
      {"a <meta> naming GBK over bytes that happen to be UTF-8", "<meta charset=gbk><p>\xcf\xb5\xcd\xb3", "",
       "<meta charset=gbk><p>系统"},
      {"the byte-order mark over the reply and the <meta>", "\xef\xbb\xbf<meta charset=gbk>中",
       "text/html; charset=windows-1252", "<meta charset=gbk>中"},
      {"a UTF-16 byte-order mark", std::string("\xfe\xff\0<\0p\0>\x4e\x2d", 10), "text/html; charset=gbk", "<p>中"},
      {"the reply's charset over the <meta>", "<meta charset=utf-8>" + kGbkZhong, "text/html; charset=GBK",
       "<meta charset=utf-8>中"},
      {"the reply's UTF-16 is UTF-16", std::string("<\0p\0>\0", 6), "text/html;charset=utf-16", "<p>"},
      {"the reply's x-user-defined is x-user-defined", "\x80", "text/html; charset=x-user-defined", "\uf780"},
      {"an XML declaration in UTF-16 without a byte-order mark", std::string("<\0?\0x\0m\0l\0>\0", 12), "",
       "<?xml>"},
      {"a reply naming no charset leaves it to the <meta>", "<meta charset=gbk>" + kGbkZhong, "text/html",
       "<meta charset=gbk>中"},
      {"a reply naming an unknown charset leaves it to the <meta>", "<meta charset=gbk>" + kGbkZhong,
       "text/html; charset=klingon", "<meta charset=gbk>中"},
      {"without a charset, UTF-8 bytes are UTF-8", "<p>系统", "", "<p>系统"},
      {"without a charset, other bytes are windows-1252", "<p>caf\xe9 \x93q\x94", "", "<p>café \u201cq\u201d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pageTextAsUtf8(c.bytes, c.contentType), c.text);
  }
}

// The charset parameter as the Fetch standard reads a Content-Type: the MIME type parsed
// whole, the last valid value of the header counting.
TEST(HtmlCharsetTest, ReadsTheRepliesCharsetAsFetchDoes) {
  struct Case {
    std::string contentType;
    bool gbk;
  };
  const std::vector<Case> cases = {
      {"text/html; charset=gbk", true},
      {"Text/HTML;CHARSET=GBK", true},
      {" text/html ; foo=bar; charset=\"g\\bk\" ; x", true},
      {"text/html; charset=gbk ", true},
      {"text/html; charset= gbk", true},  // the label's blanks go when it is looked up
      {"text/html; charset=klingon; charset=gbk", false},  // the first of a name counts
      {"text/html; charset", false},
      {"text/html; charset=", false},
      {"text/html; charset=\"gbk", true},  // a quoted string the header ends in
      {"charset=gbk", false},  // no MIME type
      {"text /html; charset=gbk", false},
      {"text/ html; charset=gbk", false},
      {"text/html; charset=\x01gbk", false},  // not a value a parameter may have
      {"text/html; charset=big5, text/html; charset=gbk", true},
      {"text/html; charset=gbk, text/html", true},  // a value of the same type keeps the charset
      {"text/html; charset=gbk, text/plain", false},
      {"text/html; charset=gbk, */*", true},
      {"text/html; charset=gbk, nonsense", true},
      {"text/html; a=\"1,2\"; charset=gbk", true},  // a comma inside quotes splits nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    EXPECT_EQ(pageTextAsUtf8(kGbkZhong, c.contentType), c.gbk ? "中" : "ÖÐ");
  }
}

// The prescan reads tags as a browser's tokenizer would, without reading the page: a
// <meta> counts only where a browser would see one, with a charset or with a content type
// given as such.
TEST(HtmlCharsetTest, FindsTheMetaAsTheStandardsPrescanDoes) {
  struct Case {
    std::string head;  // ASCII, then the GBK bytes of 中
    bool gbk;
  };
  const std::string far(1024, ' ');
  const std::vector<Case> cases = {
      {"<meta charset=gbk>", true},
      {"<META CHARSET=GBK>", true},
      {"<meta/charset=gbk>", true},
      {"<meta\ncharset = \"gbk\">", true},
      {"<meta charset=' gbk '>", true},
      {"<meta name=\"a > b\" charset=gbk>", true},  // a '>' quoted inside the tag
      {"<meta charset=gbk/>", false},               // the '/' is part of the label
      {"<metax charset=gbk>", false},
      {"<meta>charset=gbk", false},
      {"<meta content=\"text/html; charset=gbk\">", false},  // a content without http-equiv
      {"<meta http-equiv=Content-Type content=\"text/html; charset=gbk\">", true},
      {"<meta content='text/html; charset=\"gbk\"' http-equiv='content-type'>", true},
      {"<meta http-equiv=refresh content=\"text/html; charset=gbk\">", false},
      {"<meta http-equiv=refresh http-equiv=content-type content=\"charset=gbk\">", false},  // the first counts
      {"<meta http-equiv=content-type content=\"charsetgbk; charset = gbk\">", true},
      {"<meta http-equiv=content-type content=\"charset='gbk\">", false},  // a quote never closed
      {"<meta charset=gbk content=\"charset=big5\" http-equiv=content-type>", true},
      {"<meta charset=no-such><meta charset=gbk>", true},  // a label of no charset passes the <meta> over
      {"<!-- <meta charset=gbk> -->", false},
      {"<!--><meta charset=gbk>", true},  // "<!-->" is a whole comment
      {"<!---><meta charset=gbk>", true},
      {"<p title='<meta charset=gbk>'>", false},
      {"<a title=\"x>y <meta charset=gbk>\">", false},
      {"</p class='<meta charset=gbk>'>", false},
      {"<!doctype <meta charset=gbk>", false},  // skipped to its first '>'
      {"<?xml <meta charset=gbk> ?>", false},
      {"<script>x='<meta charset=gbk>'</script>", true},  // the prescan reads no script
      // Past the first 1024 bytes only a <meta> the page's parsing meets counts (below),
      // which one in a script is not.
      {"<script>" + far + "<meta charset=gbk></script>", false},
      {"<script>" + std::string(1024 - 8 - 18, ' ') + "<meta charset=gbk>", true},
      {"<script>" + std::string(1024 - 8 - 17, ' ') + "<meta charset=gbk>", false},  // its '>' past them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head.size() > 100 ? c.head.substr(c.head.size() - 60) : c.head);
    EXPECT_EQ(pageTextAsUtf8(c.head + kGbkZhong), c.head + (c.gbk ? "中" : "ÖÐ"));
  }
}

// A page read by a guess changes to the charset of the first <meta> its parsing meets, as
// a browser does when it reads the page again: past the prescan's bytes, but only a <meta>
// that is one as the page's tokens go.
TEST(HtmlCharsetTest, AMetaThePrescanMissedChangesAGuessedCharset) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string contentType;
    std::string text;
  };
  const std::string far(2000, 'x');
  const std::vector<Case> cases = {
      {"a <meta> after a long title", "<title>" + far + "</title><meta charset=gbk>" + kGbkZhong, "",
       "<title>" + far + "</title><meta charset=gbk>中"},
      {"a content type given as such", "<p>" + far + "<META HTTP-EQUIV=content-type CONTENT='text/html; charset=GBK'>" +
       kGbkZhong, "", "<p>" + far + "<META HTTP-EQUIV=content-type CONTENT='text/html; charset=GBK'>中"},
      {"the first <meta> naming a charset counts", "<p>" + far + "<meta name=x><meta charset=utf-8><meta charset=gbk>" +
       kGbkZhong, "", "<p>" + far + "<meta name=x><meta charset=utf-8><meta charset=gbk>\uFFFD\uFFFD"},
      {"UTF-8 bytes under a late windows-1252", "<p>" + far + "<meta charset=windows-1252>系统", "",
       "<p>" + far + "<meta charset=windows-1252>ç³»ç»Ÿ"},
      {"a late UTF-16 means UTF-8", "<p>" + far + "<meta charset=utf-16>" + kGbkZhong, "",
       "<p>" + far + "<meta charset=utf-16>\uFFFD\uFFFD"},
      {"the reply's charset still wins", "<p>" + far + "<meta charset=big5>" + kGbkZhong, "text/html; charset=gbk",
       "<p>" + far + "<meta charset=big5>中"},
      {"not in a comment", "<p>" + far + "<!-- <meta charset=gbk> -->" + kGbkZhong, "",
       "<p>" + far + "<!-- <meta charset=gbk> -->ÖÐ"},
      {"not in a text area", "<textarea>" + far + "<meta charset=gbk>" + kGbkZhong, "",
       "<textarea>" + far + "<meta charset=gbk>ÖÐ"},
      {"not in an attribute", "<p title='" + far + "<meta charset=gbk>'>" + kGbkZhong, "",
       "<p title='" + far + "<meta charset=gbk>'>ÖÐ"},
      {"not a content without http-equiv", "<p>" + far + "<meta content='charset=gbk'>" + kGbkZhong, "",
       "<p>" + far + "<meta content='charset=gbk'>ÖÐ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pageTextAsUtf8(c.bytes, c.contentType), c.text);
  }
}

// Each decoder is the Encoding standard's: a bad unit is one U+FFFD, and what follows it
// reads as written.
TEST(HtmlCharsetTest, DecodersMakeOneReplacementOfEachBadUnitAndReadOn) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"utf-16le", std::string("a\0\x3d\xd8" "b\0c\0", 8), "a\uFFFDbc"},  // a lone leading surrogate
      {"utf-16le", std::string("a\0\x00\xdc" "b\0", 6), "a\uFFFDb"},      // a lone trailing one
      {"utf-16be", std::string("\xd8\x3d\xd8\x3d\xde\x00\0a", 8), "\uFFFD😀a"},
      {"utf-16be", std::string("\0a\xd8\x3d", 4), "a\uFFFD"},
      {"utf-16le", std::string("a\0b", 3), "a\uFFFD"},
      {"iso-2022-jp", "\x1b$B\x46\x7c\x80\x4b\x5c\x1b(B!", "日\uFFFD本!"},  // a stray byte keeps JIS X 0208
      {"iso-2022-jp", "\x1b$B\x46\x0a\x4b\x5c", "\uFFFD本"},                // a bad second byte
      {"iso-2022-jp", "\x1b$B\x46\x7c\x1b(Z\x1b(B!", "日\uFFFD\uFFFD!"},   // an unknown escape, then "(Z" as JIS
      {"iso-2022-jp", "\x1b$B\x1b(B!", "\uFFFD!"},                         // two escapes with nothing between
      {"iso-2022-jp", "\x1b(J\x5c\x7e\x1b(I\x31\x1b(B\x5c", "¥‾ｱ\\"},
      {"iso-2022-jp", "a\x0e" "b\x1b", "a\uFFFDb\uFFFD"},
      {"gbk", kGbkZhong + "\x81\xff" + kGbkZhong, "中\uFFFD中"},  // a bad pair is one
      {"gbk", kGbkZhong + "\x81 " + kGbkZhong, "中\uFFFD 中"},    // and its ASCII second byte is read again
      {"gbk", "\x80\xff", "€\uFFFD"},
      {"gb18030", "\x81\x30\x81\x30\x81\x35\xf4\x37\x90\x30\x81\x30", "\u0080\ue7c7\U00010000"},
      {"gb18030", "\x81\x30\x20\x81\x30\x81\x20", "\uFFFD0 \uFFFD0\uFFFD "},  // a bad four-byte form gives back three
      {"gb18030", "\x81\x30\x81", "\uFFFD"},  // cut short by the end
      // Four-byte forms of characters whose two-byte forms moved in 2022, and those two-byte forms.
      {"gb18030", "\x82\x35\x90\x37\x82\x35\x91\x34\x84\x31\x82\x36\x84\x31\x83\x35\xa6\xd9\xfe\x59",
       "\u9fb4\u9fbb\ufe10\ufe19\ufe10\u9fb4"},
      {"big5", "\xa4\xa4\x88\x62\xa4 \x80", "中\u00ca\u0304\uFFFD \uFFFD"},
      {"big5", "\xa1\x45\xa3\xe1", "\u2027\u20ac"},
      {"shift_jis", "\x93\xfa\x96\x7b\xb1\x80\x81\x60\xf0\x40\x81 ", "日本ｱ\u0080\uff5e\ue000\uFFFD "},
      {"euc-jp", "\xc6\xfc\xcb\xdc\x8e\xb1\xad\xa1\x8f\xb0\xa1", "日本ｱ①丂"},
      {"euc-jp", "\x8f\xb0 \x80\xa1\xa1", "\uFFFD \uFFFD\u3000"},
      {"euc-kr", "\xc7\xd1\x81 \xc7", "한\uFFFD \uFFFD"},
      {"windows-1250", "\x81\x8a", "\u0081Š"},
      {"windows-1258", "a\xcc", "a\u0300"},  // a combining mark stays one
      {"koi8-u", "\xae\xbe", "ўЎ"},
      {"x-mac-cyrillic", "\xff", "€"},
      {"iso-8859-8", "\xe0\xa1", "א\uFFFD"},
      {"x-user-defined", "a\x80\xff", "a\uf780\uf7ff"},
      {"iso-2022-kr", "\x1b$)C\x0e\x21\x21", "\uFFFD"},
      {"utf-8", "a\xe4\xb8" "b\xed\xa0\x80" "c\xf0\x9f\x98" "d",
       "a\uFFFDb\uFFFD\uFFFD\uFFFDc\uFFFDd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.text);
    EXPECT_EQ(decodeCharset(c.label, c.bytes), c.text);
  }
  EXPECT_EQ(decodeCharset("  GBK\n", kGbkZhong), "中");
  EXPECT_EQ(decodeCharset("utf-32", "a"), std::nullopt);
}

// The texts of a page's blocks.
std::vector<std::string> blockTexts(const Document& d) {
  std::vector<std::string> out;
  for (const auto& b : d.blocks) out.push_back(b.text());
  return out;
}

// What the reader shows of pages in the charset found for them: a <meta> naming UTF-16
// means UTF-8, one naming UTF-32 names no page charset, x-user-defined means windows-1252.
TEST(HtmlCharsetTest, TheReaderShowsThePageInTheCharsetFoundForIt) {
  struct Case {
    const char* name;
    std::string page;
    std::string contentType;
    std::vector<std::string> blocks;
  };
  const std::vector<Case> cases = {
      {"a <meta> naming UTF-16 means UTF-8", "<meta charset=utf-16><p>中文\xff</p>", "", {"中文\uFFFD"}},
      {"so does one naming UCS-2", "<meta charset=\"ucs-2\"><p>caf\xc3\xa9 \xff</p>", "", {"café \uFFFD"}},
      {"UTF-32 is no page charset", "<meta charset=utf-32><p>中文的页面\xff</p>", "", {"中文的页面\uFFFD"}},
      {"x-user-defined means windows-1252", "<meta charset=x-user-defined><p>\x80 caf\xe9</p>", "", {"€ café"}},
      {"a <meta> naming UTF-8", "<meta charset=UTF-8><p>caf\xe9</p>", "", {"caf\uFFFD"}},
      {"a UTF-8 page with one stray byte", "<p>这是一个中文的页面\xff。</p>", "",
       {"这是一个中文的页面\uFFFD。"}},
      {"an ISO-2022-JP page", "<meta charset=iso-2022-jp><title>" + kIso2022JpNihon + "</title><p>" +
                                  kIso2022JpNihon + "</p>", "", {"日本"}},
      {"a <meta> after a long title", "<title>" + std::string(2000, 'x') + "</title><meta charset=gbk><p>" +
                                           kGbkZhong + "</p>", "", {"中"}},
      {"a GBK page its reply names", "<p>" + kGbkZhong + "</p>", "text/html; charset=gbk", {"中"}},
      {"a page without a charset and few UTF-8 characters is windows-1252", "<p>caf\xe9 \x93q\x94</p>", "",
       {"café \u201cq\u201d"}},
      {"charsets a browser never decodes show one U+FFFD", "<meta charset=iso-2022-kr><p>\x1b$)C\x0e\x21\x21</p>",
       "", {"\uFFFD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(blockTexts(parse(c.page, {}, c.contentType)), c.blocks);
  }
  EXPECT_EQ(parse("<meta charset=iso-2022-jp><title>" + kIso2022JpNihon + "</title>").title, "日本");
}

}  // namespace
}  // namespace platform::html
