// Prints the tokens of HTML's tokenizer for pages read from standard input, for comparing
// them with another tokenizer's: each page is "<bytes>\n" then that many bytes of UTF-8,
// and its tokens come out as one line of JSON, a list of
//   ["S", name, [[attribute, value], ...], selfClosing]   start tag
//   ["E", name]                                          end tag
//   ["T", text]  ["C", text]  ["D", name]                text, comment, doctype
// text runs joined. Attributes are not capped (up to 100,000 a tag).
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/web/html_tokenizer.h"

namespace {

void json(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

std::string tokensOf(std::string_view page) {
  platform::html::Tokenizer tokenizer(page, 100000);
  std::string out = "[";
  bool first = true;
  for (;;) {
    const platform::html::Token& t = tokenizer.next();
    using Kind = platform::html::Token::Kind;
    if (t.kind == Kind::End) break;
    if (!first) out += ',';
    first = false;
    switch (t.kind) {
      case Kind::StartTag:
        out += "[\"S\",";
        json(out, t.name);
        out += ",[";
        for (std::size_t i = 0; i < t.attributes.size(); ++i) {
          if (i) out += ',';
          out += '[';
          json(out, t.attributes[i].name);
          out += ',';
          json(out, t.attributes[i].value);
          out += ']';
        }
        out += t.selfClosing ? "],true]" : "],false]";
        break;
      case Kind::EndTag:
        out += "[\"E\",";
        json(out, t.name);
        out += ']';
        break;
      case Kind::Text:
      case Kind::Comment:
        out += t.kind == Kind::Text ? "[\"T\"," : "[\"C\",";
        json(out, t.text);
        out += ']';
        break;
      case Kind::Doctype:
        out += "[\"D\",";
        json(out, t.name);
        out += ']';
        break;
      case Kind::End: break;
    }
  }
  return out + "]";
}

}  // namespace

int main() {
  std::string header;
  while (std::getline(std::cin, header)) {
    std::string page(std::stoul(header), '\0');
    if (!std::cin.read(page.data(), static_cast<std::streamsize>(page.size()))) return 1;
    std::cout << tokensOf(page) << '\n';
  }
  return 0;
}
