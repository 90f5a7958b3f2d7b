/*
 * Builds one table row and keeps its views, frames, separator and accessory mark in step. Setters
 * store state and swap subviews; layoutSubviews then narrows the content view for the accessory
 * and places the labels, and drawOverSubviews paints the mark by the right edge, so the two share
 * offsets that must change together. Touches set a highlight, kept apart from selection, and a
 * finger lifted inside the cell is reported to the nearest enclosing table.
 */
#include "platform/ui/table_view_cell.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/table_view.h"

namespace platform {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  setBackgroundColor(Color::whiteColor());
  content_ = std::make_shared<View>(bounds());
  addSubview(content_);
  imageView_ = std::make_shared<ImageView>();
  textLabel_ = std::make_shared<Label>();
  content_->addSubview(imageView_);
  content_->addSubview(textLabel_);
  // The default style leaves detailLabel_ null. layoutSubviews uses it unchecked for the other
  // styles, so style_ must not change after construction.
  if (style != TableViewCellStyle::Default) {
    detailLabel_ = std::make_shared<Label>();
    bool below = style == TableViewCellStyle::Subtitle;
    detailLabel_->setFont(Font::systemFontOfSize(below ? 12 : 17));
    detailLabel_->setTextColor(below ? Color::black() : Color::gray());
    content_->addSubview(detailLabel_);
  }
}

std::string TableViewCell::displayText() const {
  std::string t = textLabel_->text();
  // The separator appears only between two non-empty texts: "Size" and "Large" give "Size |
  // Large", while an empty title gives just "Large".
  if (detailLabel_ && !detailLabel_->text().empty()) t += (t.empty() ? "" : " | ") + detailLabel_->text();
  return t;
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(v);
  if (accessoryView_) addSubview(accessoryView_);
  // The accessory's width decides how wide the content view is, so a swap or a removal (null)
  // needs a new layout.
  setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  // Index 0 is behind the content and behind a selected background already present, so the two
  // backgrounds stack the same way whichever is set first.
  if (backgroundView_) insertSubviewAtIndex(backgroundView_, 0);
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(v);
  if (selectedBackgroundView_) {
    // A view set while the cell is already selected or highlighted has to show at once.
    selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
    insertSubviewAtIndex(selectedBackgroundView_, backgroundView_ ? 1 : 0);
  }
}

void TableViewCell::setSelectedAnimated(bool selected, bool) {
  selected_ = selected;
  // Either flag keeps the view showing, so the end of a touch does not hide it on a row that is
  // still selected.
  if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
}

void TableViewCell::setHighlightedAnimated(bool highlighted, bool) {
  highlighted_ = highlighted;
  if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
}

void TableViewCell::layoutSubviews() {
  Rect b = bounds();
  double accessory = 0;
  if (accessoryView_) {
    // Only the position is computed here: the accessory view keeps the size it came with, plus a
    // margin of 15 at the right.
    accessory = accessoryView_->frame().size.width + 15;
  } else if (accessory_ != TableViewCellAccessoryType::None) {
    // The info ring and the chevron side by side take a ring's width more.
    accessory = kAccessoryWidth + (accessory_ == TableViewCellAccessoryType::DetailDisclosureButton ? 18 : 0);
  }
  // A 320 wide row with a chevron leaves 320 - 33 = 287 for the content; with ring and chevron,
  // 269. The clamp stops a narrow row from giving a negative width.
  content_->setFrame(Rect(0, 0, std::max(0.0, b.size.width - accessory), b.size.height));
  if (accessoryView_) {
    Size s = accessoryView_->frame().size;
    accessoryView_->setFrame(Rect(b.size.width - s.width - 15, (b.size.height - s.height) / 2, s.width, s.height));
  }
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
  // The style's standard views; cells with views of their own leave these empty.
  Rect c = content_->bounds();
  double x = 15;
  // An image shifts the text: one 29 wide moves x from 15 to 59.
  if (auto img = imageView_->image()) {
    imageView_->setFrame(Rect(x, (c.size.height - img->height()) / 2, img->width(), img->height()));
    x += img->width() + 15;
  }
  double width = std::max(0.0, c.size.width - x - 15);
  Size t = textLabel_->intrinsicContentSize();
  switch (style_) {
    case TableViewCellStyle::Subtitle: {
      Size d = detailLabel_->intrinsicContentSize();
      // Both labels are centred as one block: heights 20 and 15 in a row of 44 put the title at
      // 4.5 and the detail at 24.5.
      double top = (c.size.height - t.height - d.height) / 2;
      textLabel_->setFrame(Rect(x, top, std::min(width, t.width), t.height));
      detailLabel_->setFrame(Rect(x, top + t.height, std::min(width, d.width), d.height));
      break;
    }
    case TableViewCellStyle::Value1:
    case TableViewCellStyle::Value2: {
      Size d = detailLabel_->intrinsicContentSize();
      textLabel_->setFrame(Rect(x, (c.size.height - t.height) / 2, std::min(width, t.width), t.height));
      // The title has priority and the detail gets the rest after a gap of 8. With width 257 and a
      // title of 200, a detail of 80 is cut to 49.
      double dw = std::min(d.width, std::max(0.0, width - t.width - 8));
      detailLabel_->setFrame(Rect(c.size.width - 15 - dw, (c.size.height - d.height) / 2, dw, d.height));
      break;
    }
    default:
      textLabel_->setFrame(Rect(x, (c.size.height - t.height) / 2, width, t.height));
  }
}

