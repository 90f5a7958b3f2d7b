#include "platform/web/web_page.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/animation.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/text_layout.h"
#include "platform/web/html_markup.h"

namespace platform {
namespace {

const Color kTextColor = Color::rgb(34, 34, 34);
const Color kLinkColor = Color::rgb(0, 102, 204);
const Color kAltColor = Color::rgb(120, 120, 120);
const Color kRuleColor = Color::rgb(204, 204, 204);

double headingSize(int level) {
  static const double sizes[] = {24, 20, 18, 16, 14, 13};
  return sizes[std::clamp(level, 1, 6) - 1];
}

guint16 pangoChannel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

void addAttribute(PangoAttrList* list, PangoAttribute* a, size_t start, size_t end) {
  a->start_index = static_cast<guint>(start);
  a->end_index = static_cast<guint>(end);
  pango_attr_list_insert(list, a);
}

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
// lays out again, so lines break where one layout would have broken them. The segments
// are laid out in steps (layOut), so a long block may take several turns of the loop;
// lines once made do not change. Main thread only.
class WebPageText {
 public:
  static constexpr size_t kSegmentBytes = WebPageLayout::kPieceBytes;
  static constexpr size_t kLayoutWork = WebPageLayout::kLayoutWork;

  struct Line {
    Rect frame;       // in the block's coordinates
    double baseline;  // from the line's top
    size_t start, end;  // in the block's text
    size_t segment;
    int index;        // in its segment's layout
  };
  struct LinkPart {
    Rect frame;
    std::string text;
    std::string href;
  };

  // Lays out nothing yet, and later at most `maxLines` lines.
  WebPageText(const html::Block& block, double width, size_t maxLines) : maxLines_(maxLines) {
    const bool alt = block.kind == html::BlockKind::Image;
    const std::string prefix = block.marker.empty() ? std::string() : block.marker + " ";
    text_ = prefix;
    if (alt) {
      text_ += block.alt;
    } else {
      for (const auto& run : block.runs) {
        ranges_.push_back({text_.size(), text_.size() + run.text.size(), run.bold, run.italic, run.monospace,
                           run.underline, !run.href.empty()});
        text_ += run.text;
        if (!run.href.empty()) links_.push_back({ranges_.back().start, ranges_.back().end, run.href});
      }
    }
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
      pango_layout_index_to_pos(marker, static_cast<int>(prefix.size()), &at);
      hang_ = std::min(width_ / 2, at.x / double(PANGO_SCALE));
      g_object_unref(marker);
    }
  }
  ~WebPageText() {
    for (auto& s : segments_) g_object_unref(s.layout);
  }
  WebPageText(const WebPageText&) = delete;
  WebPageText& operator=(const WebPageText&) = delete;

  const std::vector<Line>& lines() const { return lines_; }
  bool done() const { return done_; }
  // Whole once done.
  double height() const { return std::ceil(top_); }
  std::string lineText(const Line& l) const { return text_.substr(l.start, l.end - l.start); }

  // The parts of links on line `i`, each link cut where the line is. Lines are asked for in
  // order: `cursor` holds the first link that may reach the next line asked for, so a
  // line's links are found without walking the block's.
  std::vector<LinkPart> linkParts(size_t i, size_t& cursor) const {
    std::vector<LinkPart> parts;
    const Line& l = lines_[i];
    while (cursor < links_.size() && links_[cursor].end <= l.start) ++cursor;
    for (size_t k = cursor; k < links_.size() && links_[k].start < l.end; ++k) {
      const Link& link = links_[k];
      const size_t a = std::max(link.start, l.start), b = std::min(link.end, l.end);
      if (a >= b) continue;
      const Segment& segment = segments_[l.segment];
      PangoLayoutLine* line = pango_layout_get_line_readonly(segment.layout, l.index);
      int x0 = 0, x1 = 0;
      pango_layout_line_index_to_x(line, static_cast<int>(a - segment.offset), FALSE, &x0);
      pango_layout_line_index_to_x(line, static_cast<int>(b - segment.offset), FALSE, &x1);
      if (b >= l.end) x1 = static_cast<int>(l.frame.width() * PANGO_SCALE);
      const double left = l.frame.minX() + std::min(x0, x1) / double(PANGO_SCALE);
      const double w = std::abs(x1 - x0) / double(PANGO_SCALE);
      std::string text = text_.substr(a, b - a);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (text.empty() || w <= 0) continue;
      parts.push_back({Rect(left, l.frame.minY(), w, l.frame.height()), std::move(text), link.href});
    }
    // Links are in the text's order and apart: only the last may go on to the next line.
    while (cursor < links_.size() && links_[cursor].end <= l.end) ++cursor;
    return parts;
  }

