#include "platform/ui/html_markup.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

namespace platform::html {
namespace {

constexpr std::size_t kMaxNameBytes = 64;  // libxml2 reads a longer name as several
const char* const kReplacement = "\xEF\xBF\xBD";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The characters libxml2's HTML parser takes in a tag's or an attribute's name.
bool isNameChar(char c) { return isAlpha(c) || isDigit(c) || c == ':' || c == '-' || c == '_' || c == '.'; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - std::min(at, text.size()) < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (lower(text[at + k]) != prefix[k]) return false;
  }
  return true;
}

// A name libxml2 reads whole as it stands: its own characters only, a letter, '_' or ':'
// first, and not so many that it reads them as several names.
bool libxmlName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  if (!isAlpha(name[0]) && name[0] != '_' && name[0] != ':') return false;
  return std::all_of(name.begin(), name.end(), isNameChar);
}

// Whether libxml2 reads the name after the '&' at `at` by its way for names past ASCII. That
// way loses the text it read when its input buffer moves meanwhile, so what a page shows
// would depend on what follows it. No character reference has such a name: the '&' is
// written "&amp;", which shows the same.
bool wideNameAfter(std::string_view text, std::size_t at) {
  std::size_t k = at + 1;
  if (k < text.size() && (isAlpha(text[k]) || text[k] == '_' || text[k] == ':')) {
    while (k < text.size() && isNameChar(text[k])) ++k;
  }
  return k < text.size() && static_cast<unsigned char>(text[k]) >= 0x80;
}

// Where `text` ends in a reference not yet ended (an '&', then a name or a number up to its
// end); its size when it does not.
std::size_t openReference(std::string_view text) {
  const std::size_t amp = text.rfind('&');
  if (amp == std::string_view::npos) return text.size();
  std::size_t k = amp + 1;
  if (k < text.size() && text[k] == '#') ++k;
  while (k < text.size() && isNameChar(text[k])) ++k;
  return k == text.size() ? amp : text.size();
}

// --- markup -------------------------------------------------------------------------------

struct Attribute {
  std::string name;  // lowercased, for finding repeats
  std::optional<std::string_view> value;  // as the page wrote it
  std::string written;
};

// libxml2's elements that never hold anything.
bool isVoid(std::string_view name) {
  return isOneOf(name, {"area", "base", "basefont", "br", "col", "frame", "hr", "img", "input", "isindex", "link",
                        "meta", "param"});
}

// libxml2's rank of an element: an end tag does not close an element it finds an open one
// of a higher rank above.
int rank(std::string_view name) {
  if (name == "div") return 150;
  if (name == "td" || name == "th") return 160;
  if (name == "tr") return 170;
  if (isOneOf(name, {"thead", "tbody", "tfoot"})) return 180;
  if (name == "table") return 190;
  if (name == "head" || name == "body") return 200;
  if (name == "html") return 220;
  return 100;
}

// Elements the reader starts a new block at (html and body aside, which libxml2 may drop).
bool startsBlock(std::string_view name) {
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return true;
  return isOneOf(name, {"p", "div", "pre", "listing", "xmp", "ul", "ol", "menu", "dir", "li", "blockquote", "dd",
                        "dt", "dl", "section", "article", "header", "footer", "nav", "main", "aside", "address",
                        "figure", "figcaption", "center", "form", "fieldset", "legend", "details", "summary",
                        "table", "caption", "thead", "tbody", "tfoot", "tr", "hgroup", "search"});
}

// Elements libxml2 opens a head for when they come before anything of the body.
bool headItem(std::string_view name) { return isOneOf(name, {"title", "style", "script", "meta", "link", "base"}); }

