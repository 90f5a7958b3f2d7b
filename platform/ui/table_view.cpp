/*
 * Shows a data source's rows as a scrolling list, with cells on screen only for rows that meet the
 * visible bounds. Changes mark the geometry dirty; the next layout or query runs computeGeometry,
 * which asks for counts and heights and stacks the parts from top to bottom, and
 * updateVisibleCells then matches shown_ to the rows in view. Cells that leave wait in pool_ for
 * the dequeue methods. Row and section edits are checked against the data source's new counts, so
 * the data must be changed before a single edit or the outermost endUpdates is processed.
 * Selection is kept by index path, apart from the cells.
 */
#include "platform/ui/table_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/foundation/indexed_collation.h"
#include "platform/ui/animation.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"

namespace platform {
namespace {

// The section header or footer made from a title.
class TableHeaderFooterView : public View {
 public:
  TableHeaderFooterView(const std::string& title, bool grouped) {
    label_ = std::make_shared<Label>();
    label_->setText(grouped ? title : title);
    label_->setFont(Font::systemFontOfSize(grouped ? 13 : 15));
    label_->setTextColor(grouped ? Color::gray() : Color::black());
    setBackgroundColor(grouped ? Color::clear() : Color::white(0.97));
    addSubview(label_);
  }
  std::string kind() const override { return "TableHeaderFooterView"; }
  std::string displayText() const override { return label_->text(); }
  // The title keeps 15 free at each side and is centred in height: a band 320 wide gives the label
  // 290.
  void layoutSubviews() override {
    Size t = label_->intrinsicContentSize();
    label_->setFrame(Rect(15, (bounds().size.height - t.height) / 2, std::max(0.0, bounds().size.width - 30), t.height));
  }