  void drawLine(cairo_t* cr, const Line& l) const {
    PangoLayoutLine* line = pango_layout_get_line_readonly(segments_[l.segment].layout, l.index);
    if (!line) return;
    cairo_set_source_rgba(cr, color_.r, color_.g, color_.b, color_.a);
    cairo_move_to(cr, 0, l.baseline);
    pango_cairo_show_layout_line(cr, line);
  }

  // Lays out segments until about `work` is spent (at least one) or the block is done;
  // answers the work spent.
  size_t layOut(size_t work) {
    size_t spent = 0;
    while (!done_ && spent < work) spent += layOutSegment();
    return spent;
  }

 private:
  // A run's place in text_ and the style it gives there.
  struct Range {
    size_t start, end;
    bool bold, italic, monospace, underline, link;
  };
  struct Link {
    size_t start, end;
    std::string href;
  };
  struct Segment {
    PangoLayout* layout;
    size_t offset;  // of its text in the block's
  };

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
    PangoAttrList* attrs = newTextAttributes();
    auto first = std::partition_point(ranges_.begin(), ranges_.end(), [&](const Range& r) { return r.end <= start; });
    for (auto it = first; it != ranges_.end() && it->start < end; ++it) {
      const Range& run = *it;
      const size_t a = std::max(run.start, start) - start, b = std::min(run.end, end) - start;
      PangoFontDescription* d = describe(run.monospace, run.monospace && !code_ ? size_ - 1 : size_,
                                         heading_ || run.bold, run.italic);
      addAttribute(attrs, pango_attr_font_desc_new(d), a, b);
      pango_font_description_free(d);
      if (run.link) {
        addAttribute(attrs,
                     pango_attr_foreground_new(pangoChannel(kLinkColor.r), pangoChannel(kLinkColor.g),
                                               pangoChannel(kLinkColor.b)),
                     a, b);
      }
      if (run.link || run.underline) addAttribute(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), a, b);
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_width(layout, static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
    pango_layout_set_wrap(layout, code_ ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    pango_layout_set_indent(layout, static_cast<int>(indent * PANGO_SCALE));
    return layout;
  }

  // The next segment's lines; answers its work.
  size_t layOutSegment() {
    const size_t pos = pos_;
    const size_t end = pos + html::cutAtCharacter(std::string_view(text_).substr(pos), kSegmentBytes).size();
    const bool first = segments_.empty();
    // The first segment hangs its later lines under the marker; the others are all later lines.
    PangoLayout* layout = first ? makeLayout(pos, end, width_, -hang_) : makeLayout(pos, end, width_ - hang_, 0);
    segments_.push_back({layout, pos});
    const double x = first ? 0 : hang_;
    int count = pango_layout_get_line_count(layout);
    size_t next = end;
    if (end < text_.size() && count > 1) {
      // Laid out again with what follows, unless that would gain less than half a segment.
      const size_t lastStart = static_cast<size_t>(pango_layout_get_line_readonly(layout, count - 1)->start_index);
      if (lastStart >= kSegmentBytes / 2) {
        next = pos + lastStart;
        --count;
      }
    }
    // Code is wrapped between any two characters, at no such cost.
    const size_t broken = code_ ? 0 : linesBrokenInWords(layout);
    const size_t tabs = static_cast<size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos),
                                                       text_.begin() + static_cast<std::ptrdiff_t>(end), '\t'));
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    double bottom = top_;
    for (int i = 0; i < count && lines_.size() < maxLines_; ++i, pango_layout_iter_next_line(it)) {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      const double y = logical.y / double(PANGO_SCALE);
      const double baseline = pango_layout_iter_get_baseline(it) / double(PANGO_SCALE) - y;
      const size_t start = pos + static_cast<size_t>(line->start_index);
      const size_t stop = std::min(next, start + static_cast<size_t>(line->length));
      const Rect frame(x + logical.x / double(PANGO_SCALE), top_ + y, logical.width / double(PANGO_SCALE),
                       logical.height / double(PANGO_SCALE));
      lines_.push_back({frame, baseline, start, stop, segments_.size() - 1, i});
      bottom = frame.maxY();
    }
    pango_layout_iter_free(it);
    top_ = bottom;
    pos_ = next;
    done_ = lines_.size() >= maxLines_ || pos_ >= text_.size();
    return end - pos + kLayoutWork + broken * WebPageLayout::kBreakWork + tabs * WebPageLayout::kTabWork;
  }

  // The lines of `layout` that pango broke where the text offers no break, in a word too
  // long for a line.
  static size_t linesBrokenInWords(PangoLayout* layout) {
    int count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
    const char* text = pango_layout_get_text(layout);
    size_t broken = 0;
    long offset = 0;  // in characters, of `at`
    int at = 0;
    const GSList* lines = pango_layout_get_lines_readonly(layout);
    for (const GSList* l = lines ? lines->next : nullptr; l; l = l->next) {
      const int start = static_cast<const PangoLayoutLine*>(l->data)->start_index;
      offset += g_utf8_pointer_to_offset(text + at, text + start);
      at = start;
      if (offset < count && !attrs[offset].is_line_break) ++broken;
    }
    return broken;
  }

  const size_t maxLines_;
  std::string text_;
  std::vector<Range> ranges_;  // of the runs in text_
  std::vector<Link> links_;
  std::vector<Segment> segments_;
  std::vector<Line> lines_;
  bool heading_ = false, code_ = false, italic_ = false;
  double size_ = WebPageLayout::kBodySize;
  double width_ = 1;
  double hang_ = 0;
  Color color_;
  size_t pos_ = 0;   // where the next segment starts in text_
  double top_ = 0;   // of the next segment's lines
  bool done_ = false;
};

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
  std::string s = src.substr(0, src.find_first_of("?#"));
  if (s.rfind("data:", 0) == 0) return {};
  return s.substr(s.rfind('/') + 1);
}

}  // namespace

