/*
 * Builds an HTML page's element tree from its tokens and streams it to a sink while the page is
 * still being read. TreeBuilder forwards to a Builder, whose run() takes one token at a time,
 * routes it through the current insertion mode or the rules for svg and MathML, then calls
 * settle() to hand over what is final and free it. The modes share the stack of open elements, the
 * list of active formatting elements, the template modes and some flags. Nodes are named by slot
 * number, and a slot is reused once the tree, stack, list, head and form pointers have let go of
 * it.
 */
#include "platform/web/html_tree.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <utility>

#include "platform/web/html_markup.h"

namespace platform::html {

// Searches by halves, so the attributes must stay sorted by name: createElement() sorts them and
// addMissingAttributes() inserts at the sorted place. Null means that the element has no such
// attribute; one the page gave without a value yields a pointer to an empty string.
const std::string* Element::attribute(std::string_view name) const {
  const auto at = std::lower_bound(attributes.begin(), attributes.end(), name,
                                   [](const TokenAttribute& a, std::string_view n) { return a.name < n; });
  return at != attributes.end() && at->name == name ? &at->value : nullptr;
}

namespace building {

// The element names the tree construction tells apart; any other is Tag::other.
#define DUV_HTML_TREE_TAGS(X)                                                                                     \
  X(a, "a") X(address, "address") X(annotation_xml, "annotation-xml") X(applet, "applet") X(area, "area")         \
  X(article, "article") X(aside, "aside") X(b, "b") X(base, "base") X(basefont, "basefont") X(bgsound, "bgsound") \
  X(big, "big") X(blockquote, "blockquote") X(body, "body") X(br, "br") X(button, "button")                       \
  X(caption, "caption") X(center, "center") X(code, "code") X(col, "col") X(colgroup, "colgroup") X(dd, "dd")     \
  X(desc, "desc") X(details, "details") X(dialog, "dialog") X(dir, "dir") X(div, "div") X(dl, "dl")               \
  X(dt, "dt") X(em, "em") X(embed, "embed") X(fieldset, "fieldset") X(figcaption, "figcaption")                   \
  X(figure, "figure") X(font, "font") X(footer, "footer") X(foreignobject, "foreignobject") X(form, "form")       \
  X(frame, "frame") X(frameset, "frameset") X(h1, "h1") X(h2, "h2") X(h3, "h3") X(h4, "h4") X(h5, "h5")           \
  X(h6, "h6") X(head, "head") X(header, "header") X(hgroup, "hgroup") X(hr, "hr") X(html, "html") X(i, "i")       \
  X(iframe, "iframe") X(image, "image") X(img, "img") X(input, "input") X(keygen, "keygen") X(li, "li")           \
  X(link, "link") X(listing, "listing") X(main, "main") X(malignmark, "malignmark") X(marquee, "marquee")         \
  X(math, "math") X(menu, "menu") X(meta, "meta") X(mglyph, "mglyph") X(mi, "mi") X(mn, "mn") X(mo, "mo")         \
  X(ms, "ms") X(mtext, "mtext") X(nav, "nav") X(nobr, "nobr") X(noembed, "noembed") X(noframes, "noframes")       \
  X(noscript, "noscript") X(object, "object") X(ol, "ol") X(optgroup, "optgroup") X(option, "option") X(p, "p")   \
  X(param, "param") X(plaintext, "plaintext") X(pre, "pre") X(rb, "rb") X(rp, "rp") X(rt, "rt") X(rtc, "rtc")     \
  X(ruby, "ruby") X(s, "s") X(script, "script") X(search, "search") X(section, "section") X(select, "select")     \
  X(small, "small") X(source, "source") X(span, "span") X(strike, "strike") X(strong, "strong")                   \
  X(style, "style") X(sub, "sub") X(summary, "summary") X(sup, "sup") X(svg, "svg") X(table, "table")             \
  X(tbody, "tbody") X(td, "td") X(template_, "template") X(textarea, "textarea") X(tfoot, "tfoot") X(th, "th")    \
  X(thead, "thead") X(title, "title") X(tr, "tr") X(track, "track") X(tt, "tt") X(u, "u") X(ul, "ul")            \
  X(var, "var") X(wbr, "wbr") X(xmp, "xmp")

#define DUV_HTML_TREE_ENUM(id, text) id,
// Tag::other is zero, so a node or tag left at its default counts as unknown, and count comes
// last, so it gives the size of arrays indexed by tag. A name added to the macro extends the enum,
// those arrays and the lookup table together.
enum class Tag : std::uint8_t { other, DUV_HTML_TREE_TAGS(DUV_HTML_TREE_ENUM) count };
#undef DUV_HTML_TREE_ENUM

// Room for Tag::other and the named tags. Tag::count itself lies outside such arrays, so it must
// not be passed to TagSet::has() or used as an index.
constexpr std::size_t kTagCount = static_cast<std::size_t>(Tag::count);

namespace {

// Compares exactly, so it relies on the tokenizer's lowercased names; a name with capitals would
// come out as Tag::other.
Tag tagOf(std::string_view name) {
  struct Named {
    std::string_view name;
    Tag tag;
  };
#define DUV_HTML_TREE_NAMED(id, text) Named{text, Tag::id},
  // Sorted on first use, so the macro may list its names in any order; the static is initialised
  // once even when several threads arrive together.
  static const auto sorted = [] {
    // One entry fewer than kTagCount, as Tag::other has no name.
    std::array<Named, kTagCount - 1> names = {DUV_HTML_TREE_TAGS(DUV_HTML_TREE_NAMED)};
    std::sort(names.begin(), names.end(), [](const Named& x, const Named& y) { return x.name < y.name; });
    return names;
  }();
#undef DUV_HTML_TREE_NAMED
  const auto at = std::lower_bound(sorted.begin(), sorted.end(), name,
                                   [](const Named& n, std::string_view wanted) { return n.name < wanted; });
  // The search gives the first name not less than the wanted one, so it must still be compared:
  // "foo" lands on "footer" and is refused.
  return at != sorted.end() && at->name == name ? at->tag : Tag::other;
}

#undef DUV_HTML_TREE_TAGS

// A set of tags, made without the heap: the modes make small ones for a moment.
class TagSet {
 public:
  // Keeps a flag for each tag, for has() in constant time, and the tags in a row, for anyOpen() to
  // walk. A tag given twice is stored once, so the row cannot outgrow its array.
  TagSet(std::initializer_list<Tag> tags) {
    for (const Tag t : tags) {
      if (bits_[static_cast<std::size_t>(t)]) continue;
      bits_[static_cast<std::size_t>(t)] = true;
      tags_[size_++] = t;
    }
  }
  bool has(Tag t) const { return bits_[static_cast<std::size_t>(t)]; }
  const Tag* begin() const { return tags_.data(); }
  const Tag* end() const { return tags_.data() + size_; }

 private:
  std::array<bool, kTagCount> bits_{};
  std::array<Tag, kTagCount> tags_{};
  std::size_t size_ = 0;
};

// These stop the walk of anyOtherEndTag(), and the adoption agency takes the first of them inside
// a formatting element as the block to move. special() adds those of svg and MathML.
const TagSet& htmlSpecial() {
  static const TagSet set = {
      Tag::address, Tag::applet, Tag::area, Tag::article, Tag::aside, Tag::base, Tag::basefont, Tag::bgsound,
      Tag::blockquote, Tag::body, Tag::br, Tag::button, Tag::caption, Tag::center, Tag::col, Tag::colgroup, Tag::dd,
      Tag::details, Tag::dir, Tag::div, Tag::dl, Tag::dt, Tag::embed, Tag::fieldset, Tag::figcaption, Tag::figure,
      Tag::footer, Tag::form, Tag::frame, Tag::frameset, Tag::h1, Tag::h2, Tag::h3, Tag::h4, Tag::h5, Tag::h6,
      Tag::head, Tag::header, Tag::hgroup, Tag::hr, Tag::html, Tag::iframe, Tag::img, Tag::input, Tag::keygen,
      Tag::li, Tag::link, Tag::listing, Tag::main, Tag::marquee, Tag::menu, Tag::meta, Tag::nav, Tag::noembed,
      Tag::noframes, Tag::noscript, Tag::object, Tag::ol, Tag::p, Tag::param, Tag::plaintext, Tag::pre, Tag::script,
      Tag::search, Tag::section, Tag::select, Tag::source, Tag::style, Tag::summary, Tag::table, Tag::tbody, Tag::td,
      Tag::template_, Tag::textarea, Tag::tfoot, Tag::th, Tag::thead, Tag::title, Tag::tr, Tag::track, Tag::ul,
      Tag::wbr, Tag::xmp};
  return set;
}

// Start tags of blocks that close an open paragraph first.
const TagSet& closesParagraph() {
  static const TagSet set = {
      Tag::address, Tag::article, Tag::aside, Tag::blockquote, Tag::center, Tag::details, Tag::dialog,
      Tag::dir, Tag::div, Tag::dl, Tag::fieldset, Tag::figcaption, Tag::figure, Tag::footer, Tag::header,
      Tag::hgroup, Tag::main, Tag::menu, Tag::nav, Tag::ol, Tag::p, Tag::search, Tag::section, Tag::summary,
      Tag::ul};
  return set;
}

// End tags that close their element and what is open inside it, when it is in scope.
const TagSet& blockEnds() {
  static const TagSet set = {
      Tag::address, Tag::article, Tag::aside, Tag::blockquote, Tag::button, Tag::center, Tag::details,
      Tag::dialog, Tag::dir, Tag::div, Tag::dl, Tag::fieldset, Tag::figcaption, Tag::figure, Tag::footer,
      Tag::header, Tag::hgroup, Tag::listing, Tag::main, Tag::menu, Tag::nav, Tag::ol, Tag::pre, Tag::search,
      Tag::section, Tag::summary, Tag::ul};
  return set;
}

// The formatting elements: the list of active formatting elements reopens them after the
// blocks that close them.
const TagSet& formatting() {
  static const TagSet set = {Tag::a, Tag::b, Tag::big, Tag::code, Tag::em, Tag::font, Tag::i,
                             Tag::nobr, Tag::s, Tag::small, Tag::strike, Tag::strong, Tag::tt, Tag::u};
  return set;
}

// Start tags the head's rules take wherever they stand.
const TagSet& headElements() {
  static const TagSet set = {Tag::base, Tag::basefont, Tag::bgsound, Tag::link, Tag::meta,
                             Tag::noframes, Tag::script, Tag::style, Tag::template_, Tag::title};
  return set;
}

// Asked as one set, so the end tag of any heading closes whichever is open: </h2> ends an open
// <h1>.
const TagSet& headings() {
  static const TagSet set = {Tag::h1, Tag::h2, Tag::h3, Tag::h4, Tag::h5, Tag::h6};
  return set;
}

// The elements whose open start tag an end tag of theirs, or the end of the page, closes
// without a word: the standard's implied end tags, and those it closes "thoroughly".
const TagSet& impliedEnd() {
  static const TagSet set = {Tag::dd, Tag::dt, Tag::li, Tag::optgroup, Tag::option, Tag::p,
                             Tag::rb, Tag::rp, Tag::rt, Tag::rtc};
  return set;
}
// For the end of a template, where the parts of a table left open end too;
// generateImpliedEndTags() would stop at them.
const TagSet& impliedEndThoroughly() {
  static const TagSet set = {Tag::caption, Tag::colgroup, Tag::dd, Tag::dt, Tag::li, Tag::optgroup,
                             Tag::option, Tag::p, Tag::rb, Tag::rp, Tag::rt, Tag::rtc,
                             Tag::tbody, Tag::td, Tag::tfoot, Tag::th, Tag::thead, Tag::tr};
  return set;
}

// Start tags of HTML that end svg and MathML content (a <font> only with these attributes).
const TagSet& breakout() {
  static const TagSet set = {
      Tag::b, Tag::big, Tag::blockquote, Tag::body, Tag::br, Tag::center, Tag::code, Tag::dd, Tag::div,
      Tag::dl, Tag::dt, Tag::em, Tag::embed, Tag::h1, Tag::h2, Tag::h3, Tag::h4, Tag::h5, Tag::h6, Tag::head,
      Tag::hr, Tag::i, Tag::img, Tag::li, Tag::listing, Tag::menu, Tag::meta, Tag::nobr, Tag::ol, Tag::p,
      Tag::pre, Tag::ruby, Tag::s, Tag::small, Tag::span, Tag::strong, Tag::strike, Tag::sub, Tag::sup,
      Tag::table, Tag::tt, Tag::u, Tag::ul, Tag::var};
  return set;
}

// Stands for no node in links and in the head and form pointers, and for a marker in list_.
constexpr std::uint32_t kNone = 0xffffffff;
// What tags without attributes point to, so Tk::attributes can be read without a check for null.
const std::vector<TokenAttribute> kNoAttributes;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The length of the white space `text` starts with.
std::size_t leadingBlanks(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && isBlank(text[n])) ++n;
  return n;
}

// True for an empty text as well.
bool allBlank(std::string_view text) { return leadingBlanks(text) == text.size(); }

// For body and select text, where NULs vanish; in svg and MathML, characters() replaces them
// instead.
std::string withoutNuls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '\0') out.push_back(c);
  }
  return out;
}

