/*
 * Lays out a page of two sections and runs a log upload from a button placed in one of the rows.
 * viewDidLoad makes the table and the one button; viewWillAppear asks the service about a recent
 * upload. A tap starts two uploads, and the service's callbacks lead to
 * refreshUploadLogActionsDisplay, which reads both state flags, merges them in displayStateFor and
 * hands the result to updateUploadLogState. The state lives in TVBoxLogUploadService, not here, so
 * a page opened anew can show an upload begun earlier.
 */
#include "app/box/pairing/TBSettingBoxController.h"

#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/box/pairing/TBBoxNetWorkInfoViewController.h"
#include "app/box/pairing/TBMakeQtCodeController.h"
#include "app/uikit/UITableViewCommon.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCLog.h"
#include "app/infra/Tool.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using platform::ControlState::Normal;

void TBSettingBoxController::viewDidLoad() {
  TBSettingController::viewDidLoad();
  navigationItem().setRightBarButtonItem(nullptr);
  setTitle(platform::localized("Box"));
  setBackButton();
  settingTableView_ = addSettingTableView(
      kCellIdentifier, [](const std::string& id) { return std::make_shared<LeftImage_LRTextCell>(id); });
  uploadLog_ = UIButtonEnlargeEdge::buttonWithType(platform::ButtonType::System);
  uploadLog_->setBackgroundColor(platform::Color::clear());
  uploadLog_->titleLabel()->setFont(platform::Font::systemFontOfSize(16));
  uploadLog_->titleLabel()->setTextAlignment(platform::TextAlignment::Right);
  uploadLog_->setTitleColorForState(platform::Color::lightGray(), Normal);
  uploadLog_->setFrame(platform::Rect(0, 0, platform::Screen::mainScreen().bounds().width() * 160 / 750,
                                      LeftImage_LRTextCell::cellHeight()));
  uploadLog_->setAccessibilityIdentifier("uploadLog");
  // The page owns the button and the button owns this action, so a strong reference to the page
  // would keep both alive for good.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  uploadLog_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = std::dynamic_pointer_cast<TBSettingBoxController>(weak.lock())) self->uploadLogAction();
      },
      platform::ControlEvent::TouchUpInside);
}

void TBSettingBoxController::viewWillAppear(bool animated) {
  TBSettingController::viewWillAppear(animated);
  settingTableView_->reloadRowsAtIndexPaths({{0, 0}}, false);
  // When the query returns false the button is drawn at once from the flags; otherwise drawing is
  // left to onQueryRecentUploadBoxLogCommandRlt.
  if (!TVBoxLogUploadService::sharedInstance()->queryRecentUploadBoxLog()) refreshUploadLogActionsDisplay();
}

void TBSettingBoxController::dismissSelf() {
  TBSettingController::dismissSelf();
  popSelf();
}

void TBSettingBoxController::uploadLogAction() {
  // Disabled before anything starts, so a second tap cannot begin the uploads again;
  // updateUploadLogState enables the button once the merged state is not uploading.
  uploadLog_->setEnabled(false);
  auto upload = TVBoxLogUploadService::sharedInstance();
  const bool boxAsked = upload->uploadBoxLog();
  upload->setDelegate(std::dynamic_pointer_cast<TBSettingBoxController>(shared_from_this()));
  upload->createZipFileName();
  bool localStarted = false;
  if (!upload->getZipLogFilePath().empty()) localStarted = upload->uploadLocalLog();
  // With neither upload under way there may be no callback to enable the button again, so it is
  // redrawn from the flags here.
  if (!boxAsked && !localStarted) refreshUploadLogActionsDisplay();
}

// The order of the tests settles mixed states. One running and one failed gives kUploading, as the
// outcome is still open; done and failed gives kFailed; done and idle matches no test and falls
// through to kReady.
int TBSettingBoxController::displayStateFor(long box, long local) {
  using S = TVBoxLogUploadService;
  if (box == S::kRunning || local == S::kRunning) return kUploading;
  if (box == S::kDone && local == S::kDone) return kSucceeded;
  if (box == S::kIdle && local == S::kIdle) return kReady;
  if (box == S::kFailed || local == S::kFailed) return kFailed;
  return kReady;
}

