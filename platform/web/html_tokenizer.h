#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// HTML's tokenizer: the state machine by which a browser turns a page's characters into
// tags, text, comments and doctypes, character references decoded. As in a browser, the
// tree builder that reads its tokens tells it how to read what follows a start tag (a
// title's content as text with references, a style's or a script's without, everything
// after a plaintext as text) and whether the element the page is in is svg's or MathML's,
// where "<![CDATA[" opens text. Its work is constant for each character of the input but
// for a tag's attributes, of which it keeps a bounded number. Any thread; one tokenizer
// reads one page.
namespace platform::html {

struct TokenAttribute {
  std::string name;   // lowercased
  std::string value;  // references decoded; empty when the page gave none
};

struct Token {
  enum class Kind { StartTag, EndTag, Text, Comment, Doctype, End };
  Kind kind = Kind::End;
  std::string name;  // tags: lowercased; doctypes: the doctype's name
  std::vector<TokenAttribute> attributes;  // start tags: the first distinct ones, in order
  std::size_t attributesDropped = 0;       // repeated ones, and those past the limit
  bool selfClosing = false;  // ends in "/>"
  std::string text;          // text and comments: their characters
  // Doctypes: the identifiers, when the doctype gives them, and whether it is so broken
  // that a browser reads the page in quirks mode whatever it says.
  std::optional<std::string> publicId;
  std::optional<std::string> systemId;
  bool forceQuirks = false;
};

// How the characters after a start tag are read, as the tree builder decides: as markup,
// or as the text of an element whose end tag alone ends it (with references, without, a
// script's with its escapes), or all as text.
enum class TextState { Data, Rcdata, Rawtext, ScriptData, Plaintext };

// Elements that never hold anything: HTML's void elements, and the old ones read as such.
bool voidElement(std::string_view name);

namespace tokenizing {
class StateMachine;
}

class Tokenizer {
 public:
  // `utf8` must outlive the tokenizer when it holds no carriage return (else it is copied
  // with line ends made line feeds, as a browser reads them).
  Tokenizer(std::string_view utf8, std::size_t maxAttributes);
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // The next token: text runs whole up to the next other token (or up to a "<![CDATA[",
  // which the text before it may decide); Kind::End at the end of the input and after it.
  // Valid until the next call.
  const Token& next();

  // Read what follows the start tag just handed out in `state`; its end tag ends it.
  void setTextState(TextState state);
  // Whether the element the page is in is svg's or MathML's, for the next tokens.
  void setForeignContent(bool foreign);

  // The work done so far, in steps of the state machine, characters passed over and names
  // compared; it grows with the input read, by at most a constant and the attribute limit
  // for each character.
  std::size_t work() const;

 private:
  std::unique_ptr<tokenizing::StateMachine> machine_;
};

}  // namespace platform::html