void TableViewCell::drawRect(cairo_t* cr, const Rect& rect) const {
  if (separator_) {
    const Color& c = *separator_;
    // Half the line width above the bottom edge, so the whole stroke stays inside the row: at
    // height 44 it covers 43.5 to 44.
    double y = bounds().size.height - 0.25;
    cairo_save(cr);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_set_line_width(cr, 0.5);
    cairo_move_to(cr, separatorInset_.left, y);
    cairo_line_to(cr, bounds().size.width - separatorInset_.right, y);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  View::drawRect(cr, rect);
}

void TableViewCell::drawOverSubviews(cairo_t* cr, const Rect&) const {
  // A custom accessory view replaces the mark, the same precedence as in layoutSubviews.
  if (accessoryView_ || accessory_ == TableViewCellAccessoryType::None) return;
  const Rect b = bounds();
  const double right = b.size.width - 15, midY = b.size.height / 2;
  // cairo_stroke also clears the path, so the next shape starts afresh.
  auto stroke = [cr](const Color& c, double width) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  };
  const auto chevron = [&](double x) {
    cairo_move_to(cr, x - 7, midY - 6.5);
    cairo_line_to(cr, x, midY);
    cairo_line_to(cr, x - 7, midY + 6.5);
    stroke(Color::rgb(199, 199, 204), 2);
  };
  const auto info = [&](double x) {
    const Color tint = tintColor();
    // Without a new sub-path, cairo_arc would draw a line to the ring from any current point.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x - 11, midY, 10, 0, 2 * M_PI);
    stroke(tint, 1.2);
    cairo_move_to(cr, x - 11, midY - 1.5);
    cairo_line_to(cr, x - 11, midY + 5);
    stroke(tint, 1.8);
    cairo_arc(cr, x - 11, midY - 5, 1.2, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, tint.r, tint.g, tint.b, tint.a);
    cairo_fill(cr);
  };
  cairo_save(cr);
  switch (accessory_) {
    case TableViewCellAccessoryType::DisclosureIndicator: chevron(right); break;
    case TableViewCellAccessoryType::Checkmark:
      cairo_move_to(cr, right - 14, midY + 0.5);
      cairo_line_to(cr, right - 9, midY + 5.5);
      cairo_line_to(cr, right, midY - 5.5);
      stroke(tintColor(), 2);
      break;
    case TableViewCellAccessoryType::DetailButton: info(right); break;
    case TableViewCellAccessoryType::DetailDisclosureButton:
      chevron(right);
      // The shift of 18 equals the extra width layoutSubviews reserves for this type.
      info(right - 18);
      break;
    case TableViewCellAccessoryType::None: break;
  }
  cairo_restore(cr);
}

void TableViewCell::touchesBegan(const Touch&) {
  // Style None suppresses only the highlight; touchesEnded still reports the tap.
  if (selectionStyle_ != TableViewCellSelectionStyle::None) setHighlightedAnimated(true, false);
}

void TableViewCell::touchesEnded(const Touch& t) {
  // Cleared before the position test, so a finger lifted outside the cell ends the highlight too,
  // without a tap.
  setHighlightedAnimated(false, false);
  if (!pointInside(t.locationInView(this))) return;
  // The table need not be the direct superview. The search stops at the first one found, so with
  // nested tables only the innermost hears of the tap.
  for (View* p = superview(); p; p = p->superview()) {
    if (auto* table = dynamic_cast<TableView*>(p)) {
      table->cellWasTapped(*this);
      return;
    }
  }
}

void TableViewCell::touchesCancelled(const Touch&) { setHighlightedAnimated(false, false); }

}  // namespace platform
