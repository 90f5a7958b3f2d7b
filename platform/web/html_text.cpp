#include "platform/web/html_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/web/html_charset.h"
#include "platform/web/html_markup.h"
#include "platform/web/html_tree.h"

namespace platform::html {
namespace {

bool namedOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool blockLevel(std::string_view name) {
  return namedOneOf(name, {"html", "body", "p", "div", "section", "article", "header", "footer", "nav", "main", "aside",
                        "address", "figure", "figcaption", "center", "form", "fieldset", "legend", "details",
                        "summary", "table", "caption", "thead", "tbody", "tfoot", "tr", "dl", "hgroup", "search"});
}

bool listLevel(std::string_view name) { return namedOneOf(name, {"ul", "ol", "menu", "dir"}); }

int headingLevel(std::string_view name) {
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return name[1] - '0';
  return 0;
}

// The length and code point of the character at `i` of text handed to pango: bytes that
// are not UTF-8 count as one U+FFFD each.
int characterAt(std::string_view in, std::size_t i, unsigned& cp) {
  const int len = utf8SequenceAt(in, i, cp);
  if (len > 0) return len;
  cp = 0xfffd;
  return 1;
}

// Control characters other than white space show nothing.
bool control(unsigned cp) {
  return (cp < 0x20 && !isSpace(static_cast<char>(cp))) || (cp >= 0x7f && cp < 0xa0) || cp == 0xfeff;
}

// Replaces bytes that are not UTF-8 with U+FFFD and drops control characters other than
// white space, so the text can go to pango as it is.
std::string sanitize(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    unsigned cp = 0;
    const int len = characterAt(in, i, cp);
    if (len == 1 && cp == 0xfffd) out += "\xEF\xBF\xBD";
    else if (!control(cp)) out.append(in.substr(i, static_cast<std::size_t>(len)));
    i += static_cast<std::size_t>(len);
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

// An attribute's text on one line, without blanks at its ends.
std::string collapse(std::string_view in) {
  bool space = true;
  std::string out = collapseSpaces(sanitize(in), space);
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string attributeOf(const Element& e, std::string_view name) {
  const std::string* value = e.attribute(name);
  return value ? *value : std::string();
}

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

bool hiddenByPage(const Element& e) {
  const std::string* style = e.attribute("style");
  return e.attribute("hidden") || (style && styleHides(*style));
}

// Builds the blocks from the page's tree as the tree builder hands it over, in the tree's
// order: block-level elements push what a text inside them becomes, inline elements change
// the style of the runs, and each element's end undoes what its start did. When the
// reader keeps no more, the tree builder stops.
class Reader : public TreeSink {
 public:
  explicit Reader(const Limits& limits) : limits_(limits) { contexts_.push_back({}); }

  // Whether the reader keeps nothing more: the page was cut at one of its limits.
  bool full() const override { return doc_.truncated; }

  void startElement(const Element& e) override {
    if (full()) return;
    Open open;
    const bool html = e.ns == Namespace::Html;
    if (html && e.name == "template") ++templates_;
    // The document's title is its first title element, wherever it stands, but for one in
    // a template (which holds a fragment, not the document's content).
    if (html && e.name == "title") {
      open.skipped = true;
      if (!titleRead_ && templates_ == 0) {
        titleRead_ = true;
        open.title = true;
        readingTitle_ = true;
      }
    } else if (skipped_ == 0) {
      open.skipped = !enter(e, open);
    }
    if (open.skipped) ++skipped_;
    open.templ = html && e.name == "template";
    open_.push_back(open);
  }

  void endElement(const Element&) override {
    if (full() || open_.empty()) return;
    const Open open = open_.back();
    open_.pop_back();
    if (open.templ) --templates_;
    if (open.title) {
      readingTitle_ = false;
      endTitle();
    }
    if (open.skipped) {
      --skipped_;
      return;
    }
    leave(open);
  }

  void text(std::string_view raw) override {
    if (full()) return;
    if (readingTitle_) titleText(raw);
    else if (skipped_ == 0) readText(raw);
  }

  Document finish() {
    flush();
    if (readingTitle_) endTitle();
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
  struct Style {
    int bold = 0, italic = 0, monospace = 0, underline = 0;
  };
  // What an element's start did, for its end to undo.
  struct Open {
    bool skipped = false;  // what it holds is not read
    bool title = false;    // the document's title
    bool templ = false;
    bool context = false;  // began a block context
    bool pre = false;
    bool list = false;
    bool link = false;
    bool head = false;
    bool item = false;  // a list item, whose marker goes with it
    Style style;
  };

  // Reads an element's start; false when what it holds is not read.
  bool enter(const Element& e, Open& open) {
    // svg's and MathML's own elements are not drawn; one of theirs standing outside them
    // (the adoption agency can move one out) shows what it holds.
    if (e.ns != Namespace::Html) return e.name != "svg" && e.name != "math";
    const std::string_view name = e.name;
    if (skippedElement(name) || hiddenByPage(e)) return false;
    if (name == "br") {
      lineBreak();
      return false;
    }
    if (name == "hr") {
      flush();
      push(Block{BlockKind::Rule, 0, top().indent, {}, {}, {}, {}, 0, 0});
      return false;
    }
    if (name == "img") {
      image(e);
      return false;
    }
    if (name == "head") {
      ++suppressed_;
      open.head = true;
    } else if (int level = headingLevel(name)) {
      open.context = begin({BlockKind::Heading, level, top().indent});
    } else if (namedOneOf(name, {"pre", "listing", "xmp", "plaintext"})) {
      open.context = begin({BlockKind::Preformatted, 0, top().indent});
      open.pre = true;
      ++pre_;
    } else if (listLevel(name)) {
      open.context = begin({BlockKind::Paragraph, 0, indented(1)});
      lists_.push_back({name == "ol", number(attributeOf(e, "start"), 1, -1000000, 1000000) - 1});
      open.list = true;
    } else if (name == "li") {
      open.context = begin({BlockKind::ListItem, 0, std::max(top().indent, 1)});
      marker_ = markerFor(e);
      open.item = true;
    } else if (name == "blockquote" || name == "dd") {
      open.context = begin({BlockKind::Paragraph, 0, indented(1)});
    } else if (name == "dt") {
      open.context = begin({BlockKind::Paragraph, 0, top().indent});
      open.style.bold = 1;
    } else if (blockLevel(name)) {
      open.context = begin(top());
    } else if (name == "td" || name == "th") {
      // Cells of a row share its line, a tab apart.
      if (started_) append("\t", false);
      if (name == "th") open.style.bold = 1;
    } else if (name == "a") {
      // A link's runs are told apart by its number, not by comparing addresses.
      std::string href = sanitize(attributeOf(e, "href"));
      if (href.size() > limits_.maxLinkBytes) href.clear();
      links_.push_back({std::move(href), ++linkCount_});
      open.link = true;
    } else if (namedOneOf(name, {"b", "strong"})) {
      open.style.bold = 1;
    } else if (namedOneOf(name, {"i", "em", "cite", "var", "dfn"})) {
      open.style.italic = 1;
    } else if (namedOneOf(name, {"code", "tt", "kbd", "samp"})) {
      open.style.monospace = 1;
    } else if (namedOneOf(name, {"u", "ins"})) {
      open.style.underline = 1;
    }
    style_.bold += open.style.bold;
    style_.italic += open.style.italic;
    style_.monospace += open.style.monospace;
    style_.underline += open.style.underline;
    return true;
  }

  void leave(const Open& open) {
    if (open.context) close();
    if (open.pre) --pre_;
    if (open.list) lists_.pop_back();
    if (open.link) links_.pop_back();
    if (open.head) --suppressed_;
    if (open.item) marker_.clear();
    style_.bold -= open.style.bold;
    style_.italic -= open.style.italic;
    style_.monospace -= open.style.monospace;
    style_.underline -= open.style.underline;
  }

  const Context& top() const { return contexts_.back(); }
  int indented(int by) const { return std::min(top().indent + by, limits_.maxIndent); }

  bool begin(Context c) {
    flush();
    c.indent = std::min(c.indent, limits_.maxIndent);
    contexts_.push_back(c);
    return true;
  }

  void close() {
    flush();
    if (contexts_.size() > 1) contexts_.pop_back();
  }

  std::string markerFor(const Element& li) {
    if (lists_.empty()) return "•";
    List& list = lists_.back();
    if (!list.ordered) {
      static const char* const bullets[] = {"•", "◦", "▪"};
      return bullets[std::min<size_t>(lists_.size(), 3) - 1];
    }
    if (li.attribute("value")) list.counter = number(attributeOf(li, "value"), list.counter + 1, -1000000, 1000000);
    else list.counter = std::min(list.counter + 1, 1000000L);
    return std::to_string(list.counter) + ".";
  }

  void image(const Element& e) {
    flush();
    Block b;
    b.kind = BlockKind::Image;
    b.indent = top().indent;
    b.src = sanitize(attributeOf(e, "src"));
    b.alt = collapse(attributeOf(e, "alt"));
    b.width = static_cast<double>(number(attributeOf(e, "width"), 0, 0, 10000));
    b.height = static_cast<double>(number(attributeOf(e, "height"), 0, 0, 10000));
    text_ += b.src.size() + b.alt.size();
    push(std::move(b));
  }

  // The title's text, read as it comes: white space collapsed and control characters
  // dropped, and no more kept than a bar could show, however long the page's title.
  void titleText(std::string_view raw) {
    std::string& title = doc_.title;
    for (std::size_t i = 0; i < raw.size() && title.size() <= limits_.maxTitleBytes;) {
      unsigned cp = 0;
      const int len = characterAt(raw, i, cp);
      if (isSpace(raw[i])) {
        titleSpace_ = !title.empty();
      } else if (!control(cp)) {
        if (titleSpace_) title.push_back(' ');
        titleSpace_ = false;
        if (len == 1 && cp == 0xfffd) title += "\xEF\xBF\xBD";
        else title.append(raw.substr(i, static_cast<std::size_t>(len)));
      }
      i += static_cast<std::size_t>(len);
    }
  }

  void endTitle() {
    std::string& title = doc_.title;
    title.resize(cutAtCharacter(title, limits_.maxTitleBytes).size());
    if (!title.empty() && title.back() == ' ') title.pop_back();
  }

  void lineBreak() {
    if (suppressed_ || !started_) return;
    append("\n", true);
  }

  void readText(std::string_view raw) {
    if (suppressed_) return;
    std::string clean = sanitize(raw);
    if (pre_) {
      // Blanks, tabs and line ends stay as written. A form feed, and a carriage return
      // (here only a reference's: the tokenizer made line ends line feeds), is white space
      // that pango would draw as a glyph: each shows as a blank.
      for (char& c : clean) {
        if (c == '\f' || c == '\r') c = ' ';
      }
      if (!clean.empty()) append(clean, false);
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

  const Limits& limits_;
  Document doc_;
  std::vector<Open> open_;  // the elements started and not yet ended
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
  std::size_t skipped_ = 0;  // elements open whose content is not read, innermost included
  std::size_t templates_ = 0;
  bool titleRead_ = false;     // the document's title element was met
  bool readingTitle_ = false;  // its text is being read
  bool titleSpace_ = false;    // white space waits to be written in the title
  Block current_;
  bool started_ = false;
  bool atSpace_ = true;
  size_t text_ = 0;
  size_t runs_ = 0;
};

}  // namespace

std::string Block::text() const {
  std::string out;
  for (const auto& r : runs) out += r.text;
  return out;
}

Document parse(std::string_view html, const Limits& limits, std::string_view contentType) {
  // Read up to the limit, cut between characters so a UTF-8 page stays one.
  bool cut = html.size() > limits.maxInputBytes;
  std::string text = pageTextAsUtf8(cutAtCharacter(html, limits.maxInputBytes), contentType);
  if (text.size() > limits.maxInputBytes) {
    text.resize(cutAtCharacter(text, limits.maxInputBytes).size());
    cut = true;
  }
  Reader reader(limits);
  TreeBuilder builder(text, limits, reader);
  cut = builder.run() || cut;
  Document out = reader.finish();
  if (cut) out.truncated = true;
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
