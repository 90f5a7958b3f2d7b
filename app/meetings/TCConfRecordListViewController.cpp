/*
 * Shows a list of records in a plain table that fills the controller's view. initViews builds the
 * table and pins it to the view, while initService copies the records from a bundled property list
 * into arrHotData_. The table then pulls what it needs through the data source and delegate
 * methods. Both the cell and its height read their record through entryAt and fill a cell with
 * setupCellWithData, so a row is measured with the same content it displays.
 */
#include "app/meetings/TCConfRecordListViewController.h"

#include "app/baselib/ResizingTableViewCell.h"
#include "app/meetings/TCConfRecordTableViewCell.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"

void TCConfRecordListViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("会议空间"));
}

void TCConfRecordListViewController::initViews() {
  TCBaseViewController::initViews();
  // The table has to exist and be a subview before setUpContraint ties its edges to the view.
  setupTableViewMain();
  setUpContraint();
}

void TCConfRecordListViewController::setupTableViewMain() {
  // shared_from_this needs a controller already owned by a shared_ptr, so this cannot run from a
  // constructor.
  auto self = std::static_pointer_cast<TCConfRecordListViewController>(shared_from_this());
  tableViewMain_ = std::make_shared<platform::TableView>(platform::Rect(), platform::TableViewStyle::Plain);
  tableViewMain_->setDelegate(self);
  tableViewMain_->setDataSource(self);
  // An empty footer is the usual way to keep a plain table from drawing separators for blank rows
  // below the last record.
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>());
  tableViewMain_->registerCellForReuseIdentifier(kCellIdentifier, [](const std::string& id) {
    return std::make_shared<TCConfRecordTableViewCell>(platform::TableViewCellStyle::Default, id);
  });
  tableViewMain_->setSeparatorColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  view()->addSubview(tableViewMain_);
}

void TCConfRecordListViewController::setUpContraint() {
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(view()); });
}

void TCConfRecordListViewController::initService() {
  TCBaseViewController::initService();
  arrHotData_.clear();
  // The resource bundle's sample data; a missing or unreadable file leaves the list empty.
  const auto root = platform::Bundle::main().plistResource(std::string("default.bundle/") + kSampleDataPath);
  // The entries are copied into the controller's own list, so no row depends on root after this
  // function returns.
  if (const auto* entries = root ? root->array() : nullptr) arrHotData_.assign(entries->begin(), entries->end());
}

// The section is ignored, as the list has a single run of rows. With three records, rows 0 to 2
// give their record, while row -1 or 3 gives the shared empty value, which a cell shows as blank
// labels.
const platform::PlistValue& TCConfRecordListViewController::entryAt(platform::IndexPath ip) const {
  static const platform::PlistValue none;
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= arrHotData_.size()) return none;
  return arrHotData_[static_cast<size_t>(ip.row)];
}

std::shared_ptr<platform::TableViewCell> TCConfRecordListViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<TCConfRecordTableViewCell>(
      table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, ip));
  // Covers a dequeue that yields nothing or a cell of another class, so the next line can use the
  // pointer unchecked.
  if (!cell) cell = std::make_shared<TCConfRecordTableViewCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
  cell->setupCellWithData(entryAt(ip));
  return cell;
}

double TCConfRecordListViewController::tableViewHeightForRowAtIndexPath(platform::TableView&,
                                                                        platform::IndexPath ip) {
  const platform::PlistValue entry = entryAt(ip);
  // The block fills a measuring cell exactly as the visible one is filled. Only the height of the
  // result is used; the screen width and 985 are the default size handed to the helper.
  return ResizingTableViewCell::sizeForCellWithDefaultSizeSetupCellBlock<TCConfRecordTableViewCell>(
             {platform::Screen::mainScreen().bounds().width(), 985},
             [entry](TCConfRecordTableViewCell& cell) {
               cell.setupCellWithData(entry);
               return std::static_pointer_cast<platform::TableViewCell>(cell.shared_from_this());
             })
      .height;
}

void TCConfRecordListViewController::tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&,
                                                                               platform::TableViewCell& cell,
                                                                               platform::IndexPath) {
  cell.setSeparatorInset({0, kSeparatorLeft, 0, 0});
}

void TCConfRecordListViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                                      platform::IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
}
