#include "platform/web/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/web/html_charset.h"
#include "platform/web/html_markup.h"

namespace platform::html {
namespace {

bool is(const char* name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [name](const char* n) { return std::strcmp(name, n) == 0; });
}

bool blockLevel(const char* name) {
  return is(name, {"html", "body", "p", "div", "section", "article", "header", "footer", "nav", "main", "aside",
                   "address", "figure", "figcaption", "center", "form", "fieldset", "legend", "details", "summary",
                   "table", "caption", "thead", "tbody", "tfoot", "tr", "dl", "hgroup", "search"});
}

bool listLevel(const char* name) { return is(name, {"ul", "ol", "menu", "dir"}); }

int headingLevel(const char* name) {
  if (name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && name[2] == '\0') return name[1] - '0';
  return 0;
}

// Replaces bytes that are not UTF-8 with U+FFFD and drops control characters other than
// white space, so the text can go to pango as it is.
std::string sanitize(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    unsigned cp = 0;
    const int len = utf8SequenceAt(in, i, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const bool control = (cp < 0x20 && !isSpace(static_cast<char>(cp))) || (cp >= 0x7f && cp < 0xa0) || cp == 0xfeff;
    if (!control) out.append(in.substr(i, static_cast<size_t>(len)));
    i += static_cast<size_t>(len);
  }
  return out;
}

// Runs of white space become one blank, none after a blank already written; `space`
// says whether the text before ended in one, and then whether this text does.
std::string collapseSpaces(std::string_view text, bool& space) {
  std::string out;
  for (char c : text) {
    if (isSpace(c)) {
      if (!space) out.push_back(' ');
      space = true;
    } else {
      out.push_back(c);
      space = false;
    }
  }
  return out;
}

// An attribute's or title's text on one line, without blanks at its ends.
std::string collapse(std::string_view in) {
  bool space = true;
  std::string out = collapseSpaces(sanitize(in), space);
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// An element's attributes as libxml2 hands them over: names and values in turn, ended by
// a null name.
class Attributes {
 public:
  explicit Attributes(const xmlChar** pairs) : pairs_(pairs) {}

  bool has(const char* name) const { return find(name) != nullptr; }
  std::string operator[](const char* name) const {
    const xmlChar* const* pair = find(name);
    return pair && pair[1] ? std::string(reinterpret_cast<const char*>(pair[1])) : std::string();
  }

 private:
  const xmlChar* const* find(const char* name) const {
    for (const xmlChar** p = pairs_; p && *p; p += 2) {
      if (std::strcmp(reinterpret_cast<const char*>(*p), name) == 0) return p;
    }
    return nullptr;
  }

  const xmlChar** pairs_;
};

// A whole number at the start of an attribute ("120", "120px", " 3"), clamped; `fallback`
// when there is none.
long number(const std::string& text, long fallback, long lo, long hi) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (negative || (i < text.size() && text[i] == '+')) ++i;
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return fallback;
  long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = std::min(v * 10 + (text[i] - '0'), hi + 1);
  return std::clamp(negative ? -v : v, lo, hi);
}

bool hiddenByPage(const Attributes& attributes) {
  return attributes.has("hidden") || styleHides(attributes["style"]);
}

// Builds the blocks from libxml2's elements and text as its parser reads them, in the order
// of its tree, without the tree: so the reader keeps what it reads, and when it keeps no
// more the parser stops. Block-level elements push what a text inside them becomes;
// inline elements change the style of the runs.
class Reader {
 public:
  explicit Reader(const Limits& limits) : limits_(limits) { contexts_.push_back({}); }

  // Whether the reader keeps nothing more: the page was cut at one of its limits.
  bool full() const { return doc_.truncated; }

  void startElement(const char* name, const Attributes& attributes) {
    if (full()) return;
    // libxml2 walks its open elements at each end tag: their number stays bounded.
    if (++depth_ > limits_.maxDepth) {
      flush();
      doc_.truncated = true;
      return;
    }
    if (skipped_ > 0) {
      ++skipped_;
      return;
    }
    if (!enter(name, attributes)) skipped_ = 1;
  }