// Changes ASCII letters only; the bytes of longer UTF-8 sequences lie above that range and pass as
// they are.
std::string asciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// substr() stops at the end of the text, so one shorter than the prefix compares unequal and
// nothing is read past its end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Whether a doctype leaves the page in quirks mode, by the standard's list of the
// identifiers of old browsers' DTDs.
bool quirksDoctype(const Token& doctype) {
  // The name alone is enough: <!DOCTYPE svg> leaves the page in quirks mode whatever identifiers
  // follow.
  if (doctype.forceQuirks || doctype.name != "html") return true;
  // Both identifiers are lowered before comparing, so each entry below has to be written in lower
  // case to match at all.
  const std::string publicId = asciiLowered(doctype.publicId.value_or(""));
  const std::string systemId = asciiLowered(doctype.systemId.value_or(""));
  // These must match whole, while those in the list below need only match at the start, so a
  // language code after them makes no difference.
  if (publicId == "-//w3o//dtd w3 html strict 3.0//en//" || publicId == "-/w3c/dtd html 4.0 transitional/en" ||
      publicId == "html" || systemId == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd") {
    return true;
  }
  static const std::string_view kQuirkyPrefixes[] = {
      "+//silmaril//dtd html pro v0r11 19970101//",
      "-//as//dtd html 3.0 aswedit + extensions//",
      "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
      "-//ietf//dtd html 2.0 level 1//",
      "-//ietf//dtd html 2.0 level 2//",
      "-//ietf//dtd html 2.0 strict level 1//",
      "-//ietf//dtd html 2.0 strict level 2//",
      "-//ietf//dtd html 2.0 strict//",
      "-//ietf//dtd html 2.0//",
      "-//ietf//dtd html 2.1e//",
      "-//ietf//dtd html 3.0//",
      "-//ietf//dtd html 3.2 final//",
      "-//ietf//dtd html 3.2//",
      "-//ietf//dtd html 3//",
      "-//ietf//dtd html level 0//",
      "-//ietf//dtd html level 1//",
      "-//ietf//dtd html level 2//",
      "-//ietf//dtd html level 3//",
      "-//ietf//dtd html strict level 0//",
      "-//ietf//dtd html strict level 1//",
      "-//ietf//dtd html strict level 2//",
      "-//ietf//dtd html strict level 3//",
      "-//ietf//dtd html strict//",
      "-//ietf//dtd html//",
      "-//metrius//dtd metrius presentational//",
      "-//microsoft//dtd internet explorer 2.0 html strict//",
      "-//microsoft//dtd internet explorer 2.0 html//",
      "-//microsoft//dtd internet explorer 2.0 tables//",
      "-//microsoft//dtd internet explorer 3.0 html strict//",
      "-//microsoft//dtd internet explorer 3.0 html//",
      "-//microsoft//dtd internet explorer 3.0 tables//",
      "-//netscape comm. corp.//dtd html//",
      "-//netscape comm. corp.//dtd strict html//",
      "-//o'reilly and associates//dtd html 2.0//",
      "-//o'reilly and associates//dtd html extended 1.0//",
      "-//o'reilly and associates//dtd html extended relaxed 1.0//",
      "-//sq//dtd html 2.0 hotmetal + extensions//",
      "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
      "-//softquad//dtd hotmetal pro 4.0::19970916::extensions to html 4.0//",
      "-//spyglass//dtd html 2.0 extended//",
      "-//sun microsystems corp.//dtd hotjava html//",
      "-//sun microsystems corp.//dtd hotjava strict html//",
      "-//w3c//dtd html 3 1995-03-24//",
      "-//w3c//dtd html 3.2 draft//",
      "-//w3c//dtd html 3.2 final//",
      "-//w3c//dtd html 3.2//",
      "-//w3c//dtd html 3.2s draft//",
      "-//w3c//dtd html 4.0 frameset//",
      "-//w3c//dtd html 4.0 transitional//",
      "-//w3c//dtd html experimental 19960712//",
      "-//w3c//dtd html experimental 970421//",
      "-//w3c//dtd w3 html//",
      "-//w3o//dtd w3 html 3.0//",
      "-//webtechs//dtd mozilla html 2.0//",
      "-//webtechs//dtd mozilla html//",
  };
  for (const std::string_view prefix : kQuirkyPrefixes) {
    if (startsWith(publicId, prefix)) return true;
  }
  // These two count only when the doctype gives no system identifier; the same public identifier
  // with one returns false here.
  return !doctype.systemId &&
         (startsWith(publicId, "-//w3c//dtd html 4.01 frameset//") ||
          startsWith(publicId, "-//w3c//dtd html 4.01 transitional//"));
}

}  // namespace

// One node of the part of the tree still held: an element or a text.
struct Node {
  // On a text node this is only what the slot had before, emptied, and its namespace may be an old
  // one: ask isText before reading it.
  Element element;
  std::string text;
  // kNone here means out of the tree: not yet inserted, detached for a move, or already handed
  // over.
  std::uint32_t parent = kNone;
  std::uint32_t first = kNone;
  std::uint32_t last = kNone;
  std::uint32_t prev = kNone;
  std::uint32_t next = kNone;
  std::int32_t stackAt = -1;  // its place in the stack of open elements; -1 when closed
  Tag tag = Tag::other;
  bool isText = false;
  // Mirrors list_, so membership is known without a search. Whatever changes list_ must set it
  // too, as release() keeps the slot while it is true.
  bool listed = false;           // in the list of active formatting elements
  bool emitted = false;          // handed to the sink as started
  bool htmlIntegration = false;  // MathML's annotation-xml that says it holds HTML
  // Lets release() tell a free slot, so that freeing it twice does not put it into free_ twice.
  bool used = false;             // the slot holds a node
};

// The standard's tree construction. Tokens are taken one at a time; after each, the part
// of the tree no later token can change goes to the sink (settle()).
class Builder {
 public:
  Builder(std::string_view utf8, const Limits& limits, TreeSink& sink)
      : tokens_(utf8, limits.maxAttributes), limits_(limits), sink_(sink) {
    // The document is a node but not an open element: it roots the tree and lies at the bottom of
    // path_, where settle() stops without telling the sink of an end.
    document_ = allocate();
    node(document_).emitted = true;
    path_.push_back(document_);
  }

  bool run();
  std::size_t work() const { return work_ + tokens_.work(); }
  std::size_t mostHeld() const { return mostHeld_; }
  // Called with each token taken, the last one of kind End included, before the builder acts on
  // it.
  std::function<void(const Token&)> observer;

 private:
  // Decides which method takes a tag, in inMode(), and how text is read, in modeCharacters(). Text
  // and InTableText are passing modes that go back to originalMode_.
  enum class Mode {
    Initial, BeforeHtml, BeforeHead, InHead, AfterHead, InBody, Text, InTable, InTableText, InCaption,
    InColumnGroup, InTableBody, InRow, InCell, InSelect, InSelectInTable, InTemplate, AfterBody, InFrameset,
    AfterFrameset, AfterAfterBody, AfterAfterFrameset,
  };
  // What stops a search down the stack, as scopeBoundary() has it. ListItem adds ol and ul to the
  // default and Button adds button; Table keeps only HTML's html, table and template; Select stops
  // at everything but optgroup and option.
  enum class Scope { Default, ListItem, Button, Table, Select };

  // A tag as the insertion modes take it: the tokenizer's, or one the builder implies.
  struct Tk {
    bool start = true;
    Tag tag = Tag::other;
    // A view into the token or of a literal, so a Tk must not be kept beyond the token it was made
    // from.
    std::string_view name;
    const std::vector<TokenAttribute>* attributes = &kNoAttributes;
    bool selfClosing = false;
  };
  static Tk implied(Tag tag, std::string_view name, bool start = true) { return {start, tag, name, &kNoAttributes, false}; }

  // Where a node goes: inside `parent`, before `before` (kNone: at its end).
  struct Place {
    std::uint32_t parent;
    std::uint32_t before;
  };

  Node& node(std::uint32_t id) { return nodes_[id]; }
  const Node& node(std::uint32_t id) const { return nodes_[id]; }
  // False for svg's or MathML's element of the same tag: an svg <title> is not HTML's, though both
  // have Tag::title.
  bool isHtml(std::uint32_t id, Tag tag) const {
    const Node& n = node(id);
    return !n.isText && n.element.ns == Namespace::Html && n.tag == tag;
  }
  bool isHtmlIn(std::uint32_t id, const TagSet& tags) const {
    const Node& n = node(id);
    return !n.isText && n.element.ns == Namespace::Html && tags.has(n.tag);
  }
  bool special(std::uint32_t id) const;
  bool scopeBoundary(std::uint32_t id, Scope scope) const;
  bool mathTextIntegration(std::uint32_t id) const;
  bool htmlIntegration(std::uint32_t id) const;
  std::uint32_t current() const { return stack_.back(); }

  // --- tokens --------------------------------------------------------------------------
  void token(const Token& t);
  void tag(const Tk& t);
  void characters(std::string_view text);
  void endOfPage();
  bool foreignRules(const Tk& t) const;
  void inMode(const Tk& t);
  std::string_view modeCharacters(std::string_view text);
  void bodyCharacters(std::string_view text);
  void flushTableText();

  void initial(const Tk& t);
  void beforeHtml(const Tk& t);
  void beforeHead(const Tk& t);
  void inHead(const Tk& t);
  void afterHead(const Tk& t);
  void inBody(const Tk& t);
  void inBodyStart(const Tk& t);
  void inBodyEnd(const Tk& t);
  void text(const Tk& t);
  void inTable(const Tk& t);
  void inTableAnythingElse(const Tk& t);
  void inCaption(const Tk& t);
  void inColumnGroup(const Tk& t);
  void inTableBody(const Tk& t);
  void inRow(const Tk& t);
  void inCell(const Tk& t);
  void inSelect(const Tk& t);
  void inSelectInTable(const Tk& t);
  void inTemplate(const Tk& t);
  void afterBody(const Tk& t);
  void inFrameset(const Tk& t);
  void afterFrameset(const Tk& t);
  void afterAfterBody(const Tk& t);
  void afterAfterFrameset(const Tk& t);
  void foreign(const Tk& t);

  // --- the tree ------------------------------------------------------------------------
  std::uint32_t allocate();
  std::uint32_t createElement(Namespace ns, const Tk& t);
  std::uint32_t cloneElement(std::uint32_t of);
  Place placeFor(std::uint32_t target) const;
  void insertAt(Place place, std::uint32_t n);
  void detach(std::uint32_t n);
  void release(std::uint32_t n);
  void discard(std::uint32_t n);
  std::uint32_t insertElement(Namespace ns, const Tk& t);
  std::uint32_t insertHtml(const Tk& t) { return insertElement(Namespace::Html, t); }
  void insertText(std::string_view text);
  void addMissingAttributes(std::uint32_t n, const Tk& t);
  void rawText(const Tk& t, TextState state);

  // --- the stack of open elements --------------------------------------------------------
  void push(std::uint32_t n);
  void pop();
  void removeFromStack(std::uint32_t n);
  void insertIntoStack(std::size_t at, std::uint32_t n);
  void countOpen(std::uint32_t n, int by);
  bool inScope(const TagSet& tags, Scope scope);
  bool inScope(Tag tag, Scope scope) { return inScope(TagSet{tag}, scope); }
  bool nodeInScope(std::uint32_t n);
  bool anyOpen(const TagSet& tags) const;
  void popUntil(const TagSet& tags);
  void popUntil(Tag tag) { popUntil(TagSet{tag}); }
  void popUntilNode(std::uint32_t n);
  void generateImpliedEndTags(Tag except = Tag::count);
  void generateImpliedEndTagsThoroughly();
  void closeP();
  void closePInButtonScope();
  void clearBackTo(const TagSet& tags);
  void resetInsertionMode();
  bool templateOpen() const { return !openTemplates_.empty(); }
  void closeCell();
  void anyOtherEndTag(const Tk& t);

  // --- the list of active formatting elements --------------------------------------------
  void pushFormatting(std::uint32_t n);
  void pushMarker();
  void clearToLastMarker();
  void unlist(std::uint32_t n);
  std::size_t listIndex(std::uint32_t n) const;
  std::uint32_t lastFormattingNamed(std::string_view name) const;
  bool sameToken(std::uint32_t x, std::uint32_t y);
  void reconstructFormatting();
  bool adoptionAgency(const Tk& t);

  // --- handing the tree over -----------------------------------------------------------
  void settle(bool final);
  bool mayBeFurthestBlock(std::uint32_t n);
  void setHead(std::uint32_t n) { head_ = n; }
  void setForm(std::uint32_t n);
  bool roomFor(std::size_t pushes, std::size_t nodes) const;

  Tokenizer tokens_;
  const Limits limits_;
  TreeSink& sink_;
  // A deque, so a reference to a node stays good when allocate() adds a slot at the end.
  std::deque<Node> nodes_;
  // Slots to use again, the last freed first.
  std::vector<std::uint32_t> free_;
  // Slots in use, the document's and the texts' included. roomFor() holds it against the limit,
  // and settle() against a quarter of that.
  std::size_t held_ = 0;
  std::size_t mostHeld_ = 0;
  std::size_t work_ = 0;

