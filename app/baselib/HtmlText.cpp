/*
 * Turns HTML into styled text in one pass from left to right. The scanner in
 * attributedStringFromHtml gathers plain characters into a run, hands it to the Builder before
 * each reference or tag, and then reports line breaks and style changes. The Builder collapses
 * blanks and notes bold and underlined runs as byte offsets into its output, which finish turns
 * into font and underline attributes.
 */
#include "app/baselib/HtmlText.h"

#include <cctype>
#include <cstdint>
#include <string>

#include <unicode/unistr.h>

namespace HtmlText {

namespace {

void appendUtf8(std::string& out, uint32_t cp) {
  // Zero, surrogates and values above 0x10FFFF become U+FFFD, the replacement character, so a bad
  // number never puts a NUL or invalid UTF-8 into the text.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0) cp = 0xFFFD;
  icu::UnicodeString(static_cast<UChar32>(cp)).toUTF8String(out);
}

// The text of the reference starting at html[at] == '&'; advances `at` past it when known.
std::string reference(std::string_view html, size_t& at) {
  const size_t semi = html.find(';', at);
  // The name between & and ; may have at most nine characters. Otherwise the & is plain text, and
  // only it is consumed, so what follows is scanned as usual.
  if (semi == std::string_view::npos || semi - at > 10) {
    ++at;
    return "&";
  }
  const std::string_view name = html.substr(at + 1, semi - at - 1);
  std::string out;
  if (name == "amp") {
    out = "&";
  } else if (name == "lt") {
    out = "<";
  } else if (name == "gt") {
    out = ">";
  } else if (name == "quot") {
    out = "\"";
  } else if (name == "apos") {
    out = "'";
  } else if (name == "nbsp") {
    out = "\u00a0";
  } else if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    uint32_t cp = 0;
    bool ok = !digits.empty();
    for (const char c : digits) {
      const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : hex && std::isxdigit(static_cast<unsigned char>(c))
                        ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                        : -1;
      if (d < 0) ok = false;
      if (!ok) break;
      // Growth stops once the value has passed 0x10FFFF, which keeps it within 32 bits however
      // many digits follow. For &#x41; the steps are 4, then 4 * 16 + 1 = 65, the letter A.
      cp = cp > 0x10FFFF ? cp : cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    if (!ok) {
      ++at;
      return "&";
    }
    appendUtf8(out, cp);
  } else {
    ++at;
    return "&";
  }
  at = semi + 1;
  return out;
}

// Headings h1 to h6 are listed here and in isBold, so they both break the line and turn bold.
bool isBlock(const std::string& tag) {
  return tag == "p" || tag == "div" || tag == "li" || tag == "tr" || tag == "ul" || tag == "ol" || tag == "table" ||
         tag == "blockquote" || (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6');
}

bool isBold(const std::string& tag) {
  return tag == "b" || tag == "strong" || (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6');
}

// Collects the visible text. A blank is only remembered, and written as a single space when
// something visible follows, so collapsed blanks never start the text or a line.
class Builder {
 public:
  explicit Builder(const platform::Font& font) : font_(font) {}

  void text(const std::string& piece) {
    for (const char c : piece) {
      // The cast matters: bytes of non-ASCII UTF-8 characters can be negative as char, which
      // isspace does not accept.
      if (std::isspace(static_cast<unsigned char>(c))) {
        pendingSpace_ = true;
        continue;
      }
      if (pendingSpace_ && !out_.empty() && out_.back() != '\n') out_ += ' ';
      pendingSpace_ = false;
      out_ += c;
    }
  }
  // Decoded references bypass the collapsing, so the character from &nbsp; or &#32; is kept even
  // next to other blanks.
  void literal(const std::string& piece) {
    if (pendingSpace_ && !out_.empty() && out_.back() != '\n') out_ += ' ';
    pendingSpace_ = false;
    out_ += piece;
  }
  // Blocks pass true, so </p> followed by <p> yields one break and a leading <p> none; <br> passes
  // false and adds one each time. A remembered blank is dropped either way.
  void lineBreak(bool onlyIfNeeded) {
    pendingSpace_ = false;
    if (onlyIfNeeded && (out_.empty() || out_.back() == '\n')) return;
    out_ += '\n';
  }
  void style(bool bold, bool open) { change(bold ? bold_ : underline_, bold ? boldStart_ : underlineStart_, open, bold); }

  platform::AttributedString finish() {
    while (!out_.empty() && out_.back() == '\n') out_.pop_back();
    platform::AttributedString result(out_);
    for (const auto& [start, length] : boldRuns_) result.addFont(start, length, platform::Font{font_.family, font_.pointSize, true});
    for (const auto& [start, length] : underlineRuns_) result.addUnderline(start, length, platform::UnderlineStyle::Single);
    if (bold_ > 0) result.addFont(boldStart_, out_.size() - boldStart_, platform::Font{font_.family, font_.pointSize, true});
    if (underline_ > 0) result.addUnderline(underlineStart_, out_.size() - underlineStart_, platform::UnderlineStyle::Single);
    return result;
  }

 private:
  // The depth counts open tags of one style, so only the outermost pair makes a run:
  // <b>a<strong>b</strong>c</b> gives a single run from 0 with length 3.
  void change(int& depth, size_t& start, bool open, bool bold) {
    if (open) {
      // A blank before the tag belongs before the run.
      if (pendingSpace_ && !out_.empty() && out_.back() != '\n') out_ += ' ';
      pendingSpace_ = false;
      if (depth++ == 0) start = out_.size();
      return;
    }
    // An end tag without a start tag is ignored; otherwise the depth would turn negative and later
    // runs would be lost.
    if (depth == 0) return;
    if (--depth == 0) (bold ? boldRuns_ : underlineRuns_).push_back({start, out_.size() - start});
  }

  platform::Font font_;
  std::string out_;
  bool pendingSpace_ = false;
  int bold_ = 0, underline_ = 0;
  size_t boldStart_ = 0, underlineStart_ = 0;
  std::vector<std::pair<size_t, size_t>> boldRuns_, underlineRuns_;
};

}  // namespace

platform::AttributedString attributedStringFromHtml(std::string_view html, const platform::Font& font) {
  Builder b(font);
  size_t at = 0;
  std::string run;
  auto flush = [&] {
    b.text(run);
    run.clear();
  };
  while (at < html.size()) {
    const char c = html[at];
    if (c == '&') {
      // The gathered text must go out before the reference, or the two would change places.
      flush();
      b.literal(reference(html, at));
      continue;
    }
    if (c != '<') {
      run += c;
      ++at;
      continue;
    }
    flush();
    // Tested before ordinary tags because a comment may contain > itself. One that is never closed
    // ends the text.
    if (html.compare(at, 4, "<!--") == 0) {
      const size_t end = html.find("-->", at + 4);
      if (end == std::string_view::npos) break;
      at = end + 3;
      continue;
    }
    const size_t close = html.find('>', at);
    if (close == std::string_view::npos) break;
    std::string_view inside = html.substr(at + 1, close - at - 1);
    at = close + 1;
    const bool closing = !inside.empty() && inside[0] == '/';
    if (closing) inside.remove_prefix(1);
    std::string tag;
    // The name ends at the first character that is not a letter or digit, so <BR/> and <br /> both
    // give "br". <!DOCTYPE html> gives an empty name, which matches nothing and is dropped.
    for (const char t : inside) {
      if (!std::isalnum(static_cast<unsigned char>(t))) break;
      tag += static_cast<char>(std::tolower(static_cast<unsigned char>(t)));
    }
    if (!closing && (tag == "script" || tag == "style" || tag == "head" || tag == "title")) {
      // Their content is not shown: skip to the matching end tag.
      const std::string end = "</" + tag;
      size_t found = at;
      for (; found < html.size(); ++found) {
        if (html.size() - found >= end.size()) {
          bool same = true;
          for (size_t k = 0; k < end.size() && same; ++k) {
            same = std::tolower(static_cast<unsigned char>(html[found + k])) == end[k];
          }
          if (same) break;
        }
      }
      // Without an end tag the loop stops at html.size(), this search finds nothing, and the rest
      // of the document is dropped.
      const size_t gt = html.find('>', found);
      at = gt == std::string_view::npos ? html.size() : gt + 1;
      continue;
    }
    // Styles close before a block's line break and open after it.
    if (closing) {
      if (isBold(tag)) b.style(true, false);
      if (tag == "u") b.style(false, false);
    }
    if (tag == "br") {
      b.lineBreak(false);
    } else if (isBlock(tag)) {
      // Runs for start and end tags alike, so a<p>b</p>c becomes three lines.
      b.lineBreak(true);
    }
    if (!closing) {
      if (isBold(tag)) b.style(true, true);
      if (tag == "u") b.style(false, true);
    }
  }
  // Text after the last tag or reference is still waiting in the run.
  flush();
  return b.finish();
}

}  // namespace HtmlText
