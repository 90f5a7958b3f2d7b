/*
 * Turns a parsed HTML document into a page of plain views and keeps it fitted to a scroll view's
 * width. WebPageView hands its document to WebPageLayout::layout, which walks the blocks downwards
 * with y as the running position. A text block becomes one WebPageText, which wraps the text
 * through pango; the block's line views share that object and draw from it. Links are separate
 * tappable views placed over the lines. A new width builds the whole page again, so views already
 * laid out are never adjusted in place.
 */
#include "platform/ui/web_page.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/html_markup.h"
#include "platform/ui/text_layout.h"

namespace platform {
namespace {

const Color kTextColor = Color::rgb(34, 34, 34);
const Color kLinkColor = Color::rgb(0, 102, 204);
const Color kAltColor = Color::rgb(120, 120, 120);
const Color kRuleColor = Color::rgb(204, 204, 204);

// Levels outside 1 to 6 take the nearest size: level 0 gives 24 and level 9 gives 13.
double headingSize(int level) {
  static const double sizes[] = {24, 20, 18, 16, 14, 13};
  return sizes[std::clamp(level, 1, 6) - 1];
}

// Maps 0..1 to pango's 16-bit range, so 0.5 becomes 32768. The clamp keeps an out-of-range value
// from wrapping in the cast.
guint16 pangoChannel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// Offsets are bytes in the text of the layout the list is meant for, not in the block's text. The
// list takes ownership of the attribute, so callers must not free it.
void addAttribute(PangoAttrList* list, PangoAttribute* a, size_t start, size_t end) {
  a->start_index = static_cast<guint>(start);
  a->end_index = static_cast<guint>(end);
  pango_attr_list_insert(list, a);
}

// An Image block gets here only when its alt text stands in for the picture; rules are laid out
// before any kind is asked for.
std::string kindName(const html::Block& b) {
  switch (b.kind) {
    case html::BlockKind::Heading: return "Heading";
    case html::BlockKind::ListItem: return "ListItem";
    case html::BlockKind::Preformatted: return "Code";
    case html::BlockKind::Image: return "Image";
    default: return "Text";
  }
}

struct Spacing {
  double before, after;
};

// The layout takes the larger of one block's `after` and the next one's `before`, not their sum: a
// paragraph (8) followed by a level 1 heading (16) is 16 points apart, and two list items are 4
// apart.
Spacing spacingOf(const html::Block& b) {
  switch (b.kind) {
    case html::BlockKind::Heading: return {b.level <= 2 ? 16.0 : 12.0, 8};
    case html::BlockKind::ListItem: return {4, 4};
    case html::BlockKind::Rule: return {8, 8};
    default: return {8, 8};
  }
}

}  // namespace

// One block's text laid out by pango: the lines' places and the links' extents come from
// the same layouts that draw them. pango's work on one layout grows faster than its text
// (a long word, many lines, a long cluster), so a block is laid out in segments of at most
// kSegmentBytes: each segment but the last gives back its last line, which the next one
// lays out again, so lines break where one layout would have broken them. Immutable once
// made; main thread only.
class WebPageText {
 public:
  static constexpr size_t kSegmentBytes = 512;

  struct Line {
    Rect frame;       // in the block's coordinates
    double baseline;  // from the line's top
    size_t start, end;  // in the block's text
    size_t segment;
    int index;        // in its segment's layout
  };
  // A link that wraps over two lines gives two parts, each with its own frame and text but the
  // same href.
  struct LinkPart {
    Rect frame;
    std::string text;
    std::string href;
  };

