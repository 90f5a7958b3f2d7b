#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text of an HTML page as a reader sees it: headings, paragraphs, list items,
// preformatted text, pictures and rules, each a block of styled runs. The reader's one
// entry is parse(); a page takes this path:
//   bytes -> html_charset (UTF-8 in the charset a browser finds)
//         -> html_tokenizer (HTML's tokens) -> html_tree (HTML's tree, handed over as it
//            settles) -> the reader here (blocks and runs)
//         -> web_page (laid out in views) -> web_view (fetched, shown, pictures placed).
// Pages come from servers, so the reader never trusts them: scripts and styles are
// dropped, and sizes, attributes and nesting are bounded (Limits), so that the work on a
// page grows with its size and no faster.
namespace platform::html {

struct Run {
  std::string text;  // UTF-8; white space collapsed except in preformatted blocks
  bool bold = false;
  bool italic = false;
  bool monospace = false;
  bool underline = false;
  std::string href;  // the link's target as the page wrote it; empty outside links
  bool operator==(const Run&) const = default;
};

enum class BlockKind { Heading, Paragraph, ListItem, Preformatted, Image, Rule };

struct Block {
  BlockKind kind = BlockKind::Paragraph;
  int level = 0;       // headings: 1 to 6
  int indent = 0;      // nesting of lists, quotes and definitions, at most Limits::maxIndent
  std::string marker;  // a list item's "•", "◦", "▪" or "3."; empty on its later blocks
  std::vector<Run> runs;
  std::string src;     // pictures: the address as written
  std::string alt;     // pictures: the text shown when the picture is not
  double width = 0;    // pictures: the width and height attributes, 0 when absent
  double height = 0;
  // The runs' texts joined.
  std::string text() const;
  bool operator==(const Block&) const = default;
};

struct Limits {
  std::size_t maxInputBytes = 1u << 20;  // a longer page is read up to here
  std::size_t maxTextBytes = 256u << 10;  // text kept over all blocks, links' addresses included
  std::size_t maxBlocks = 4000;
  int maxIndent = 8;
  std::size_t maxAttributes = 64;         // per element; later ones are dropped
  std::size_t maxLinkBytes = 8u << 10;    // a longer link address makes no link
  std::size_t maxRuns = 8192;             // styled runs over all blocks: each costs the layout
  std::size_t maxDepth = 256;             // elements open in one another; deeper, the page is cut
  // The tree builder's: its nodes held at once (the part of the tree later tags may still
  // change: an open table's content, what a formatting element around a block may take
  // back); past a quarter of them it hands over what it holds as it settles, past all of
  // them the page is cut. And the formatting elements it reopens after each block, the
  // earliest dropped past this many.
  std::size_t maxHeldNodes = 1u << 17;
  std::size_t maxFormattingElements = 16;
  std::size_t maxTitleBytes = 512;        // the title is cut between characters past this
};

struct Document {
  // The first <title>'s text (not one in a template), white space collapsed, at most
  // Limits::maxTitleBytes: a bar shows only its start.
  std::string title;
  std::vector<Block> blocks;
  bool truncated = false;  // a limit cut the page short
};

// Any input gives a document (an empty one for empty or hopeless input); never throws.
// Any thread. `contentType` is the reply's Content-Type, whose charset a page's bytes are
// read in before any <meta>'s.
Document parse(std::string_view html, const Limits& limits = {}, std::string_view contentType = {});

// `href` as an absolute address against the page's address `base`; empty when it cannot
// be made absolute (a relative link on a page without an address).
std::string resolveURL(const std::string& base, const std::string& href);

}  // namespace platform::html