 private:
  std::shared_ptr<Label> label_;
};

std::string str(int v) { return std::to_string(v); }

}  // namespace

// The header and footer heights set here serve sections for which the delegate gives no height of
// its own.
TableView::TableView(const Rect& frame, TableViewStyle style)
    : style_(style), headerHeight_(style == TableViewStyle::Grouped ? 28 : 22), footerHeight_(style == TableViewStyle::Grouped ? 18 : 22) {
  setFrame(frame);
  setBackgroundColor(style == TableViewStyle::Grouped ? Color::rgb(239, 239, 244) : Color::whiteColor());
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> d) {
  dataSource_ = std::move(d);
  reloadData();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
  delegate_ = d;
  // The same object also receives the scroll events. A delegate that is already gone leaves an
  // empty scroll delegate.
  setScrollDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
  // Heights and header views may come from the delegate, so the geometry is stale; the shown cells
  // and the selection stay.
  dirty_ = true;
  setNeedsLayout();
}

void TableView::registerCellForReuseIdentifier(const std::string& id, CellFactory factory) { factories_[id] = std::move(factory); }

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& id) {
  auto it = pool_.find(id);
  if (it == pool_.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  // The cell leaves the pool before it is handed out, so two rows cannot be given the same waiting
  // cell. Null tells the caller that none was waiting.
  it->second.pop_back();
  cell->prepareForReuse();
  return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifierForIndexPath(const std::string& id,
                                                                                   IndexPath ip) {
  auto cell = dequeueReusableCellWithIdentifier(id);
  if (!cell) {
    auto it = factories_.find(id);
    if (it == factories_.end()) {
      std::fprintf(stderr, "TableView: no cell registered for reuse identifier '%s'\n", id.c_str());
      return nullptr;
    }
    cell = it->second(id);
  }
  // As on the phone, the cell comes already sized as its row, so what the data source draws
  // from its bounds (backgrounds, lines) spans the row rather than a new cell's default width.
  if (const Rect row = rectForRowAtIndexPath(ip); cell && !row.isEmpty()) cell->setFrame(row);
  return cell;
}

size_t TableView::reusePoolSize(const std::string& id) const {
  auto it = pool_.find(id);
  return it == pool_.end() ? 0 : it->second.size();
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
  cell->removeFromSuperview();
  // The cell's look is reset so that it does not carry over to another row. The table's selected_
  // is left alone, and updateVisibleCells uses it to mark the row again when it returns.
  cell->setSelectedAnimated(false, false);
  cell->setHighlightedAnimated(false, false);
  // A cell without an identifier could not be asked for again, so the table lets it go.
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::clearShown() {
  for (auto& [ip, cell] : shown_) enqueue(cell);
  shown_.clear();
}

void TableView::reloadData() {
  clearShown();
  selected_.clear();
  dirty_ = true;
  // Until the next geometry pass there are no counts to compare an update with, so checkAndApply
  // just reloads and scrolling does not touch the cells.
  loaded_ = false;
  setNeedsLayout();
}

// Leaves by throwing, and the checks that call it rely on that: the code after them uses the
// tested numbers as indexes without testing again.
void TableView::fail(const std::string& message) {
  // Back to what the data source says, so the table is usable after the error.
  reloadData();
  throw TableUpdateError(message);
}

void TableView::reloadSections(const std::set<int>& sections, bool animated) {
  // Brings counts_ up to date if it was stale, so the section numbers are checked against a
  // finished geometry.
  computeGeometry();
  for (int s : sections) {
    if (s < 0 || s >= static_cast<int>(counts_.size())) {
      fail("attempt to reload section " + str(s) + ", but there are only " + str(static_cast<int>(counts_.size())) +
           " sections");
    }
  }
  if (animated) AnimationLog::shared().record("tableReload", 0.3);
  // All shown cells are given up, not just those of the named sections, and the next layout asks
  // for them again. Unlike reloadData, this keeps the selection.
  clearShown();
  dirty_ = true;
  setNeedsLayout();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, bool animated) {
  computeGeometry();
  for (auto ip : rows) {
    // The section is tested first because it is the index into counts_.
    if (ip.section < 0 || ip.section >= static_cast<int>(counts_.size()) || ip.row < 0 || ip.row >= counts_[ip.section]) {
      fail("attempt to reload row " + str(ip.row) + " in section " + str(ip.section) + ", which does not exist");
    }
  }
  if (animated) AnimationLog::shared().record("tableReload", 0.3);
  clearShown();
  dirty_ = true;
  setNeedsLayout();
}

void TableView::beginUpdates() { ++pending_.depth; }

void TableView::endUpdates() {
  if (pending_.depth == 0) return;
  // Only the outermost call of a nested batch goes on to the checks; a call without a matching
  // beginUpdates is ignored above.
  if (--pending_.depth > 0) return;
  PendingUpdate u = std::move(pending_);
  // The batch is emptied before the checks, so an error thrown by them leaves no old edits or
  // depth behind for the next update.
  pending_ = PendingUpdate{};
  checkAndApply(u);
}

// Inside a batch an edit is only collected; outside one it is checked at once as a batch of its
// own.
void TableView::submit(const std::function<void(PendingUpdate&)>& change) {
  if (pending_.depth > 0) {
    change(pending_);
    return;
  }
  PendingUpdate single;
  change(single);
  checkAndApply(single);
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& rows, bool animated) {
  if (animated) AnimationLog::shared().record("tableInsert", 0.3);
  submit([&](PendingUpdate& u) { u.insertedRows.insert(u.insertedRows.end(), rows.begin(), rows.end()); });
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows, bool animated) {
  if (animated) AnimationLog::shared().record("tableDelete", 0.3);
  submit([&](PendingUpdate& u) { u.deletedRows.insert(u.deletedRows.end(), rows.begin(), rows.end()); });
}

void TableView::insertSections(const std::set<int>& sections, bool animated) {
  if (animated) AnimationLog::shared().record("tableInsert", 0.3);
  // Sections are kept in a set, so naming one twice counts once. Rows are kept in a list, where a
  // repeated index path counts each time.
  submit([&](PendingUpdate& u) { u.insertedSections.insert(sections.begin(), sections.end()); });
}

void TableView::deleteSections(const std::set<int>& sections, bool animated) {
  if (animated) AnimationLog::shared().record("tableDelete", 0.3);
  submit([&](PendingUpdate& u) { u.deletedSections.insert(sections.begin(), sections.end()); });
}

// The same checks the platform makes: every count after the update must be the count
// before it plus the insertions and less the deletions, and every index must exist.
void TableView::checkAndApply(const PendingUpdate& u) {
  if (!loaded_) {  // nothing shown yet: there is no "before" to compare with
    reloadData();
    return;
  }
  auto ds = dataSource();
  // The counts from the last geometry pass are the state before the update. The data source is
  // asked below for the state after it.
  std::vector<int> before = counts_;
  int oldSections = static_cast<int>(before.size());
  int newSections = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
  for (int s : u.deletedSections) {
    if (s < 0 || s >= oldSections) {
      fail("attempt to delete section " + str(s) + ", but there are only " + str(oldSections) +
           " sections before the update");
    }
  }
  for (int s : u.insertedSections) {
    if (s < 0 || s >= newSections) {
      fail("attempt to insert section " + str(s) + " but there are only " + str(newSections) +
           " sections after the update");
    }
  }
  // With 3 sections before, 1 inserted and 2 deleted, the data source must now report 2.
  int expected = oldSections + static_cast<int>(u.insertedSections.size()) - static_cast<int>(u.deletedSections.size());
  if (newSections != expected) {
    fail("Invalid update: invalid number of sections. The number of sections contained in the table view after the update (" +
         str(newSections) + ") must be equal to the number of sections contained in the table view before the update (" +
         str(oldSections) + "), plus or minus the number of sections inserted or deleted (" +
         str(static_cast<int>(u.insertedSections.size())) + " inserted, " + str(static_cast<int>(u.deletedSections.size())) +
         " deleted).");
  }
  // Without a data source newSections is 0, so the loop below never uses the null pointer.
  std::vector<int> after(newSections);
  for (int s = 0; s < newSections; ++s) after[s] = std::max(0, ds->tableViewNumberOfRowsInSection(*this, s));
  // Deleted rows are numbered as before the update and inserted rows as after it, so each list is
  // tested against its own counts.
  for (auto ip : u.deletedRows) {
    if (ip.section < 0 || ip.section >= oldSections || ip.row < 0 || ip.row >= before[ip.section]) {
      // The section itself may be the bad index, so the count for the message is looked up only
      // when it exists.
      int have = ip.section >= 0 && ip.section < oldSections ? before[ip.section] : 0;
      fail("attempt to delete row " + str(ip.row) + " from section " + str(ip.section) + " which only contains " + str(have) +
           " rows before the update");
    }
  }
  for (auto ip : u.insertedRows) {
    if (ip.section < 0 || ip.section >= newSections || ip.row < 0 || ip.row >= after[ip.section]) {
      int have = ip.section >= 0 && ip.section < newSections ? after[ip.section] : 0;
      fail("attempt to insert row " + str(ip.row) + " into section " + str(ip.section) + ", but there are only " + str(have) +
           " rows in section " + str(ip.section) + " after the update");
    }
  }
  // Pair the sections that survive: old ones not deleted with new ones not inserted.
  int o = 0;
  // Example: of old sections 0, 1 and 2, section 1 is deleted, and a new section 0 is inserted.
  // New 0 is skipped, new 1 pairs with old 0, and new 2 pairs with old 2 because old 1 is passed
  // over.
  for (int n = 0; n < newSections; ++n) {
    if (u.insertedSections.count(n)) continue;
    while (o < oldSections && u.deletedSections.count(o)) ++o;
    if (o >= oldSections) break;
    auto countIn = [](const std::vector<IndexPath>& v, int s) {
      return static_cast<int>(std::count_if(v.begin(), v.end(), [s](IndexPath ip) { return ip.section == s; }));
    };
    int ins = countIn(u.insertedRows, n), del = countIn(u.deletedRows, o);
    // A section of 5 rows with 2 inserted and 1 deleted must now have 6.
    if (after[n] != before[o] + ins - del) {
      fail("Invalid update: invalid number of rows in section " + str(n) +
           ". The number of rows contained in an existing section after the update (" + str(after[n]) +
           ") must be equal to the number of rows contained in that section before the update (" + str(before[o]) +
           "), plus or minus the number of rows inserted or deleted from that section (" + str(ins) + " inserted, " +
           str(del) + " deleted).");
    }
    ++o;
  }
  // The checks have passed. The shown cells are filed under the old index paths, which may now
  // mean other rows, so they all go back to the pool.
  clearShown();
  // Selected paths beyond the new counts are dropped; the others keep their numbers. The section
  // is tested first because it indexes after.
  std::erase_if(selected_, [&](IndexPath ip) { return ip.section >= newSections || ip.row >= after[ip.section]; });
  dirty_ = true;
  computeGeometry();
  setNeedsLayout();
}

// The delegate's height wins if it is not negative. Next comes the table's own row height, unless
// the delegate asked for automatic sizing, and last the measuring of a real cell.
double TableView::heightForRow(IndexPath ip) {
  auto d = delegate();
  double h = d ? d->tableViewHeightForRowAtIndexPath(*this, ip) : -2;
  if (h >= 0) return h;
  if (h != kAutomaticDimension && rowHeight_ >= 0) return rowHeight_;
  // Self-sizing: fill a cell and ask its content for the smallest height it allows.
  auto ds = dataSource();
  // This runs for each self-sizing row of the table, visible or not, so the data source's cell
  // method is called for rows that are far from the screen too.
  auto cell = ds ? ds->tableViewCellForRowAtIndexPath(*this, ip) : nullptr;
  if (!cell) return 44;
  double width = bounds().size.width;
  // The width has to be in place before measuring, because the height of wrapped text depends on
  // it. The 44 is only a starting height.
  cell->setFrame(Rect(0, 0, width, 44));
  cell->layoutIfNeeded();
  Size fit = fittingSize(*cell->contentView(), cell->contentView()->bounds().size.width);
  // The data source may return a cell that is on screen, and putting that one in the pool would
  // take it out of the table. Any other goes back, so one cell can measure many rows.
  bool shown = std::any_of(shown_.begin(), shown_.end(), [&](const auto& e) { return e.second == cell; });
  if (!shown) enqueue(cell);
  return cell->contentView()->constraints().empty() && fit.height <= 0 ? 44 : fit.height;
}

std::shared_ptr<View> TableView::makeHeaderFooter(int section, bool header, double height) {
  if (height <= 0) return nullptr;
  auto d = delegate();
  auto ds = dataSource();
  std::shared_ptr<View> v = d ? (header ? d->tableViewViewForHeaderInSection(*this, section)
                                        : d->tableViewViewForFooterInSection(*this, section))
                              : nullptr;
  // A view from the delegate takes precedence over a title from the data source.
  if (v) return v;
  std::optional<std::string> title;
  if (ds) title = header ? ds->tableViewTitleForHeaderInSection(*this, section) : ds->tableViewTitleForFooterInSection(*this, section);
  if (!title) return nullptr;
  return std::make_shared<TableHeaderFooterView>(*title, style_ == TableViewStyle::Grouped);
}

namespace {
// The empty title asks for no header or footer band, as no title does: indexed lists title
// their empty sections so. (A grouped table keeps its gaps between sections either way.)
bool showsTitle(const std::optional<std::string>& title) { return title.has_value() && !title->empty(); }
}  // namespace

void TableView::computeGeometry() {
  if (!dirty_) return;
  // Cleared before the data source and delegate are asked, because they may call queries that
  // start with this method, and a flag still set would make it recurse without end.
  dirty_ = false;
  loaded_ = true;
  // Kept so that layoutSubviews can tell when a new width makes the row heights stale.
  geometryWidth_ = bounds().size.width;
  auto ds = dataSource();
  auto d = delegate();
  int sections = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
  indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
  counts_.assign(sections, 0);
  geometry_.assign(sections, SectionGeometry{});
  // Section headers and footers are made anew in each pass, so the old ones must leave first or
  // they would pile up.
  for (auto& v : headerFooterViews_) v->removeFromSuperview();
  headerFooterViews_.clear();
  double width = bounds().size.width;
  double y = 0;
  if (tableHeader_) {
    // The table's header is stretched to the table's width but keeps its own height, and the first
    // section starts below it.
    tableHeader_->setFrame(Rect(0, 0, width, tableHeader_->frame().size.height));
    y = tableHeader_->frame().size.height;
  }
  for (int s = 0; s < sections; ++s) {
    counts_[s] = std::max(0, ds->tableViewNumberOfRowsInSection(*this, s));
    SectionGeometry& g = geometry_[s];
    bool hasTitle = showsTitle(ds->tableViewTitleForHeaderInSection(*this, s)) ||
                    (d && d->tableViewViewForHeaderInSection(*this, s) != nullptr);
    double hh = d ? d->tableViewHeightForHeaderInSection(*this, s) : -2;
    g.headerY = y;
    // The delegate's height is used if not negative, even for a section without a title. Otherwise
    // a plain section without a header gets 0, while a grouped one still gets the standard height.
    g.headerHeight = hh >= 0 ? hh : (hasTitle || style_ == TableViewStyle::Grouped ? headerHeight_ : 0);
    if (auto v = makeHeaderFooter(s, true, g.headerHeight)) {
      v->setFrame(Rect(0, y, width, g.headerHeight));
      addSubview(v);
      headerFooterViews_.push_back(v);
    }
    y += g.headerHeight;
    for (int r = 0; r < counts_[s]; ++r) {
      double h = heightForRow({s, r});
      // In a plain table, a first section with a header of 22 and two rows of 44 has its rows at
      // 22 and 66 and its footer at 110. With no footer the next section also starts at 110.
      g.rowY.push_back(y);
      g.rowHeight.push_back(h);
      y += h;
    }
    bool hasFooter = showsTitle(ds->tableViewTitleForFooterInSection(*this, s)) ||
                     (d && d->tableViewViewForFooterInSection(*this, s) != nullptr);
    double fh = d ? d->tableViewHeightForFooterInSection(*this, s) : -2;
    g.footerY = y;
    // Chosen in the same way as the header's height.
    g.footerHeight = fh >= 0 ? fh : (hasFooter || style_ == TableViewStyle::Grouped ? footerHeight_ : 0);
    if (auto v = makeHeaderFooter(s, false, g.footerHeight)) {
      v->setFrame(Rect(0, y, width, g.footerHeight));
      addSubview(v);
      headerFooterViews_.push_back(v);
    }
    y += g.footerHeight;
  }
  if (tableFooter_) {
    tableFooter_->setFrame(Rect(0, y, width, tableFooter_->frame().size.height));
    y += tableFooter_->frame().size.height;
  }
  // Done last, so if the new size moves the scroll offset, contentOffsetDidChange finds the
  // geometry complete.
  setContentSize({width, y});
}

std::shared_ptr<TableViewCell> TableView::makeCell(IndexPath ip) {
  auto ds = dataSource();
  auto cell = ds ? ds->tableViewCellForRowAtIndexPath(*this, ip) : nullptr;
  if (!cell) {
    // A missing cell is reported and its row stays blank; the other rows are still shown.
    std::fprintf(stderr, "TableView: the data source gave no cell for row %d in section %d\n", ip.row, ip.section);
  }
  return cell;
}

void TableView::updateVisibleCells() {
  Rect visible = bounds();
  std::map<IndexPath, Rect> wanted;
  for (int s = 0; s < static_cast<int>(geometry_.size()); ++s) {
    const auto& g = geometry_[s];
    for (size_t r = 0; r < g.rowY.size(); ++r) {
      Rect rr(0, g.rowY[r], bounds().size.width, g.rowHeight[r]);
      // Rows that only touch an edge are left out: with 100 to 500 visible, a row from 56 to 100
      // gets no cell and one from 57 to 101 does. A row without height gets none.
      if (rr.maxY() > visible.minY() && rr.minY() < visible.maxY() && rr.size.height > 0) wanted[{s, static_cast<int>(r)}] = rr;
    }
  }
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (!wanted.count(it->first)) {
      // Cells that scrolled away are pooled before new ones are asked for, so the rows coming in
      // can reuse them in the same pass.
      enqueue(it->second);
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  auto d = delegate();
  for (auto& [ip, rect] : wanted) {
    auto it = shown_.find(ip);
    if (it != shown_.end()) {
      // A row that stays in view keeps its cell; only the frame is refreshed.
      it->second->setFrame(rect);
      continue;
    }
    auto cell = makeCell(ip);
    if (!cell) continue;
    cell->setFrame(rect);
    // The selection comes from the table, so a selected row looks selected again after its cell
    // was given up.
    cell->setSelectedAnimated(selected_.count(ip) > 0, false);
    bool last = ip.row + 1 == counts_[ip.section];
    cell->setSeparatorColor(separatorStyle_ == TableViewSeparatorStyle::SingleLine && !(last && style_ == TableViewStyle::Grouped)
                                ? std::optional<Color>(separatorColor_)
                                : std::nullopt);
    // Rows stay in order at the back of the table, under headers and footers.
    size_t before = static_cast<size_t>(std::distance(shown_.begin(), shown_.lower_bound(ip)));
    // The position is the number of shown rows ahead of this one, plus one for a background view.
    // With rows 3 and 5 shown over a background, row 4 goes in at index 2.
    insertSubviewAtIndex(cell, (background_ ? 1 : 0) + before);
    // Entered before the delegate is told, so cellForRowAtIndexPath already finds the cell from
    // inside that call.
    shown_[ip] = cell;
    if (d) d->tableViewWillDisplayCellForRowAtIndexPath(*this, *cell, ip);
  }
}

void TableView::contentOffsetDidChange() {
  // Scrolling changes which rows are in view but not where they lie, so no new geometry is needed.
  // If it is stale, the pending layout does this work instead.
  if (loaded_ && !dirty_) updateVisibleCells();
}

void TableView::layoutSubviews() {
  // Only a new width makes the geometry stale; a new height just changes how many rows are in
  // view.
  if (geometryWidth_ != bounds().size.width) dirty_ = true;
  computeGeometry();
  // Follows the visible bounds rather than the content, so the background stays in place while the
  // rows scroll.
  if (background_) background_->setFrame(bounds());
  updateVisibleCells();
}

void TableView::drawRect(cairo_t* cr, const Rect& rect) const { ScrollView::drawRect(cr, rect); }

namespace {
constexpr double kIndexEntryHeight = 14;
constexpr double kIndexMinWidth = 15;

Font indexFont() { return Font::boldSystemFontOfSize(TableView::kIndexFontSize); }
}  // namespace

Rect TableView::sectionIndexFrame() const {
  if (indexTitles_.empty()) return Rect();
  double width = kIndexMinWidth;
  for (const auto& t : indexTitles_) {
    // The widest title sets the width: one measuring 12 gives 18, one measuring 8 leaves the
    // minimum of 15. The search entry is not measured because it is drawn as a glass, not as text.
    if (t != IndexedCollation::kSearchIndexTitle) width = std::max(width, measureText(t, indexFont()).width + 6);
  }
  // The visible part of the table, inside the content insets, as the phone places it.
  const Rect b = bounds();
  const EdgeInsets in = contentInset();
  return Rect(b.maxX() - width, b.minY() + in.top, width, std::max(0.0, b.height() - in.top - in.bottom));
}

void TableView::drawOverSubviews(cairo_t* cr, const Rect& rect) const {
  // The index is painted after the subviews, so it lies over the cells.
  ScrollView::drawOverSubviews(cr, rect);
  const Rect frame = sectionIndexFrame();
  if (frame.width() <= 0) return;
  if (!sectionIndexBackground_.isClear()) {
    cairo_rectangle(cr, frame.minX(), frame.minY(), frame.width(), frame.height());
    cairo_set_source_rgba(cr, sectionIndexBackground_.r, sectionIndexBackground_.g, sectionIndexBackground_.b,
                          sectionIndexBackground_.a);
    cairo_fill(cr);
  }
  const Color color = sectionIndexColor();
  const double total = kIndexEntryHeight * static_cast<double>(indexTitles_.size());
  // The entries are centred as a block: 26 titles take 364, so in a frame 500 high they start 68
  // below its top. A list taller than the frame starts at the top and runs past the bottom.
  double y = frame.minY() + std::max(0.0, (frame.height() - total) / 2);
  TextStyle style;
  style.font = indexFont();
  style.alignment = TextAlignment::Center;
  for (const auto& title : indexTitles_) {
    if (title == IndexedCollation::kSearchIndexTitle) {
      // A small magnifying glass: a ring and its handle.
      const double cx = frame.midX() - 1, cy = y + kIndexEntryHeight / 2 - 1;
      cairo_new_path(cr);
      cairo_arc(cr, cx, cy, 3, 0, 2 * M_PI);
      // Starts a separate piece of the path, so no line joins the end of the ring to the handle.
      cairo_move_to(cr, cx + 2.2, cy + 2.2);
      cairo_line_to(cr, cx + 5, cy + 5);
      cairo_set_line_width(cr, 1.3);
      cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
      cairo_stroke(cr);
    } else {
      TextLayout layout(AttributedString(title), style, frame.width());
      cairo_save(cr);
      cairo_translate(cr, frame.minX(), y + (kIndexEntryHeight - layout.size().height) / 2);
      layout.draw(cr, color);
      cairo_restore(cr);
    }
    y += kIndexEntryHeight;
  }
}

int TableView::numberOfSections() {
  computeGeometry();
  return static_cast<int>(counts_.size());
}

int TableView::numberOfRowsInSection(int section) {
  computeGeometry();
  return section >= 0 && section < static_cast<int>(counts_.size()) ? counts_[section] : 0;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath ip) {
  // Finds only rows that have a cell on screen; a row out of view gives null even though it
  // exists.
  auto it = shown_.find(ip);
  return it == shown_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
  std::vector<std::shared_ptr<TableViewCell>> out;
  for (auto& [ip, c] : shown_) out.push_back(c);
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
  std::vector<IndexPath> out;
  for (auto& [ip, c] : shown_) out.push_back(ip);
  return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) {
  for (auto& [ip, c] : shown_) {
    if (c.get() == &cell) return ip;
  }
  return std::nullopt;
}

Rect TableView::rectForRowAtIndexPath(IndexPath ip) {
  computeGeometry();
  if (ip.section < 0 || ip.section >= static_cast<int>(geometry_.size())) return Rect();
  const auto& g = geometry_[ip.section];
  // A row that does not exist gives an empty rectangle, which scrollToRowAtIndexPath takes as a
  // sign to do nothing.
  if (ip.row < 0 || ip.row >= static_cast<int>(g.rowY.size())) return Rect();
  return Rect(0, g.rowY[ip.row], bounds().size.width, g.rowHeight[ip.row]);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
  computeGeometry();
  for (size_t s = 0; s < geometry_.size(); ++s) {
    const auto& g = geometry_[s];
    for (size_t r = 0; r < g.rowY.size(); ++r) {
      // Only the height of the point counts. A y on the border of two rows belongs to the lower
      // one, and a point on a header or footer gives no row.
      if (p.y >= g.rowY[r] && p.y < g.rowY[r] + g.rowHeight[r]) {
        return IndexPath{static_cast<int>(s), static_cast<int>(r)};
      }
    }
  }
  return std::nullopt;
}

Rect TableView::rectForHeaderInSection(int section) {
  computeGeometry();
  if (section < 0 || section >= static_cast<int>(geometry_.size())) return Rect();
  return Rect(0, geometry_[section].headerY, bounds().size.width, geometry_[section].headerHeight);
}

std::shared_ptr<View> TableView::headerViewForSection(int section) {
  computeGeometry();
  Rect r = rectForHeaderInSection(section);
  for (auto& v : headerFooterViews_) {
    // The list holds no section numbers, so the header is recognised by its frame; a view whose
    // frame was changed elsewhere would not be found.
    if (v->frame() == r) return v;
  }
  return nullptr;
}

std::vector<std::string> TableView::sectionIndexTitles() {
  auto ds = dataSource();
  // Asks the data source on each call, while the drawn index uses the titles kept by the last
  // geometry pass.
  return ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  // When several rows are selected this is the first in the set's order, not the latest one
  // chosen.
  return *selected_.begin();
}

// Selection made in code: it changes the state and the look but tells the delegate nothing. A row
// that does not exist is ignored.
void TableView::selectRowAtIndexPath(IndexPath ip, bool animated, TableViewScrollPosition position) {
  if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section)) return;
  if (!multiple_) {
    for (auto old : selected_) {
      if (auto c = cellForRowAtIndexPath(old)) c->setSelectedAnimated(false, animated);
    }
    selected_.clear();
  }
  selected_.insert(ip);
  if (auto c = cellForRowAtIndexPath(ip)) c->setSelectedAnimated(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(ip, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath ip, bool animated) {
  // The row need not be in view, since the state is kept here and the cell is only updated if
  // there is one.
  selected_.erase(ip);
  if (auto c = cellForRowAtIndexPath(ip)) c->setSelectedAnimated(false, animated);
}

void TableView::scrollToRowAtIndexPath(IndexPath ip, TableViewScrollPosition position, bool animated) {
  Rect r = rectForRowAtIndexPath(ip);
  if (r.isEmpty()) return;
  double h = bounds().size.height;
  Point o = contentOffset();
  // For a row from 440 to 484 in a view 400 high, Top gives an offset of 440, Middle 262 and
  // Bottom 84. None moves only as far as needed: from offset 0 it gives 84, and from 100 it stays.
  switch (position) {
    case TableViewScrollPosition::Top: o.y = r.minY(); break;
    case TableViewScrollPosition::Middle: o.y = r.midY() - h / 2; break;
    case TableViewScrollPosition::Bottom: o.y = r.maxY() - h; break;
    case TableViewScrollPosition::None:
      if (r.minY() < o.y) o.y = r.minY();
      else if (r.maxY() > o.y + h) o.y = r.maxY() - h;
      break;
  }
  Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // Keeps the first and last rows from being pulled past the ends of the content, so they may not
  // reach the position asked for.
  o.y = std::clamp(o.y, lo.y, hi.y);
  setContentOffsetAnimated(o, animated);
  // Brings the cells in line at once, so the row can be found by cellForRowAtIndexPath without
  // waiting for a layout.
  updateVisibleCells();
}

// Selection by the user, with the delegate involved: it can refuse the row or name another, and it
// hears of each change. The result is false when nothing was selected or deselected.
bool TableView::userSelectRow(IndexPath ip) {
  if (!allowsSelection_ || ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 ||
      ip.row >= numberOfRowsInSection(ip.section)) {
    return false;
  }
  // The delegate's methods may release the table, so it is held until this method ends.
  auto keep = shared_from_this();
  auto d = delegate();
  // With multiple selection a tap on a selected row turns it off, without asking the delegate's
  // will-select method.
  if (multiple_ && selected_.count(ip)) {
    deselectRowAtIndexPath(ip, false);
    if (d) d->tableViewDidDeselectRowAtIndexPath(*this, ip);
    return true;
  }
  std::optional<IndexPath> target = d ? d->tableViewWillSelectRowAtIndexPath(*this, ip) : ip;
  if (!target) return false;
  if (!multiple_) {
    // A copy is walked because deselectRowAtIndexPath erases from selected_, which would break a
    // loop over the set itself.
    auto previous = selected_;
    for (auto old : previous) {
      // A row chosen again is not reported as deselected, though its selection is reported once
      // more below.
      if (old == *target) continue;
      deselectRowAtIndexPath(old, false);
      if (d) d->tableViewDidDeselectRowAtIndexPath(*this, old);
    }
  }
  selectRowAtIndexPath(*target, false, TableViewScrollPosition::None);
  if (d) d->tableViewDidSelectRowAtIndexPath(*this, *target);
  return true;
}

void TableView::cellWasTapped(TableViewCell& cell) {
  // A cell that is no longer shown has no index path, so its tap is dropped.
  if (auto ip = indexPathForCell(cell)) userSelectRow(*ip);
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
  if (tableHeader_) tableHeader_->removeFromSuperview();
  tableHeader_ = std::move(v);
  // Added now but placed by the next geometry pass, which also moves the sections to make room.
  // Passing null just removes the old view.
  if (tableHeader_) addSubview(tableHeader_);
  dirty_ = true;
  setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
  if (tableFooter_) tableFooter_->removeFromSuperview();
  tableFooter_ = std::move(v);
  if (tableFooter_) addSubview(tableFooter_);
  dirty_ = true;
  setNeedsLayout();
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
  if (background_) background_->removeFromSuperview();
  background_ = std::move(v);
  // It must be the rearmost subview, because updateVisibleCells counts on it there when it places
  // the cells.
  if (background_) insertSubviewAtIndex(background_, 0);
}

void TableView::setEditing(bool e, bool animated) {
  if (animated && e != editing_) AnimationLog::shared().record("tableEditing", 0.3);
  editing_ = e;
}

}  // namespace platform