  // Lays out at most `maxLines` lines.
  WebPageText(const html::Block& block, double width, size_t maxLines) {
    const bool alt = block.kind == html::BlockKind::Image;
    // The marker becomes part of the text, so all later offsets count it: with the marker "1." the
    // prefix takes 3 bytes, and a first run of 5 bytes gets the range 3 to 8.
    const std::string prefix = block.marker.empty() ? std::string() : block.marker + " ";
    text_ = prefix;
    if (alt) {
      text_ += block.alt;
    } else {
      for (const auto& run : block.runs) {
        // Every run gets a range, even an empty one, because makeLayout finds a run by the index
        // of its range.
        ranges_.push_back({text_.size(), text_.size() + run.text.size()});
        text_ += run.text;
        if (!run.href.empty()) links_.push_back({ranges_.back().start, ranges_.back().end, run.href});
      }
    }
    runs_ = alt ? nullptr : &block.runs;
    heading_ = block.kind == html::BlockKind::Heading;
    code_ = block.kind == html::BlockKind::Preformatted;
    italic_ = alt;
    size_ = heading_ ? headingSize(block.level) : code_ ? 14 : WebPageLayout::kBodySize;
    color_ = alt ? kAltColor : kTextColor;
    width_ = std::max(1.0, width);
    if (!prefix.empty()) {
      // Later lines of a list item start under its text, not under its marker.
      PangoLayout* marker = makeLayout(0, prefix.size(), width_, 0);
      PangoRectangle at;
      // The position just after the prefix is the width of marker and space together. It is capped
      // at half the width so that a long marker still leaves room for the text.
      pango_layout_index_to_pos(marker, static_cast<int>(prefix.size()), &at);
      hang_ = std::min(width_ / 2, at.x / double(PANGO_SCALE));
      g_object_unref(marker);
    }
    // Needs the text, ranges, style, width and hang set above, since makeLayout reads them all.
    layOut(maxLines);
    runs_ = nullptr;  // the block's runs are needed only here
  }
  // Each segment holds the one reference it got from makeLayout. Copying is disabled because a
  // copy would release the same layouts again.
  ~WebPageText() {
    for (auto& s : segments_) g_object_unref(s.layout);
  }
  WebPageText(const WebPageText&) = delete;
  WebPageText& operator=(const WebPageText&) = delete;

  const std::vector<Line>& lines() const { return lines_; }
  double height() const { return height_; }
  std::string lineText(const Line& l) const { return text_.substr(l.start, l.end - l.start); }

  // Each link cut at the lines it spans.
  std::vector<LinkPart> linkParts() const {
    std::vector<LinkPart> parts;
    for (const auto& link : links_) {
      // Lines are in text order, so a binary search finds the first one that ends after the link's
      // start.
      auto it = std::partition_point(lines_.begin(), lines_.end(), [&](const Line& l) { return l.end <= link.start; });
      for (; it != lines_.end() && it->start < link.end; ++it) {
        const Line& l = *it;
        const size_t a = std::max(link.start, l.start), b = std::min(link.end, l.end);
        if (a >= b) continue;
        const Segment& segment = segments_[l.segment];
        PangoLayoutLine* line = pango_layout_get_line_readonly(segment.layout, l.index);
        int x0 = 0, x1 = 0;
        // Pango knows only the segment's own text, so the block's offsets are made relative to it;
        // x comes back in pango units from the line's left edge.
        pango_layout_line_index_to_x(line, static_cast<int>(a - segment.offset), FALSE, &x0);
        pango_layout_line_index_to_x(line, static_cast<int>(b - segment.offset), FALSE, &x1);
        if (b >= l.end) x1 = static_cast<int>(l.frame.width() * PANGO_SCALE);
        // In right-to-left text the later index can have the smaller x, hence the minimum and the
        // absolute width.
        const double left = l.frame.minX() + std::min(x0, x1) / double(PANGO_SCALE);
        const double w = std::abs(x1 - x0) / double(PANGO_SCALE);
        std::string text = text_.substr(a, b - a);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // A part made only of spaces, such as one left at a line break, gets no tappable view.
        if (text.empty() || w <= 0) continue;
        parts.push_back({Rect(left, l.frame.minY(), w, l.frame.height()), std::move(text), link.href});
      }
    }
    return parts;
  }

  // Expects the origin at the line's top left corner, since the line view's frame already holds
  // its place in the block. The colour set here is the default; the link attribute overrides it.
  void drawLine(cairo_t* cr, const Line& l) const {
    PangoLayoutLine* line = pango_layout_get_line_readonly(segments_[l.segment].layout, l.index);
    if (!line) return;
    cairo_set_source_rgba(cr, color_.r, color_.g, color_.b, color_.a);
    cairo_move_to(cr, 0, l.baseline);
    pango_cairo_show_layout_line(cr, line);
  }

