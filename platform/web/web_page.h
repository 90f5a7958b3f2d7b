#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"
#include "platform/web/html_text.h"

namespace platform {

class WebPageText;

// One line of a laid-out block of page text. Its kind tells the block's ("Heading", "Text",
// "ListItem", "Code", or "Image" for a picture's alt text), so the outline reads like the page.
class WebTextLine : public View {
 public:
  WebTextLine(std::shared_ptr<const WebPageText> block, int line, std::string kind, std::string text);
  std::string kind() const override { return kind_; }
  std::string displayText() const override { return text_; }
  void drawRect(cairo_t* cr, const Rect& rect) const override;

 private:
  std::shared_ptr<const WebPageText> block_;
  int line_;
  std::string kind_;
  std::string text_;
};

// The part of a link that lies on one line: it draws nothing (its line does) and a tap on
// it follows the link.
class WebLinkView : public View {
 public:
  WebLinkView(std::string text, std::string href, std::function<void(const std::string&)> follow);
  std::string kind() const override { return "Link"; }
  std::string displayText() const override { return text_; }
  std::string outlineNotes() const override { return "href=" + href_; }
  const std::string& href() const { return href_; }

 private:
  std::string text_;
  std::string href_;
};

// A picture of the page, named in the outline by its alt text.
class WebImageView : public ImageView {
 public:
  WebImageView(std::shared_ptr<const Image> image, std::string alt);
  std::string kind() const override { return "Image"; }
  std::string displayText() const override { return alt_; }

 private:
  std::string alt_;
};

// Lays out an HTML document as a reader sees it, at `width` points: headings larger and
// bold, paragraphs and list items wrapped, links coloured and underlined, pictures scaled
// down to the width. The answer is a plain view `width` wide and as high as the page.
// Main thread only.
struct WebPageLayout {
  // The picture for an image's address, or null: the alt text shows instead.
  std::function<std::shared_ptr<const Image>(const std::string& src)> picture;
  // Called with the link's address as the page wrote it.
  std::function<void(const std::string& href)> follow;

  // The whole page at once.
  std::shared_ptr<View> layout(const html::Document& document, double width) const;

  // One layout of a document done in steps, so that a long page does not hold the loop.
  class Job;

  // Lines of text laid out at most; the page ends there. (A page within the reader's text
  // limit takes about 10,000 lines at a phone's width.)
  static constexpr size_t kMaxLines = 20000;
  // The work a page view gives its layout in one turn of the loop: counted as below, a turn
  // of the costliest pages (links of a letter each, a long word) took up to about 50 ms of
  // processor time on a machine loaded 8 to 25 deep, far inside the crash reporter's 1.5 s.
  static constexpr size_t kWorkPerTurn = 16u << 10;
  // Text goes to pango in pieces of at most this many bytes; a piece's work is its bytes
  // and a layout's own cost, at most kMaxPieceWork, and kBreakWork more for each line
  // pango had to break inside a word and kTabWork for each tab.
  static constexpr size_t kPieceBytes = 512;
  static constexpr size_t kLayoutWork = 64;
  static constexpr size_t kMaxPieceWork = kPieceBytes + kLayoutWork;
  // Where a word does not fit a line, pango shapes the rest of the piece again to break it
  // between letters: a line of a long word costs it about what 128 bytes of words cost, so
  // a turn of such lines once took four to five times a turn of words' time.
  static constexpr size_t kBreakWork = 128;
  // A tab (the cells of a table's row stand a tab apart) is a run of its own that pango
  // places by where its line has got to: a row of one-letter cells cost pango two and a
  // half times what as many bytes of words cost, so a turn of it took 50 to 78 ms.
  static constexpr size_t kTabWork = 4;
  // A view made for a line or a link's part on it (a link's with its tap recogniser and
  // its place found by pango) costs about as much as this many bytes of text: a line of
  // links of a letter each once made thousands of views in a turn counted as no work.
  static constexpr size_t kViewWork = 8;