// A text block of the page laid out in part, in its view. Lines are laid out a segment at
// a time, and their views (a line's, then its links' parts) made one at a time, each
// counted as work, so that a step stops within a line of many links.
class WebPageLayout::Job::Block {
 public:
  Block(const html::Block& block, std::shared_ptr<View> view, double x, double width, size_t maxLines)
      : text_(std::make_shared<WebPageText>(block, width, maxLines)), kind_(kindName(block)), view_(std::move(view)),
        x_(x) {}

  // Lays out about `work` more (at least a segment or a view); answers the work spent.
  size_t layOut(size_t work, const std::function<void(const std::string&)>& follow) {
    size_t spent = 0;
    while (spent < work && !done()) {
      const size_t made = makeView(follow);
      spent += made ? made : text_->layOut(1);
    }
    return spent;
  }
  bool done() const { return text_->done() && viewed_ == text_->lines().size(); }
  size_t lines() const { return text_->lines().size(); }
  double height() const { return text_->height(); }
  const std::shared_ptr<View>& view() const { return view_; }

 private:
  // Makes the next view the lines laid out are owed; answers its work, none when they
  // have them all.
  size_t makeView(const std::function<void(const std::string&)>& follow) {
    const auto& lines = text_->lines();
    while (viewed_ < lines.size()) {
      if (!lineMade_) {
        lineMade_ = true;
        const auto& l = lines[viewed_];
        parts_ = text_->linkParts(viewed_, link_);
        part_ = 0;
        std::string shownText = text_->lineText(l);
        while (!shownText.empty() && (shownText.back() == '\n' || shownText.back() == ' ')) shownText.pop_back();
        if (shownText.empty()) continue;
        auto line = std::make_shared<WebTextLine>(text_, static_cast<int>(viewed_), kind_, std::move(shownText));
        line->setFrame(Rect(x_ + l.frame.minX(), l.frame.minY(), std::max(1.0, l.frame.width()), l.frame.height()));
        view_->addSubview(line);
        return kViewWork;
      }
      if (part_ < parts_.size()) {
        auto& part = parts_[part_++];
        auto link = std::make_shared<WebLinkView>(std::move(part.text), std::move(part.href), follow);
        link->setFrame(part.frame.offsetBy(x_, 0));
        view_->addSubview(link);
        return kViewWork;
      }
      ++viewed_;
      lineMade_ = false;
    }
    return 0;
  }

  std::shared_ptr<WebPageText> text_;
  std::string kind_;
  std::shared_ptr<View> view_;  // the block's, in the page
  double x_;
  size_t viewed_ = 0;  // the lines that have their views
  bool lineMade_ = false;  // the view of line viewed_ is made (or it shows nothing)
  std::vector<WebPageText::LinkPart> parts_;  // of line viewed_
  size_t part_ = 0;  // the next of parts_ to make
  size_t link_ = 0;  // the text's first link that may reach line viewed_ + 1
};