// Elements whose start libxml2 closes an open head at (it keeps others inside it).
bool closesHead(std::string_view name) {
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return true;
  return isOneOf(name, {"p", "div", "pre", "listing", "xmp", "ul", "ol", "menu", "dir", "li", "blockquote", "dd",
                        "dt", "dl", "address", "center", "form", "fieldset", "table", "img", "hr", "br", "a", "b",
                        "i", "em", "strong", "code", "u", "span", "font", "small", "big", "sub", "sup", "tt", "kbd",
                        "samp", "var", "dfn", "cite", "abbr", "q", "s", "strike", "iframe"});
}

// Whether the reader shows nothing an element holds.
bool hides(std::string_view name, const std::vector<Attribute>& attributes) {
  if (skippedElement(name) || name == "title" || name == "head") return true;
  return std::any_of(attributes.begin(), attributes.end(), [](const Attribute& a) {
    if (a.name == "hidden") return true;
    // libxml2 hands the reader a style with its references replaced: one may spell "none".
    return a.name == "style" && a.value && (styleHides(*a.value) || a.value->find('&') != std::string_view::npos);
  });
}

// Text the reader surely shows: a character it keeps, outside a reference (which may stand
// for nothing or for a blank).
bool visible(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      ++i;
      while (i < text.size() && (isAlpha(text[i]) || isDigit(text[i]) || text[i] == '#' || text[i] == ';')) ++i;
      continue;
    }
    unsigned cp = 0;
    const int length = utf8SequenceAt(text, i, cp);
    if (length == 0) {
      ++i;
      continue;
    }
    if ((cp > 0x20 && cp < 0x7f) || (cp >= 0xa0 && cp <= 0xfffd && cp != 0xfeff) || cp >= 0x10000) return true;
    i += static_cast<std::size_t>(length);
  }
  return false;
}

// libxml2's blanks, which it passes over before the first tag.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The blocks the reader surely makes of the markup written so far, counted low. Pictures,
// rules and text count only where no element that hides what it holds (one the reader
// skips, a title, a head, one the page hides) may still be open in libxml2's tree, and
// text only after a tag the reader surely starts a new block at. libxml2 closes elements
// by rules of its own: an end tag does not close past an open element of a higher rank,
// and before the body it implies a head or a body inside whatever is open. So an element
// that hides is taken as closed at its end tag only with nothing of a higher rank opened
// inside it, the top of the page (head, title, styles, scripts) is followed only in the
// shapes pages have, and any other shape stops the count where it is.
class SureBlocks {
 public:
  std::size_t count() const { return count_; }

  void startTag(const std::string& name, const std::vector<Attribute>& attributes, bool selfClosing) {
    if (lost_) return;
    const bool opens = !selfClosing && !isVoid(name);
    const bool hidden = hides(name, attributes);
    const bool first = !started_;
    started_ = true;
    if (!inBody_ && !beforeBody(name, hidden, opens, first)) return;
    for (Hider& h : hiders_) {
      if (opens && h.name == name) ++h.nested;
      if (rank(name) > rank(h.name)) h.stuck = true;
    }
    if (hidden) {
      // A hidden html or body here may be one libxml2 opens anew after the page closed its own.
      if (name == "html" || name == "body") lost_ = true;
      else if (opens) hiders_.push_back({name, 0, name == "head"});
      return;
    }
    if (!hiders_.empty()) return;
    if (name == "img" || name == "hr") {
      ++count_;
      newBlock_ = true;
    } else if (startsBlock(name)) {
      newBlock_ = true;
    }
  }