  static constexpr double kMargin = 12;
  static constexpr double kIndentStep = 20;
  static constexpr double kBodySize = 16;
};

// A step lays out about the work it is given, counted in bytes of text handed to pango (a
// layout, a block, each view made and each line broken inside a word count as some bytes
// more, a picture as more the more pixels it has), and at least one piece: a picture, a
// view, or a layout of at most kPieceBytes of text. Each block of the page is a view of
// its own in the page, holding the block's views, so that a block laid out again moves
// what lies below it as a few views. The document must outlive the job. Main thread only.
class WebPageLayout::Job {
 public:
  Job(WebPageLayout layout, const html::Document& document, double width);
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  // Lays out about `work` more; true once the page is complete.
  bool step(size_t work);
  bool done() const { return done_; }
  // Counted over all steps so far.
  size_t workDone() const { return workDone_; }
  // The page laid out, whole once done.
  const std::shared_ptr<View>& page() const { return page_; }
  // Once done: lays out again the picture blocks laid out without their picture whose
  // picture can now be had, and moves what lies below each by the height it changed. The
  // page's lines stay cut where they were. Answers the blocks laid out again.
  size_t placePictures();

 private:
  class Block;
  // A picture block laid out without its picture: its view is the page's `view`-th.
  struct Awaiting {
    size_t block;
    size_t view;
    double x, available;
  };
  size_t startBlock(const html::Block& block);
  size_t continueText(size_t work);
  void finish();

  const WebPageLayout layout_;
  const html::Document& document_;
  const double width_;
  std::shared_ptr<View> page_;
  size_t next_ = 0;  // the next block of the document
  std::unique_ptr<Block> block_;  // a text block laid out in part
  std::vector<Awaiting> awaiting_;  // in the page's order
  double y_;
  double after_ = 0;
  size_t lines_ = 0;
  size_t workDone_ = 0;
  bool done_ = false;
};

// A page of HTML text that scrolls: the document laid out at the view's width, and again
// whenever that width changes. The web view shows its pages in one; so does anything else
// that draws HTML. A layout that takes more than a turn's work goes on in the loop's
// following turns, while the page shown before stays; the page it makes replaces that
// one whole. Main thread only.
class WebPageView : public ScrollView {
 public:
  // How pictures are had and links followed; by default alt texts show and links lead nowhere.
  void setPageLayout(WebPageLayout layout) { layout_ = std::move(layout); }
  // Shows `document` from its top, once laid out: from now when the view has a width (a
  // short page at once), else once it has one.
  void showDocument(html::Document document);
  const html::Document& document() const { return document_; }
  // Lays the document out again at the same width, from the start.
  void relayout();
  // Places pictures that have come, each in its own block, what lies below moving down:
  // now, or once a layout under way is shown (it may have passed them).
  void refresh();
  bool isLayingOut() const { return job_ != nullptr; }
  // Layouts begun since the view was made.
  size_t layoutsBegun() const { return layoutsBegun_; }
  // Turns that placed pictures come, since the view was made.
  size_t pictureUpdates() const { return pictureUpdates_; }
  void layoutSubviews() override;

 private:
  // One turn's work of the layout under way; shows the page when it is complete.
  void proceed();
  void show();
  void placePictures();

  WebPageLayout layout_;
  html::Document document_;
  bool shown_ = false;
  std::shared_ptr<View> page_;
  double width_ = -1;
  std::unique_ptr<WebPageLayout::Job> job_;
  // The layout of the page shown, while it is of the document held.
  std::unique_ptr<WebPageLayout::Job> shownJob_;
  uint64_t jobNumber_ = 0;
  size_t layoutsBegun_ = 0;
  size_t pictureUpdates_ = 0;
  bool again_ = false;  // refresh() came during the layout under way
  bool toTop_ = false;  // the layout under way is of a new document
};

}  // namespace platform
