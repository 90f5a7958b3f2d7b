#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/html_text.h"
#include "platform/web/html_tokenizer.h"

// HTML's tree builder: the standard's tree construction over the tokenizer's tokens, as a
// browser builds a page's elements: insertion modes, the stack of open elements, the list
// of active formatting elements with its reconstruction and the adoption agency
// algorithm, foster parenting of what stands astray in tables, svg and MathML content and
// the HTML that ends it, frameset, select and template. It tells the tokenizer how to
// read what follows each start tag, as a browser's does.
//
// The tree is not kept: a part of it is handed to the sink, in the tree's order, once no
// later token can change it (moved by the adoption agency, or preceded by content a table
// puts before itself), and then let go, so that a page is held only where it may still
// change. Bounds (the reader's limits): the stack of open elements is at most
// Limits::maxDepth deep and the nodes held at once at most Limits::maxHeldNodes, the page
// cut before a token that could pass either (past a quarter of the nodes, what is held
// back is handed over as it settles, so that a page in one open table is not cut); the
// list of active formatting elements keeps at most Limits::maxFormattingElements after
// its last marker, dropping the earliest as the standard drops a fourth identical one. So
// every token's work is bounded, and the whole grows linearly with the page. Any thread;
// one builder reads one page.
namespace platform::html {

enum class Namespace { Html, Svg, MathMl };

// An element as the sink sees it.
struct Element {
  Namespace ns = Namespace::Html;
  std::string name;                        // lowercased
  std::vector<TokenAttribute> attributes;  // distinct names, sorted by name
  // The value of the attribute `name` (lowercased), or null.
  const std::string* attribute(std::string_view name) const;
};

// Receives the tree in its order: each element's start, what it holds, its end.
class TreeSink {
 public:
  virtual ~TreeSink() = default;
  virtual void startElement(const Element& element) = 0;
  virtual void endElement(const Element& element) = 0;
  // Text; an element's text may come in several pieces.
  virtual void text(std::string_view text) = 0;
  // Whether the sink takes nothing more: the builder stops.
  virtual bool full() const { return false; }
};

namespace building {
class Builder;
}

class TreeBuilder {
 public:
  // `utf8` must outlive the builder.
  TreeBuilder(std::string_view utf8, const Limits& limits, TreeSink& sink);
  ~TreeBuilder();
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  // Builds the page's tree into the sink, to the end of the page or until the sink is
  // full; true when a bound cut the page (what came before it is handed over whole).
  bool run();

  // Called with every token the tree builder takes, before it takes it.
  void observeTokens(std::function<void(const Token&)> observer);

  // The work done: the tokenizer's, and the builder's steps (nodes made and handed over,
  // open elements and formatting entries looked at).
  std::size_t work() const;
  // The most nodes held at once.
  std::size_t mostHeld() const;

 private:
  std::unique_ptr<building::Builder> builder_;
};

}  // namespace platform::html
