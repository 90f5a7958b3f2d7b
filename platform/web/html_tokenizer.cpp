/*
 * Cuts a page's UTF-8 into HTML tokens: text, tags, comments, doctypes and the end of the input.
 * next() runs step() until a token is whole; step() reads one character or a run of them, moves
 * state_ and fills text_ or token_. Text gathered ahead of a tag goes out first, and the tag waits
 * for the following call. The caller steers the reading: after a start tag it picks with
 * setTextState() how the content is read, and it keeps setForeignContent() current, both before it
 * asks for the next token. Tokenizer only passes its calls on to StateMachine.
 */
#include "platform/web/html_tokenizer.h"

#include <algorithm>
#include <initializer_list>

#include "platform/web/html_markup.h"
#include "platform/web/html_named_references.h"

namespace platform::html {
namespace tokenizing {
namespace {

const char* const kReplacement = "\xEF\xBF\xBD";
// Lies outside 0 to 255, the range peek() gives for bytes, so no byte of a page can pass for the
// end of the input.
constexpr int kEnd = -1;
// Caps the scan for a name after an '&', so a long run of letters is not walked to its end for
// each reference.
constexpr std::size_t kLongestName = 32;       // of a named reference, its ';' included
constexpr std::size_t kLongestLegacyName = 6;  // of one that also stands without ';'

// ASCII only, whatever the locale: the bytes of a longer UTF-8 character are no letters here and
// pass through lowerChar() unchanged. The parameter is an int so that kEnd can be passed too; it
// fails each of these tests.
bool upper(int c) { return c >= 'A' && c <= 'Z'; }
bool alpha(int c) { return upper(c) || (c >= 'a' && c <= 'z'); }
bool digit(int c) { return c >= '0' && c <= '9'; }
bool alnum(int c) { return alpha(c) || digit(c); }
bool hexDigit(int c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The tokenizer's white space: carriage returns became line feeds before it.
bool blank(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
char lowerChar(int c) { return static_cast<char>(upper(c) ? c - 'A' + 'a' : c); }

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A binary search, so kNamedReferences must stay sorted by name in byte order. The names there
// carry their ';' where they need one, and `name` has to be given the same way.
const NamedReference* namedReference(std::string_view name) {
  const auto* end = std::end(kNamedReferences);
  const auto* at = std::lower_bound(std::begin(kNamedReferences), end, name,
                                    [](const NamedReference& r, std::string_view n) { return r.name < n; });
  return at != end && at->name == name ? at : nullptr;
}

// What a numeric reference stands for: nothing past Unicode, no surrogate and no NUL, and
// the C1 controls that windows-1252 gives characters read as those.
char32_t numericReference(char32_t n) {
  // The 0x110000 at which characterReference() holds a number that is too large ends here as well
  // and becomes U+FFFD.
  if (n == 0 || n > 0x10ffff || (n >= 0xd800 && n <= 0xdfff)) return 0xfffd;
  if (n < 0x80 || n > 0x9f) return n;
  // Indexed from 0x80: "&#150;" is 0x96, entry 22, and gives 0x2013, an en dash. A code that
  // windows-1252 gives no character, such as 0x81, maps to itself.
  static constexpr char32_t kWindows1252[32] = {
      0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
      0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178};
  return kWindows1252[n - 0x80];
}

}  // namespace

// One pass over one page. pos_ only moves forward, except to put back the character just read, and
// a token may take many steps to fill, so everything half read lives in the fields below.
class StateMachine {
 public:
  StateMachine(std::string_view utf8, std::size_t maxAttributes);
  // The result refers to a token that is used again, so it holds only until the following call.
  const Token& next();
  // Steps taken, plus the bytes taken in runs and those counted for comparing attribute names: a
  // measure of cost that grows as the page is read.
  std::size_t work() const { return work_; }
  void setTextState(TextState state);
  // Looked at only when a "<![CDATA[" is met; the value at that moment decides between text and a
  // comment.
  void setForeignContent(bool foreign) { foreign_ = foreign; }

 private:
  // Named after the HTML standard's tokenization states. References have no states here, since
  // characterReference() reads one whole in a single step, and a doctype has one state, its parts
  // being read by emitDoctype() afterwards.
  enum class State {
    Data, Rcdata, Rawtext, ScriptData, Plaintext, TagOpen, EndTagOpen, TagName,
    RcdataLessThan, RcdataEndTagOpen, RcdataEndTagName,
    RawtextLessThan, RawtextEndTagOpen, RawtextEndTagName,
    ScriptLessThan, ScriptEndTagOpen, ScriptEndTagName, ScriptEscapeStart, ScriptEscapeStartDash,
    ScriptEscaped, ScriptEscapedDash, ScriptEscapedDashDash, ScriptEscapedLessThan,
    ScriptEscapedEndTagOpen, ScriptEscapedEndTagName, ScriptDoubleEscapeStart, ScriptDoubleEscaped,
    ScriptDoubleEscapedDash, ScriptDoubleEscapedDashDash, ScriptDoubleEscapedLessThan, ScriptDoubleEscapeEnd,
    BeforeAttributeName, AttributeName, AfterAttributeName, BeforeAttributeValue,
    AttributeValueDoubleQuoted, AttributeValueSingleQuoted, AttributeValueUnquoted, AfterAttributeValueQuoted,
    SelfClosingStartTag, BogusComment, MarkupDeclarationOpen,
    CommentStart, CommentStartDash, Comment, CommentLessThan, CommentLessThanBang, CommentLessThanBangDash,
    CommentLessThanBangDashDash, CommentEndDash, CommentEnd, CommentEndBang,
    Doctype, CdataSection, CdataSectionBracket, CdataSectionEnd,
  };

  int peek() const;
  void step();
  void textRun(State state);
  void characterReference(std::string& out, bool inAttribute);
  void startTag(bool end);
  void startAttribute();
  void endAttributeName();
  void emitTag();
  void emitMarkup(Token::Kind kind);
  void endTagName(State text);
  void escapedScript(int c, bool twice);
  void endOfInput();
  void emitDoctype();

  std::string copy_;  // the input with line ends mended, when it had carriage returns
  // Views copy_ or else the caller's own bytes, which must then outlive the machine. Because it
  // may point into a field of the same object, a copied or moved machine would be left viewing the
  // wrong bytes.
  std::string_view in_;
  std::size_t pos_ = 0;
  std::size_t work_ = 0;
  std::size_t maxAttributes_;
  State state_ = State::Data;
  State returnState_ = State::Data;  // where a text content's "</name" goes back to
  std::string text_;       // text read and not yet handed out
  // Holds an end tag's letters as the page wrote them, to give them back as text, but a script
  // escape's letters in lower case, to compare them with "script".
  std::string buffer_;     // the temporary buffer of end tags and script escapes
  std::string lastStart_;  // the last start tag's name, whose end tag ends a text content
  bool endTag_ = false;
  bool dropping_ = false;     // the attribute now read is not kept
  bool foreign_ = false;  // the page is in an element of svg's or MathML's
  // Once set, no further step runs: next() hands out what is pending and then End on each later
  // call.
  bool ended_ = false;
  bool emitted_ = false;  // step() finished a token other than text
  bool textFirst_ = false;  // the text read so far goes out before the tokenizer reads on
  bool held_ = false;     // `token_` waits behind `textToken_`
  TokenAttribute discarded_;  // what an attribute not kept reads into
  // Filled in place over many steps. An end tag that turns out to be text leaves its name behind
  // here, which startTag() clears before another tag is read.
  Token token_;
  Token textToken_;
};

// A CR LF pair and a lone CR each become one LF: "a\r\nb\rc" is read as "a\nb\nc". The states
// below can then test for '\n' alone. A carriage return written as "&#13;" is not touched by this.
StateMachine::StateMachine(std::string_view utf8, std::size_t maxAttributes) : in_(utf8), maxAttributes_(maxAttributes) {
  if (utf8.find('\r') == std::string_view::npos) return;
  copy_.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '\r') {
      copy_.push_back(utf8[i]);
    } else {
      copy_.push_back('\n');
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    }
  }
  in_ = copy_;
}

// The cast keeps bytes from 0x80 up positive; with a signed char, 0xFF would come out as -1 and
// look like kEnd.
int StateMachine::peek() const { return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : kEnd; }

// Gives one token a call, in page order. "a<b>" takes two calls from a single run of the loop: the
// steps gather "a" in text_ and finish the tag, the text goes out, and the tag follows from held_.
// Two text tokens can come in a row, when a CDATA section in foreign content follows text.
const Token& StateMachine::next() {
  // No step may run while a token is held, as it would overwrite token_.
  if (held_) {
    held_ = false;
    return token_;
  }
  emitted_ = false;
  textFirst_ = false;
  while (!ended_ && !emitted_ && !textFirst_) {
    ++work_;
    step();
  }
  // Only the end of the input leads here. If text is still pending it goes out first, and the next
  // call, whose loop no longer runs, comes back here with nothing pending and returns End.
  if (!emitted_ && !textFirst_) token_.kind = Token::Kind::End;
  if (text_.empty()) return token_;
  // The text read before the token goes first.
  textToken_.kind = Token::Kind::Text;
  // The swap hands the text over without copying it and gives text_ the storage of the previous
  // text token, whose old content must then be cleared.
  textToken_.text.swap(text_);
  text_.clear();
  // Only a finished token waits. When the text went out ahead of a CDATA section or at the end of
  // the input, token_ holds nothing to deliver.
  held_ = emitted_;
  return textToken_;
}

void StateMachine::endOfInput() { ended_ = true; }

// Text up to the next character the state reads otherwise, appended at once.
void StateMachine::textRun(State state) {
  // Which characters stop the run depends on the state: script and raw text keep "&amp;" as
  // written, and plain text has no tags, so only a NUL interrupts it before the end of the input.
  const bool references = state == State::Data || state == State::Rcdata;
  const bool tags = state != State::Plaintext;
  std::size_t end = pos_;
  while (end < in_.size()) {
    const char c = in_[end];
    if (c == '\0' || (tags && c == '<') || (references && c == '&')) break;
    ++end;
  }
  text_.append(in_.substr(pos_, end - pos_));
  work_ += end - pos_;
  pos_ = end;
  const int c = peek();
  if (c == kEnd) return endOfInput();
  ++pos_;
  if (c == '\0') {
    // Data keeps it (the tree builder drops it); the text contents have U+FFFD.
    if (state == State::Data) text_.push_back('\0');
    else text_ += kReplacement;
  } else if (c == '&') {
    characterReference(text_, false);
  } else if (state == State::Data) {
    state_ = State::TagOpen;
    // Whether a CDATA section opens depends on where the text before it puts the page
    // (text may reopen HTML's formatting elements inside svg), so that text goes first.
    if (!text_.empty() && in_.substr(pos_, 8) == "![CDATA[") textFirst_ = true;
  } else if (state == State::Rcdata) {
    state_ = State::RcdataLessThan;
  } else if (state == State::Rawtext) {
    state_ = State::RawtextLessThan;
  } else {
    state_ = State::ScriptLessThan;
  }
}

// At the character after '&': appends what the reference stands for, or the characters
// themselves where they make none.
void StateMachine::characterReference(std::string& out, bool inAttribute) {
  // The '&' must already be consumed, at pos_ - 1. On return pos_ stands after what was dealt
  // with; where no name matched that is still the first letter, which the calling state then reads
  // like any other character.
  const std::size_t at = pos_;
  const auto charAt = [&](std::size_t i) { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : kEnd; };
  if (alnum(charAt(at))) {
    std::size_t run = at;
    while (run - at < kLongestName && alnum(charAt(run))) ++run;
    // A name with ';' is the whole run of letters and digits; one without is a legacy
    // name, at the start of the run. The longest that matches counts.
    const NamedReference* found = nullptr;
    if (charAt(run) == ';') found = namedReference(in_.substr(at, run - at + 1));
    // In "&notit;" no name "notit;" exists, so the lengths 5, 4 and 3 are tried until "not"
    // matches; the reference becomes its sign and "it;" stays text. Going from long to short makes
    // the longest name win.
    for (std::size_t length = std::min(run - at, kLongestLegacyName); !found && length >= 2; --length) {
      found = namedReference(in_.substr(at, length));
    }
    if (!found) {
      out.push_back('&');  // the letters that follow are read as text
      return;
    }
    pos_ = at + found->name.size();
    // In an attribute, a legacy name before '=' or a letter or digit stays as written.
    if (inAttribute && found->name.back() != ';' && (charAt(pos_) == '=' || alnum(charAt(pos_)))) {
      out.push_back('&');
      out.append(found->name);
      return;
    }
    appendUtf8(out, found->first);
    // Some names stand for two characters; for the others the second is zero.
    if (found->second) appendUtf8(out, found->second);
    return;
  }
  if (charAt(at) != '#') {
    out.push_back('&');
    return;
  }
  const bool hex = charAt(at + 1) == 'x' || charAt(at + 1) == 'X';
  std::size_t k = at + 1 + (hex ? 1 : 0);
  if (!(hex ? hexDigit(charAt(k)) : digit(charAt(k)))) {
    out.append(in_.substr(at - 1, k - at + 1));  // "&#" or "&#x" as written
    pos_ = k;
    return;
  }
  char32_t n = 0;
  for (; hex ? hexDigit(charAt(k)) : digit(charAt(k)); ++k) {
    const int c = charAt(k);
    const int d = digit(c) ? c - '0' : lowerChar(c) - 'a' + 10;
    // Held at the first value past Unicode, so digits without end cannot wrap round to a valid
    // character: 0x110000 times 16 plus 15 still fits in 32 bits, and the next digit lands on the
    // same bound again.
    n = std::min<char32_t>(n * (hex ? 16 : 10) + static_cast<char32_t>(d), 0x110000);
  }
  // The ';' is optional after a number: "&#65 b" reads as "A b".
  if (charAt(k) == ';') ++k;
  pos_ = k;
  appendUtf8(out, numericReference(n));
}

// Called at a tag's first letter, before its name is read. It must reset all that the last tag
// left in token_, since the states after it only append.
void StateMachine::startTag(bool end) {
  endTag_ = end;
  token_.name.clear();
  token_.attributes.clear();
  token_.attributesDropped = 0;
  token_.selfClosing = false;
  dropping_ = false;
}

// Past the limit an attribute is still read to its end, into discarded_, so that its quotes and
// any '>' inside them are understood as before; only the count of dropped ones remains on the
// token.
void StateMachine::startAttribute() {
  discarded_ = {};
  dropping_ = token_.attributes.size() >= maxAttributes_;
  if (dropping_) ++token_.attributesDropped;
  else token_.attributes.emplace_back();
}

// A name repeated on the tag is dropped with its value; the first one counts.
void StateMachine::endAttributeName() {
  if (dropping_) return;
  discarded_ = {};
  const std::string& name = token_.attributes.back().name;
  for (std::size_t i = 0; i + 1 < token_.attributes.size(); ++i) {
    // Each name is compared with those before it, so the cost rises with the square of their
    // number, up to maxAttributes; charging it here lets work() show it.
    work_ += std::min(name.size(), token_.attributes[i].name.size()) + 1;
    if (token_.attributes[i].name == name) {
      // The value has not been read yet, so the entry can go at once; dropping_ then sends the
      // value to discarded_ instead of to the attribute before it. In <a x=1 X=2> only x=1 is
      // left, names being in lower case by now.
      token_.attributes.pop_back();
      ++token_.attributesDropped;
      dropping_ = true;
      return;
    }
  }
}

void StateMachine::emitMarkup(Token::Kind kind) {
  token_.kind = kind;
  emitted_ = true;
}

// Goes back to Data before the caller sees the tag. A setTextState() call made on receiving a
// start tag therefore takes effect from the first character after its '>'.
void StateMachine::emitTag() {
  state_ = State::Data;
  // An end tag's attributes are read only to find its '>' and are not handed out. It leaves
  // lastStart_ alone, which names start tags only.
  if (endTag_) {
    token_.attributes.clear();
    token_.attributesDropped = 0;
    token_.selfClosing = false;
    emitMarkup(Token::Kind::EndTag);
    return;
  }
  lastStart_ = token_.name;
  emitMarkup(Token::Kind::StartTag);
}

// Reads a doctype's text (all after "<!doctype" up to its '>') as the standard's doctype
// states read it: a name, then PUBLIC or SYSTEM with quoted identifiers. What breaks that
// order leaves the page in quirks mode.
void StateMachine::emitDoctype() {
  // A view into token_.text, which must not change while this runs. From ' html PUBLIC "a" "b"'
  // come the name "html", the public identifier "a" and the system identifier "b".
  const std::string_view raw = token_.text;
  token_.name.clear();
  token_.publicId.reset();
  token_.systemId.reset();
  token_.forceQuirks = false;
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < raw.size() && blank(static_cast<unsigned char>(raw[i]))) ++i;
  };
  // A quoted identifier at `i`, which holds its quote; none when the doctype breaks off.
  const auto quoted = [&](std::optional<std::string>& id) {
    const char quote = raw[i++];
    const std::size_t close = raw.find(quote, i);
    id = std::string(raw.substr(i, close == std::string_view::npos ? std::string_view::npos : close - i));
    if (close == std::string_view::npos) {
      token_.forceQuirks = true;  // the doctype ended inside its quotes
      i = raw.size();
      return false;
    }
    i = close + 1;
    return true;
  };
  const auto isQuote = [&] { return i < raw.size() && (raw[i] == '"' || raw[i] == '\''); };
  // `word` must be in lower case. The position moves only on a full match, so that after "public"
  // fails, "system" is tried at the same place.
  const auto keyword = [&](std::string_view word) {
    if (raw.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (lowerChar(static_cast<unsigned char>(raw[i + k])) != word[k]) return false;
    }
    i += word.size();
    return true;
  };
  emitMarkup(Token::Kind::Doctype);
  skipBlanks();
  if (i == raw.size()) {
    token_.forceQuirks = true;  // no name
    return;
  }
  while (i < raw.size() && !blank(static_cast<unsigned char>(raw[i]))) token_.name.push_back(lowerChar(raw[i++]));
  skipBlanks();
  if (i == raw.size()) return;
  const bool isPublic = keyword("public");
  if (!isPublic && !keyword("system")) {
    token_.forceQuirks = true;
    return;
  }
  skipBlanks();
  if (!isQuote()) {
    token_.forceQuirks = true;
    return;
  }
  // A false return means that the closing quote is missing; quoted() has set quirks by then and
  // kept what was read of the identifier.
  if (!quoted(isPublic ? token_.publicId : token_.systemId)) return;
  skipBlanks();
  if (i == raw.size()) {
    // PUBLIC without a system identifier is whole; SYSTEM is.
    return;
  }
  if (isPublic && isQuote()) quoted(token_.systemId);
  else if (isPublic) token_.forceQuirks = true;
  // Anything after the identifiers is ignored (without quirks).
}