void TBSettingBoxController::refreshUploadLogActionsDisplay() {
  auto upload = TVBoxLogUploadService::sharedInstance();
  const long box = upload->uploadBoxLogActionStateFlag(), local = upload->uploadLocalLogActionStateFlag();
  TC_FLOG << "refreshUploadLogActionsDisplay box:" << box << " local:" << local;
  updateUploadLogState(displayStateFor(box, local));
}

void TBSettingBoxController::updateUploadLogState(int state) {
  const char* key = nullptr;
  switch (state) {
    case kUploading: key = "MessageUploading"; break;
    case kSucceeded: key = "MessageUploadSuccess"; break;
    case kFailed: key = "MessageUploadFailed"; break;
    case kReady: key = "MessageImmediatelyUpload"; break;
    // A state outside the four leaves the button's title and enabled state as they are.
    default: return;
  }
  uploadLog_->setTitleForState(platform::localized(key), Normal);
  uploadLog_->setEnabled(state != kUploading);
}

void TBSettingBoxController::uploadLogStateChangeNotify() { refreshUploadLogActionsDisplay(); }
// The result code is not read: the display relies on the service having set its flags before it
// calls.
void TBSettingBoxController::onQueryRecentUploadBoxLogCommandRlt(std::int64_t) { refreshUploadLogActionsDisplay(); }
void TBSettingBoxController::onUploadBoxLogCommandRlt(std::int64_t) { refreshUploadLogActionsDisplay(); }

int TBSettingBoxController::numberOfSectionsInTableView(platform::TableView&) { return 2; }

int TBSettingBoxController::tableViewNumberOfRowsInSection(platform::TableView&, int section) {
  // The four rows are those of the switch in tableViewCellForRowAtIndexPath, so a new row needs a
  // change in both places.
  return section == 0 ? 1 : 4;
}

std::shared_ptr<platform::TableViewCell> TBSettingBoxController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<LeftImage_LRTextCell>(
      table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, ip));
  if (!cell) return cell;
  // A reused cell may carry the code picture, the upload button or the version rows' plain look,
  // so each is set back before the row is filled.
  cell->alertView()->setImage(nullptr);
  cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  cell->setAccessoryView(nullptr);
  cell->setSelectionStyle(platform::TableViewCellSelectionStyle::Default);
  auto title = [&](const char* key) { cell->leftLabel()->setText(platform::localized(key)); };
  if (ip.section == 0) {
    title("DownloadControl");
    cell->rightLabel()->setText("");
    cell->alertView()->setImage(TCResourceImage::tvboxImageNamed("qt_code"));
  } else {
    switch (ip.row) {
      case 0: title("NetworkDetails"); cell->rightLabel()->setText(""); break;
      case 1:
        title("UploadLog");
        cell->rightLabel()->setText("");
        // The same button object is used at each reload, so its title and enabled state outlive
        // the cell.
        cell->setAccessoryView(uploadLog_);
        break;
      case 2:
      case 3:
        title(ip.row == 2 ? "BoxVersion" : "ControlVersion");
        cell->rightLabel()->setText(ip.row == 2 ? TCTVBoxCache::sharedVideoCache().boxAppVersion()
                                                : Tool::versionString());
        // Tapping a version row opens nothing, so its arrow and highlight are taken away.
        cell->setAccessoryType(platform::TableViewCellAccessoryType::None);
        cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        break;
      default: break;
    }
  }
  UITableViewCommon::addLineforPlainCellForRowAtIndexPathWithLeftSpace(table, *cell, ip, 20);
  return cell;
}

double TBSettingBoxController::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) {
  return LeftImage_LRTextCell::cellHeight();
}

double TBSettingBoxController::tableViewHeightForHeaderInSection(platform::TableView&, int) { return 10; }

std::shared_ptr<platform::View> TBSettingBoxController::tableViewViewForFooterInSection(platform::TableView& table,
                                                                                      int section) {
  return section + 1 == table.numberOfSections() ? std::make_shared<platform::View>() : nullptr;
}

void TBSettingBoxController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  auto* nav = navigationController();
  if (!nav) return;
  // The upload row has no branch here, because its button handles the tap itself.
  if (ip.section == 0 && ip.row == 0) {
    nav->pushViewController(std::make_shared<TBMakeQtCodeController>(), true);
  } else if (ip.section == 1 && ip.row == 0) {
    nav->pushViewController(std::make_shared<TBBoxNetWorkInfoViewController>(), true);
  }
}