 private:
  struct Range {
    size_t start, end;
  };
  struct Link {
    size_t start, end;
    std::string href;
  };
  struct Segment {
    PangoLayout* layout;
    size_t offset;  // of its text in the block's
  };

  // The caller frees the result. The size is absolute, so the font resolution does not scale it.
  static PangoFontDescription* describe(bool monospace, double size, bool bold, bool italic) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, monospace ? "DejaVu Sans Mono" : "DejaVu Sans");
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
  }

  // A layout of the text from `start` to `end`, with the runs' styles that fall there.
  PangoLayout* makeLayout(size_t start, size_t end, double width, double indent) const {
    PangoLayout* layout = pango_layout_new(textContext());
    pango_layout_set_text(layout, text_.c_str() + start, static_cast<int>(end - start));
    PangoFontDescription* base = describe(code_, size_, heading_, italic_);
    pango_layout_set_font_description(layout, base);
    pango_font_description_free(base);
    PangoAttrList* attrs = pango_attr_list_new();
    // Skips the runs that end before this segment, so a segment visits only the runs that overlap
    // it.
    auto first = std::partition_point(ranges_.begin(), ranges_.end(), [&](const Range& r) { return r.end <= start; });
    for (auto it = first; runs_ && it != ranges_.end() && it->start < end; ++it) {
      const html::Run& run = (*runs_)[static_cast<size_t>(it - ranges_.begin())];
      // Cuts the run to the segment and counts from its start: a run at 500 to 600 in a segment
      // from 480 to 992 is styled from 20 to 120.
      const size_t a = std::max(it->start, start) - start, b = std::min(it->end, end) - start;
      // Inline monospace text is one point smaller than the text around it (15 in a body of 16),
      // while a code block keeps its 14.
      PangoFontDescription* d = describe(run.monospace, run.monospace && !code_ ? size_ - 1 : size_,
                                         heading_ || run.bold, run.italic);
      addAttribute(attrs, pango_attr_font_desc_new(d), a, b);
      pango_font_description_free(d);
      if (!run.href.empty()) {
        addAttribute(attrs,
                     pango_attr_foreground_new(pangoChannel(kLinkColor.r), pangoChannel(kLinkColor.g),
                                               pangoChannel(kLinkColor.b)),
                     a, b);
      }
      if (!run.href.empty() || run.underline) addAttribute(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), a, b);
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    // The floor of 1 matters for narrow pages: a width of 1 with a hang of 0.5 would leave only
    // half a point.
    pango_layout_set_width(layout, static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
    pango_layout_set_wrap(layout, code_ ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    // A negative indent leaves the first line at the left edge and shifts the later ones right by
    // that amount.
    pango_layout_set_indent(layout, static_cast<int>(indent * PANGO_SCALE));
    return layout;
  }

  // Adds segments until the text or the line allowance runs out, with `top` as the bottom of the
  // lines kept so far. Empty text still gets one segment.
  void layOut(size_t maxLines) {
    double top = 0;
    for (size_t pos = 0; pos < text_.size() || segments_.empty();) {
      const size_t end = pos + html::cutAtCharacter(std::string_view(text_).substr(pos), kSegmentBytes).size();
      const bool first = segments_.empty();
      // The first segment hangs its later lines under the marker; the others are all later lines.
      PangoLayout* layout = first ? makeLayout(pos, end, width_, -hang_) : makeLayout(pos, end, width_ - hang_, 0);
      segments_.push_back({layout, pos});
      // The first segment's line extents already include the hanging indent; later segments are
      // wrapped to the narrower width and have to be shifted here.
      const double x = first ? 0 : hang_;
      int count = pango_layout_get_line_count(layout);
      size_t next = end;
      // The last line may be short only because the segment ended there. A segment's only line is
      // never given back, as the loop would then not advance.
      if (end < text_.size() && count > 1) {
        // Laid out again with what follows, unless that would gain less than half a segment.
        const size_t lastStart = static_cast<size_t>(pango_layout_get_line_readonly(layout, count - 1)->start_index);
        // With 512 bytes laid out, a last line starting at 470 is given back and the next segment
        // begins there; one starting at 200 is kept, and the next segment begins at the cut.
        if (lastStart >= kSegmentBytes / 2) {
          next = pos + lastStart;
          --count;
        }
      }
      PangoLayoutIter* it = pango_layout_get_iter(layout);
      double bottom = top;
      for (int i = 0; i < count && lines_.size() < maxLines; ++i, pango_layout_iter_next_line(it)) {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        const double y = logical.y / double(PANGO_SCALE);
        // Pango measures the baseline from the layout's top; taking off y makes it relative to the
        // line, as drawLine needs.
        const double baseline = pango_layout_iter_get_baseline(it) / double(PANGO_SCALE) - y;
        const size_t start = pos + static_cast<size_t>(line->start_index);
        const size_t stop = std::min(next, start + static_cast<size_t>(line->length));
        const Rect frame(x + logical.x / double(PANGO_SCALE), top + y, logical.width / double(PANGO_SCALE),
                         logical.height / double(PANGO_SCALE));
        lines_.push_back({frame, baseline, start, stop, segments_.size() - 1, i});
        bottom = frame.maxY();
      }
      pango_layout_iter_free(it);
      // A line given back is not counted, so the next segment starts right under the last line
      // kept.
      top = bottom;
      if (lines_.size() >= maxLines) break;
      pos = next;
    }
    height_ = std::ceil(top);
  }

  std::string text_;
  std::vector<Range> ranges_;  // of the runs in text_
  // Borrowed from the block and set only during construction; while null, makeLayout applies just
  // the base style.
  const std::vector<html::Run>* runs_ = nullptr;
  std::vector<Link> links_;
  std::vector<Segment> segments_;
  std::vector<Line> lines_;
  bool heading_ = false, code_ = false, italic_ = false;
  double size_ = WebPageLayout::kBodySize;
  double width_ = 1;
  double hang_ = 0;
  Color color_;
  double height_ = 0;
};

// `line` is an index into the block's lines(). The line takes no touches; the link views handle
// taps.
WebTextLine::WebTextLine(std::shared_ptr<const WebPageText> block, int line, std::string kind, std::string text)
    : block_(std::move(block)), line_(line), kind_(std::move(kind)), text_(std::move(text)) {
  setUserInteractionEnabled(false);
}

void WebTextLine::drawRect(cairo_t* cr, const Rect& rect) const {
  block_->drawLine(cr, block_->lines()[static_cast<size_t>(line_)]);
  View::drawRect(cr, rect);
}

WebLinkView::WebLinkView(std::string text, std::string href, std::function<void(const std::string&)> follow)
    : text_(std::move(text)), href_(std::move(href)) {
  // Copies href_ because the parameter has already been moved from. The recognizer holds the
  // address and callback, not the view, so it does not keep its own view alive. An empty `follow`
  // makes a tap do nothing.
  addGestureRecognizer(std::make_shared<TapGestureRecognizer>([href = href_, follow = std::move(follow)](GestureRecognizer& g) {
    if (g.state() == GestureState::Ended && follow) follow(href);
  }));
}

WebImageView::WebImageView(std::shared_ptr<const Image> image, std::string alt)
    : ImageView(std::move(image)), alt_(std::move(alt)) {}

namespace {

class RuleView : public View {
 public:
  std::string kind() const override { return "Rule"; }
};

// The file name of a picture's address, for the outline when the page gave no alt text.
std::string lastPart(const std::string& src) {
  // The query goes first so that a slash in it is not taken for a path separator: "a/b.png?x=/c"
  // gives "b.png". Without any slash, npos + 1 is 0 and the whole string is returned.
  std::string s = src.substr(0, src.find_first_of("?#"));
  if (s.rfind("data:", 0) == 0) return {};
  return s.substr(s.rfind('/') + 1);
}

}  // namespace

std::shared_ptr<View> WebPageLayout::layout(const html::Document& document, double width) const {
  auto page = std::make_shared<View>();
  const double content = std::max(1.0, width - 2 * kMargin);
  double y = kMargin;
  double after = 0;
  bool first = true;
  size_t lines = 0;
  for (const auto& block : document.blocks) {
    const Spacing spacing = spacingOf(block);
    // Gaps between blocks overlap, as margins do; none above the first.
    if (!first) y += std::max(after, spacing.before);
    first = false;
    // At a width of 320, an indent of 2 starts the block at x 52 and leaves it 256 points, as the
    // right margin stays the same.
    const double x = kMargin + block.indent * kIndentStep;
    const double available = std::max(1.0, content - block.indent * kIndentStep);
    after = spacing.after;

    if (block.kind == html::BlockKind::Rule) {
      auto rule = std::make_shared<RuleView>();
      rule->setFrame(Rect(x, y, available, 1));
      rule->setBackgroundColor(kRuleColor);
      page->addSubview(rule);
      y += 1;
      continue;
    }
    if (block.kind == html::BlockKind::Image) {
      auto shown = picture ? picture(block.src) : nullptr;
      if (shown && !shown->isEmpty()) {
        // A missing dimension follows the picture's shape: a 200 by 100 picture with only a width
        // of 50 is 25 high. If the page gives both, they are used as they are.
        double w = block.width > 0 ? block.width : shown->width();
        double h = block.height > 0 ? block.height : shown->height();
        if (block.width > 0 && block.height <= 0) h = shown->height() * w / shown->width();
        if (block.height > 0 && block.width <= 0) w = shown->width() * h / shown->height();
        // Wider pictures are scaled down to the page, keeping their shape.
        if (w > available) {
          // The height must be scaled before w is overwritten: 600 by 300 in 296 points becomes
          // 296 by 148.
          h = h * available / w;
          w = available;
        }
        auto view = std::make_shared<WebImageView>(shown, block.alt.empty() ? lastPart(block.src) : block.alt);
        view->setFrame(Rect(x, y, std::round(w), std::round(h)));
        page->addSubview(view);
        y += std::round(h);
        continue;
      }
      // With neither picture nor alt text there is nothing to show; with alt text the block goes
      // on as text below.
      if (block.alt.empty()) continue;
    }

    // The limit is for the whole page, so reaching it also drops later pictures and rules. The
    // check leaves each block an allowance of at least one line.
    if (lines >= kMaxLines) break;
    auto text = std::make_shared<const WebPageText>(block, available, kMaxLines - lines);
    lines += text->lines().size();
    const std::string kind = kindName(block);
    for (size_t i = 0; i < text->lines().size(); ++i) {
      const auto& l = text->lines()[i];
      std::string shownText = text->lineText(l);
      while (!shownText.empty() && (shownText.back() == '\n' || shownText.back() == ' ')) shownText.pop_back();
      // A blank line gets no view but keeps its room, because y moves on by the full height of the
      // text.
      if (shownText.empty()) continue;
      auto line = std::make_shared<WebTextLine>(text, static_cast<int>(i), kind, std::move(shownText));
      line->setFrame(Rect(x + l.frame.minX(), y + l.frame.minY(), std::max(1.0, l.frame.width()), l.frame.height()));
      page->addSubview(line);
    }
    // Links are added after the block's lines so that they lie above them.
    for (auto& part : text->linkParts()) {
      auto link = std::make_shared<WebLinkView>(std::move(part.text), std::move(part.href), follow);
      link->setFrame(part.frame.offsetBy(x, y));
      page->addSubview(link);
    }
    y += text->height();
  }
  y += kMargin;
  page->setFrame(Rect(0, 0, width, std::ceil(y)));
  return page;
}

// Scrolls to the top only after the layout, when the new content size is set.
void WebPageView::showDocument(html::Document document) {
  document_ = std::move(document);
  shown_ = true;
  relayout();
  setContentOffset(minimumContentOffset());
}

void WebPageView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // A change of height alone does not move any line break, so only the width is compared.
  if (shown_ && bounds().size.width != width_) relayout();
}

void WebPageView::relayout() {
  if (page_) page_->removeFromSuperview();
  page_.reset();
  // Recorded even when it is 0, so that layoutSubviews sees a difference once the view gets a real
  // width.
  width_ = bounds().size.width;
  // A view not framed yet lays its page out once it has a width.
  if (width_ <= 0) {
    setContentSize({0, 0});
    return;
  }
  page_ = layout_.layout(document_, width_);
  // Index 0 keeps the page beneath the scroll view's other subviews.
  insertSubviewAtIndex(page_, 0);
  setContentSize(page_->frame().size);
}

}  // namespace platform
