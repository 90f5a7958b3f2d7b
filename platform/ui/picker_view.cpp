/*
 * Caches row counts and the selected row for each component, and asks the delegate for titles when
 * text or drawing needs them. The two vectors always have one entry per component, and reloading
 * is what brings them in line with the data source. Methods that take a row or component check it
 * against the cached counts, not against the source.
 */
#include "platform/ui/picker_view.h"

#include <algorithm>

#include "platform/ui/text_layout.h"

namespace platform {

PickerView::PickerView() { setFrame(Rect(0, 0, 320, 216)); }

void PickerView::reloadAllComponents() {
  auto ds = dataSource_.lock();
  int n = ds ? std::max(0, ds->numberOfComponentsInPickerView(*this)) : 0;
  rows_.assign(n, 0);
  // Unlike the row counts, selections survive a reload; components that are new start at row 0.
  selected_.resize(n, 0);
  for (int c = 0; c < n; ++c) reloadComponent(c);
}

void PickerView::reloadComponent(int component) {
  if (component < 0 || component >= numberOfComponents()) return;
  auto ds = dataSource_.lock();
  rows_[component] = ds ? std::max(0, ds->pickerViewNumberOfRowsInComponent(*this, component)) : 0;
  // A selection past the new end moves to the last row: 7 becomes 4 when five rows remain. With no
  // rows it is stored as 0, though selectedRowInComponent() reports -1.
  selected_[component] = std::clamp(selected_[component], 0, std::max(0, rows_[component] - 1));
}

int PickerView::numberOfRowsInComponent(int component) const {
  return component >= 0 && component < numberOfComponents() ? rows_[component] : 0;
}

int PickerView::selectedRowInComponent(int component) const {
  // Also catches a component out of range, whose row count is reported as 0.
  if (numberOfRowsInComponent(component) == 0) return -1;
  return selected_[component];
}

void PickerView::selectRowInComponent(int row, int component, bool) {
  if (row < 0 || row >= numberOfRowsInComponent(component)) return;
  selected_[component] = row;
}

bool PickerView::chooseRowInComponent(int row, int component) {
  if (row < 0 || row >= numberOfRowsInComponent(component)) return false;
  selected_[component] = row;
  // The selection is stored first, so the delegate sees the new row if it asks. It is told even
  // when the same row is chosen again.
  if (auto d = delegate_.lock()) d->pickerViewDidSelectRowInComponent(*this, row, component);
  return true;
}

std::optional<std::string> PickerView::titleForRow(int row, int component) const {
  auto d = delegate_.lock();
  if (!d || row < 0 || row >= numberOfRowsInComponent(component)) return std::nullopt;
  // The delegate interface takes a non-const picker, while this query is const.
  return d->pickerViewTitleForRowForComponent(const_cast<PickerView&>(*this), row, component);
}

std::string PickerView::displayText() const {
  std::string out;
  for (int c = 0; c < numberOfComponents(); ++c) {
    if (c) out += " | ";
    // A component without rows or title adds empty text but keeps its separator, so positions
    // still match components.
    out += titleForRow(selectedRowInComponent(c), c).value_or("");
  }
  return out;
}

void PickerView::drawRect(cairo_t* cr, const Rect& rect) const {
  int n = numberOfComponents();
  if (n == 0) return;
  // Columns share the width equally; the delegate's component widths are not asked for.
  double w = bounds().size.width / n;
  for (int c = 0; c < n; ++c) {
    auto title = titleForRow(selectedRowInComponent(c), c);
    if (!title) continue;
    TextStyle style;
    style.font = Font::systemFontOfSize(21);
    style.alignment = TextAlignment::Center;
    TextLayout layout(AttributedString(*title), style, w);
    cairo_save(cr);
    cairo_translate(cr, c * w, (bounds().size.height - layout.size().height) / 2);
    layout.draw(cr, Color::black());
    cairo_restore(cr);
  }
  View::drawRect(cr, rect);
}

}  // namespace platform
