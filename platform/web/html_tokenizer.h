#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// HTML's tokenizer: the state machine by which a browser turns a page's characters into
// tags, text, comments and doctypes, character references decoded. A browser's tree
// builder switches it to read an element's content as text (titles and text areas with
// references, styles, scripts and the like without); this one switches itself by the same
// rules of the element's name, outside svg and MathML, as a browser that runs scripts
// does (so noscript holds text). Its work is constant for each character of the input
// but for a tag's attributes, of which it keeps a bounded number. Any thread; one
// tokenizer reads one page.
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
  bool foreign = false;      // a tag of svg or MathML, whose "/>" closes its element
  bool textContent = false;  // a start tag after which the element's content is text
  std::string text;          // text and comments: their characters
};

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

  // The next token: text runs whole up to the next other token; Kind::End at the end of
  // the input and after it. Valid until the next call.
  const Token& next();

  // The work done so far, in steps of the state machine, characters passed over and names
  // compared; it grows with the input read, by at most a constant and the attribute limit
  // for each character.
  std::size_t work() const;

 private:
  std::unique_ptr<tokenizing::StateMachine> machine_;
};

}  // namespace platform::html
