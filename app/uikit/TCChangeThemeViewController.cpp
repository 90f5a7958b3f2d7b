/*
 * Shows a three-section settings table and writes each choice to the stored settings as soon as it
 * is made. Sections 0 and 1 read their checkmarks back from those settings whenever a cell is
 * built, so reloading the table is enough to move a mark. Section 2 is driven by
 * arrArrangeTimeCell_, a list of row kinds that gains or loses the picker row when the video row
 * is tapped. One label and one picker serve the whole table and are placed in whichever cell needs
 * them. initViews has to run before initService, which selects a row in the picker made there.
 */
#include "app/uikit/TCChangeThemeViewController.h"

#include <algorithm>

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/table_view_cell.h"

using platform::IndexPath;
using platform::Rect;

namespace {
NSUserDefaultsTCUserDefaults defaults() { return NSUserDefaultsTCUserDefaults(); }
// value_or yields a std::string, so == compares the characters of the two paths and not their
// addresses.
bool themeIs(const char* path) {
  return platform::SettingsStore::standard().string(TCThemeHelper::kThemeFileKey).value_or("") == path;
}
}  // namespace

std::string TCChangeThemeViewController::strPicker(std::int64_t value) {
  return std::to_string(value) + "路视频 ";
}

std::int64_t TCChangeThemeViewController::currentVideoMax() {
  // There is no upper limit: a stored 1 gives 2 and a stored 4 gives 4, but a stored 6 also comes
  // back as 6, which the picker does not offer.
  const std::int64_t stored = defaults().confUIVideoMax();
  return stored >= 3 ? stored : 2;
}

void TCChangeThemeViewController::initViews() {
  TCBaseViewController::initViews();
  setupTableViewMain();
  labelVideoMax_ = std::make_shared<platform::Label>(Rect(0, 0, 100, 45));
  labelVideoMax_->setTextColor(TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  labelVideoMax_->setFont(platform::Font::systemFontOfSize(14));
  labelVideoMax_->setText(strPicker(currentVideoMax()));
  labelVideoMax_->sizeToFit();
  pickerVideoMax_ = std::make_shared<platform::PickerView>();
  // The pointers made from self share the screen's ownership count but point at its delegate and
  // data source parts. shared_from_this needs a screen already held by a shared_ptr, so this
  // method cannot be called from a constructor.
  auto self = shared_from_this();
  pickerVideoMax_->setDelegate(std::shared_ptr<platform::PickerViewDelegate>(self, this));
  pickerVideoMax_->setDataSource(std::shared_ptr<platform::PickerViewDataSource>(self, this));
  // Comes last because the constraints tie the table to the root view, and the table must exist
  // and be its subview by then.
  setUpContraint();
}

void TCChangeThemeViewController::setupTableViewMain() {
  // The empty frame is enough, since setUpContraint pins all edges to the root view.
  tableViewMain_ = std::make_shared<platform::TableView>(Rect(), platform::TableViewStyle::Grouped);
  auto self = shared_from_this();
  tableViewMain_->setDelegate(std::shared_ptr<platform::TableViewDelegate>(self, this));
  tableViewMain_->setDataSource(std::shared_ptr<platform::TableViewDataSource>(self, this));
  tableViewMain_->setTableHeaderView(std::make_shared<platform::View>(Rect(0, 0, view()->bounds().width(), 44)));
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>(Rect()));
  tableViewMain_->setSeparatorColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  tableViewMain_->registerCellForReuseIdentifier(kCellIdentifier, [](const std::string& id) {
    return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, id);
  });
  view()->addSubview(tableViewMain_);
}

void TCChangeThemeViewController::setUpContraint() {
  auto root = view();
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(root); });
}

void TCChangeThemeViewController::initService() {
  TCBaseViewController::initService();
  arrArrangeTimeCell_ = {kVideoRow};
  pickerDataSource_ = {2, 3, 4};
  const auto max = currentVideoMax();
  const auto it = std::find(pickerDataSource_.begin(), pickerDataSource_.end(), max);
  // The position in the list is the picker's row: a maximum of 3 is found at index 1. A value
  // outside the list leaves the picker's selection as it was.
  if (it != pickerDataSource_.end()) {
    pickerVideoMax_->selectRowInComponent(static_cast<int>(it - pickerDataSource_.begin()), 0, true);
  }
}

int TCChangeThemeViewController::tableViewNumberOfRowsInSection(platform::TableView&, int section) {
  // The last section has one row while the picker is closed and two while it is open; the other
  // two have a fixed pair of choices.
  return section == 2 ? static_cast<int>(arrArrangeTimeCell_.size()) : 2;
}

