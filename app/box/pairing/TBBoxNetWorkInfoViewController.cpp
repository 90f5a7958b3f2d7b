/*
 * Fills a fixed settings list with the box's network values. viewDidLoad builds the table, and the
 * table callbacks then draw everything from kNetworkRows, which pairs a title key with the
 * TCTVBoxCache getter for its value. The controller keeps no copy of the values: a getter runs
 * when its row's cell is filled, so a cell shows what the cache held at that moment.
 */
#include "app/box/pairing/TBBoxNetWorkInfoViewController.h"

#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/box/services/TCTVBoxCache.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/label.h"

namespace {

struct NetworkRow {
  const char* title;
  // Pointer to a const getter of the cache that takes nothing and returns a string, so one line of
  // code can fill the rows without a switch.
  std::string (TCTVBoxCache::*value)() const;
};

// Order here is the order on screen, and the row count comes from the array size, so a new entry
// needs no other change as long as its title has a localized text.
constexpr NetworkRow kNetworkRows[] = {
    {"IPAddress", &TCTVBoxCache::config_IP},   {"subnetMask", &TCTVBoxCache::config_Mark},
    {"defaultGateway", &TCTVBoxCache::config_Gateway}, {"DNS", &TCTVBoxCache::config_DNS},
    {"MacAddress", &TCTVBoxCache::config_Mac},
};

}  // namespace

void TBBoxNetWorkInfoViewController::viewDidLoad() {
  TBSettingController::viewDidLoad();
  navigationItem().setRightBarButtonItem(nullptr);
  setTitle(platform::localized("netWorks"));
  setBackButton();
  settingTableView_ = addSettingTableView(
      kCellIdentifier, [](const std::string& id) { return std::make_shared<LeftImage_LRTextCell>(id); });
  // This list keeps the table's own separators.
  settingTableView_->setSeparatorStyle(platform::TableViewSeparatorStyle::SingleLine);
  settingTableView_->setTableFooterView(std::make_shared<platform::View>());
}

void TBBoxNetWorkInfoViewController::dismissSelf() {
  TBSettingController::dismissSelf();
  popSelf();
}

int TBBoxNetWorkInfoViewController::tableViewNumberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(std::size(kNetworkRows));
}

std::shared_ptr<platform::TableViewCell> TBBoxNetWorkInfoViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<LeftImage_LRTextCell>(
      table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, ip));
  // The null test must come first, as the cast gives null for a cell of another class. A row
  // outside 0 to 4 gets its cell back unfilled instead of reading past the array.
  if (!cell || ip.row < 0 || ip.row >= static_cast<int>(std::size(kNetworkRows))) return cell;
  const NetworkRow& row = kNetworkRows[ip.row];
  cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  cell->leftLabel()->setText(platform::localized(row.title));
  cell->rightLabel()->setText((TCTVBoxCache::sharedVideoCache().*row.value)());
  return cell;
}

double TBBoxNetWorkInfoViewController::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) {
  return LeftImage_LRTextCell::cellHeight();
}

double TBBoxNetWorkInfoViewController::tableViewHeightForHeaderInSection(platform::TableView&, int) { return 10; }

double TBBoxNetWorkInfoViewController::tableViewHeightForFooterInSection(platform::TableView&, int) { return 3; }