  void endTag(const std::string& name) {
    if (lost_) return;
    started_ = true;
    if (!inBody_) {
      if (!hiders_.empty() && hiders_.back().name == name && name != "head") {
        hiders_.pop_back();
      } else if (name == "head" && !hiders_.empty() && hiders_.front().name == "head") {
        hiders_.clear();  // with whatever is open inside it
      } else {
        lost_ = true;
      }
      return;
    }
    // The end tag closes the element, if it did not close already; what opened inside it
    // may have stayed open when it did.
    for (std::size_t i = hiders_.size(); i-- > 0;) {
      Hider& h = hiders_[i];
      if (h.name != name) continue;
      if (h.nested > 0) --h.nested;
      else if (!h.stuck) hiders_.erase(hiders_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }

  void text(std::string_view run) {
    if (lost_) return;
    if (!inBody_) {
      if (!hiders_.empty() && hiders_.back().name != "head") return;  // a title's text
      if (!std::all_of(run.begin(), run.end(), blank)) started_ = true;
      if (!visible(run)) return;
      // libxml2 puts it in a paragraph of a body it opens, closing the head.
      hiders_.clear();
      inBody_ = true;
    }
    if (!hiders_.empty() || !newBlock_ || !visible(run)) return;
    ++count_;
    newBlock_ = false;
  }

 private:
  struct Hider {
    std::string name;
    int nested = 0;      // elements of its name opened inside it and not yet ended
    bool stuck = false;  // its end tag may not close it
  };

  // A start tag before the body; whether it opens the body and is to be taken as in it.
  bool beforeBody(const std::string& name, bool hidden, bool opens, bool first) {
    // Nothing opens inside a title, style or script up here: libxml2 may open a body in it.
    if (!hiders_.empty() && hiders_.back().name != "head") return lose();
    const bool inHead = !hiders_.empty();
    if (name == "html") {
      // libxml2 drops a later one, and then an end tag of html, body or head in its stead.
      if (!first || hidden) return lose();
      return false;
    }
    if (name == "head") {
      if (inHead) return lose();
      hiders_.push_back({"head"});
      headSeen_ = true;
      return false;
    }
    if (name == "body") {
      if (hidden) return lose();
      hiders_.clear();  // a body closes the head
      inBody_ = true;
      return false;
    }
    if (headItem(name)) {
      if (!inHead && !headSeen_) {
        hiders_.push_back({"head"});
        headSeen_ = true;
      }
      if (opens) hiders_.push_back({name});  // a title, style or script
      return false;
    }
    if (isOneOf(name, {"noframes", "frame", "frameset"})) return lose();
    if (inHead) {
      if (!closesHead(name)) return lose();
      hiders_.clear();
    }
    inBody_ = true;
    return true;
  }

  bool lose() {
    lost_ = true;
    return false;
  }

  std::vector<Hider> hiders_;  // elements that hide and may be open, the innermost last
  std::size_t count_ = 0;
  bool lost_ = false;      // a shape not followed: nothing counts from here on
  bool inBody_ = false;    // libxml2 opened a body: it implies no head or body again
  bool started_ = false;   // a tag or text came: libxml2 drops an <html> now
  bool headSeen_ = false;  // libxml2 implies a head only while it had none
  bool newBlock_ = true;   // the reader started a block since the last text counted
};

class Rewriter {
 public:
  Rewriter(std::string_view in, std::size_t maxBytes, std::size_t maxAttributes, std::size_t maxBlocks)
      : in_(in), maxBytes_(maxBytes), maxAttributes_(maxAttributes), maxBlocks_(maxBlocks) {}

  Markup run() {
    while (i_ < in_.size() && !out_.truncated) {
      if (in_[i_] != '<') {
        text();
      } else if (i_ + 1 >= in_.size()) {
        emitText("&lt;");
        ++i_;
      } else if (in_[i_ + 1] == '!') {
        if (in_.substr(i_, 4) == "<!--") {
          comment();
        } else {
          skipPast('>', i_ + 2);  // doctypes, CDATA and the like
        }
      } else if (in_[i_ + 1] == '?') {
        skipPast('>', i_ + 2);
      } else if (in_[i_ + 1] == '/') {
        if (i_ + 2 < in_.size() && isAlpha(in_[i_ + 2])) {
          tag(true);
        } else if (i_ + 2 >= in_.size()) {
          emitText("&lt;/");
          i_ = in_.size();
        } else {
          skipPast('>', i_ + 2);  // "</>" and "</ ...>" show nothing
        }
      } else if (isAlpha(in_[i_ + 1])) {
        tag(false);
      } else {
        emitText("&lt;");
        ++i_;
      }
    }
    append(held_);
    return std::move(out_);
  }

 private:
  void skipPast(char c, std::size_t from) {
    const std::size_t at = in_.find(c, from);
    i_ = at == std::string_view::npos ? in_.size() : at + 1;
  }

  void comment() {
    std::size_t at = i_ + 4;
    // "<!-->" and "<!--->" are whole comments.
    if (in_.substr(at, 1) == ">") {
      i_ = at + 1;
      return;
    }
    if (in_.substr(at, 2) == "->") {
      i_ = at + 2;
      return;
    }
    for (; (at = in_.find("--", at)) != std::string_view::npos; ++at) {
      if (in_.substr(at + 2, 1) == ">") {
        i_ = at + 3;
        return;
      }
      if (in_.substr(at + 2, 2) == "!>") {
        i_ = at + 4;
        return;
      }
    }
    i_ = in_.size();
  }

  // Once the reader surely made more blocks than it keeps before the token now read, and
  // one more it drops, it stops before anything the token makes: the markup ends there.
  bool pastReader() {
    if (blocks_.count() <= maxBlocks_ || blocks_.count() - maxBlocks_ < 2) return false;
    out_.truncated = true;
    return true;
  }

  // Text up to the next '<', NUL and some '&' replaced; the room left counts what is
  // written. A reference the text ends in waits for what comes next.
  void text() {
    const std::size_t end = std::min(in_.find('<', i_), in_.size());
    const std::string_view run = in_.substr(i_, end - i_);
    blocks_.text(run);
    if (pastReader()) return;
    if (!held_.empty()) {
      // The page had a tag or a comment between that is not written: the '&' stands for itself.
      if (!appendWhole("&amp;") || !append(std::string_view(held_).substr(1))) return;
      held_.clear();
    }
    const std::string_view written = run.substr(0, openReference(run));
    for (std::size_t at = 0; at < written.size();) {
      std::size_t special = at;
      while (special < written.size() && written[special] != '\0' &&
             !(written[special] == '&' && wideNameAfter(written, special))) {
        ++special;
      }
      if (!append(written.substr(at, special - at))) return;
      if (special == written.size()) break;
      if (!appendWhole(written[special] == '\0' ? kReplacement : "&amp;")) return;
      at = special + 1;
    }
    held_ = run.substr(written.size());
    i_ = end;
  }

  // Writes a reference the text ended in as it stands: a tag or a '<' ends it.
  bool release() {
    const bool written = append(held_);
    held_.clear();
    return written;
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

  void emitText(std::string_view s) {
    blocks_.text(s);
    if (!pastReader() && release()) appendWhole(s);
  }

  void tag(bool end) {
    std::size_t j = i_ + (end ? 2 : 1);
    const std::size_t nameStart = j;
    while (j < in_.size() && !isSpace(in_[j]) && in_[j] != '/' && in_[j] != '>') ++j;
    const std::string_view name = in_.substr(nameStart, j - nameStart);
    const bool named = libxmlName(name);
    std::vector<Attribute> kept;
    bool selfClosing = false;
    for (;;) {
      while (j < in_.size() && (isSpace(in_[j]) || (in_[j] == '/' && in_.substr(j, 2) != "/>"))) ++j;
      if (j >= in_.size()) {
        // A tag the page never closed shows nothing, whatever it held.
        i_ = in_.size();
        return;
      }
      if (in_[j] == '>') {
        ++j;
        break;
      }
      if (in_[j] == '/') {
        selfClosing = true;
        j += 2;
        break;
      }
      const std::size_t attrStart = j;
      ++j;  // a first '=' belongs to the name
      while (j < in_.size() && !isSpace(in_[j]) && in_[j] != '/' && in_[j] != '>' && in_[j] != '=') ++j;
      const std::string_view rawName = in_.substr(attrStart, j - attrStart);
      std::size_t v = j;
      while (v < in_.size() && isSpace(in_[v])) ++v;
      std::optional<std::string_view> value;
      if (v < in_.size() && in_[v] == '=') {
        ++v;
        while (v < in_.size() && isSpace(in_[v])) ++v;
        if (v < in_.size() && (in_[v] == '"' || in_[v] == '\'')) {
          const std::size_t close = in_.find(in_[v], v + 1);
          if (close == std::string_view::npos) {
            i_ = in_.size();
            return;
          }
          value = in_.substr(v + 1, close - v - 1);
          j = close + 1;
        } else {
          std::size_t e = v;
          while (e < in_.size() && !isSpace(in_[e]) && in_[e] != '>') ++e;
          value = in_.substr(v, e - v);
          j = e;
        }
      }
      if (end) continue;
      if (named) keep(kept, rawName, value);
      else ++out_.attributesDropped;
    }
    i_ = j;
    // An element whose name libxml2 cannot read as it stands is one no reader knows: it
    // shows what it holds and nothing of its own, so its tags go.
    if (!named) return;
    const std::string folded = lowered(name);
    if (end) blocks_.endTag(folded);
    else blocks_.startTag(folded, kept, selfClosing);
    if (pastReader()) return;
    std::string written = end ? "</" : "<";
    written += name;
    for (const auto& a : kept) written += " " + a.written;
    written += selfClosing ? "/>" : ">";
    if (!release() || !appendWhole(written)) return;
    out_.attributesKept += kept.size();
    if (!end && !selfClosing) rawText(folded);
  }

  void keep(std::vector<Attribute>& kept, std::string_view rawName, std::optional<std::string_view> value) {
    std::string name = lowered(rawName);
    const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const Attribute& a) { return a.name == name; });
    if (!libxmlName(rawName) || repeated || kept.size() >= maxAttributes_) {
      ++out_.attributesDropped;
      return;
    }
    std::string written(rawName);
    if (value) {
      written += "=\"";
      for (std::size_t k = 0; k < value->size(); ++k) {
        const char c = (*value)[k];
        if (c == '"') written += "&quot;";
        else if (c == '\0') written += kReplacement;
        else if (c == '&' && wideNameAfter(*value, k)) written += "&amp;";
        else written.push_back(c);
      }
      written += "\"";
    }
    kept.push_back({std::move(name), value, std::move(written)});
  }

  // Scripts and styles hold text up to their end tag, not markup; nothing shows it.
  void rawText(const std::string& name) {
    if (name != "script" && name != "style") return;
    const std::string close = "</" + name;
    for (std::size_t at = i_; (at = in_.find("</", at)) != std::string_view::npos; ++at) {
      const std::size_t after = at + close.size();
      if (startsWithNoCase(in_, at, close) &&
          (after >= in_.size() || isSpace(in_[after]) || in_[after] == '/' || in_[after] == '>')) {
        i_ = at;
        return;
      }
    }
    i_ = in_.size();
  }

  std::string_view in_;
  std::size_t maxBytes_;
  std::size_t maxAttributes_;
  std::size_t maxBlocks_;
  std::size_t i_ = 0;
  SureBlocks blocks_;
  std::string held_;  // a reference the text written last ends in, not yet written
  Markup out_;
};

}  // namespace

bool skippedElement(std::string_view name) {
  return isOneOf(name, {"script", "style", "template", "noscript", "iframe", "object", "embed", "svg", "math",
                        "canvas", "audio", "video", "select", "textarea", "input", "datalist", "map", "frameset",
                        "frame"});
}

bool styleHides(std::string_view style) {
  std::string compact;
  for (const char c : style) {
    if (!isSpace(c)) compact.push_back(lower(c));
  }
  return compact.find("display:none") != std::string::npos;
}

Markup boundMarkup(std::string_view utf8, std::size_t maxBytes, std::size_t maxAttributes, std::size_t maxBlocks) {
  return Rewriter(utf8, maxBytes, maxAttributes, maxBlocks).run();
}

}  // namespace platform::html