  std::uint32_t document_ = kNone;
  // The root html lies at the bottom. Each node's stackAt repeats its index here, so code that
  // shifts entries must renumber them.
  std::vector<std::uint32_t> stack_;
  std::vector<std::uint32_t> openTables_;     // the open HTML tables, in the stack's order
  std::vector<std::uint32_t> openTemplates_;  // the same for templates
  // Lets inScope() and popUntil() answer at once when no such element is open. It is right only if
  // countOpen() follows each change of stack_.
  std::array<std::uint32_t, kTagCount> openHtml_{};  // HTML elements open, by tag
  std::vector<std::uint32_t> list_;  // active formatting elements; kNone is a marker
  // Pushed when a template starts and popped when it ends; the last entry is the mode in which the
  // innermost template's content is read.
  std::vector<Mode> templateModes_;
  Mode mode_ = Mode::Initial;
  // Where Text and InTableText go back to. One value is enough: in Text mode only the end tag does
  // anything, and InTableText is flushed before a tag is read.
  Mode originalMode_ = Mode::InBody;
  // Stays set after the head has closed, since afterHead() may push it again, and release() spares
  // the node it names.
  std::uint32_t head_ = kNone;
  // Set outside templates; while it is set a further <form> is dropped. The form it names may
  // already be closed, as one made straight in a table is.
  std::uint32_t form_ = kNone;
  bool headMayReopen_ = true;  // the head takes head elements until the body begins
  // Whether a <frameset> may still take the body's place. It starts true and is never set again
  // once cleared, as by text other than white space; while it holds, settle() keeps the open
  // body's start back.
  bool framesetOk_ = true;
  // While true, placeFor() sends what would go straight into a table or its parts to the place
  // before the table.
  bool fostering_ = false;
  // Changes one thing in the tree: a <table> closes an open paragraph unless the page is in quirks
  // mode.
  bool quirks_ = false;
  // Good for a single token: token() clears it before it looks at what came.
  bool skipNewline_ = false;
  // Text met straight in a table waits here until its run ends, since only then is it known
  // whether it is all white space and stays, or goes before the table.
  std::string pendingTableText_;
  bool pendingTableNonBlank_ = false;
  // Set when run() stops before the end of the page for want of room.
  bool cut_ = false;
  std::vector<std::uint32_t> path_;  // the elements handed over as started and not yet ended
};

// --- element kinds ---------------------------------------------------------------------

bool Builder::special(std::uint32_t id) const {
  const Node& n = node(id);
  if (n.isText || id == document_) return false;
  switch (n.element.ns) {
    case Namespace::Html: return htmlSpecial().has(n.tag);
    case Namespace::MathMl:
      return n.tag == Tag::mi || n.tag == Tag::mo || n.tag == Tag::mn || n.tag == Tag::ms || n.tag == Tag::mtext ||
             n.tag == Tag::annotation_xml;
    case Namespace::Svg: return n.tag == Tag::foreignobject || n.tag == Tag::desc || n.tag == Tag::title;
  }
  return false;
}

// Callers look for the wanted element before asking this, so a boundary can itself be found:
// </table> finds its table although a table bounds every scope.
bool Builder::scopeBoundary(std::uint32_t id, Scope scope) const {
  const Node& n = node(id);
  if (scope == Scope::Select) return !isHtml(id, Tag::optgroup) && !isHtml(id, Tag::option);
  if (n.element.ns == Namespace::Html) {
    switch (n.tag) {
      case Tag::html:
      case Tag::table:
      case Tag::template_: return true;
      case Tag::applet:
      case Tag::caption:
      case Tag::td:
      case Tag::th:
      case Tag::marquee:
      case Tag::object: return scope != Scope::Table;
      case Tag::ol:
      // In <li><ul></li> the ul stops the search, so the end tag does not close the item around
      // the list.
      case Tag::ul: return scope == Scope::ListItem;
      // Lets a block inside a button leave the paragraph around the button open.
      case Tag::button: return scope == Scope::Button;
      default: return false;
    }
  }
  return scope != Scope::Table && special(id);  // svg's and MathML's special elements
}

// Inside these, text and start tags other than mglyph and malignmark are read by HTML's rules,
// though the element itself is MathML's.
bool Builder::mathTextIntegration(std::uint32_t id) const {
  const Node& n = node(id);
  return n.element.ns == Namespace::MathMl &&
         (n.tag == Tag::mi || n.tag == Tag::mo || n.tag == Tag::mn || n.tag == Tag::ms || n.tag == Tag::mtext);
}

// For annotation-xml the answer was fixed from its encoding attribute when the element was made,
// and copies take it over.
bool Builder::htmlIntegration(std::uint32_t id) const {
  const Node& n = node(id);
  if (n.element.ns == Namespace::Svg) return n.tag == Tag::foreignobject || n.tag == Tag::desc || n.tag == Tag::title;
  return n.htmlIntegration;
}

// --- running -----------------------------------------------------------------------------

bool Builder::roomFor(std::size_t pushes, std::size_t nodes) const {
  // Asked once before a token is taken, with the most that token can need, so the steps inside
  // need not check.
  return stack_.size() + pushes <= limits_.maxDepth && held_ + nodes <= limits_.maxHeldNodes;
}

bool Builder::run() {
  // The most one token may push (implied html, body, tbody, tr and the reopened formatting
  // elements) and make (the adoption agency's copies besides).
  const std::size_t pushes = limits_.maxFormattingElements + 8;
  // The agency makes at most eight rounds, and a round copies at most three elements inside the
  // formatting element and that element itself, so five a round is enough. A limit of 12
  // formatting elements gives 20 pushes and 60 nodes.
  const std::size_t made = pushes + 8 * 5;
  for (;;) {
    // Stopping between two tokens leaves the tree consistent, and settle(true) below still hands
    // over all that is held.
    if (!roomFor(pushes, made)) {
      cut_ = true;
      break;
    }
    const Token& t = tokens_.next();
    if (observer) observer(t);
    if (t.kind == Token::Kind::End) {
      endOfPage();
      break;
    }
    token(t);
    // Told after the token has changed the stack and before the next one is read, as that is when
    // the tokenizer has to know whether "<![CDATA[" opens text.
    tokens_.setForeignContent(!stack_.empty() && node(current()).element.ns != Namespace::Html);
    settle(false);
    // A full sink ends the reading at once, without ends for the elements it saw start. cut_ is
    // still false here: only want of room sets it.
    if (sink_.full()) return cut_;
  }
  settle(true);
  return cut_;
}

void Builder::token(const Token& t) {
  // Read and cleared before anything else, so even a comment between <pre> and a line feed uses it
  // up.
  const bool skipNewline = skipNewline_;
  skipNewline_ = false;
  switch (t.kind) {
    case Token::Kind::Text: {
      std::string_view text = t.text;
      // A line feed straight after <pre>, <listing> or <textarea> is not their text.
      if (skipNewline && !text.empty() && text.front() == '\n') text.remove_prefix(1);
      characters(text);
      return;
    }
    case Token::Kind::StartTag:
    case Token::Kind::EndTag: {
      Tk tk;
      tk.start = t.kind == Token::Kind::StartTag;
      tk.tag = tagOf(t.name);
      tk.name = t.name;
      tk.attributes = tk.start ? &t.attributes : &kNoAttributes;
      tk.selfClosing = t.selfClosing;
      tag(tk);
      return;
    }
    case Token::Kind::Doctype:
      if (mode_ == Mode::Initial) {
        // Counts only while nothing but white space, comments and no earlier doctype has come; a
        // later doctype changes nothing.
        quirks_ = quirksDoctype(t);
        mode_ = Mode::BeforeHtml;
      }
      [[fallthrough]];
    case Token::Kind::Comment:
      // Comments hold nothing the reader shows; they end a run of a table's text.
      if (mode_ == Mode::InTableText) flushTableText();
      return;
    case Token::Kind::End: return;
  }
}

// The end of the page, by the insertion mode: what it implies (an html, head and body of
// an empty page), a table's stray text still waiting, open templates closed.
void Builder::endOfPage() {
  for (;;) {
    // Each round moves on by a mode or a template, so the loop ends. An empty page passes
    // BeforeHtml, BeforeHead, InHead and AfterHead to InBody, which leaves html and body open for
    // settle(true) to end.
    ++work_;
    switch (mode_) {
      case Mode::Initial:
        quirks_ = true;
        mode_ = Mode::BeforeHtml;
        continue;
      case Mode::BeforeHtml:
      case Mode::BeforeHead:
      case Mode::AfterHead:
        modeCharacters("x");  // implies what any content would, and takes nothing
        continue;
      case Mode::InHead:
        pop();
        mode_ = Mode::AfterHead;
        continue;
      case Mode::Text:
        // A <title> or <script> without its end tag is closed here with the text it has.
        pop();
        mode_ = originalMode_;
        continue;
      case Mode::InTableText:
        flushTableText();
        continue;
      case Mode::InBody:
      case Mode::InTable:
      case Mode::InCaption:
      case Mode::InColumnGroup:
      case Mode::InTableBody:
      case Mode::InRow:
      case Mode::InCell:
      case Mode::InSelect:
      case Mode::InSelectInTable:
      case Mode::InTemplate:
        // Closing a template brings back the mode of what surrounds it, which may lie in another
        // template: the loop goes on until none is open.
        if (templateModes_.empty() || !templateOpen()) return;
        popUntil(Tag::template_);
        clearToLastMarker();
        templateModes_.pop_back();
        resetInsertionMode();
        continue;
      default: return;
    }
  }
}

// Chooses between foreign() and the insertion modes by the current element. Inside svg and MathML
// an end tag goes to foreign() even from an element that holds HTML, and foreign() passes it on
// when no name there matches.
bool Builder::foreignRules(const Tk& t) const {
  if (stack_.empty()) return false;
  const std::uint32_t n = current();
  if (node(n).element.ns == Namespace::Html) return false;
  if (t.start) {
    if (mathTextIntegration(n) && t.tag != Tag::mglyph && t.tag != Tag::malignmark) return false;
    // An <svg> straight in annotation-xml starts by HTML's rules whatever the encoding attribute
    // says.
    if (node(n).element.ns == Namespace::MathMl && node(n).tag == Tag::annotation_xml && t.tag == Tag::svg) {
      return false;
    }
    if (htmlIntegration(n)) return false;
  }
  return true;
}

// Modes that close or open something and take the tag again come back through here, since the
// current element may by then have changed between HTML and svg or MathML.
void Builder::tag(const Tk& t) {
  if (foreignRules(t)) foreign(t);
  else inMode(t);
}

void Builder::inMode(const Tk& t) {
  ++work_;
  switch (mode_) {
    case Mode::Initial: return initial(t);
    case Mode::BeforeHtml: return beforeHtml(t);
    case Mode::BeforeHead: return beforeHead(t);
    case Mode::InHead: return inHead(t);
    case Mode::AfterHead: return afterHead(t);
    case Mode::InBody: return inBody(t);
    case Mode::Text: return text(t);
    case Mode::InTable: return inTable(t);
    case Mode::InTableText:
      // The flush puts mode_ back to the table's mode, so the tag is then read as if no text had
      // come between.
      flushTableText();
      return tag(t);
    case Mode::InCaption: return inCaption(t);
    case Mode::InColumnGroup: return inColumnGroup(t);
    case Mode::InTableBody: return inTableBody(t);
    case Mode::InRow: return inRow(t);
    case Mode::InCell: return inCell(t);
    case Mode::InSelect: return inSelect(t);
    case Mode::InSelectInTable: return inSelectInTable(t);
    case Mode::InTemplate: return inTemplate(t);
    case Mode::AfterBody: return afterBody(t);
    case Mode::InFrameset: return inFrameset(t);
    case Mode::AfterFrameset: return afterFrameset(t);
    case Mode::AfterAfterBody: return afterAfterBody(t);
    case Mode::AfterAfterFrameset: return afterAfterFrameset(t);
  }
}

// --- characters ----------------------------------------------------------------------------

void Builder::characters(std::string_view text) {
  // Each round takes the rest or moves the mode on. For "  hi" at the start of a page, Initial
  // drops the blanks, the next modes make html, head and body around the same "hi", and InBody at
  // last takes it.
  while (!text.empty()) {
    ++work_;
    const bool foreign = !stack_.empty() && node(current()).element.ns != Namespace::Html &&
                         !mathTextIntegration(current()) && !htmlIntegration(current());
    if (!foreign) {
      text = modeCharacters(text);
      continue;
    }
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
      // A NUL becomes U+FFFD, written in UTF-8, where the body's text would lose it.
      if (c == '\0') kept += "\xEF\xBF\xBD";
      else kept.push_back(c);
    }
    // Judged without the NULs, so their replacements do not count as content that rules out a
    // <frameset>.
    if (!allBlank(withoutNuls(text))) framesetOk_ = false;
    insertText(kept);
    return;
  }
}