// Overwrites the state without regard to what was being read, so it belongs between a start tag
// and the next call of next(), when the state is Data and no character of the content has been
// read.
void StateMachine::setTextState(TextState state) {
  switch (state) {
    case TextState::Data: state_ = State::Data; break;
    case TextState::Rcdata: state_ = State::Rcdata; break;
    case TextState::Rawtext: state_ = State::Rawtext; break;
    case TextState::ScriptData: state_ = State::ScriptData; break;
    case TextState::Plaintext: state_ = State::Plaintext; break;
  }
}

// The states after "</" inside a text content: the element's own end tag ends it, anything
// else is text.
void StateMachine::endTagName(State text) {
  // Takes one letter a call, with the character still unread. In a title, "</b>" collects "b",
  // finds at '>' that this is not "title", puts "</b" into the text and leaves the '>' to the text
  // state; "</TITLE >" matches in lower case and goes on as a tag.
  const int c = peek();
  const bool appropriate = !lastStart_.empty() && token_.name == lastStart_;
  if (appropriate && (blank(c) || c == '/' || c == '>')) {
    ++pos_;
    if (c == '>') return emitTag();
    state_ = c == '/' ? State::SelfClosingStartTag : State::BeforeAttributeName;
    return;
  }
  if (alpha(c)) {
    ++pos_;
    token_.name.push_back(lowerChar(c));
    buffer_.push_back(static_cast<char>(c));
    return;
  }
  // Gives back buffer_ and not token_.name, whose letters are in lower case. The character that
  // broke the match stays unread, as it may be a '<' that begins the real end tag.
  text_ += "</";
  text_ += buffer_;
  state_ = text;
}