  void endElement(const char* name) {
    if (full()) return;
    --depth_;
    if (skipped_ > 0) {
      if (--skipped_ == 0 && title_) {
        doc_.title = collapse(*title_);
        title_.reset();
      }
      return;
    }
    leave(name);
  }

  void characters(std::string_view raw) {
    if (full()) return;
    if (skipped_ == 0) text(raw);
    else if (title_) *title_ += raw;
  }

  Document finish() {
    flush();
    return std::move(doc_);
  }

 private:
  struct Context {
    BlockKind kind = BlockKind::Paragraph;
    int level = 0;
    int indent = 0;
  };
  struct List {
    bool ordered = false;
    long counter = 0;
  };

  // Reads an element's start; false when what it holds is not read (nor its end).
  bool enter(const char* name, const Attributes& attributes) {
    if (std::strcmp(name, "title") == 0) {
      if (doc_.title.empty()) title_.emplace();
      return false;
    }
    if (skippedElement(name) || hiddenByPage(attributes)) return false;
    if (std::strcmp(name, "br") == 0) {
      lineBreak();
      return false;
    }
    if (std::strcmp(name, "hr") == 0) {
      flush();
      push(Block{BlockKind::Rule, 0, top().indent, {}, {}, {}, {}, 0, 0});
      return false;
    }
    if (std::strcmp(name, "img") == 0) {
      image(attributes);
      return false;
    }
    if (std::strcmp(name, "head") == 0) {
      ++suppressed_;
    } else if (int level = headingLevel(name)) {
      open({BlockKind::Heading, level, top().indent});
    } else if (is(name, {"pre", "listing", "xmp", "plaintext"})) {
      open({BlockKind::Preformatted, 0, top().indent});
      ++pre_;
    } else if (listLevel(name)) {
      open({BlockKind::Paragraph, 0, indented(1)});
      lists_.push_back({std::strcmp(name, "ol") == 0, number(attributes["start"], 1, -1000000, 1000000) - 1});
    } else if (std::strcmp(name, "li") == 0) {
      open({BlockKind::ListItem, 0, std::max(top().indent, 1)});
      marker_ = markerFor(attributes);
    } else if (std::strcmp(name, "blockquote") == 0 || std::strcmp(name, "dd") == 0) {
      open({BlockKind::Paragraph, 0, indented(1)});
    } else if (std::strcmp(name, "dt") == 0) {
      open({BlockKind::Paragraph, 0, top().indent});
      ++style_.bold;
    } else if (blockLevel(name)) {
      open(top());
    } else if (std::strcmp(name, "td") == 0 || std::strcmp(name, "th") == 0) {
      // Cells of a row share its line, a tab apart.
      if (started_) append("\t", false);
      if (name[1] == 'h') ++style_.bold;
    } else if (std::strcmp(name, "a") == 0) {
      // A link's runs are told apart by its number, not by comparing addresses.
      std::string href = sanitize(attributes["href"]);
      if (href.size() > limits_.maxLinkBytes) href.clear();
      links_.push_back({std::move(href), ++linkCount_});
    } else if (is(name, {"b", "strong"})) {
      ++style_.bold;
    } else if (is(name, {"i", "em", "cite", "var", "dfn"})) {
      ++style_.italic;
    } else if (is(name, {"code", "tt", "kbd", "samp"})) {
      ++style_.monospace;
    } else if (is(name, {"u", "ins"})) {
      ++style_.underline;
    }
    return true;
  }