// Takes characters by the insertion mode's rules; answers those left for the mode it
// switched to.
std::string_view Builder::modeCharacters(std::string_view text) {
  const std::size_t blanks = leadingBlanks(text);
  switch (mode_) {
    case Mode::Initial:
      // White space before the root is dropped. Anything else shows that no doctype is coming,
      // hence quirks mode.
      if (blanks == text.size()) return {};
      quirks_ = true;
      mode_ = Mode::BeforeHtml;
      return text.substr(blanks);
    case Mode::BeforeHtml:
      if (blanks == text.size()) return {};
      // A tag without a name makes the html element and is not taken again after it; the text left
      // goes to the next mode.
      beforeHtml(implied(Tag::other, {}));
      return text.substr(blanks);
    case Mode::BeforeHead:
      if (blanks == text.size()) return {};
      beforeHead(implied(Tag::other, {}));
      return text.substr(blanks);
    case Mode::InHead:
    case Mode::AfterHead:
      // White space in or right after the head stays in the tree where it stands. The first other
      // character closes the head, or opens the body, and is left for the next round.
      insertText(text.substr(0, blanks));
      if (blanks == text.size()) return {};
      if (mode_ == Mode::InHead) {
        pop();
        mode_ = Mode::AfterHead;
      } else {
        insertHtml(implied(Tag::body, "body"));
        headMayReopen_ = false;
        mode_ = Mode::InBody;
      }
      return text.substr(blanks);
    case Mode::InBody:
    case Mode::InCaption:
    case Mode::InCell:
    case Mode::InTemplate:
      bodyCharacters(text);
      return {};
    case Mode::Text:
      insertText(text);
      return {};
    case Mode::InTable:
    case Mode::InTableBody:
    case Mode::InRow: {
      static const TagSet tableText = {Tag::table, Tag::tbody, Tag::template_, Tag::tfoot, Tag::thead, Tag::tr};
      // Text is gathered only straight in a table or its parts. Inside another element, such as a
      // <b> astray in the table, it is body text at once, with fostering on.
      if (isHtmlIn(current(), tableText)) {
        pendingTableText_.clear();
        pendingTableNonBlank_ = false;
        originalMode_ = mode_;
        mode_ = Mode::InTableText;
        // Nothing is taken yet: the whole text goes round again for InTableText to gather.
        return text;
      }
      const bool fostering = std::exchange(fostering_, true);
      bodyCharacters(text);
      fostering_ = fostering;
      return {};
    }
    case Mode::InTableText:
      for (const char c : text) {
        if (c == '\0') continue;
        pendingTableText_.push_back(c);
        if (!isBlank(c)) pendingTableNonBlank_ = true;
      }
      return {};
    case Mode::InColumnGroup:
      insertText(text.substr(0, blanks));
      if (blanks == text.size()) return {};
      // In a template read as column groups there is no colgroup to close, so the mode stays and
      // only the white space is kept.
      if (!isHtml(current(), Tag::colgroup)) {
        // Each character but white space is dropped.
        std::string kept;
        for (const char c : text.substr(blanks)) {
          if (isBlank(c)) kept.push_back(c);
        }
        insertText(kept);
        return {};
      }
      pop();
      mode_ = Mode::InTable;
      return text.substr(blanks);
    case Mode::InSelect:
    case Mode::InSelectInTable:
      insertText(withoutNuls(text));
      return {};
    case Mode::AfterBody:
    case Mode::AfterAfterBody:
      // White space after </body> or </html> goes where the body's text would. Anything else goes
      // back to body mode, so late text still lands in the page.
      bodyCharacters(text.substr(0, blanks));
      if (blanks == text.size()) return {};
      mode_ = Mode::InBody;
      return text.substr(blanks);
    case Mode::InFrameset:
    case Mode::AfterFrameset:
    case Mode::AfterAfterFrameset: {
      // White space stays; every other character is dropped.
      std::string kept;
      for (const char c : text) {
        if (isBlank(c)) kept.push_back(c);
      }
      if (mode_ == Mode::AfterAfterFrameset) bodyCharacters(kept);
      else insertText(kept);
      return {};
    }
  }
  return {};
}

void Builder::bodyCharacters(std::string_view text) {
  // Taken out first, so a text of nothing but NULs reopens no formatting element.
  const std::string kept = withoutNuls(text);
  if (kept.empty()) return;
  // Before the insert, as the elements it reopens become the current ones and the text belongs
  // inside them.
  reconstructFormatting();
  insertText(kept);
  if (!allBlank(kept)) framesetOk_ = false;
}

void Builder::flushTableText() {
  // A single character other than white space moves the whole run, its blanks too: in "<table> a
  // <tr>" all of " a " goes before the table.
  if (pendingTableNonBlank_) {
    // Text astray in a table goes before it, as the body would take it.
    const bool fostering = std::exchange(fostering_, true);
    bodyCharacters(pendingTableText_);
    fostering_ = fostering;
  } else {
    insertText(pendingTableText_);
  }
  pendingTableText_.clear();
  pendingTableNonBlank_ = false;
  mode_ = originalMode_;
}

// --- the insertion modes ---------------------------------------------------------------------

void Builder::initial(const Tk& t) {
  // A tag has come before any doctype, which means quirks mode.
  quirks_ = true;
  mode_ = Mode::BeforeHtml;
  tag(t);
}

void Builder::beforeHtml(const Tk& t) {
  const bool htmlStart = t.start && t.tag == Tag::html;
  // There is nothing yet for other end tags to close, so they are dropped; these four imply the
  // html element as a start tag does.
  if (!t.start && t.tag != Tag::head && t.tag != Tag::body && t.tag != Tag::html && t.tag != Tag::br) return;
  const std::uint32_t html = createElement(Namespace::Html, htmlStart ? t : implied(Tag::html, "html"));
  // Placed by hand, since insertElement() asks for the current element and the stack is still
  // empty.
  insertAt({document_, kNone}, html);
  push(html);
  mode_ = Mode::BeforeHead;
  // The page's own <html> is used up, and so is a tag without a name, which stands for text; any
  // other tag is taken again in the new mode.
  if (!htmlStart && !t.name.empty()) tag(t);
}

void Builder::beforeHead(const Tk& t) {
  if (t.start && t.tag == Tag::html) return inBody(t);
  const bool headStart = t.start && t.tag == Tag::head;
  if (!t.start && t.tag != Tag::head && t.tag != Tag::body && t.tag != Tag::html && t.tag != Tag::br) return;
  setHead(insertHtml(headStart ? t : implied(Tag::head, "head")));
  mode_ = Mode::InHead;
  if (!headStart && !t.name.empty()) tag(t);
}

void Builder::inHead(const Tk& t) {
  if (t.start) {
    switch (t.tag) {
      case Tag::html: return inBody(t);
      case Tag::base:
      case Tag::basefont:
      case Tag::bgsound:
      case Tag::link:
      case Tag::meta:
        // insertHtml() leaves what it makes open, so an element that holds nothing is popped at
        // once.
        insertHtml(t);
        pop();
        return;
      // The state tells the tokenizer how to read up to the end tag: references are decoded in a
      // title, but not in a style or script.
      case Tag::title: return rawText(t, TextState::Rcdata);
      case Tag::noscript:  // we read pages as a browser that runs scripts does
      case Tag::noframes:
      case Tag::style: return rawText(t, TextState::Rawtext);
      case Tag::script: return rawText(t, TextState::ScriptData);
      case Tag::template_:
        insertHtml(t);
        // The marker keeps formatting elements opened outside from being reopened inside the
        // template; its end tag clears the list back to here.
        pushMarker();
        framesetOk_ = false;
        // mode_ and the last template mode start out alike, and inTemplate() changes both when a
        // tag shows what kind of content this is.
        mode_ = Mode::InTemplate;
        templateModes_.push_back(Mode::InTemplate);
        return;
      case Tag::head: return;
      default: break;
    }
  } else {
    switch (t.tag) {
      case Tag::head:
        pop();
        mode_ = Mode::AfterHead;
        return;
      case Tag::body:
      case Tag::html:
      case Tag::br: break;
      case Tag::template_:
        if (!templateOpen()) return;
        // The stack, the list and the template modes each drop what the template added, and only
        // then is the mode looked up, from what is left in the stack and the template modes.
        generateImpliedEndTagsThoroughly();
        popUntil(Tag::template_);
        clearToLastMarker();
        templateModes_.pop_back();
        resetInsertionMode();
        return;
      default: return;
    }
  }
  // Anything else ends the head: in <title>x</title><p> the p closes it here and is taken again
  // after the head.
  pop();
  mode_ = Mode::AfterHead;
  tag(t);
}

void Builder::afterHead(const Tk& t) {
  if (t.start && headElements().has(t.tag) && head_ != kNone) {
    // Head elements after the head go into it.
    push(head_);
    inHead(t);
    // inHead() may have left a <title> or <style> open above the head, so the head is taken out
    // from under it and not popped. In the tree the new element stays the head's child.
    removeFromStack(head_);
    return;
  }
  if (t.start) {
    switch (t.tag) {
      case Tag::html: return inBody(t);
      case Tag::body:
        insertHtml(t);
        headMayReopen_ = false;
        // Only a <body> written by the page rules out a later <frameset>; the implied one below
        // leaves that open.
        framesetOk_ = false;
        mode_ = Mode::InBody;
        return;
      case Tag::frameset:
        insertHtml(t);
        headMayReopen_ = false;
        mode_ = Mode::InFrameset;
        return;
      case Tag::head: return;
      default: break;
    }
  } else if (t.tag == Tag::template_) {
    return inHead(t);
  } else if (t.tag != Tag::body && t.tag != Tag::html && t.tag != Tag::br) {
    return;
  }
  insertHtml(implied(Tag::body, "body"));
  headMayReopen_ = false;
  mode_ = Mode::InBody;
  tag(t);
}

void Builder::inBody(const Tk& t) {
  if (t.start) inBodyStart(t);
  else inBodyEnd(t);
}