// A script's escape ("<!--") and the one inside it that a "<script" opens: their dashes,
// and the "-->" that ends both.
void StateMachine::escapedScript(int c, bool twice) {
  // The three states count the dashes just seen: none, one, or two and more. Any other character
  // sets the count back, so "-- >" does not end the escape while "--->" does.
  const State plain = twice ? State::ScriptDoubleEscaped : State::ScriptEscaped;
  const State dash = twice ? State::ScriptDoubleEscapedDash : State::ScriptEscapedDash;
  const State dashDash = twice ? State::ScriptDoubleEscapedDashDash : State::ScriptEscapedDashDash;
  if (c == '-') {
    text_.push_back('-');
    // A third dash and those after it stay in the two-dash state.
    state_ = state_ == plain ? dash : dashDash;
  } else if (c == '<') {
    if (twice) text_.push_back('<');  // the inner escape may end, the text goes on either way
    state_ = twice ? State::ScriptDoubleEscapedLessThan : State::ScriptEscapedLessThan;
  } else if (c == '>' && state_ == dashDash) {
    text_.push_back('>');
    state_ = State::ScriptData;
  } else if (c == kEnd) {
    endOfInput();
  } else {
    if (c == '\0') text_ += kReplacement;
    else text_.push_back(static_cast<char>(c));
    state_ = plain;
  }
}

