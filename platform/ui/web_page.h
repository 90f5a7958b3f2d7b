#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/image.h"
#include "platform/ui/html_text.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"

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

  std::shared_ptr<View> layout(const html::Document& document, double width) const;

  // Lines of text laid out at most; the page ends there. (A page within the reader's text
  // limit takes about 10,000 lines at a phone's width.)
  static constexpr size_t kMaxLines = 20000;

  static constexpr double kMargin = 12;
  static constexpr double kIndentStep = 20;
  static constexpr double kBodySize = 16;
};

// A page of HTML text that scrolls: the document laid out at the view's width, and again
// whenever that width changes. The web view shows its pages in one; so does anything else
// that draws HTML. Main thread only.
class WebPageView : public ScrollView {
 public:
  // How pictures are had and links followed; by default alt texts show and links lead nowhere.
  void setPageLayout(WebPageLayout layout) { layout_ = std::move(layout); }
  // Shows `document` from its top: laid out now when the view has a width, else once it has one.
  void showDocument(html::Document document);
  const html::Document& document() const { return document_; }
  // Lays the document out again at the same width (a picture has come).
  void relayout();
  void layoutSubviews() override;

 private:
  WebPageLayout layout_;
  html::Document document_;
  bool shown_ = false;
  std::shared_ptr<View> page_;
  double width_ = -1;
};

}  // namespace platform