void Builder::inBodyStart(const Tk& t) {
  if (closesParagraph().has(t.tag)) {
    closePInButtonScope();
    insertHtml(t);
    return;
  }
  // The sets are tried before the switch, so a and nobr are let through here to reach their own
  // rules below.
  if (formatting().has(t.tag) && t.tag != Tag::a && t.tag != Tag::nobr) {
    reconstructFormatting();
    // The list names the very node on the stack, so when a block's end closes it,
    // reconstructFormatting() can see that and open a copy.
    pushFormatting(insertHtml(t));
    return;
  }
  if (headElements().has(t.tag)) return inHead(t);
  switch (t.tag) {
    case Tag::html:
      // Another <html> adds only the attributes the root lacks; those it has keep their values.
      if (!templateOpen()) addMissingAttributes(stack_.front(), t);
      return;
    case Tag::body:
      if (stack_.size() < 2 || !isHtml(stack_[1], Tag::body) || templateOpen()) return;
      framesetOk_ = false;
      addMissingAttributes(stack_[1], t);
      return;
    case Tag::frameset: {
      // Only before anything of the body showed.
      if (stack_.size() < 2 || !isHtml(stack_[1], Tag::body) || !framesetOk_) return;
      const std::uint32_t body = stack_[1];
      while (stack_.size() > 1) pop();
      // All but the root was popped first because release() keeps a node that is still on the
      // stack, and its slot would not be freed.
      discard(body);
      insertHtml(t);
      mode_ = Mode::InFrameset;
      return;
    }
    case Tag::h1:
    case Tag::h2:
    case Tag::h3:
    case Tag::h4:
    case Tag::h5:
    case Tag::h6:
      closePInButtonScope();
      // Only a heading that is the current element ends: <h1>a<h2>b gives two side by side, but in
      // <h1><span><h2> the second goes inside the first.
      if (isHtmlIn(current(), headings())) pop();
      insertHtml(t);
      return;
    case Tag::pre:
    case Tag::listing:
      closePInButtonScope();
      insertHtml(t);
      skipNewline_ = true;
      framesetOk_ = false;
      return;
    case Tag::form: {
      // Only the tag is dropped: what the inner form holds is read on as part of what is around
      // it.
      if (form_ != kNone && !templateOpen()) return;
      closePInButtonScope();
      const std::uint32_t form = insertHtml(t);
      if (!templateOpen()) setForm(form);
      return;
    }
    case Tag::li:
    case Tag::dd:
    case Tag::dt: {
      framesetOk_ = false;
      // An open item of the same kind ends, unless a block other than address, div and p
      // stands between.
      static const TagSet definitions = {Tag::dd, Tag::dt};
      const TagSet& same = t.tag == Tag::li ? TagSet{Tag::li} : definitions;
      for (std::size_t i = stack_.size(); i-- > 0;) {
        ++work_;
        const std::uint32_t n = stack_[i];
        // In <li>a<li>b the open item is found and closed. In <li><ul><li> the walk meets the ul
        // first, which is special, so the outer item stays open.
        if (isHtmlIn(n, same)) {
          const Tag tag = node(n).tag;
          generateImpliedEndTags(tag);
          popUntil(tag);
          break;
        }
        if (special(n) && !isHtml(n, Tag::address) && !isHtml(n, Tag::div) && !isHtml(n, Tag::p)) break;
      }
      closePInButtonScope();
      insertHtml(t);
      return;
    }
    case Tag::plaintext:
      closePInButtonScope();
      insertHtml(t);
      tokens_.setTextState(TextState::Plaintext);
      return;
    case Tag::button:
      // A button holds no other button: the open one is closed with what is still open in it.
      if (inScope(Tag::button, Scope::Default)) {
        generateImpliedEndTags();
        popUntil(Tag::button);
      }
      reconstructFormatting();
      insertHtml(t);
      framesetOk_ = false;
      return;
    case Tag::a: {
      // A link left open ends where the next one starts.
      const std::uint32_t open = lastFormattingNamed("a");
      if (open != kNone) {
        // Here the start tag serves as the end tag, which works because the agency looks at its
        // name alone.
        adoptionAgency(t);
        // The agency leaves a link alone when a boundary hides it, as in <a><table><a>. It is then
        // struck from the list, so that it is not reopened, and taken off the stack.
        if (node(open).listed) unlist(open);
        if (node(open).stackAt >= 0) removeFromStack(open);
      }
      reconstructFormatting();
      pushFormatting(insertHtml(t));
      return;
    }
    case Tag::nobr:
      reconstructFormatting();
      if (inScope(Tag::nobr, Scope::Default)) {
        // A marker can hide the open one from the list: then it closes as its end tag would.
        if (!adoptionAgency(t)) anyOtherEndTag(t);
        // Closing the old one may have closed formatting elements opened inside it; they come back
        // before the new one is made.
        reconstructFormatting();
      }
      pushFormatting(insertHtml(t));
      return;
    case Tag::applet:
    case Tag::marquee:
    case Tag::object:
      reconstructFormatting();
      insertHtml(t);
      // From here to the end tag formatting is kept apart: what was opened before is not reopened
      // inside, and the end tag clears what was opened inside.
      pushMarker();
      framesetOk_ = false;
      return;
    case Tag::table:
      // In quirks mode <p><table> leaves the table inside the paragraph.
      if (!quirks_) closePInButtonScope();
      insertHtml(t);
      framesetOk_ = false;
      mode_ = Mode::InTable;
      return;
    case Tag::area:
    case Tag::br:
    case Tag::embed:
    case Tag::img:
    case Tag::keygen:
    case Tag::wbr:
      reconstructFormatting();
      insertHtml(t);
      pop();
      framesetOk_ = false;
      return;
    case Tag::input: {
      reconstructFormatting();
      const std::uint32_t input = insertHtml(t);
      const std::string* type = node(input).element.attribute("type");
      // The pointer above outlives this, as pop() closes the element without freeing it.
      pop();
      // A hidden input shows nothing, so it alone leaves room for a later <frameset>.
      if (!type || asciiLowered(*type) != "hidden") framesetOk_ = false;
      return;
    }
    case Tag::param:
    case Tag::source:
    case Tag::track:
      insertHtml(t);
      pop();
      return;
    case Tag::hr:
      closePInButtonScope();
      insertHtml(t);
      pop();
      framesetOk_ = false;
      return;
    case Tag::image: {
      // An <image> is read as an <img>.
      Tk img = t;
      img.tag = Tag::img;
      img.name = "img";
      return tag(img);
    }
    case Tag::textarea:
      // Does what rawText() does, and besides has a first line feed skipped; mode_ is saved before
      // it changes.
      insertHtml(t);
      skipNewline_ = true;
      tokens_.setTextState(TextState::Rcdata);
      originalMode_ = mode_;
      framesetOk_ = false;
      mode_ = Mode::Text;
      return;
    case Tag::xmp:
      closePInButtonScope();
      reconstructFormatting();
      framesetOk_ = false;
      return rawText(t, TextState::Rawtext);
    case Tag::iframe:
      framesetOk_ = false;
      return rawText(t, TextState::Rawtext);
    case Tag::noembed:
    case Tag::noscript: return rawText(t, TextState::Rawtext);
    case Tag::select:
      reconstructFormatting();
      insertHtml(t);
      framesetOk_ = false;
      // In a table the select has to give way to the table's own tags, which InSelectInTable sees
      // to. mode_ still names the table's mode here when the tag came through
      // inTableAnythingElse().
      mode_ = mode_ == Mode::InTable || mode_ == Mode::InCaption || mode_ == Mode::InTableBody ||
                      mode_ == Mode::InRow || mode_ == Mode::InCell
                  ? Mode::InSelectInTable
                  : Mode::InSelect;
      return;
    case Tag::optgroup:
    case Tag::option:
      if (isHtml(current(), Tag::option)) pop();
      reconstructFormatting();
      insertHtml(t);
      return;
    case Tag::rb:
    case Tag::rtc:
      // In a ruby, <rb> and <rtc> end an open rb, rp, rt or rtc. <rp> and <rt> below spare an open
      // rtc and go inside it.
      if (inScope(Tag::ruby, Scope::Default)) generateImpliedEndTags();
      insertHtml(t);
      return;
    case Tag::rp:
    case Tag::rt:
      if (inScope(Tag::ruby, Scope::Default)) generateImpliedEndTags(Tag::rtc);
      insertHtml(t);
      return;
    case Tag::math:
    case Tag::svg:
      reconstructFormatting();
      // The namespace of this element, once it is the current one, is what makes foreignRules()
      // send the following tags to foreign().
      insertElement(t.tag == Tag::math ? Namespace::MathMl : Namespace::Svg, t);
      // "/>" closes an element only in svg and MathML; for HTML's elements it is not looked at.
      if (t.selfClosing) pop();
      return;
    case Tag::caption:
    case Tag::col:
    case Tag::colgroup:
    case Tag::frame:
    case Tag::head:
    case Tag::tbody:
    case Tag::td:
    case Tag::tfoot:
    case Tag::th:
    case Tag::thead:
    // Out of place in the body, these tags are dropped and what they hold is read on as body
    // content.
    case Tag::tr: return;
    default:
      reconstructFormatting();
      insertHtml(t);
      return;
  }
}

void Builder::inBodyEnd(const Tk& t) {
  if (blockEnds().has(t.tag)) {
    if (!inScope(t.tag, Scope::Default)) return;
    generateImpliedEndTags();
    popUntil(t.tag);
    return;
  }
  if (formatting().has(t.tag)) {
    // False means that the list names no such element since the last marker, so the tag closes by
    // name like any other.
    if (!adoptionAgency(t)) anyOtherEndTag(t);
    return;
  }
  switch (t.tag) {
    case Tag::template_: return inHead(t);
    case Tag::body:
    case Tag::html:
      // The body stays open: what follows still goes into it.
      if (!inScope(Tag::body, Scope::Default)) return;
      mode_ = Mode::AfterBody;
      // </html> closes the body first: taken again in AfterBody, it moves on to AfterAfterBody.
      if (t.tag == Tag::html) tag(t);
      return;
    case Tag::form:
      if (!templateOpen()) {
        const std::uint32_t form = form_;
        // Cleared even when the form is out of scope. This may free the form's slot, which then
        // reads as closed, so nodeInScope() answers false for it.
        setForm(kNone);
        if (form == kNone || !nodeInScope(form)) return;
        generateImpliedEndTags();
        // Taken out of the middle of the stack: in <form><div></form> the div stays open, and what
        // follows goes into it.
        removeFromStack(form);
        return;
      }
      if (!inScope(Tag::form, Scope::Default)) return;
      generateImpliedEndTags();
      popUntil(Tag::form);
      return;
    case Tag::p:
      // "</p>" without an open paragraph leaves an empty one in the tree.
      if (!inScope(Tag::p, Scope::Button)) insertHtml(implied(Tag::p, "p"));
      closeP();
      return;
    case Tag::li:
      if (!inScope(Tag::li, Scope::ListItem)) return;
      generateImpliedEndTags(Tag::li);
      popUntil(Tag::li);
      return;
    case Tag::dd:
    case Tag::dt:
      if (!inScope(t.tag, Scope::Default)) return;
      generateImpliedEndTags(t.tag);
      popUntil(t.tag);
      return;
    case Tag::h1:
    case Tag::h2:
    case Tag::h3:
    case Tag::h4:
    case Tag::h5:
    case Tag::h6:
      if (!inScope(headings(), Scope::Default)) return;
      generateImpliedEndTags();
      popUntil(headings());
      return;
    case Tag::applet:
    case Tag::marquee:
    case Tag::object:
      if (!inScope(t.tag, Scope::Default)) return;
      generateImpliedEndTags();
      popUntil(t.tag);
      clearToLastMarker();
      return;
    case Tag::br:
      // "</br>" is read as a <br>.
      return inBodyStart(implied(Tag::br, "br"));
    default: return anyOtherEndTag(t);
  }
}

void Builder::anyOtherEndTag(const Tk& t) {
  for (std::size_t i = stack_.size(); i-- > 0;) {
    ++work_;
    const std::uint32_t n = stack_[i];
    // Compared by name and not by tag, since all names the builder does not tell apart share
    // Tag::other.
    if (node(n).element.ns == Namespace::Html && node(n).element.name == t.name) {
      generateImpliedEndTags(t.tag == Tag::other ? Tag::count : t.tag);
      popUntilNode(n);
      return;
    }
    // In <span><div></span> the walk from the top meets the div first, so the end tag is dropped
    // and the span stays open.
    if (special(n)) return;
  }
}

void Builder::text(const Tk& t) {
  // Only the element's own end tag comes while its content is read as text.
  if (!t.start) {
    pop();
    mode_ = originalMode_;
  }
}

void Builder::inTable(const Tk& t) {
  if (t.start) {
    switch (t.tag) {
      case Tag::caption:
        // Closes the sections, rows and strays still open, so that the new part becomes a child of
        // the table, or of the template or root standing in for it.
        clearBackTo({Tag::table, Tag::template_, Tag::html});
        pushMarker();
        insertHtml(t);
        mode_ = Mode::InCaption;
        return;
      case Tag::colgroup:
        clearBackTo({Tag::table, Tag::template_, Tag::html});
        insertHtml(t);
        mode_ = Mode::InColumnGroup;
        return;
      case Tag::col:
        clearBackTo({Tag::table, Tag::template_, Tag::html});
        insertHtml(implied(Tag::colgroup, "colgroup"));
        mode_ = Mode::InColumnGroup;
        return tag(t);
      case Tag::tbody:
      case Tag::tfoot:
      case Tag::thead:
        clearBackTo({Tag::table, Tag::template_, Tag::html});
        insertHtml(t);
        mode_ = Mode::InTableBody;
        return;
      case Tag::td:
      case Tag::th:
      case Tag::tr:
        clearBackTo({Tag::table, Tag::template_, Tag::html});
        // For <table><td> the tbody is made here, the tr by inTableBody() and the cell by inRow(),
        // each mode taking the same tag again.
        insertHtml(implied(Tag::tbody, "tbody"));
        mode_ = Mode::InTableBody;
        return tag(t);
      case Tag::table:
        // A table inside a table ends the first.
        if (!inScope(Tag::table, Scope::Table)) return;
        // In a template read as table content there may be no table in reach. The check above then
        // drops the tag, as taking it again would only lead back here.
        popUntil(Tag::table);
        resetInsertionMode();
        return tag(t);
      case Tag::style:
      case Tag::script:
      case Tag::template_: return inHead(t);
      case Tag::input: {
        // The token has its attributes in the page's order, so they are searched one by one; the
        // sorted search of Element::attribute() would not do.
        const auto at = std::find_if(t.attributes->begin(), t.attributes->end(),
                                     [](const TokenAttribute& a) { return a.name == "type"; });
        // Only a hidden input stays in the table; any other goes before it like the rest of what
        // stands astray.
        if (at == t.attributes->end() || asciiLowered(at->value) != "hidden") break;
        insertHtml(t);
        pop();
        return;
      }
      case Tag::form:
        if (templateOpen() || form_ != kNone) return;
        setForm(insertHtml(t));
        // Closed at once, so it holds nothing in the tree, yet form_ goes on naming it and keeps
        // further forms out.
        pop();
        return;
      default: break;
    }
  } else {
    switch (t.tag) {
      case Tag::table:
        if (!inScope(Tag::table, Scope::Table)) return;
        popUntil(Tag::table);
        resetInsertionMode();
        return;
      case Tag::body:
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::html:
      case Tag::tbody:
      case Tag::td:
      case Tag::tfoot:
      case Tag::th:
      case Tag::thead:
      case Tag::tr: return;
      case Tag::template_: return inHead(t);
      default: break;
    }
  }
  inTableAnythingElse(t);
}

void Builder::inTableAnythingElse(const Tk& t) {
  // What stands astray in a table goes before it.
  const bool fostering = std::exchange(fostering_, true);
  inBody(t);
  // The value from before is put back, and not plain false, because a caller may have had
  // fostering on already.
  fostering_ = fostering;
}

void Builder::inCaption(const Tk& t) {
  static const TagSet closing = {Tag::caption, Tag::col, Tag::colgroup, Tag::tbody, Tag::td,
                                 Tag::tfoot, Tag::th, Tag::thead, Tag::tr};
  static const TagSet ignored = {Tag::body, Tag::col, Tag::colgroup, Tag::html, Tag::tbody,
                                 Tag::td, Tag::tfoot, Tag::th, Tag::thead, Tag::tr};
  const bool endCaption = !t.start && t.tag == Tag::caption;
  if (endCaption || (t.start && closing.has(t.tag)) || (!t.start && t.tag == Tag::table)) {
    if (!inScope(Tag::caption, Scope::Table)) return;
    generateImpliedEndTags();
    popUntil(Tag::caption);
    clearToLastMarker();
    mode_ = Mode::InTable;
    // </caption> has done its work; the other tags belong to the table and are taken again in its
    // mode.
    if (!endCaption) tag(t);
    return;
  }
  if (!t.start && ignored.has(t.tag)) return;
  inBody(t);
}

