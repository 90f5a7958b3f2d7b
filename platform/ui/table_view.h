#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view_cell.h"

namespace platform {

class TableView;

struct IndexPath {
  int section = 0;
  int row = 0;
  auto operator<=>(const IndexPath&) const = default;
};

// Cell heights and header heights ask for this to size themselves from their constraints.
constexpr double kAutomaticDimension = -1;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSectionsInTableView(TableView&) { return 1; }
  virtual int tableViewNumberOfRowsInSection(TableView&, int section) = 0;
  virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, IndexPath) = 0;
  virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int) { return std::nullopt; }
  virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView&, int) { return std::nullopt; }
  virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
  virtual int tableViewSectionForSectionIndexTitleAtIndex(TableView&, const std::string&, int index) { return index; }
};

// Optional hooks; a height below zero means "the table's own default".
class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual double tableViewHeightForRowAtIndexPath(TableView&, IndexPath) { return -2; }
  virtual double tableViewEstimatedHeightForRowAtIndexPath(TableView&, IndexPath) { return -2; }
  virtual double tableViewHeightForHeaderInSection(TableView&, int) { return -2; }
  virtual double tableViewHeightForFooterInSection(TableView&, int) { return -2; }
  virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, int) { return nullptr; }
  virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView&, int) { return nullptr; }
  virtual void tableViewWillDisplayCellForRowAtIndexPath(TableView&, TableViewCell&, IndexPath) {}
  // Return another index path to select that one, or nothing to refuse the selection.
  virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&, IndexPath ip) { return ip; }
  virtual void tableViewDidSelectRowAtIndexPath(TableView&, IndexPath) {}
  virtual void tableViewDidDeselectRowAtIndexPath(TableView&, IndexPath) {}
};

// A batch of row changes that does not match what the data source now says; the table
// is reloaded from the data source before this is thrown, so it stays consistent.
class TableUpdateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewSeparatorStyle { None, SingleLine };