  void leave(const char* name) {
    if (std::strcmp(name, "head") == 0) {
      --suppressed_;
    } else if (headingLevel(name) || blockLevel(name) || is(name, {"li", "blockquote", "dd"})) {
      close();
    } else if (is(name, {"pre", "listing", "xmp", "plaintext"})) {
      close();
      --pre_;
    } else if (listLevel(name)) {
      close();
      lists_.pop_back();
    } else if (std::strcmp(name, "dt") == 0) {
      close();
      --style_.bold;
    } else if (std::strcmp(name, "th") == 0) {
      --style_.bold;
    } else if (std::strcmp(name, "a") == 0) {
      links_.pop_back();
    } else if (is(name, {"b", "strong"})) {
      --style_.bold;
    } else if (is(name, {"i", "em", "cite", "var", "dfn"})) {
      --style_.italic;
    } else if (is(name, {"code", "tt", "kbd", "samp"})) {
      --style_.monospace;
    } else if (is(name, {"u", "ins"})) {
      --style_.underline;
    }
    if (std::strcmp(name, "li") == 0) marker_.clear();
  }

  const Context& top() const { return contexts_.back(); }
  int indented(int by) const { return std::min(top().indent + by, limits_.maxIndent); }

  void open(Context c) {
    flush();
    c.indent = std::min(c.indent, limits_.maxIndent);
    contexts_.push_back(c);
  }

  void close() {
    flush();
    if (contexts_.size() > 1) contexts_.pop_back();
  }

  std::string markerFor(const Attributes& li) {
    if (lists_.empty()) return "•";
    List& list = lists_.back();
    if (!list.ordered) {
      static const char* const bullets[] = {"•", "◦", "▪"};
      return bullets[std::min<size_t>(lists_.size(), 3) - 1];
    }
    if (li.has("value")) list.counter = number(li["value"], list.counter + 1, -1000000, 1000000);
    else list.counter = std::min(list.counter + 1, 1000000L);
    return std::to_string(list.counter) + ".";
  }

  void image(const Attributes& attributes) {
    flush();
    Block b;
    b.kind = BlockKind::Image;
    b.indent = top().indent;
    b.src = sanitize(attributes["src"]);
    b.alt = collapse(attributes["alt"]);
    b.width = static_cast<double>(number(attributes["width"], 0, 0, 10000));
    b.height = static_cast<double>(number(attributes["height"], 0, 0, 10000));
    text_ += b.src.size() + b.alt.size();
    push(std::move(b));
  }

  void lineBreak() {
    if (suppressed_ || !started_) return;
    append("\n", true);
  }

  void text(std::string_view raw) {
    if (suppressed_) return;
    std::string clean = sanitize(raw);
    if (pre_) {
      // A newline straight after the opening tag is not part of the text.
      std::string_view t = clean;
      if (!started_ && !t.empty() && t.front() == '\n') t.remove_prefix(1);
      std::string kept;
      for (char c : t) {
        if (c != '\r') kept.push_back(c);
      }
      if (!kept.empty()) append(kept, false);
      return;
    }
    bool space = !started_ || atSpace_;
    const std::string out = collapseSpaces(clean, space);
    if (!out.empty()) append(out, space);
  }

  // Adds text in the current style; `endsInSpace` tells the next text to drop its leading
  // white space. Text past the limit is cut between characters; a run that starts inside a
  // link pays for its copy of the address too.
  void append(const std::string& s, bool endsInSpace) {
    if (doc_.truncated) return;
    const Link* link = links_.empty() || links_.back().href.empty() ? nullptr : &links_.back();
    const std::uint64_t linkId = link ? link->id : 0;
    Run run;
    run.bold = style_.bold > 0;
    run.italic = style_.italic > 0;
    run.monospace = style_.monospace > 0 || pre_ > 0;
    run.underline = style_.underline > 0;
    const bool merged = started_ && !current_.runs.empty() && runLink_ == linkId && [&] {
      const Run& last = current_.runs.back();
      return last.bold == run.bold && last.italic == run.italic && last.monospace == run.monospace &&
             last.underline == run.underline;
    }();
    if (!merged && runs_ >= limits_.maxRuns) {
      doc_.truncated = true;
      return;
    }
    const size_t cost = merged || !link ? 0 : link->href.size();
    size_t room = limits_.maxTextBytes - std::min(limits_.maxTextBytes, text_);
    if (cost >= room) {
      doc_.truncated = true;
      return;
    }
    room -= cost;
    std::string_view kept = s;
    if (kept.size() > room) {
      kept = cutAtCharacter(kept, room);
      doc_.truncated = true;
      if (kept.empty()) return;
    }
    text_ += cost + kept.size();
    if (!started_) {
      started_ = true;
      current_ = Block{};
      current_.kind = top().kind;
      current_.level = top().level;
      current_.indent = top().indent;
      current_.marker = std::move(marker_);
      marker_.clear();
    }
    atSpace_ = endsInSpace;
    if (merged) {
      current_.runs.back().text += kept;
      return;
    }
    if (link) run.href = link->href;
    run.text = kept;
    current_.runs.push_back(std::move(run));
    runLink_ = linkId;
    ++runs_;
  }

