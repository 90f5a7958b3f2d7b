// Prints what our page reader makes of pages read from standard input, for comparing it
// with a reference parser's: each page is "<bytes>\n" then that many bytes of UTF-8, and
// each comes out as one line of JSON. The first argument says what:
//   tokens   the tokens the tree builder takes, text runs joined:
//              ["S", name, [[attribute, value], ...], selfClosing]  start tag
//              ["E", name]                                         end tag
//              ["T", text]  ["C", text]  ["D", name]               text, comment, doctype
//            attributes are not capped (up to 100,000 a tag);
//   tree     the tree as the builder hands it over: ["<", namespace, name] at an element's
//            start (namespace "html", "svg" or "math"), [">"] at its end, ["T", text] for
//            its text, each element's text pieces joined;
//   visible  what the reader shows: {"title": ..., "blocks": [[["run", text, href, bold,
//            italic, monospace, underline], ...] or ["img", src], ...]}.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/web/html_text.h"
#include "platform/web/html_tree.h"

namespace {

using platform::html::Token;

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

void tokenJson(std::string& out, const Token& t) {
  switch (t.kind) {
    case Token::Kind::StartTag:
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
      return;
    case Token::Kind::EndTag:
      out += "[\"E\",";
      json(out, t.name);
      out += ']';
      return;
    case Token::Kind::Text:
    case Token::Kind::Comment:
      out += t.kind == Token::Kind::Text ? "[\"T\"," : "[\"C\",";
      json(out, t.text);
      out += ']';
      return;
    case Token::Kind::Doctype:
      out += "[\"D\",";
      json(out, t.name);
      out += ']';
      return;
    case Token::Kind::End: return;
  }
}

// Writes the tree's events as JSON, each element's text pieces joined.
class TreeWriter : public platform::html::TreeSink {
 public:
  explicit TreeWriter(std::string& out) : out_(out) {}
  void startElement(const platform::html::Element& e) override {
    flushText();
    static const char* const kNamespaces[] = {"html", "svg", "math"};
    separate();
    out_ += "[\"<\",\"";
    out_ += kNamespaces[static_cast<int>(e.ns)];
    out_ += "\",";
    json(out_, e.name);
    out_ += ']';
  }
  void endElement(const platform::html::Element&) override {
    flushText();
    separate();
    out_ += "[\">\"]";
  }
  void text(std::string_view text) override { text_ += text; }
  void flushText() {
    if (text_.empty()) return;
    separate();
    out_ += "[\"T\",";
    json(out_, text_);
    out_ += ']';
    text_.clear();
  }

 private:
  void separate() {
    if (out_.size() > 1) out_ += ',';
  }
  std::string& out_;
  std::string text_;
};

std::string tokensOf(std::string_view page) {
  platform::html::Limits limits;
  limits.maxAttributes = 100000;
  std::string out = "[";
  struct Nothing : platform::html::TreeSink {
    void startElement(const platform::html::Element&) override {}
    void endElement(const platform::html::Element&) override {}
    void text(std::string_view) override {}
  } sink;
  platform::html::TreeBuilder builder(page, limits, sink);
  std::string text;  // runs joined, as the tokenizer may hand text out in pieces
  const auto flush = [&] {
    if (text.empty()) return;
    if (out.size() > 1) out += ',';
    out += "[\"T\",";
    json(out, text);
    out += ']';
    text.clear();
  };
  builder.observeTokens([&](const Token& t) {
    if (t.kind == Token::Kind::End) return;
    if (t.kind == Token::Kind::Text) {
      text += t.text;
      return;
    }
    flush();
    if (out.size() > 1) out += ',';
    tokenJson(out, t);
  });
  builder.run();
  flush();
  return out + "]";
}

std::string treeOf(std::string_view page) {
  std::string out = "[";
  TreeWriter writer(out);
  platform::html::TreeBuilder(page, platform::html::Limits{}, writer).run();
  writer.flushText();
  return out + "]";
}

std::string visibleOf(std::string_view page) {
  const platform::html::Document d = platform::html::parse(page);
  std::string out = "{\"title\":";
  json(out, d.title);
  out += ",\"truncated\":";
  out += d.truncated ? "true" : "false";
  out += ",\"blocks\":[";
  for (std::size_t i = 0; i < d.blocks.size(); ++i) {
    const auto& b = d.blocks[i];
    if (i) out += ',';
    if (b.kind == platform::html::BlockKind::Image) {
      out += "[\"img\",";
      json(out, b.src);
      out += ']';
      continue;
    }
    out += '[';
    for (std::size_t k = 0; k < b.runs.size(); ++k) {
      const auto& r = b.runs[k];
      if (k) out += ',';
      out += "[\"run\",";
      json(out, r.text);
      out += ',';
      json(out, r.href);
      for (const bool flag : {r.bold, r.italic, r.monospace, r.underline}) out += flag ? ",true" : ",false";
      out += ']';
    }
    out += ']';
  }
  return out + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "tokens";
  std::string header;
  while (std::getline(std::cin, header)) {
    std::string page(std::stoul(header), '\0');
    if (!std::cin.read(page.data(), static_cast<std::streamsize>(page.size()))) return 1;
    if (what == "tree") std::cout << treeOf(page) << '\n';
    else if (what == "visible") std::cout << visibleOf(page) << '\n';
    else std::cout << tokensOf(page) << '\n';
  }
  return 0;
}