// Takes one character and lets the current state act on it. At the end of the input pos_ does not
// move, and a state either ends the input or passes kEnd on to one that does, which is what lets
// the loop in next() finish.
void StateMachine::step() {
  const int c = peek();
  if (c != kEnd) ++pos_;
  // Hands the same character to another state. At the end nothing was consumed, so nothing is put
  // back and the next state sees kEnd again.
  const auto reconsume = [&](State s) {
    if (c != kEnd) --pos_;
    state_ = s;
  };
  const auto comment = [&] {
    state_ = State::Data;
    emitMarkup(Token::Kind::Comment);
  };
  // A comment left open still comes out with the text it has, whereas a tag left open is lost.
  // Setting ended_ as well makes the call after it return End.
  const auto commentAtEnd = [&] {
    emitMarkup(Token::Kind::Comment);
    endOfInput();
  };
  // The attribute being read, or a stand-in for one that is not kept.
  const auto attribute = [&]() -> TokenAttribute& { return dropping_ ? discarded_ : token_.attributes.back(); };
  switch (state_) {
    case State::Data:
    case State::Rcdata:
    case State::Rawtext:
    case State::ScriptData:
    case State::Plaintext:
      // textRun() works from pos_ and must see this character itself, as it may be the '<', '&' or
      // NUL that stops a run.
      if (c != kEnd) --pos_;
      return textRun(state_);

    case State::TagOpen:
      if (c == '!') {
        state_ = State::MarkupDeclarationOpen;
      } else if (c == '/') {
        state_ = State::EndTagOpen;
      } else if (alpha(c)) {
        startTag(false);
        reconsume(State::TagName);
      } else if (c == '?') {
        // The '?' is put back and so becomes the first character of the comment's text.
        token_.text.clear();
        reconsume(State::BogusComment);
      } else {
        // A '<' that opens nothing is text, as in "1 < 2"; the character after it is read again,
        // for it may itself be a '<' or '&'.
        text_.push_back('<');
        if (c == kEnd) return endOfInput();
        reconsume(State::Data);
      }
      return;

    case State::EndTagOpen:
      if (alpha(c)) {
        startTag(true);
        reconsume(State::TagName);
      } else if (c == '>') {
        // "</>" leaves neither a token nor text.
        state_ = State::Data;
      } else if (c == kEnd) {
        text_ += "</";
        endOfInput();
      } else {
        token_.text.clear();
        reconsume(State::BogusComment);
      }
      return;

    case State::TagName:
      if (blank(c)) state_ = State::BeforeAttributeName;
      else if (c == '/') state_ = State::SelfClosingStartTag;
      else if (c == '>') emitTag();
      else if (c == '\0') token_.name += kReplacement;
      else if (c == kEnd) endOfInput();  // a tag the page never closed is no tag
      else token_.name.push_back(lowerChar(c));
      return;

    case State::RcdataLessThan:
    case State::RawtextLessThan:
    case State::ScriptLessThan: {
      const State text = state_ == State::RcdataLessThan   ? State::Rcdata
                         : state_ == State::RawtextLessThan ? State::Rawtext
                                                            : State::ScriptData;
      if (c == '/') {
        buffer_.clear();
        state_ = text == State::Rcdata    ? State::RcdataEndTagOpen
                 : text == State::Rawtext ? State::RawtextEndTagOpen
                                          : State::ScriptEndTagOpen;
      } else if (c == '!' && text == State::ScriptData) {
        // Goes into the text at once, since a script's escape is part of the script; the escape
        // states only decide which "</script>" ends the element.
        text_ += "<!";
        state_ = State::ScriptEscapeStart;
      } else {
        text_.push_back('<');
        reconsume(text);
      }
      return;
    }

    case State::RcdataEndTagOpen:
    case State::RawtextEndTagOpen:
    case State::ScriptEndTagOpen:
    case State::ScriptEscapedEndTagOpen: {
      const State text = state_ == State::RcdataEndTagOpen    ? State::Rcdata
                         : state_ == State::RawtextEndTagOpen ? State::Rawtext
                         : state_ == State::ScriptEndTagOpen  ? State::ScriptData
                                                              : State::ScriptEscaped;
      if (alpha(c)) {
        startTag(true);
        // endTagName() serves four kinds of text and needs to know which one to fall back to; for
        // an escaped script that is the escaped state, so a failed end tag does not end the
        // escape.
        returnState_ = text;
        reconsume(text == State::Rcdata    ? State::RcdataEndTagName
                  : text == State::Rawtext ? State::RawtextEndTagName
                  : text == State::ScriptData ? State::ScriptEndTagName
                                              : State::ScriptEscapedEndTagName);
      } else {
        text_ += "</";
        reconsume(text);
      }
      return;
    }

    case State::RcdataEndTagName:
    case State::RawtextEndTagName:
    case State::ScriptEndTagName:
    case State::ScriptEscapedEndTagName:
      if (c != kEnd) --pos_;
      return endTagName(returnState_);

    case State::ScriptEscapeStart:
    case State::ScriptEscapeStartDash:
      if (c == '-') {
        text_.push_back('-');
        // The two dashes of "<!--" already count towards the closing "-->", so "<!-->" opens an
        // escape and ends it at once.
        state_ = state_ == State::ScriptEscapeStart ? State::ScriptEscapeStartDash : State::ScriptEscapedDashDash;
      } else {
        reconsume(State::ScriptData);
      }
      return;

    case State::ScriptEscaped:
    case State::ScriptEscapedDash:
    case State::ScriptEscapedDashDash:
      return escapedScript(c, false);

    case State::ScriptEscapedLessThan:
      if (c == '/') {
        buffer_.clear();
        state_ = State::ScriptEscapedEndTagOpen;
      } else if (alpha(c)) {
        buffer_.clear();
        // The '<' and the letters after it are text whatever the name proves to be; buffer_
        // collects the name only for the comparison with "script".
        text_.push_back('<');
        reconsume(State::ScriptDoubleEscapeStart);
      } else {
        text_.push_back('<');
        reconsume(State::ScriptEscaped);
      }
      return;

    case State::ScriptDoubleEscapeStart:
    case State::ScriptDoubleEscapeEnd: {
      const bool start = state_ == State::ScriptDoubleEscapeStart;
      if (blank(c) || c == '/' || c == '>') {
        text_.push_back(static_cast<char>(c));
        const bool script = buffer_ == "script";
        // Equal flags mean the inner escape: "<script" met on the way in opens it, and a name
        // other than "script" on the way out leaves it open. In "<!--<script></script>-->" the
        // "</script>" thus only closes the inner escape, and the element goes on until a later end
        // tag.
        state_ = start == script ? State::ScriptDoubleEscaped : State::ScriptEscaped;
      } else if (alpha(c)) {
        buffer_.push_back(lowerChar(c));
        text_.push_back(static_cast<char>(c));
      } else {
        reconsume(start ? State::ScriptEscaped : State::ScriptDoubleEscaped);
      }
      return;
    }

    case State::ScriptDoubleEscaped:
    case State::ScriptDoubleEscapedDash:
    case State::ScriptDoubleEscapedDashDash:
      return escapedScript(c, true);

    case State::ScriptDoubleEscapedLessThan:
      if (c == '/') {
        buffer_.clear();
        // The '<' is already in the text, put there by escapedScript(), so only the slash is
        // added.
        text_.push_back('/');
        state_ = State::ScriptDoubleEscapeEnd;
      } else {
        reconsume(State::ScriptDoubleEscaped);
      }
      return;

    case State::BeforeAttributeName:
      if (blank(c)) return;
      if (c == '/' || c == '>' || c == kEnd) return reconsume(State::AfterAttributeName);
      startAttribute();
      // A '=' where a name should start belongs to the name: <a =b> has an attribute "=b" with an
      // empty value. AttributeName would take it for the end of an empty name, hence the step past
      // it here.
      if (c == '=') {
        attribute().name.push_back('=');
        state_ = State::AttributeName;
        return;
      }
      return reconsume(State::AttributeName);

    case State::AttributeName:
      if (blank(c) || c == '/' || c == '>' || c == kEnd) {
        endAttributeName();
        return reconsume(State::AfterAttributeName);
      }
      if (c == '=') {
        // The name has to be checked for repeats before its value begins, since that check decides
        // where attribute() points.
        endAttributeName();
        state_ = State::BeforeAttributeValue;
      } else if (c == '\0') {
        attribute().name += kReplacement;
      } else {
        attribute().name.push_back(lowerChar(c));
      }
      return;

    case State::AfterAttributeName:
      if (blank(c)) return;
      if (c == '/') {
        // A '=' can reach this state only behind a name and blanks, because BeforeAttributeName
        // passes on nothing but '/', '>' and the end. A value therefore has an attribute to go to,
        // as in <a b = c>.
        state_ = State::SelfClosingStartTag;
      } else if (c == '=') {
        state_ = State::BeforeAttributeValue;
      } else if (c == '>') {
        emitTag();
      } else if (c == kEnd) {
        endOfInput();
      } else {
        startAttribute();
        reconsume(State::AttributeName);
      }
      return;

    case State::BeforeAttributeValue:
      if (blank(c)) return;
      // Only a quote as the first character opens a quoted value; in <a b=c"d"> the quotes belong
      // to the value. With '>' right after the '=' the tag ends and the value stays empty.
      if (c == '"') state_ = State::AttributeValueDoubleQuoted;
      else if (c == '\'') state_ = State::AttributeValueSingleQuoted;
      else if (c == '>') emitTag();
      else reconsume(State::AttributeValueUnquoted);
      return;

    case State::AttributeValueDoubleQuoted:
    case State::AttributeValueSingleQuoted: {
      const char quote = state_ == State::AttributeValueDoubleQuoted ? '"' : '\'';
      // A quote that is not closed takes in the rest of the page, and the tag is dropped with it.
      if (c == kEnd) return endOfInput();
      if (c == quote) {
        state_ = State::AfterAttributeValueQuoted;
        return;
      }
      std::string& value = attribute().value;
      if (c == '&') return characterReference(value, true);
      if (c == '\0') {
        value += kReplacement;
        return;
      }
      // The rest of the value up to its quote, a reference or a NUL.
      std::size_t end = pos_ - 1;
      while (end < in_.size() && in_[end] != quote && in_[end] != '&' && in_[end] != '\0') ++end;
      // Begins at pos_ - 1, the character just read. It is none of the three that stop the run, so
      // at least one byte is taken and pos_ does not move back.
      value.append(in_.substr(pos_ - 1, end - pos_ + 1));
      work_ += end - pos_ + 1;
      pos_ = end;
      return;
    }

    case State::AttributeValueUnquoted:
      if (blank(c)) {
        state_ = State::BeforeAttributeName;
      } else if (c == '>') {
        emitTag();
      } else if (c == kEnd) {
        endOfInput();
      } else if (c == '&') {
        characterReference(attribute().value, true);
      } else if (c == '\0') {
        attribute().value += kReplacement;
      } else {
        attribute().value.push_back(static_cast<char>(c));
      }
      return;

    case State::AfterAttributeValueQuoted:
      if (blank(c)) state_ = State::BeforeAttributeName;
      else if (c == '/') state_ = State::SelfClosingStartTag;
      else if (c == '>') emitTag();
      else if (c == kEnd) endOfInput();
      else reconsume(State::BeforeAttributeName);
      return;

    case State::SelfClosingStartTag:
      if (c == '>') {
        // Set only by "/>" directly; a '/' elsewhere in the tag separates like a blank, so <a/b>
        // has the attribute b.
        token_.selfClosing = true;
        emitTag();
      } else if (c == kEnd) {
        endOfInput();
      } else {
        reconsume(State::BeforeAttributeName);
      }
      return;

    case State::BogusComment:
      if (c == '>') comment();
      else if (c == kEnd) commentAtEnd();
      else if (c == '\0') token_.text += kReplacement;
      else token_.text.push_back(static_cast<char>(c));
      return;

    case State::MarkupDeclarationOpen: {
      // What follows "<!" is told apart by looking ahead from here, and pos_ moves only past a
      // word that matched. Anything else becomes a comment from its first character on.
      if (c != kEnd) --pos_;
      const std::string_view rest = in_.substr(pos_);
      token_.text.clear();
      const auto startsNoCase = [&](std::string_view word) {
        if (rest.size() < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
          if (lowerChar(static_cast<unsigned char>(rest[k])) != word[k]) return false;
        }
        return true;
      };
      if (rest.substr(0, 2) == "--") {
        pos_ += 2;
        state_ = State::CommentStart;
      } else if (startsNoCase("doctype")) {
        pos_ += 7;
        token_.name.clear();
        token_.text.clear();
        state_ = State::Doctype;
      } else if (rest.substr(0, 7) == "[CDATA[") {
        pos_ += 7;
        // Outside svg and MathML the section is a comment that ends at the first '>', not at
        // "]]>", and its text begins with "[CDATA[".
        if (foreign_) {
          state_ = State::CdataSection;
        } else {
          token_.text = "[CDATA[";
          state_ = State::BogusComment;
        }
      } else {
        state_ = State::BogusComment;
      }
      return;
    }

    case State::CommentStart:
    case State::CommentStartDash:
      // Only right after "<!--" does a '>' end the comment without two more dashes: "<!-->" and
      // "<!--->" are both empty comments.
      if (c == '-') {
        state_ = state_ == State::CommentStart ? State::CommentStartDash : State::CommentEnd;
      } else if (c == '>') {
        comment();
      } else if (c == kEnd && state_ == State::CommentStartDash) {
        commentAtEnd();
      } else {
        if (state_ == State::CommentStartDash) token_.text.push_back('-');
        reconsume(State::Comment);
      }
      return;

    case State::Comment:
      if (c == '<') {
        token_.text.push_back('<');
        state_ = State::CommentLessThan;
      } else if (c == '-') {
        state_ = State::CommentEndDash;
      } else if (c == '\0') {
        token_.text += kReplacement;
      } else if (c == kEnd) {
        commentAtEnd();
      } else {
        token_.text.push_back(static_cast<char>(c));
      }
      return;

    case State::CommentLessThan:
      // Follows a "<!--" inside a comment, which opens nothing. Its dashes are held back like any
      // others, so "<!--a<!-->" ends there with the text "a<!".
      if (c == '!') {
        token_.text.push_back('!');
        state_ = State::CommentLessThanBang;
      } else if (c == '<') {
        token_.text.push_back('<');
      } else {
        reconsume(State::Comment);
      }
      return;

    case State::CommentLessThanBang:
      if (c == '-') state_ = State::CommentLessThanBangDash;
      else reconsume(State::Comment);
      return;

    case State::CommentLessThanBangDash:
      if (c == '-') state_ = State::CommentLessThanBangDashDash;
      else reconsume(State::CommentEndDash);
      return;

    case State::CommentLessThanBangDashDash:
      // Both dashes are counted, so CommentEnd judges the character after them: '>' closes the
      // comment, anything else brings the dashes back into the text.
      return reconsume(State::CommentEnd);

    case State::CommentEndDash:
      if (c == '-') {
        state_ = State::CommentEnd;
      } else if (c == kEnd) {
        commentAtEnd();
      } else {
        // The dash was held back as a possible start of "-->", and is written only now that the
        // comment goes on: "a-b" keeps its dash.
        token_.text.push_back('-');
        reconsume(State::Comment);
      }
      return;

    case State::CommentEnd:
      if (c == '>') {
        comment();
      } else if (c == '!') {
        state_ = State::CommentEndBang;
      } else if (c == '-') {
        // With three dashes the first is text and the last two stay held back, so "a--->" gives
        // "a-".
        token_.text.push_back('-');
      } else if (c == kEnd) {
        commentAtEnd();
      } else {
        token_.text += "--";
        reconsume(State::Comment);
      }
      return;

    case State::CommentEndBang:
      if (c == '-') {
        // "--!" did not close the comment and becomes text, but the dash just read may begin a new
        // "-->", so one dash stays held back. "--!>" itself does close a comment.
        token_.text += "--!";
        state_ = State::CommentEndDash;
      } else if (c == '>') {
        comment();
      } else if (c == kEnd) {
        commentAtEnd();
      } else {
        token_.text += "--!";
        reconsume(State::Comment);
      }
      return;

    case State::Doctype:
      // A doctype ends at the first '>' (one inside its quotes too) or at the end of the
      // input; what it says is read once it is whole.
      if (c == '>') {
        state_ = State::Data;
        emitDoctype();
      } else if (c == kEnd) {
        emitDoctype();
        // Must follow emitDoctype(), which starts by clearing the flag. A doctype cut off by the
        // end of the input means quirks mode even where its text reads well.
        token_.forceQuirks = true;
        endOfInput();
      } else if (c == '\0') {
        token_.text += kReplacement;
      } else {
        // The rest of it up to its '>' or a NUL.
        std::size_t end = pos_ - 1;
        while (end < in_.size() && in_[end] != '>' && in_[end] != '\0') ++end;
        token_.text.append(in_.substr(pos_ - 1, end - pos_ + 1));
        work_ += end - pos_ + 1;
        pos_ = end;
      }
      return;

    case State::CdataSection:
      // Goes to the text without looking for tags or references, up to "]]>". The section makes no
      // token of its own: its text runs together with the text after it.
      if (c == ']') state_ = State::CdataSectionBracket;
      else if (c == kEnd) endOfInput();
      else text_.push_back(static_cast<char>(c));
      return;

    case State::CdataSectionBracket:
      if (c == ']') {
        state_ = State::CdataSectionEnd;
      } else {
        text_.push_back(']');
        reconsume(State::CdataSection);
      }
      return;

    case State::CdataSectionEnd:
      if (c == ']') {
        // The last two brackets stay held back, so "a]]]>" gives "a]".
        text_.push_back(']');
      } else if (c == '>') {
        state_ = State::Data;
      } else {
        text_ += "]]";
        reconsume(State::CdataSection);
      }
      return;
  }
}

}  // namespace tokenizing

// The comparison is exact, so `name` must be in lower case, as the tokenizer's tag names are.
bool voidElement(std::string_view name) {
  return tokenizing::isOneOf(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img",
                                    "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

Tokenizer::Tokenizer(std::string_view utf8, std::size_t maxAttributes)
    : machine_(std::make_unique<tokenizing::StateMachine>(utf8, maxAttributes)) {}

// Defined here because destroying the machine needs StateMachine's full definition, which only
// this source file has.
Tokenizer::~Tokenizer() = default;

const Token& Tokenizer::next() { return machine_->next(); }

void Tokenizer::setTextState(TextState state) { machine_->setTextState(state); }

void Tokenizer::setForeignContent(bool foreign) { machine_->setForeignContent(foreign); }

std::size_t Tokenizer::work() const { return machine_->work(); }

}  // namespace platform::html
