/*
 * Lists the selectable resolutions and sends the chosen one to the box. Rows and resolution values
 * are different numbers: videoResolutionList_ maps one to the other, and valueAt is the
 * bounds-checked way through it for names, marks and taps. A tap runs changeVideoResolutionSet,
 * which asks the service, updates the cached configuration on success and reloads the table, whose
 * marks are read back from that cache.
 */
#include "app/box/pairing/TBVideoResolutionController.h"

#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/box/services/TCTVBoxCache.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/string_format.h"

void TBVideoResolutionController::viewDidLoad() {
  TBSettingController::viewDidLoad();
  navigationItem().setRightBarButtonItem(nullptr);
  setTitle(platform::localized("VideoResolution"));
  setBackButton();
  settingTableView_ = addSettingTableView(
      kCellIdentifier, [](const std::string& id) { return std::make_shared<LeftImage_LRTextCheckCell>(id); });
}

void TBVideoResolutionController::viewWillAppear(bool animated) {
  TBSettingController::viewWillAppear(animated);
  initData();
  settingTableView_->reloadData();
}

// The order here is the order on screen: row 0 is value 1 (middle) and row 1 is value 0 (high).
void TBVideoResolutionController::initData() { videoResolutionList_ = {1, 0}; }

std::optional<std::int64_t> TBVideoResolutionController::valueAt(std::int64_t row) const {
  // Rejects negative rows before the cast to size_t, so callers can pass a row unchecked and test
  // the result.
  if (row < 0 || row >= static_cast<std::int64_t>(videoResolutionList_.size())) return std::nullopt;
  return videoResolutionList_[static_cast<std::size_t>(row)];
}

std::string TBVideoResolutionController::getResolutionName(std::int64_t row) const {
  const auto value = valueAt(row);
  return value ? getResolutionNameWithType(*value) : std::string();
}

std::string TBVideoResolutionController::getResolutionNameWithType(std::int64_t resolution) {
  switch (resolution) {
    case 0: return platform::localized("vdrslt_high");
    case 1: return platform::localized("vdrslt_middle");
    default: return {};
  }
}

bool TBVideoResolutionController::isSelectResolution(std::int64_t row) const {
  const auto value = valueAt(row);
  const auto& config = TCTVBoxCache::sharedVideoCache().pclBoxConfigInfo();
  // Without a cached configuration the value 0 is assumed, which puts the mark on row 1, the high
  // resolution. A row outside the list is never marked.
  return value && *value == (config ? config->Resolution() : 0);
}

void TBVideoResolutionController::changeVideoResolutionSet(std::uint64_t row) {
  const auto value = valueAt(static_cast<std::int64_t>(row));
  if (!value) return;
  const auto& config = TCTVBoxCache::sharedVideoCache().pclBoxConfigInfo();
  // On failure the cache and the marks stay as they were, and the message names the resolution
  // still cached, not the one tapped.
  if (!TBSettingService::sharedInstance()->switchResolution(static_cast<std::int32_t>(*value))) {
    showTipMessage(platform::format(platform::localized("switchResolutionFailed"),
                                    getResolutionNameWithType(config ? config->Resolution() : 0)));
    return;
  }
  // Has to precede the reload below, since isSelectResolution takes the mark from this cached
  // value.
  if (config) config->setResolution(static_cast<std::int32_t>(*value));
  // Named after the choice: without a cached configuration there is nothing else to read.
  showTipMessage(platform::format(platform::localized("switchingResolutionSuccess"), getResolutionNameWithType(*value)));
  settingTableView_->reloadData();
}

void TBVideoResolutionController::dismissSelf() {
  TBSettingController::dismissSelf();
  popSelf();
}

int TBVideoResolutionController::tableViewNumberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(videoResolutionList_.size());
}

std::shared_ptr<platform::TableViewCell> TBVideoResolutionController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  // checkedRow hands back the general cell type with its mark set; the cast reaches setCheck so
  // that the mark can follow the cache instead. A cell of another type would become null here.
  auto cell = std::dynamic_pointer_cast<LeftImage_LRTextCheckCell>(checkedRow(table, ip, kCellIdentifier,
                                                                              getResolutionName(ip.row)));
  if (cell) cell->setCheck(isSelectResolution(ip.row));
  return cell;
}

double TBVideoResolutionController::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) {
  return LeftImage_LRTextCell::cellHeight();
}

double TBVideoResolutionController::tableViewHeightForHeaderInSection(platform::TableView&, int) { return 10; }

void TBVideoResolutionController::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                                   platform::IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  // A row of -1 becomes a huge unsigned number here, but the cast back in changeVideoResolutionSet
  // makes it -1 again and valueAt refuses it.
  changeVideoResolutionSet(static_cast<std::uint64_t>(ip.row));
}