// Rows from a data source, laid out in sections, with cells reused as they scroll.
// Main thread only.
class TableView : public ScrollView {
 public:
  using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& reuseIdentifier)>;

  explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
  std::string kind() const override { return "TableView"; }
  TableViewStyle style() const { return style_; }

  void setDataSource(std::weak_ptr<TableViewDataSource> d);
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDelegate(std::weak_ptr<TableViewDelegate> d);
  std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

  // Reuse.
  void registerCellForReuseIdentifier(const std::string& id, CellFactory factory);
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& id);
  // Never null for a registered identifier; null (and a log line) for an unknown one.
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifierForIndexPath(const std::string& id, IndexPath ip);
  size_t reusePoolSize(const std::string& id) const;

  // Reloads.
  void reloadData();
  void reloadSections(const std::set<int>& sections, bool animated = false);
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, bool animated = false);

  // Batch updates: the data source must already say the new counts. Outside a
  // begin/end pair each call is a batch of its own.
  void beginUpdates();
  void endUpdates();
  void insertRowsAtIndexPaths(const std::vector<IndexPath>& rows, bool animated = false);
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows, bool animated = false);
  void insertSections(const std::set<int>& sections, bool animated = false);
  void deleteSections(const std::set<int>& sections, bool animated = false);

  // What the table shows.
  int numberOfSections();
  int numberOfRowsInSection(int section);
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath ip);
  std::vector<std::shared_ptr<TableViewCell>> visibleCells();
  std::vector<IndexPath> indexPathsForVisibleRows();
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
  Rect rectForRowAtIndexPath(IndexPath ip);
  // The row under a point of the table's content (its own coordinates); none over headers,
  // footers or the space below the last row.
  std::optional<IndexPath> indexPathForRowAtPoint(Point p);
  Rect rectForHeaderInSection(int section);
  std::shared_ptr<View> headerViewForSection(int section);
  std::vector<std::string> sectionIndexTitles();

  // Selection.
  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }
  void selectRowAtIndexPath(IndexPath ip, bool animated, TableViewScrollPosition position);
  void deselectRowAtIndexPath(IndexPath ip, bool animated);
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a) { allowsSelection_ = a; }
  bool allowsMultipleSelection() const { return multiple_; }
  void setAllowsMultipleSelection(bool m) { multiple_ = m; }
  void scrollToRowAtIndexPath(IndexPath ip, TableViewScrollPosition position, bool animated);
  // A person's tap on a row (what a cell does when it is touched).
  void cellWasTapped(TableViewCell& cell);
  // A person's choice of a row, as the driver makes it.
  bool userSelectRow(IndexPath ip);

  // Looks.
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h) { rowHeight_ = h; dirty_ = true; }
  double estimatedRowHeight() const { return estimatedRowHeight_; }
  void setEstimatedRowHeight(double h) { estimatedRowHeight_ = h; }
  double sectionHeaderHeight() const { return headerHeight_; }
  void setSectionHeaderHeight(double h) { headerHeight_ = h; dirty_ = true; }
  double sectionFooterHeight() const { return footerHeight_; }
  void setSectionFooterHeight(double h) { footerHeight_ = h; dirty_ = true; }
  TableViewSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewSeparatorStyle s) { separatorStyle_ = s; }
  Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(Color c) { separatorColor_ = c; }
  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(EdgeInsets e) { separatorInset_ = e; }
  std::shared_ptr<View> tableHeaderView() const { return tableHeader_; }
  void setTableHeaderView(std::shared_ptr<View> v);
  std::shared_ptr<View> tableFooterView() const { return tableFooter_; }
  void setTableFooterView(std::shared_ptr<View> v);
  std::shared_ptr<View> backgroundView() const { return background_; }
  void setBackgroundView(std::shared_ptr<View> v);
  bool isEditing() const { return editing_; }
  void setEditing(bool e, bool animated = false);
  // The side index (the data source's index titles) is drawn at the right edge of the
  // visible rows, over them: its titles in this colour (the tint colour unless set) on this
  // background (clear unless set).
  Color sectionIndexColor() const { return sectionIndexColor_.value_or(tintColor()); }
  void setSectionIndexColor(Color c) { sectionIndexColor_ = c; }
  Color sectionIndexBackgroundColor() const { return sectionIndexBackground_; }
  void setSectionIndexBackgroundColor(Color c) { sectionIndexBackground_ = c; }
  // Where the side index lies in the table's own coordinates; empty without index titles.
  Rect sectionIndexFrame() const;
  // IndexedCollation::kSearchIndexTitle among the index titles is drawn as a magnifying glass.
  static constexpr double kIndexFontSize = 11;

  void layoutSubviews() override;
  void drawRect(cairo_t* cr, const Rect& rect) const override;
  void drawOverSubviews(cairo_t* cr, const Rect& rect) const override;

 protected:
  void contentOffsetDidChange() override;

 private:
  struct SectionGeometry {
    double headerY = 0, headerHeight = 0;
    std::vector<double> rowY, rowHeight;
    double footerY = 0, footerHeight = 0;
  };
  struct PendingUpdate {
    std::set<int> insertedSections, deletedSections;
    std::vector<IndexPath> insertedRows;  // new index paths
    std::vector<IndexPath> deletedRows;   // old index paths
    int depth = 0;
  };

  void computeGeometry();
  double heightForRow(IndexPath ip);
  void updateVisibleCells();
  void enqueue(const std::shared_ptr<TableViewCell>& cell);
  std::shared_ptr<TableViewCell> makeCell(IndexPath ip);
  void clearShown();
  void checkAndApply(const PendingUpdate& u);
  void submit(const std::function<void(PendingUpdate&)>& change);
  [[noreturn]] void fail(const std::string& message);
  std::shared_ptr<View> makeHeaderFooter(int section, bool header, double height);

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  std::map<std::string, CellFactory> factories_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> shown_;
  std::vector<std::shared_ptr<View>> headerFooterViews_;
  std::vector<int> counts_;  // rows per section as the table last knew them
  std::vector<std::string> indexTitles_;  // the side index as the table last knew it
  std::vector<SectionGeometry> geometry_;
  bool dirty_ = true;
  double geometryWidth_ = -1;
  bool loaded_ = false;
  std::set<IndexPath> selected_;
  bool allowsSelection_ = true;
  bool multiple_ = false;
  double rowHeight_ = 44;
  double estimatedRowHeight_ = 0;
  double headerHeight_;
  double footerHeight_;
  TableViewSeparatorStyle separatorStyle_ = TableViewSeparatorStyle::SingleLine;
  Color separatorColor_ = Color::white(0.78);
  EdgeInsets separatorInset_{0, 15, 0, 0};
  std::shared_ptr<View> tableHeader_, tableFooter_, background_;
  bool editing_ = false;
  std::optional<Color> sectionIndexColor_;
  Color sectionIndexBackground_ = Color::clear();
  PendingUpdate pending_;
};

}  // namespace platform