  void flush() {
    if (!started_) return;
    started_ = false;
    atSpace_ = true;
    // Trailing white space and line breaks show nothing.
    while (!current_.runs.empty()) {
      std::string& t = current_.runs.back().text;
      while (!t.empty() && isSpace(t.back())) t.pop_back();
      if (!t.empty()) break;
      current_.runs.pop_back();
    }
    if (!current_.runs.empty()) push(std::move(current_));
    current_ = Block{};
  }

  void push(Block b) {
    if (doc_.blocks.size() >= limits_.maxBlocks) {
      doc_.truncated = true;
      return;
    }
    doc_.blocks.push_back(std::move(b));
  }

  struct Style {
    int bold = 0, italic = 0, monospace = 0, underline = 0;
  };

  const Limits& limits_;
  Document doc_;
  std::vector<Context> contexts_;
  std::vector<List> lists_;
  struct Link {
    std::string href;  // empty: no link
    std::uint64_t id;
  };
  std::vector<Link> links_;
  std::uint64_t linkCount_ = 0;
  std::uint64_t runLink_ = 0;  // the link of the current block's last run; 0 for none
  Style style_;
  int pre_ = 0;
  int suppressed_ = 0;
  std::string marker_;
  std::size_t depth_ = 0;    // elements open
  std::size_t skipped_ = 0;  // elements open whose content is not read, innermost included
  std::optional<std::string> title_;  // the first title's text, while it is read
  Block current_;
  bool started_ = false;
  bool atSpace_ = true;
  size_t text_ = 0;
  size_t runs_ = 0;
};

struct ContextFree {
  void operator()(htmlParserCtxt* c) const { htmlFreeParserCtxt(c); }
};

// libxml2's callbacks: its context carries the reader, which stops it when full.
Reader& readerOf(void* context) { return *static_cast<Reader*>(static_cast<htmlParserCtxt*>(context)->_private); }

void stopWhenFull(void* context) {
  if (readerOf(context).full()) xmlStopParser(static_cast<htmlParserCtxt*>(context));
}

void onStartElement(void* context, const xmlChar* name, const xmlChar** attributes) {
  readerOf(context).startElement(reinterpret_cast<const char*>(name), Attributes(attributes));
  stopWhenFull(context);
}

void onEndElement(void* context, const xmlChar* name) {
  readerOf(context).endElement(reinterpret_cast<const char*>(name));
  stopWhenFull(context);
}

void onCharacters(void* context, const xmlChar* text, int length) {
  readerOf(context).characters(
      std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(std::max(length, 0))));
  stopWhenFull(context);
}

}  // namespace

std::string Block::text() const {
  std::string out;
  for (const auto& r : runs) out += r.text;
  return out;
}