std::shared_ptr<platform::TableViewCell> TCChangeThemeViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, ip);
  if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
  // A reused cell may have carried the picker or the label.
  cell->setAccessoryView(nullptr);
  cell->setAccessoryType(platform::TableViewCellAccessoryType::None);
  // The picker is detached only when it sits in this very cell. If another cell holds it,
  // preparing this one must not take it away.
  if (pickerVideoMax_->superview() == cell->contentView().get()) pickerVideoMax_->removeFromSuperview();
  cell->textLabel()->setText({});
  auto mark = [&](bool on) {
    cell->setAccessoryType(on ? platform::TableViewCellAccessoryType::Checkmark
                              : platform::TableViewCellAccessoryType::None);
  };
  if (ip.section == 0) {
    cell->textLabel()->setText(platform::localized(ip.row == 0 ? "绿色主题" : "黑白主题"));
    mark(themeIs(ip.row == 0 ? TCThemeHelper::kDayThemePath : TCThemeHelper::kNightThemePath));
  } else if (ip.section == 1) {
    cell->textLabel()->setText(platform::localized(ip.row == 0 ? "会中新体验版本" : "会中经典版本"));
    // The row number doubles as the stored value, 0 for the new interface and 1 for the classic
    // one, so any other stored number leaves both rows unmarked.
    mark(defaults().confUIType() == ip.row);
  } else if (ip.row >= 0 && static_cast<size_t>(ip.row) < arrArrangeTimeCell_.size()) {
    setupArrangeMeetTimeCellForRow(*cell, arrArrangeTimeCell_[ip.row]);
  }
  return cell;
}

void TCChangeThemeViewController::setupArrangeMeetTimeCellForRow(platform::TableViewCell& cell, std::int64_t value) {
  if (value == kVideoRow) {
    cell.textLabel()->setText(platform::localized("视频最大数量(新体验版本)"));
    cell.setAccessoryView(labelVideoMax_);
  } else {
    pickerVideoMax_->setFrame(cell.contentView()->bounds());
    cell.contentView()->addSubview(pickerVideoMax_);
  }
}

double TCChangeThemeViewController::tableViewHeightForRowAtIndexPath(platform::TableView&, IndexPath ip) {
  // The range test comes before the list is read, so an index beyond the current rows gets the
  // ordinary height.
  const bool picker = ip.section == 2 && ip.row >= 0 && static_cast<size_t>(ip.row) < arrArrangeTimeCell_.size() &&
                      arrArrangeTimeCell_[ip.row] == kPickerRow;
  return picker ? kPickerRowHeight : kRowHeight;
}

void TCChangeThemeViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, IndexPath ip) {
  if (ip.section == 0) {
    if (ip.row == 0) {
      TCThemeHelper::sharedGTThemeHelper().changeDayMode();
    } else {
      TCThemeHelper::sharedGTThemeHelper().changeNightMode();
    }
  } else if (ip.section == 1) {
    defaults().setConfUIType(ip.row == 0 ? 0 : 1);
  } else if (ip.row >= 0 && static_cast<size_t>(ip.row) < arrArrangeTimeCell_.size() &&
             arrArrangeTimeCell_[ip.row] == kVideoRow) {
    // The row list and the table's rows have to change by the same amount before endUpdates. From
    // {0}, a tap on row 0 inserts the picker kind at index 1 and adds table row 1 of section 2,
    // giving {0, 1}. The next tap erases that entry and deletes the same table row.
    table.beginUpdates();
    const bool shown = std::find(arrArrangeTimeCell_.begin(), arrArrangeTimeCell_.end(), kPickerRow) !=
                       arrArrangeTimeCell_.end();
    const IndexPath pickerRow{2, ip.row + 1};
    if (shown) {
      arrArrangeTimeCell_.erase(std::find(arrArrangeTimeCell_.begin(), arrArrangeTimeCell_.end(), kPickerRow));
      table.deleteRowsAtIndexPaths({pickerRow}, true);
    } else {
      arrArrangeTimeCell_.insert(arrArrangeTimeCell_.begin() + ip.row + 1, kPickerRow);
      table.insertRowsAtIndexPaths({pickerRow}, true);
    }
    table.endUpdates();
  }
  // Builds the cells again so the checkmarks follow what was just stored. A tap on the picker's
  // own row changes nothing and only gets here.
  table.reloadData();
}

int TCChangeThemeViewController::pickerViewNumberOfRowsInComponent(platform::PickerView&, int) {
  return static_cast<int>(pickerDataSource_.size());
}

std::optional<std::string> TCChangeThemeViewController::pickerViewTitleForRowForComponent(platform::PickerView&,
                                                                                         int row, int) {
  if (row < 0 || static_cast<size_t>(row) >= pickerDataSource_.size()) return std::nullopt;
  return strPicker(pickerDataSource_[row]);
}

void TCChangeThemeViewController::pickerViewDidSelectRowInComponent(platform::PickerView&, int row, int) {
  if (row < 0 || static_cast<size_t>(row) >= pickerDataSource_.size()) return;
  const std::int64_t value = pickerDataSource_[row];
  // The label shown in the video row is this same object, so the new text appears without
  // reloading the table. It is resized because its width follows the text.
  labelVideoMax_->setText(strPicker(value));
  labelVideoMax_->sizeToFit();
  defaults().setConfUIVideoMax(value);
}