namespace {
// The layout's work for what is not text: a block begun, a picture placed. A picture may
// have been decoded for it, which costs about a byte of text's work for every 256 pixels,
// so a page of large pictures decodes about one a turn.
constexpr size_t kBlockWork = WebPageLayout::kLayoutWork;
constexpr size_t kPictureWork = WebPageLayout::kPieceBytes;
constexpr size_t kPixelsPerWork = 256;

// The view of a block's picture, at `x` in the block's view: as large as the page says,
// else as the picture is, and no wider than `available`.
std::shared_ptr<View> pictureView(const html::Block& block, const std::shared_ptr<const Image>& shown, double x,
                                  double available) {
  double w = block.width > 0 ? block.width : shown->width();
  double h = block.height > 0 ? block.height : shown->height();
  if (block.width > 0 && block.height <= 0) h = shown->height() * w / shown->width();
  if (block.height > 0 && block.width <= 0) w = shown->width() * h / shown->height();
  // Wider pictures are scaled down to the page, keeping their shape.
  if (w > available) {
    h = h * available / w;
    w = available;
  }
  auto view = std::make_shared<WebImageView>(shown, block.alt.empty() ? lastPart(block.src) : block.alt);
  view->setFrame(Rect(x, 0, std::round(w), std::round(h)));
  return view;
}

}  // namespace

WebPageLayout::Job::Job(WebPageLayout layout, const html::Document& document, double width)
    : layout_(std::move(layout)), document_(document), width_(width), page_(std::make_shared<View>()), y_(kMargin) {}

WebPageLayout::Job::~Job() = default;

bool WebPageLayout::Job::step(size_t work) {
  size_t spent = 0;
  while (!done_ && spent < work) {
    if (block_) {
      spent += continueText(work - spent);
    } else if (next_ < document_.blocks.size()) {
      spent += startBlock(document_.blocks[next_++]);
    } else {
      finish();
    }
  }
  workDone_ += spent;
  return done_;
}

size_t WebPageLayout::Job::startBlock(const html::Block& block) {
  const double content = std::max(1.0, width_ - 2 * kMargin);
  const Spacing spacing = spacingOf(block);
  // Gaps between blocks overlap, as margins do; none above the first.
  if (next_ > 1) y_ += std::max(after_, spacing.before);
  const double x = kMargin + block.indent * kIndentStep;
  const double available = std::max(1.0, content - block.indent * kIndentStep);
  after_ = spacing.after;
  // The block's view, as wide as the page and as high as what it holds.
  const auto place = [&](double height) {
    auto view = std::make_shared<View>();
    view->setFrame(Rect(0, y_, width_, height));
    page_->addSubview(view);
    return view;
  };

  if (block.kind == html::BlockKind::Rule) {
    auto rule = std::make_shared<RuleView>();
    rule->setFrame(Rect(x, 0, available, 1));
    rule->setBackgroundColor(kRuleColor);
    place(1)->addSubview(rule);
    y_ += 1;
    return kBlockWork;
  }
  if (block.kind == html::BlockKind::Image) {
    auto shown = layout_.picture ? layout_.picture(block.src) : nullptr;
    if (shown && !shown->isEmpty()) {
      auto picture = pictureView(block, shown, x, available);
      const double height = picture->frame().height();
      place(height)->addSubview(picture);
      y_ += height;
      return kPictureWork + size_t(shown->pixelWidth()) * size_t(shown->pixelHeight()) / kPixelsPerWork;
    }
    if (block.alt.empty()) {
      awaiting_.push_back({next_ - 1, page_->subviews().size(), x, available});
      place(0);
      return kPictureWork;
    }
  }
  if (lines_ >= kMaxLines) {
    finish();
    return kBlockWork;
  }
  if (block.kind == html::BlockKind::Image) awaiting_.push_back({next_ - 1, page_->subviews().size(), x, available});
  block_ = std::make_unique<Block>(block, place(0), x, available, kMaxLines - lines_);
  return kBlockWork;
}

size_t WebPageLayout::Job::continueText(size_t work) {
  const size_t before = block_->lines();
  const size_t spent = block_->layOut(work, layout_.follow);
  lines_ += block_->lines() - before;
  if (block_->done()) {
    block_->view()->setFrame(Rect(0, y_, width_, block_->height()));
    y_ += block_->height();
    block_.reset();
  }
  return spent;
}