void Builder::inColumnGroup(const Tk& t) {
  if (t.start && t.tag == Tag::html) return inBody(t);
  if (t.start && t.tag == Tag::col) {
    insertHtml(t);
    pop();
    return;
  }
  if (!t.start && t.tag == Tag::colgroup) {
    // In a template read as column groups no colgroup is open, and the end tag is dropped.
    if (!isHtml(current(), Tag::colgroup)) return;
    pop();
    mode_ = Mode::InTable;
    return;
  }
  if (!t.start && t.tag == Tag::col) return;
  if (t.tag == Tag::template_) return inHead(t);
  if (!isHtml(current(), Tag::colgroup)) return;
  pop();
  mode_ = Mode::InTable;
  tag(t);
}

void Builder::inTableBody(const Tk& t) {
  static const TagSet sections = {Tag::tbody, Tag::tfoot, Tag::thead};
  static const TagSet context = {Tag::tbody, Tag::tfoot, Tag::thead, Tag::template_, Tag::html};
  static const TagSet closing = {Tag::caption, Tag::col, Tag::colgroup, Tag::tbody, Tag::tfoot, Tag::thead};
  static const TagSet ignored = {Tag::body, Tag::caption, Tag::col, Tag::colgroup, Tag::html,
                                 Tag::td, Tag::th, Tag::tr};
  if (t.start && t.tag == Tag::tr) {
    // Back to the section, so the row becomes its child and not that of something left open in it.
    clearBackTo(context);
    insertHtml(t);
    mode_ = Mode::InRow;
    return;
  }
  if (t.start && (t.tag == Tag::th || t.tag == Tag::td)) {
    clearBackTo(context);
    insertHtml(implied(Tag::tr, "tr"));
    mode_ = Mode::InRow;
    return tag(t);
  }
  if (!t.start && sections.has(t.tag)) {
    if (!inScope(t.tag, Scope::Table)) return;
    clearBackTo(context);
    pop();
    mode_ = Mode::InTable;
    return;
  }
  if ((t.start && closing.has(t.tag)) || (!t.start && t.tag == Tag::table)) {
    // The open section has to end before a sibling section, or the table's end, can be read. Where
    // none is in scope, as may be in a template, the tag is dropped.
    if (!inScope(sections, Scope::Table)) return;
    clearBackTo(context);
    pop();
    mode_ = Mode::InTable;
    return tag(t);
  }
  if (!t.start && ignored.has(t.tag)) return;
  // What the section has no rule for falls to the table's rules, and from there to the body's with
  // fostering on.
  inTable(t);
}

void Builder::inRow(const Tk& t) {
  static const TagSet context = {Tag::tr, Tag::template_, Tag::html};
  static const TagSet closing = {Tag::caption, Tag::col, Tag::colgroup, Tag::tbody, Tag::tfoot, Tag::thead, Tag::tr};
  static const TagSet sections = {Tag::tbody, Tag::tfoot, Tag::thead};
  static const TagSet ignored = {Tag::body, Tag::caption, Tag::col, Tag::colgroup, Tag::html, Tag::td, Tag::th};
  if (t.start && (t.tag == Tag::th || t.tag == Tag::td)) {
    clearBackTo(context);
    insertHtml(t);
    mode_ = Mode::InCell;
    // Each cell starts its own run of formatting elements, so a <b> left open in one is not
    // reopened in the next.
    pushMarker();
    return;
  }
  if (!t.start && t.tag == Tag::tr) {
    if (!inScope(Tag::tr, Scope::Table)) return;
    clearBackTo(context);
    pop();
    mode_ = Mode::InTableBody;
    return;
  }
  const bool endSection = !t.start && sections.has(t.tag);
  if ((t.start && closing.has(t.tag)) || (!t.start && t.tag == Tag::table) || endSection) {
    // For </tbody> both its section and a row must be open in this table; the row ends here, and
    // inTableBody() then ends the section with the same tag.
    if (endSection && !inScope(t.tag, Scope::Table)) return;
    if (!inScope(Tag::tr, Scope::Table)) return;
    clearBackTo(context);
    pop();
    mode_ = Mode::InTableBody;
    return tag(t);
  }
  if (!t.start && ignored.has(t.tag)) return;
  inTable(t);
}

// Ends whichever cell is open, td or th, and leaves the row's mode set, in which the caller takes
// its tag again.
void Builder::closeCell() {
  generateImpliedEndTags();
  popUntil({Tag::td, Tag::th});
  clearToLastMarker();
  mode_ = Mode::InRow;
}

void Builder::inCell(const Tk& t) {
  static const TagSet cells = {Tag::td, Tag::th};
  static const TagSet closing = {Tag::caption, Tag::col, Tag::colgroup, Tag::tbody, Tag::td,
                                 Tag::tfoot, Tag::th, Tag::thead, Tag::tr};
  static const TagSet ignored = {Tag::body, Tag::caption, Tag::col, Tag::colgroup, Tag::html};
  static const TagSet tableEnds = {Tag::table, Tag::tbody, Tag::tfoot, Tag::thead, Tag::tr};
  if (!t.start && cells.has(t.tag)) {
    // The name has to be that of the open cell: </th> in a td is dropped.
    if (!inScope(t.tag, Scope::Table)) return;
    generateImpliedEndTags();
    popUntil(t.tag);
    clearToLastMarker();
    mode_ = Mode::InRow;
    return;
  }
  if (t.start && closing.has(t.tag)) {
    if (!inScope(cells, Scope::Table)) return;
    closeCell();
    return tag(t);
  }
  if (!t.start && ignored.has(t.tag)) return;
  if (!t.start && tableEnds.has(t.tag)) {
    // The end tag of a part that is not open, such as </tfoot> in a cell of a tbody, must not
    // close the cell.
    if (!inScope(t.tag, Scope::Table)) return;
    closeCell();
    return tag(t);
  }
  inBody(t);
}

void Builder::inSelect(const Tk& t) {
  if (t.start) {
    switch (t.tag) {
      case Tag::html: return inBody(t);
      case Tag::option:
        if (isHtml(current(), Tag::option)) pop();
        insertHtml(t);
        return;
      case Tag::optgroup:
      case Tag::hr:
        if (isHtml(current(), Tag::option)) pop();
        if (isHtml(current(), Tag::optgroup)) pop();
        insertHtml(t);
        if (t.tag == Tag::hr) pop();
        return;
      case Tag::select:
        // A select inside a select ends the first.
        if (!inScope(Tag::select, Scope::Select)) return;
        // The second <select> acts as an end tag only: it is not taken again and opens nothing.
        popUntil(Tag::select);
        resetInsertionMode();
        return;
      case Tag::input:
      case Tag::keygen:
      case Tag::textarea:
        if (!inScope(Tag::select, Scope::Select)) return;
        popUntil(Tag::select);
        resetInsertionMode();
        // These cannot stand in a select, so it ends and they are read where it stood.
        return tag(t);
      case Tag::script:
      case Tag::template_: return inHead(t);
      // Only the tags are dropped; the text inside them still joins the select.
      default: return;
    }
  }
  switch (t.tag) {
    case Tag::optgroup:
      // </optgroup> also ends an open option, but only one that stands straight in the optgroup.
      if (isHtml(current(), Tag::option) && stack_.size() >= 2 && isHtml(stack_[stack_.size() - 2], Tag::optgroup)) {
        pop();
      }
      if (isHtml(current(), Tag::optgroup)) pop();
      return;
    case Tag::option:
      if (isHtml(current(), Tag::option)) pop();
      return;
    case Tag::select:
      if (!inScope(Tag::select, Scope::Select)) return;
      popUntil(Tag::select);
      resetInsertionMode();
      return;
    case Tag::template_: return inHead(t);
    default: return;  // </body> and </html> too: the select stays open
  }
}

void Builder::inSelectInTable(const Tk& t) {
  static const TagSet table = {Tag::caption, Tag::table, Tag::tbody, Tag::tfoot, Tag::thead,
                               Tag::tr, Tag::td, Tag::th};
  if (table.has(t.tag)) {
    // A start tag of the table's ends the select outright. An end tag does so only when its
    // element is open in this table; otherwise it is dropped.
    if (!t.start && !inScope(t.tag, Scope::Table)) return;
    popUntil(Tag::select);
    resetInsertionMode();
    return tag(t);
  }
  inSelect(t);
}

void Builder::inTemplate(const Tk& t) {
  if ((t.start && headElements().has(t.tag)) || (!t.start && t.tag == Tag::template_)) return inHead(t);
  if (!t.start) return;
  Mode mode = Mode::InBody;
  switch (t.tag) {
    case Tag::caption:
    case Tag::colgroup:
    case Tag::tbody:
    case Tag::tfoot:
    case Tag::thead: mode = Mode::InTable; break;
    case Tag::col: mode = Mode::InColumnGroup; break;
    case Tag::tr: mode = Mode::InTableBody; break;
    case Tag::td:
    case Tag::th: mode = Mode::InRow; break;
    default: break;
  }
  // Stored besides mode_, so that resetInsertionMode() finds it again when something inside the
  // template, such as a select, ends.
  templateModes_.back() = mode;
  mode_ = mode;
  tag(t);
}

void Builder::afterBody(const Tk& t) {
  if (t.start && t.tag == Tag::html) return inBody(t);
  if (!t.start && t.tag == Tag::html) {
    mode_ = Mode::AfterAfterBody;
    return;
  }
  // The body was never taken off the stack at its end tag, so going back to its mode is enough for
  // late content to go into it.
  mode_ = Mode::InBody;
  tag(t);
}

void Builder::inFrameset(const Tk& t) {
  if (t.start) {
    switch (t.tag) {
      case Tag::html: return inBody(t);
      case Tag::frameset: insertHtml(t); return;
      case Tag::frame:
        insertHtml(t);
        pop();
        return;
      case Tag::noframes: return inHead(t);
      default: return;
    }
  }
  if (t.tag == Tag::frameset) {
    if (stack_.size() <= 1) return;
    pop();
    // Framesets nest; the mode moves on only when the outermost has ended.
    if (!isHtml(current(), Tag::frameset)) mode_ = Mode::AfterFrameset;
  }
}

void Builder::afterFrameset(const Tk& t) {
  if (t.start && t.tag == Tag::html) return inBody(t);
  if (!t.start && t.tag == Tag::html) {
    mode_ = Mode::AfterAfterFrameset;
    return;
  }
  if (t.start && t.tag == Tag::noframes) return inHead(t);
}

void Builder::afterAfterBody(const Tk& t) {
  if (t.start && t.tag == Tag::html) return inBody(t);
  mode_ = Mode::InBody;
  tag(t);
}

void Builder::afterAfterFrameset(const Tk& t) {
  if (t.start && t.tag == Tag::html) return inBody(t);
  if (t.start && t.tag == Tag::noframes) return inHead(t);
}

void Builder::foreign(const Tk& t) {
  bool leaves = false;
  if (t.start) {
    leaves = breakout().has(t.tag);
    // font is not in the breakout set: without one of these attributes a <font> becomes an element
    // of svg or MathML.
    if (t.tag == Tag::font) {
      leaves = std::any_of(t.attributes->begin(), t.attributes->end(), [](const TokenAttribute& a) {
        return a.name == "color" || a.name == "face" || a.name == "size";
      });
    }
  } else {
    leaves = t.tag == Tag::br || t.tag == Tag::p;
  }
  if (leaves) {
    // HTML ends svg and MathML content: back to the nearest element that holds HTML.
    while (!stack_.empty() && node(current()).element.ns != Namespace::Html && !mathTextIntegration(current()) &&
           !htmlIntegration(current())) {
      pop();
    }
    // Straight to the mode and not through tag(): for </p> in an <mi> the loop above pops nothing,
    // and foreignRules() would send the end tag back here without end.
    return inMode(t);
  }
  if (t.start) {
    insertElement(node(current()).element.ns, t);
    if (t.selfClosing) pop();
    return;
  }
  // An end tag closes the element of its name, or goes to HTML's rules past the first HTML
  // element open.
  for (std::size_t i = stack_.size(); i-- > 1;) {
    ++work_;
    const std::uint32_t n = stack_[i];
    if (node(n).element.name == t.name) {  // both lowercased
      popUntilNode(n);
      return;
    }
    // The walk has reached the outermost of these svg or MathML elements without a match. Nothing
    // has been popped, so the mode's rules see the stack as it was.
    if (node(stack_[i - 1]).element.ns == Namespace::Html) return inMode(t);
  }
}

// --- the tree ------------------------------------------------------------------------------

std::uint32_t Builder::allocate() {
  ++work_;
  std::uint32_t id;
  // Freed slots go first, so nodes_ grows only to the most nodes held at one time, not with the
  // length of the page.
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
  } else {
    id = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  Node& n = node(id);
  n.used = true;
  mostHeld_ = std::max(mostHeld_, ++held_);
  return id;
}

