#include "platform/web/html_markup.h"


#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/web/html_tokenizer.h"

namespace platform::html {
namespace {

constexpr std::size_t kMaxNameBytes = 64;  // libxml2 reads a longer name as several

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The characters libxml2's HTML parser takes in a tag's or an attribute's name.
bool isNameChar(char c) { return isAlpha(c) || isDigit(c) || c == ':' || c == '-' || c == '_' || c == '.'; }

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A name libxml2 reads whole as it stands: its own characters only, a letter, '_' or ':'
// first, and not so many that it reads them as several names.
bool libxmlName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  if (!isAlpha(name[0]) && name[0] != '_' && name[0] != ':') return false;
  return std::all_of(name.begin(), name.end(), isNameChar);
}

// --- markup -------------------------------------------------------------------------------

// Writes the page's tokens again as libxml2 reads them only one way: names it reads whole,
// values in double quotes, every '&' and '<' of text and values escaped, so that it
// decodes nothing the tokenizer did not; comments and doctypes go, and so does the text
// of elements the reader never shows (scripts, styles, text areas and the like).
class Rewriter {
 public:
  Rewriter(std::string_view in, std::size_t maxBytes, std::size_t maxAttributes)
      : tokens_(in, maxAttributes), maxBytes_(maxBytes) {
    out_.text.reserve(std::min(maxBytes, in.size() + in.size() / 8));
  }

  Markup run() {
    for (;;) {
      const Token& token = tokens_.next();
      switch (token.kind) {
        case Token::Kind::End: return finish();
        case Token::Kind::Text:
          if (!hiddenText_) text(token.text);
          break;
        case Token::Kind::StartTag: startTag(token); break;
        case Token::Kind::EndTag: endTag(token); break;
        case Token::Kind::Comment:
        case Token::Kind::Doctype: break;
      }
      if (out_.truncated) return finish();
    }
  }

 private:
  Markup finish() {
    out_.work = tokens_.work() + out_.text.size();
    return std::move(out_);
  }

  // Appends `s`, or as much of it as fits between characters, marking the markup cut.
  bool append(std::string_view s) {
    const std::size_t room = maxBytes_ - std::min(maxBytes_, out_.text.size());
    if (s.size() <= room) {
      out_.text += s;
      return true;
    }
    out_.text += cutAtCharacter(s, room);
    out_.truncated = true;
    return false;
  }

  // Appends all of `s` or, marking the markup cut, nothing.
  bool appendWhole(std::string_view s) {
    if (out_.text.size() + s.size() > maxBytes_) {
      out_.truncated = true;
      return false;
    }
    out_.text += s;
    return true;
  }

  // NUL in text is the tree builder's to drop.
  void text(std::string_view run) {
    for (std::size_t at = 0; at < run.size();) {
      std::size_t special = at;
      while (special < run.size() && run[special] != '&' && run[special] != '<' && run[special] != '\0') ++special;
      if (!append(run.substr(at, special - at)) || special == run.size()) return;
      if (run[special] != '\0' && !appendWhole(run[special] == '&' ? "&amp;" : "&lt;")) return;
      at = special + 1;
    }
  }

  void startTag(const Token& tag) {
    // The tree builder reads an <image> as an <img>.
    const std::string_view name = tag.name == "image" ? std::string_view("img") : std::string_view(tag.name);
    hiddenText_ = tag.textContent && skippedElement(name);
    out_.attributesDropped += tag.attributesDropped;
    // An element whose name libxml2 cannot read as it stands is one no reader knows: it
    // shows what it holds and nothing of its own, so its tags go.
    if (!libxmlName(name)) {
      out_.attributesDropped += tag.attributes.size();
      return;
    }
    written_ = "<";
    written_ += name;
    std::size_t kept = 0;
    for (const TokenAttribute& a : tag.attributes) {
      if (!libxmlName(a.name)) {
        ++out_.attributesDropped;
        continue;
      }
      written_ += ' ';
      written_ += a.name;
      written_ += "=\"";
      for (const char c : a.value) {
        if (c == '&') written_ += "&amp;";
        else if (c == '"') written_ += "&quot;";
        else if (c == '<') written_ += "&lt;";
        else written_.push_back(c);
      }
      written_ += '"';
      ++kept;
    }
    // The '/' of "<b/>" closes nothing but a void element and one of svg or MathML.
    written_ += voidElement(name) || (tag.foreign && tag.selfClosing) ? "/>" : ">";
    if (appendWhole(written_)) out_.attributesKept += kept;
  }

  void endTag(const Token& tag) {
    hiddenText_ = false;
    if (!libxmlName(tag.name)) return;
    // The tree builder reads "</br>" as a <br>, and no other end tag of a void element.
    if (tag.name == "br") {
      appendWhole("<br/>");
      return;
    }
    if (voidElement(tag.name)) return;
    written_ = "</";
    written_ += tag.name;
    written_ += '>';
    appendWhole(written_);
  }

  Tokenizer tokens_;
  std::size_t maxBytes_;
  bool hiddenText_ = false;  // the text now read is the content of an element the reader skips
  std::string written_;
  Markup out_;
};

}  // namespace

bool skippedElement(std::string_view name) {
  return isOneOf(name, {"script", "style", "template", "noscript", "noembed", "noframes", "iframe", "object", "embed",
                        "svg", "math", "canvas", "audio", "video", "select", "textarea", "input", "datalist", "map",
                        "frameset", "frame"});
}

bool styleHides(std::string_view style) {
  std::string compact;
  for (const char c : style) {
    if (!isSpace(c)) compact.push_back(lower(c));
  }
  return compact.find("display:none") != std::string::npos;
}

Markup boundMarkup(std::string_view utf8, std::size_t maxBytes, std::size_t maxAttributes) {
  return Rewriter(utf8, maxBytes, maxAttributes).run();
}

}  // namespace platform::html
