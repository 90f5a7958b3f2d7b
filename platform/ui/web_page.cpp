#include "platform/ui/web_page.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/text_layout.h"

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

guint16 channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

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
// the same layout that draws them. Immutable once made; main thread only.
class WebPageText {
 public:
  struct Line {
    Rect frame;       // in the layout's coordinates
    double baseline;  // from the line's top
    size_t start, end;
  };
  struct LinkPart {
    Rect frame;
    std::string text;
    std::string href;
  };

  WebPageText(const html::Block& block, double width) {
    layout_ = pango_layout_new(textContext());
    const bool alt = block.kind == html::BlockKind::Image;
    const std::string prefix = block.marker.empty() ? std::string() : block.marker + " ";
    text_ = prefix;
    std::vector<std::pair<size_t, size_t>> ranges;
    if (alt) {
      text_ += block.alt;
    } else {
      for (const auto& run : block.runs) {
        ranges.emplace_back(text_.size(), text_.size() + run.text.size());
        text_ += run.text;
      }
    }
    pango_layout_set_text(layout_, text_.c_str(), static_cast<int>(text_.size()));
    const bool heading = block.kind == html::BlockKind::Heading;
    const bool code = block.kind == html::BlockKind::Preformatted;
    const double size = heading ? headingSize(block.level) : code ? 14 : WebPageLayout::kBodySize;
    PangoFontDescription* base = describe(code, size, heading, alt);
    pango_layout_set_font_description(layout_, base);
    pango_font_description_free(base);

    PangoAttrList* attrs = pango_attr_list_new();
    for (size_t i = 0; i < ranges.size(); ++i) {
      const html::Run& run = block.runs[i];
      const auto [start, end] = ranges[i];
      PangoFontDescription* d = describe(run.monospace, run.monospace && !code ? size - 1 : size, heading || run.bold,
                                         run.italic);
      addAttribute(attrs, pango_attr_font_desc_new(d), start, end);
      pango_font_description_free(d);
      if (!run.href.empty()) {
        addAttribute(attrs, pango_attr_foreground_new(channel(kLinkColor.r), channel(kLinkColor.g), channel(kLinkColor.b)),
                     start, end);
        links_.push_back({start, end, run.href});
      }
      if (!run.href.empty() || run.underline) {
        addAttribute(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
      }
    }
    pango_layout_set_attributes(layout_, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_width(layout_, static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
    pango_layout_set_wrap(layout_, code ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    if (!prefix.empty()) {
      // Later lines of a list item start under its text, not under its marker.
      PangoRectangle at;
      pango_layout_index_to_pos(layout_, static_cast<int>(prefix.size()), &at);
      pango_layout_set_indent(layout_, -at.x);
    }
    color_ = alt ? kAltColor : kTextColor;
    measure();
  }
  ~WebPageText() { g_object_unref(layout_); }
  WebPageText(const WebPageText&) = delete;
  WebPageText& operator=(const WebPageText&) = delete;

  const std::vector<Line>& lines() const { return lines_; }
  double height() const { return height_; }
  std::string lineText(const Line& l) const { return text_.substr(l.start, l.end - l.start); }

  // Each link cut at the lines it spans.
  std::vector<LinkPart> linkParts() const {
    std::vector<LinkPart> parts;
    for (const auto& link : links_) {
      for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        const size_t a = std::max(link.start, l.start), b = std::min(link.end, l.end);
        if (a >= b) continue;
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, static_cast<int>(i));
        int x0 = 0, x1 = 0;
        pango_layout_line_index_to_x(line, static_cast<int>(a), FALSE, &x0);
        pango_layout_line_index_to_x(line, static_cast<int>(b), FALSE, &x1);
        if (b >= l.end) x1 = static_cast<int>(l.frame.width() * PANGO_SCALE);
        const double left = l.frame.minX() + std::min(x0, x1) / double(PANGO_SCALE);
        const double w = std::abs(x1 - x0) / double(PANGO_SCALE);
        std::string text = text_.substr(a, b - a);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.empty() || w <= 0) continue;
        parts.push_back({Rect(left, l.frame.minY(), w, l.frame.height()), std::move(text), link.href});
      }
    }
    return parts;
  }

  void drawLine(cairo_t* cr, int index, double baseline) const {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, index);
    if (!line) return;
    cairo_set_source_rgba(cr, color_.r, color_.g, color_.b, color_.a);
    cairo_move_to(cr, 0, baseline);
    pango_cairo_show_layout_line(cr, line);
  }

 private:
  struct Link {
    size_t start, end;
    std::string href;
  };

  static PangoFontDescription* describe(bool monospace, double size, bool bold, bool italic) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, monospace ? "DejaVu Sans Mono" : "DejaVu Sans");
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
  }

  void measure() {
    PangoLayoutIter* it = pango_layout_get_iter(layout_);
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      const double top = logical.y / double(PANGO_SCALE);
      const double baseline = pango_layout_iter_get_baseline(it) / double(PANGO_SCALE) - top;
      size_t start = static_cast<size_t>(line->start_index);
      size_t end = std::min(text_.size(), start + static_cast<size_t>(line->length));
      lines_.push_back({Rect(logical.x / double(PANGO_SCALE), top, logical.width / double(PANGO_SCALE),
                             logical.height / double(PANGO_SCALE)),
                        baseline, start, end});
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    height_ = std::ceil(logical.height / double(PANGO_SCALE));
  }

  PangoLayout* layout_ = nullptr;
  std::string text_;
  std::vector<Line> lines_;
  std::vector<Link> links_;
  Color color_;
  double height_ = 0;
};

WebTextLine::WebTextLine(std::shared_ptr<const WebPageText> block, int line, std::string kind, std::string text)
    : block_(std::move(block)), line_(line), kind_(std::move(kind)), text_(std::move(text)) {
  const auto& l = block_->lines()[static_cast<size_t>(line)];
  baseline_ = l.baseline;
  setUserInteractionEnabled(false);
}

void WebTextLine::drawRect(cairo_t* cr, const Rect& rect) const {
  block_->drawLine(cr, line_, baseline_);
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

std::shared_ptr<View> WebPageLayout::layout(const html::Document& document, double width) const {
  auto page = std::make_shared<View>();
  const double content = std::max(1.0, width - 2 * kMargin);
  double y = kMargin;
  double after = 0;
  bool first = true;
  for (const auto& block : document.blocks) {
    const Spacing spacing = spacingOf(block);
    // Gaps between blocks overlap, as margins do; none above the first.
    if (!first) y += std::max(after, spacing.before);
    first = false;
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
        view->setFrame(Rect(x, y, std::round(w), std::round(h)));
        page->addSubview(view);
        y += std::round(h);
        continue;
      }
      if (block.alt.empty()) continue;
    }

    auto text = std::make_shared<const WebPageText>(block, available);
    const std::string kind = kindName(block);
    for (size_t i = 0; i < text->lines().size(); ++i) {
      const auto& l = text->lines()[i];
      std::string shownText = text->lineText(l);
      while (!shownText.empty() && (shownText.back() == '\n' || shownText.back() == ' ')) shownText.pop_back();
      if (shownText.empty()) continue;
      auto line = std::make_shared<WebTextLine>(text, static_cast<int>(i), kind, std::move(shownText));
      line->setFrame(Rect(x + l.frame.minX(), y + l.frame.minY(), std::max(1.0, l.frame.width()), l.frame.height()));
      page->addSubview(line);
    }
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

}  // namespace platform