std::uint32_t Builder::createElement(Namespace ns, const Tk& t) {
  const std::uint32_t id = allocate();
  Node& n = node(id);
  n.element.ns = ns;
  n.element.name.assign(t.name);
  n.element.attributes.assign(t.attributes->begin(), t.attributes->end());
  // Needed by the search in attribute(), and it lets sameToken() compare two lists side by side.
  // Elements no longer know the order in the page.
  std::sort(n.element.attributes.begin(), n.element.attributes.end(),
            [](const TokenAttribute& x, const TokenAttribute& y) { return x.name < y.name; });
  n.tag = t.tag;
  if (ns == Namespace::MathMl && t.tag == Tag::annotation_xml) {
    const std::string* encoding = n.element.attribute("encoding");
    const std::string lowered = encoding ? asciiLowered(*encoding) : std::string();
    n.htmlIntegration = lowered == "text/html" || lowered == "application/xhtml+xml";
  }
  return id;
}

// The copy has the name, namespace and attributes but no children, and it is not yet in the tree,
// on the stack or in the list: the caller sees to each.
std::uint32_t Builder::cloneElement(std::uint32_t of) {
  const std::uint32_t id = allocate();
  Node& n = node(id);
  const Node& original = node(of);
  n.element = original.element;
  n.tag = original.tag;
  n.htmlIntegration = original.htmlIntegration;
  return id;
}

// The standard's appropriate place for inserting a node, with `target` for the current node.
Builder::Place Builder::placeFor(std::uint32_t target) const {
  static const TagSet tableParts = {Tag::table, Tag::tbody, Tag::tfoot, Tag::thead, Tag::tr};
  // The usual answer is the end of the target; fostering matters only where the target is a table
  // or one of its parts.
  if (!fostering_ || !isHtmlIn(target, tableParts)) return {target, kNone};
  const std::uint32_t table = openTables_.empty() ? kNone : openTables_.back();
  const std::uint32_t templ = openTemplates_.empty() ? kNone : openTemplates_.back();
  // The one with the higher place on the stack is the inner one: in a template inside a table,
  // strays stay in the template.
  if (templ != kNone && (table == kNone || node(templ).stackAt > node(table).stackAt)) return {templ, kNone};
  if (table == kNone) return {stack_.front(), kNone};
  if (node(table).parent != kNone) return {node(table).parent, table};
  // A table that is out of the tree offers no place before it, so the element open just below it
  // on the stack takes the stray.
  return {stack_[static_cast<std::size_t>(node(table).stackAt) - 1], kNone};
}

// Overwrites the node's links without undoing them, so a node that is being moved has to be
// detached first.
void Builder::insertAt(Place place, std::uint32_t n) {
  ++work_;
  Node& child = node(n);
  Node& parent = node(place.parent);
  child.parent = place.parent;
  if (place.before == kNone) {
    child.prev = parent.last;
    child.next = kNone;
    if (parent.last != kNone) node(parent.last).next = n;
    else parent.first = n;
    parent.last = n;
    return;
  }
  Node& before = node(place.before);
  child.next = place.before;
  child.prev = before.prev;
  if (before.prev != kNone) node(before.prev).next = n;
  else parent.first = n;
  before.prev = n;
}

void Builder::detach(std::uint32_t n) {
  Node& child = node(n);
  // A node already out of the tree is left as it is, so callers need not ask.
  if (child.parent == kNone) return;
  Node& parent = node(child.parent);
  if (child.prev != kNone) node(child.prev).next = child.next;
  else parent.first = child.next;
  if (child.next != kNone) node(child.next).prev = child.prev;
  else parent.last = child.prev;
  // The links to its children stay, so a whole branch moves with the node.
  child.parent = child.prev = child.next = kNone;
}

// Frees a node out of the tree that nothing names any more.
void Builder::release(std::uint32_t n) {
  Node& x = node(n);
  // Each hold on the node is asked about: tree, children, stack, list, head and form. A caller
  // that has let go of one may call this without knowing of the others.
  if (!x.used || x.parent != kNone || x.first != kNone || x.stackAt >= 0 || x.listed || n == head_ || n == form_ ||
      n == document_) {
    return;
  }
  x.element.name.clear();
  x.element.attributes.clear();
  x.text.clear();
  // The emptied strings and vector are moved back in so that their storage can serve the next
  // node; every other field returns to its default, used included.
  x = Node{std::move(x.element), std::move(x.text)};
  free_.push_back(n);
  --held_;
}

// Takes a closed element out of the tree with all it holds.
void Builder::discard(std::uint32_t n) {
  // What the sink saw of it ends here.
  const auto at = std::find(path_.begin(), path_.end(), n);
  if (at != path_.end()) {
    // From the innermost out, so that the sink gets an end for each start, properly nested.
    for (auto i = path_.end(); i-- != at;) sink_.endElement(node(*i).element);
    path_.erase(at, path_.end());
  }
  detach(n);
  std::vector<std::uint32_t> todo{n};
  while (!todo.empty()) {
    ++work_;
    const std::uint32_t x = todo.back();
    todo.pop_back();
    while (node(x).first != kNone) {
      const std::uint32_t child = node(x).first;
      // Children are detached before release() below, which keeps a node that has any. One that
      // the list or form_ still names stays held until that ends.
      detach(child);
      todo.push_back(child);
    }
    release(x);
  }
}

std::uint32_t Builder::insertElement(Namespace ns, const Tk& t) {
  const std::uint32_t n = createElement(ns, t);
  // The place is asked for while the old element is still the current one; after push() the new
  // element would be told to hold itself.
  insertAt(placeFor(current()), n);
  push(n);
  return n;
}

void Builder::insertText(std::string_view text) {
  if (text.empty() || stack_.empty()) return;
  const Place place = placeFor(current());
  if (place.parent == document_) return;
  // The node this text would follow. Joining it keeps a run in one node, as when several strays
  // are put before the same table.
  const std::uint32_t before = place.before == kNone ? node(place.parent).last : node(place.before).prev;
  if (before != kNone && node(before).isText) {
    node(before).text.append(text);
    return;
  }
  const std::uint32_t n = allocate();
  node(n).isText = true;
  node(n).text.assign(text);
  insertAt(place, n);
}

void Builder::addMissingAttributes(std::uint32_t n, const Tk& t) {
  // The sink has seen the element already: a later tag's attributes reach the tree only.
  auto& attributes = node(n).element.attributes;
  for (const TokenAttribute& a : *t.attributes) {
    if (!node(n).element.attribute(a.name)) {
      // The insert has to keep the names sorted, as attribute() searches the list again on the
      // next round.
      attributes.insert(std::upper_bound(attributes.begin(), attributes.end(), a,
                                         [](const TokenAttribute& x, const TokenAttribute& y) { return x.name < y.name; }),
                        a);
    }
  }
}

// Switches tokenizer and builder together: the one reads up to the end tag as text, the other
// stores it in Mode::Text until text() puts originalMode_ back.
void Builder::rawText(const Tk& t, TextState state) {
  insertHtml(t);
  tokens_.setTextState(state);
  originalMode_ = mode_;
  mode_ = Mode::Text;
}

// --- the stack of open elements ---------------------------------------------------------------

void Builder::countOpen(std::uint32_t n, int by) {
  const Node& x = node(n);
  if (x.element.ns != Namespace::Html) return;
  // For -1 the cast gives 0xffffffff and the unsigned sum wraps: 3 open become 2.
  openHtml_[static_cast<std::size_t>(x.tag)] += static_cast<std::uint32_t>(by);
  if (x.tag == Tag::table) {
    // Adding at the back keeps the stack's order, because tables and templates are only pushed on
    // top; insertIntoStack() serves copies of formatting elements.
    if (by > 0) openTables_.push_back(n);
    else openTables_.erase(std::find(openTables_.begin(), openTables_.end(), n));
  } else if (x.tag == Tag::template_) {
    if (by > 0) openTemplates_.push_back(n);
    else openTemplates_.erase(std::find(openTemplates_.begin(), openTemplates_.end(), n));
  }
}

void Builder::push(std::uint32_t n) {
  node(n).stackAt = static_cast<std::int32_t>(stack_.size());
  stack_.push_back(n);
  countOpen(n, 1);
}

// Closes the element but leaves it in the tree, where settle() frees it after telling the sink.
// The stack must not be empty.
void Builder::pop() {
  const std::uint32_t n = stack_.back();
  stack_.pop_back();
  node(n).stackAt = -1;
  countOpen(n, -1);
}

void Builder::removeFromStack(std::uint32_t n) {
  const std::size_t at = static_cast<std::size_t>(node(n).stackAt);
  stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(at));
  // The entries above have moved down by one, so each gets its new index; the cost is the number
  // of elements open above it.
  for (std::size_t i = at; i < stack_.size(); ++i) {
    ++work_;
    node(stack_[i]).stackAt = static_cast<std::int32_t>(i);
  }
  node(n).stackAt = -1;
  countOpen(n, -1);
}

void Builder::insertIntoStack(std::size_t at, std::uint32_t n) {
  stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(at), n);
  // Starts at the new entry, which gets its own stackAt here along with those moved up.
  for (std::size_t i = at; i < stack_.size(); ++i) {
    ++work_;
    node(stack_[i]).stackAt = static_cast<std::int32_t>(i);
  }
  countOpen(n, 1);
}

bool Builder::anyOpen(const TagSet& tags) const {
  return std::any_of(tags.begin(), tags.end(), [&](Tag t) { return openHtml_[static_cast<std::size_t>(t)] > 0; });
}

bool Builder::inScope(const TagSet& tags, Scope scope) {
  // An element not open at all is in no scope; most questions end here.
  if (!anyOpen(tags)) return false;
  for (std::size_t i = stack_.size(); i-- > 0;) {
    ++work_;
    const std::uint32_t n = stack_[i];
    if (isHtmlIn(n, tags)) return true;
    if (scopeBoundary(n, scope)) return false;
  }
  return false;
}

bool Builder::nodeInScope(std::uint32_t target) {
  // Spares the walk, and covers a freed slot too, whose stackAt is back at -1.
  if (node(target).stackAt < 0) return false;
  for (std::size_t i = stack_.size(); i-- > 0;) {
    ++work_;
    const std::uint32_t n = stack_[i];
    if (n == target) return true;
    if (scopeBoundary(n, Scope::Default)) return false;
  }
  return false;
}

void Builder::popUntil(const TagSet& tags) {
  // Without this an element that is not open would empty the whole stack in the search for it.
  if (!anyOpen(tags)) return;
  for (;;) {
    ++work_;
    const bool found = isHtmlIn(current(), tags);
    pop();
    if (found || stack_.empty()) return;
  }
}

void Builder::popUntilNode(std::uint32_t n) {
  if (node(n).stackAt < 0) return;
  while (!stack_.empty()) {
    ++work_;
    const bool found = current() == n;
    pop();
    if (found) return;
  }
}

// The default, Tag::count, spares nothing. For </li> a paragraph open in the item is closed here,
// and the item itself is left to popUntil().
void Builder::generateImpliedEndTags(Tag except) {
  while (!stack_.empty() && isHtmlIn(current(), impliedEnd()) && node(current()).tag != except) {
    ++work_;
    pop();
  }
}

void Builder::generateImpliedEndTagsThoroughly() {
  while (!stack_.empty() && isHtmlIn(current(), impliedEndThoroughly())) {
    ++work_;
    pop();
  }
}

// Expects an open paragraph: closePInButtonScope() asks for one first, and </p> makes one where
// none is in scope.
void Builder::closeP() {
  generateImpliedEndTags(Tag::p);
  popUntil(Tag::p);
}

void Builder::closePInButtonScope() {
  if (inScope(Tag::p, Scope::Button)) closeP();
}

// Unlike popUntil() it leaves the element it finds open, and it never pops the root.
void Builder::clearBackTo(const TagSet& tags) {
  while (stack_.size() > 1 && !isHtmlIn(current(), tags)) {
    ++work_;
    pop();
  }
}

void Builder::resetInsertionMode() {
  // The innermost element with a mode of its own decides. When a select in a cell has ended, the
  // walk from the top meets the td first and gives InCell.
  for (std::size_t i = stack_.size(); i-- > 0;) {
    ++work_;
    const bool last = i == 0;
    const std::uint32_t n = stack_[i];
    if (node(n).element.ns == Namespace::Html) {
      switch (node(n).tag) {
        case Tag::select:
          if (!last) {
            // A table around the select counts only if no template stands between them.
            for (std::size_t j = i; j-- > 0;) {
              ++work_;
              if (isHtml(stack_[j], Tag::template_)) break;
              if (isHtml(stack_[j], Tag::table)) {
                mode_ = Mode::InSelectInTable;
                return;
              }
            }
          }
          mode_ = Mode::InSelect;
          return;
        case Tag::td:
        case Tag::th:
          if (last) break;
          mode_ = Mode::InCell;
          return;
        case Tag::tr: mode_ = Mode::InRow; return;
        case Tag::tbody:
        case Tag::thead:
        case Tag::tfoot: mode_ = Mode::InTableBody; return;
        case Tag::caption: mode_ = Mode::InCaption; return;
        case Tag::colgroup: mode_ = Mode::InColumnGroup; return;
        case Tag::table: mode_ = Mode::InTable; return;
        case Tag::template_: mode_ = templateModes_.empty() ? Mode::InBody : templateModes_.back(); return;
        case Tag::head:
          if (last) break;
          mode_ = Mode::InHead;
          return;
        case Tag::body: mode_ = Mode::InBody; return;
        case Tag::frameset: mode_ = Mode::InFrameset; return;
        // head_ tells whether the head has been made yet: without one the page still waits for it.
        case Tag::html: mode_ = head_ == kNone ? Mode::BeforeHead : Mode::AfterHead; return;
        default: break;
      }
    }
    if (last) {
      mode_ = Mode::InBody;
      return;
    }
  }
}