void WebPageLayout::Job::finish() {
  block_.reset();
  page_->setFrame(Rect(0, 0, width_, std::ceil(y_ + kMargin)));
  done_ = true;
}

size_t WebPageLayout::Job::placePictures() {
  if (!done_ || awaiting_.empty() || !layout_.picture) return 0;
  double moved = 0;  // what the blocks laid out again so far added to the page's height
  size_t from = 0;   // the first block's view not moved yet
  const auto moveTo = [&](size_t end) {
    for (; from < end; ++from) {
      const std::shared_ptr<View>& view = page_->subviews()[from];
      if (moved != 0) view->setFrame(view->frame().offsetBy(0, moved));
    }
  };
  size_t placed = 0;
  std::vector<Awaiting> still;
  for (const Awaiting& a : awaiting_) {
    const html::Block& block = document_.blocks[a.block];
    auto shown = layout_.picture(block.src);
    if (!shown || shown->isEmpty()) {
      still.push_back(a);
      continue;
    }
    moveTo(a.view);
    const std::shared_ptr<View> before = page_->subviews()[a.view];
    auto picture = pictureView(block, shown, a.x, a.available);
    auto view = std::make_shared<View>();
    view->setFrame(Rect(0, before->frame().minY() + moved, width_, picture->frame().height()));
    view->addSubview(picture);
    before->removeFromSuperview();
    page_->insertSubviewAtIndex(view, a.view);
    moved += view->frame().height() - before->frame().height();
    from = a.view + 1;
    ++placed;
  }
  moveTo(page_->subviews().size());
  awaiting_ = std::move(still);
  y_ += moved;
  page_->setFrame(Rect(0, 0, width_, std::ceil(y_ + kMargin)));
  return placed;
}

std::shared_ptr<View> WebPageLayout::layout(const html::Document& document, double width) const {
  Job job(*this, document, width);
  while (!job.step(std::numeric_limits<size_t>::max())) {
  }
  return job.page();
}

void WebPageView::showDocument(html::Document document) {
  // Both read the document replaced here; the page shown stays until the new one is.
  job_.reset();
  shownJob_.reset();
  document_ = std::move(document);
  shown_ = true;
  toTop_ = true;
  relayout();
}

void WebPageView::layoutSubviews() {
  ScrollView::layoutSubviews();
  if (shown_ && bounds().size.width != width_) relayout();
}

void WebPageView::relayout() {
  job_.reset();
  again_ = false;
  width_ = bounds().size.width;
  // A view not framed yet lays its page out once it has a width.
  if (width_ <= 0) {
    if (page_) page_->removeFromSuperview();
    page_.reset();
    shownJob_.reset();
    setContentSize({0, 0});
    return;
  }
  job_ = std::make_unique<WebPageLayout::Job>(layout_, document_, width_);
  ++jobNumber_;
  ++layoutsBegun_;
  proceed();
}

void WebPageView::refresh() {
  if (job_) {
    again_ = true;
    return;
  }
  placePictures();
}

void WebPageView::placePictures() {
  if (!shownJob_ || shownJob_->placePictures() == 0) return;
  ++pictureUpdates_;
  setContentSize(page_->frame().size);
}

void WebPageView::proceed() {
  if (job_->step(WebPageLayout::kWorkPerTurn)) {
    show();
    return;
  }
  std::weak_ptr<View> weak = weak_from_this();
  ui_clock::soon([weak, number = jobNumber_] {
    auto self = std::static_pointer_cast<WebPageView>(weak.lock());
    if (self && self->job_ && self->jobNumber_ == number) self->proceed();
  });
}

void WebPageView::show() {
  if (page_) page_->removeFromSuperview();
  shownJob_ = std::move(job_);
  page_ = shownJob_->page();
  insertSubviewAtIndex(page_, 0);
  setContentSize(page_->frame().size);
  if (toTop_) setContentOffset(minimumContentOffset());
  toTop_ = false;
  if (!again_) return;
  // In a turn of its own: this one has had its work. A layout begun meanwhile sees all
  // the pictures that came.
  again_ = false;
  std::weak_ptr<View> weak = weak_from_this();
  ui_clock::soon([weak] {
    auto self = std::static_pointer_cast<WebPageView>(weak.lock());
    if (self && !self->job_) self->placePictures();
  });
}

}  // namespace platform