Document parse(std::string_view html, const Limits& limits, std::string_view contentType) {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  // Read up to the limit, cut between characters so a UTF-8 page stays one; a page in
  // another charset is read as UTF-8 from here on, and libxml2 may not switch again.
  bool cut = html.size() > limits.maxInputBytes;
  std::string text = pageTextAsUtf8(cutAtCharacter(html, limits.maxInputBytes), contentType);
  if (text.size() > limits.maxInputBytes) {
    text.resize(cutAtCharacter(text, limits.maxInputBytes).size());
    cut = true;
  }
  const Markup markup = boundMarkup(text, limits.maxInputBytes, limits.maxAttributes);
  cut = cut || markup.truncated;
  if (markup.text.empty()) return Document{{}, {}, cut};
  std::unique_ptr<htmlParserCtxt, ContextFree> context(
      htmlCreateMemoryParserCtxt(markup.text.data(), static_cast<int>(markup.text.size())));
  if (!context || !context->sax) return {};
  htmlCtxtUseOptions(context.get(), HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
  // The markup is UTF-8 already: read as it is, not through a converter that copies it.
  xmlSwitchEncoding(context.get(), XML_CHAR_ENCODING_UTF8);
  // No tree: the reader takes the elements as they come, and libxml2 keeps only the names
  // of those open.
  htmlSAXHandler sax{};
  sax.startElement = onStartElement;
  sax.endElement = onEndElement;
  sax.characters = onCharacters;
  sax.cdataBlock = onCharacters;
  *context->sax = sax;
  Reader reader(limits);
  context->_private = &reader;
  htmlParseDocument(context.get());
  Document out = reader.finish();
  // Stopped by the reader at one of its limits, or by libxml2 on its own: what came before
  // is kept.
  if (context->disableSAX || cut) out.truncated = true;
  return out;
}

namespace {

// Removes "." and ".." segments of an absolute path.
std::string normalizePath(const std::string& path) {
  std::vector<std::string> segments;
  for (size_t at = 1;;) {
    const size_t slash = path.find('/', at);
    segments.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  std::vector<std::string> kept;
  for (size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    if (segments[i] == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (segments[i] != ".") {
      kept.push_back(segments[i]);
      continue;
    }
    if (last) kept.emplace_back();  // "a/.." and "a/." name a folder
  }
  std::string joined;
  for (const auto& s : kept) joined += "/" + s;
  return joined.empty() ? "/" : joined;
}

bool hasScheme(const std::string& href) {
  if (href.empty() || !std::isalpha(static_cast<unsigned char>(href[0]))) return false;
  for (char c : href) {
    if (c == ':') return true;
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  return false;
}

}  // namespace

std::string resolveURL(const std::string& base, const std::string& rawHref) {
  size_t a = 0, b = rawHref.size();
  while (a < b && isSpace(rawHref[a])) ++a;
  while (b > a && isSpace(rawHref[b - 1])) --b;
  const std::string href = rawHref.substr(a, b - a);
  if (hasScheme(href)) return href;
  const size_t sep = base.find("://");
  if (sep == std::string::npos || !hasScheme(base)) return {};
  const std::string scheme = base.substr(0, sep);
  const size_t authorityEnd = base.find_first_of("/?#", sep + 3);
  const std::string origin = base.substr(0, authorityEnd == std::string::npos ? base.size() : authorityEnd);
  std::string rest = authorityEnd == std::string::npos ? std::string() : base.substr(authorityEnd);
  const size_t queryAt = rest.find_first_of("?#");
  const std::string path = queryAt == 0 || rest.empty() ? "/" : rest.substr(0, queryAt);
  const std::string query = queryAt == std::string::npos ? "" : rest.substr(queryAt, rest.find('#', queryAt) - queryAt);
  if (href.empty()) return origin + path + query;
  if (href.rfind("//", 0) == 0) return scheme + ":" + href;
  if (href[0] == '#') return origin + path + query + href;
  if (href[0] == '?') return origin + path + href;
  const size_t tailAt = href.find_first_of("?#");
  const std::string hrefPath = href.substr(0, tailAt);
  const std::string tail = tailAt == std::string::npos ? "" : href.substr(tailAt);
  if (href[0] == '/') return origin + normalizePath(hrefPath) + tail;
  const std::string directory = path.substr(0, path.rfind('/') + 1);
  return origin + normalizePath(directory + hrefPath) + tail;
}

}  // namespace platform::html