// --- the list of active formatting elements ------------------------------------------------

bool Builder::sameToken(std::uint32_t x, std::uint32_t y) {
  const Element& a = node(x).element;
  const Element& b = node(y).element;
  work_ += a.attributes.size();
  // Both lists are sorted by name, so <b class=x id=y> and <b id=y class=x> are alike.
  return a.ns == b.ns && a.name == b.name && a.attributes.size() == b.attributes.size() &&
         std::equal(a.attributes.begin(), a.attributes.end(), b.attributes.begin(),
                    [](const TokenAttribute& p, const TokenAttribute& q) { return p.name == q.name && p.value == q.value; });
}

void Builder::pushFormatting(std::uint32_t n) {
  // Of the elements after the last marker, at most three alike and at most the limit in
  // all: the earliest goes.
  std::size_t after = list_.size();
  while (after > 0 && list_[after - 1] != kNone) --after;
  std::size_t alike = 0;
  std::size_t earliestAlike = list_.size();
  // Goes backwards, so earliestAlike ends at the lowest index of those alike.
  for (std::size_t i = list_.size(); i-- > after;) {
    ++work_;
    if (sameToken(list_[i], n)) {
      ++alike;
      earliestAlike = i;
    }
  }
  // A fourth <b> with the same attributes pushes out the first. This bounds how many elements each
  // new block may have to reopen.
  if (alike >= 3) unlist(list_[earliestAlike]);
  else if (list_.size() - after >= limits_.maxFormattingElements) unlist(list_[after]);
  list_.push_back(n);
  node(n).listed = true;
}

void Builder::pushMarker() { list_.push_back(kNone); }

void Builder::clearToLastMarker() {
  // Takes the marker off too; without one the whole list is emptied.
  while (!list_.empty()) {
    ++work_;
    const std::uint32_t n = list_.back();
    list_.pop_back();
    if (n == kNone) return;
    node(n).listed = false;
    // An element closed and handed over long ago may have been held by the list alone, and then
    // its slot is freed now.
    release(n);
  }
}

// The list's size stands for not found.
std::size_t Builder::listIndex(std::uint32_t n) const {
  for (std::size_t i = list_.size(); i-- > 0;) {
    if (list_[i] == n) return i;
  }
  return list_.size();
}

void Builder::unlist(std::uint32_t n) {
  const std::size_t at = listIndex(n);
  if (at == list_.size()) return;
  work_ += list_.size() - at;
  list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(at));
  // Cleared before release(), which keeps a node that is still listed.
  node(n).listed = false;
  release(n);
}

std::uint32_t Builder::lastFormattingNamed(std::string_view name) const {
  for (std::size_t i = list_.size(); i-- > 0;) {
    const std::uint32_t n = list_[i];
    // What was opened before a marker, outside the cell, caption or template, is out of reach.
    if (n == kNone) return kNone;
    if (node(n).element.name == name) return n;
  }
  return kNone;
}

void Builder::reconstructFormatting() {
  if (list_.empty()) return;
  // A marker counts as open, so the walk back below does not cross it.
  const auto reopened = [&](std::uint32_t n) { return n == kNone || node(n).stackAt >= 0; };
  std::size_t i = list_.size() - 1;
  if (reopened(list_[i])) return;
  // Finds the earliest of the closed entries at the end of the list; reopening from there in list
  // order keeps their nesting.
  while (i > 0 && !reopened(list_[i - 1])) {
    ++work_;
    --i;
  }
  for (; i < list_.size(); ++i) {
    const std::uint32_t old = list_[i];
    // In <p><b>x</p><p>y the first </p> closed the b, which stayed listed. The text y then makes a
    // copy of it inside the second paragraph, and the copy takes the old one's place in the list.
    const std::uint32_t copy = cloneElement(old);
    insertAt(placeFor(current()), copy);
    push(copy);
    list_[i] = copy;
    node(copy).listed = true;
    node(old).listed = false;
    release(old);
  }
}

// The standard's adoption agency algorithm for the end tag (or <a>, <nobr>) `t`: closes a
// formatting element that blocks opened since, moving those blocks out of it and copying
// it into them. False when the end tag is to be read as any other.
bool Builder::adoptionAgency(const Tk& t) {
  const std::uint32_t top = current();
  // An element that is current and no longer listed has nothing to be moved out of it and is not
  // to be reopened, so closing it is all.
  if (node(top).element.ns == Namespace::Html && node(top).element.name == t.name && !node(top).listed) {
    pop();
    return true;
  }
  // For <b>1<p>2</b>3 the first round moves the p out of the b and opens a copy of the b inside
  // it, around the 2. The second round finds no block in the copy and closes it, so the 3 goes
  // into the p and is not bold.
  for (int outer = 0; outer < 8; ++outer) {
    const std::uint32_t formatting = lastFormattingNamed(t.name);
    if (formatting == kNone) return false;
    // Listed but closed already: there is nothing to move, and striking it keeps it from being
    // reopened.
    if (node(formatting).stackAt < 0) {
      unlist(formatting);
      return true;
    }
    // Open, but behind a boundary such as a table: the tag is dropped, and true keeps the caller
    // from reading it as any other end tag.
    if (!nodeInScope(formatting)) return true;
    const std::size_t formattingAt = static_cast<std::size_t>(node(formatting).stackAt);
    std::uint32_t furthest = kNone;
    // Searches upwards from the formatting element, so the block found is the one nearest to it,
    // which holds all the blocks after it.
    for (std::size_t i = formattingAt + 1; i < stack_.size(); ++i) {
      ++work_;
      if (special(stack_[i])) {
        furthest = stack_[i];
        break;
      }
    }
    // No block was opened inside, so it is enough to close everything down to the formatting
    // element.
    if (furthest == kNone) {
      popUntilNode(formatting);
      unlist(formatting);
      return true;
    }
    const std::uint32_t commonAncestor = stack_[formattingAt - 1];
    // An index into list_, so it must go down by one whenever an entry before it is removed.
    std::size_t bookmark = listIndex(formatting);  // where the copy goes
    std::uint32_t lastNode = furthest;
    std::size_t at = static_cast<std::size_t>(node(furthest).stackAt);
    for (int inner = 1;; ++inner) {
      ++work_;
      // Steps down the stack from the block to the formatting element. Removing an entry shifts
      // only those above it, so the next step still lands on the right one.
      --at;
      std::uint32_t n = stack_[at];
      if (n == formatting) break;
      // Past the third element no more copies are made: the entry is struck from the list and,
      // being unlisted, dropped from the stack just below. run() counts on this bound.
      if (inner > 3 && node(n).listed) {
        if (listIndex(n) < bookmark) --bookmark;
        unlist(n);
      }
      if (!node(n).listed) {
        // Closed only: in the tree it stays where it stands, inside the formatting element.
        removeFromStack(n);
        continue;
      }
      // An element still in force is split: the old node keeps what came before the block, and the
      // copy takes its place on the stack and in the list and will hold the block.
      const std::uint32_t copy = cloneElement(n);
      const std::size_t listedAt = listIndex(n);
      list_[listedAt] = copy;
      node(copy).listed = true;
      node(n).listed = false;
      // The copy takes the same index, so nothing else needs renumbering; as push() and pop() are
      // not used, countOpen() is called by hand.
      stack_[at] = copy;
      node(copy).stackAt = static_cast<std::int32_t>(at);
      node(n).stackAt = -1;
      countOpen(n, -1);
      countOpen(copy, 1);
      release(n);
      n = copy;
      // The formatting element's copy will be opened inside the block, and so inside this
      // innermost copy: it must follow it in the list to be reopened in the right order.
      if (lastNode == furthest) bookmark = listedAt + 1;
      detach(lastNode);
      insertAt({n, kNone}, lastNode);
      lastNode = n;
    }
    detach(lastNode);
    // Through placeFor(), so that a block lifted out of a formatting element straight in a table
    // goes before that table while fostering.
    insertAt(placeFor(commonAncestor), lastNode);
    const std::uint32_t copy = cloneElement(formatting);
    // All the block holds so far moves into the copy, which then becomes its only child: the
    // formatting ends up inside the block and no longer around it.
    while (node(furthest).first != kNone) {
      ++work_;
      const std::uint32_t child = node(furthest).first;
      detach(child);
      insertAt({copy, kNone}, child);
    }
    insertAt({furthest, kNone}, copy);
    // Taking the old entry out moves the later ones down: with it at 2 and the bookmark at 4, the
    // copy goes in at 3.
    if (listIndex(formatting) < bookmark) --bookmark;
    unlist(formatting);
    list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(std::min(bookmark, list_.size())), copy);
    node(copy).listed = true;
    removeFromStack(formatting);
    // The block's stackAt is read after the removal above, which has just renumbered it; the copy
    // goes right above the block.
    insertIntoStack(static_cast<std::size_t>(node(furthest).stackAt) + 1, copy);
  }
  return true;
}

// --- handing the tree over ------------------------------------------------------------------

void Builder::setForm(std::uint32_t n) {
  // The new value goes in first, because release() keeps the node that form_ names.
  const std::uint32_t old = std::exchange(form_, n);
  if (old != kNone) release(old);
}

// Whether the adoption agency may yet move what the open element `n` holds: it is one of
// the elements that end a formatting element's reach (special), and a formatting element
// the list still names is open between it and the special element it stands in.
bool Builder::mayBeFurthestBlock(std::uint32_t n) {
  if (!special(n)) return false;
  // In <b><div> the div has to wait, as a </b> may still lift it out. In <b><section><div> the
  // walk from the div meets the section first and answers no, since it is the section that would
  // be moved.
  for (std::int32_t i = node(n).stackAt; i-- > 0;) {
    ++work_;
    const std::uint32_t below = stack_[static_cast<std::size_t>(i)];
    if (special(below)) return false;
    if (node(below).listed) return true;
  }
  return false;
}

// Hands the sink what no later token can change, in the tree's order, and lets it go: text
// and closed elements; an open element's start once nothing can move it (an open table's
// once it closes, as what stands astray in it goes before it). `final`: everything. Past
// a quarter of the nodes it may hold, it hands over what it holds back too, as it settles:
// a page in one open table, or inside a formatting element around its blocks, shows in
// whole (what a table then puts before itself, or the adoption agency moves, comes where
// it is read), where holding on would cut it.
void Builder::settle(bool final) {
  while (!sink_.full()) {
    ++work_;
    // With a limit of 400 nodes, starts are held back while at most 100 are held, and handed over
    // from 101 on.
    const bool holding = !final && held_ <= limits_.maxHeldNodes / 4;
    // The innermost element the sink knows as started. Children are detached once handed over, so
    // its first child is the next thing to send.
    const std::uint32_t p = path_.back();
    const std::uint32_t c = node(p).first;
    if (c == kNone) {
      if (p == document_) return;
      // It has no children now but may still get some: it is open, or it is the head, which
      // afterHead() can push again until the body begins.
      if (!final && (node(p).stackAt >= 0 || (p == head_ && headMayReopen_))) return;
      sink_.endElement(node(p).element);
      path_.pop_back();
      // Detached first, as release() keeps what is in the tree. The head's slot stays in use even
      // so, because head_ names it.
      detach(p);
      release(p);
      continue;
    }
    Node& child = node(c);
    if (child.isText) {
      if (!child.text.empty()) sink_.text(child.text);
      // The emptied node stays in the tree so that insertText() finds it as its neighbour and
      // appends to it; what is added then goes to the sink as another piece.
      if (!final && child.next == kNone && node(p).stackAt >= 0) {
        child.text.clear();  // more may join it
        return;
      }
      detach(c);
      release(c);
      continue;
    }
    // An open table's start waits: what stands astray in it goes before it. So does an open
    // body's while a <frameset> may still take its place (nothing of it shows until then).
    if (holding && child.stackAt >= 0 &&
        (isHtml(c, Tag::table) || (isHtml(c, Tag::body) && framesetOk_) || mayBeFurthestBlock(c))) {
      return;
    }
    // The sink gets the attributes as they are at this moment; those added later change only the
    // node.
    sink_.startElement(child.element);
    child.emitted = true;
    path_.push_back(c);
  }
}

}  // namespace building

TreeBuilder::TreeBuilder(std::string_view utf8, const Limits& limits, TreeSink& sink)
    : builder_(std::make_unique<building::Builder>(utf8, limits, sink)) {}

// Defined here, where Builder is a complete type, as its unique_ptr needs that to destroy it.
TreeBuilder::~TreeBuilder() = default;

// True when the page was cut because the depth or the nodes held came too near their limits.
bool TreeBuilder::run() { return builder_->run(); }

// To be set before run(), as tokens already taken are not repeated for it.
void TreeBuilder::observeTokens(std::function<void(const Token&)> observer) { builder_->observer = std::move(observer); }

std::size_t TreeBuilder::work() const { return builder_->work(); }

std::size_t TreeBuilder::mostHeld() const { return builder_->mostHeld(); }

}  // namespace platform::html
