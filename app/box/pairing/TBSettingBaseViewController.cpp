/*
 * Shows a grouped list of settings and, when asked to refresh, waits a limited time for the box's
 * configuration. One static table of rows feeds the section counts, the cells and the taps, so
 * they stay in step. initViews builds the table view; viewWillAppear then starts a query or
 * redraws from the cache. A query ends in the answer callback or in onTick's time-out: both stop
 * the one-second timer, and the time-out leads through hudWasHidden to dismissSelf. An answer
 * reaches the cells by way of TCTVBoxCache, which must be filled before a reload.
 */
#include "app/box/pairing/TBSettingBaseViewController.h"

#include "app/baselib/ProgressHUDMoreExtensions.h"
#include "app/baselib/UIColorAddition.h"
#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/box/pairing/TBBoxAccountInfoController.h"
#include "app/box/pairing/TBCameraInfoController.h"
#include "app/box/pairing/TBHelpWebViewController.h"
#include "app/box/pairing/TBMicInfoController.h"
#include "app/box/pairing/TBSettingBoxController.h"
#include "app/box/pairing/TBSpeakerInfoController.h"
#include "app/box/pairing/TBVideoResolutionController.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "app/uikit/UITableViewCommon.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCLog.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TCViewUtil.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using platform::Rect;

namespace {

// What the right-hand side of a row shows: None leaves it blank, Account is blank unless the
// expiry status calls for a warning, and the other four show a cached text.
enum class Value { None, Account, Speaker, Mic, Camera, Resolution };

// One row: its title key, picture and the picture's place, on the 750 x 1334 grid.
struct SettingRow {
  const char* title;
  const char* picture;
  double x, width, height;
  Value value;
  // A plain function pointer, called in tableViewDidSelectRowAtIndexPath, so a page is built at
  // the tap and each visit gets a new one.
  std::shared_ptr<platform::ViewController> (*page)();
};

// Gives the different page types one function signature, so that they can share a column of the
// row table.
template <class Page>
std::shared_ptr<platform::ViewController> make() {
  return std::make_shared<Page>();
}

// The outer index is the section and the inner one the row, so the order here is the order on
// screen. The table is built at the first call and not changed after, which is why rowAt can hand
// out pointers into it.
const std::vector<std::vector<SettingRow>>& rows() {
  static const std::vector<std::vector<SettingRow>> all = {
      {{"Box", "box", 36, 42, 44, Value::None, &make<TBSettingBoxController>},
       {"Account", "account", 36, 38, 44, Value::Account, &make<TBBoxAccountInfoController>}},
      {{"Speaker", "speaker", 36, 40, 40, Value::Speaker, &make<TBSpeakerInfoController>},
       {"Mic", "mic", 36, 35, 51, Value::Mic, &make<TBMicInfoController>},
       {"Camera", "camera", 36, 38, 44, Value::Camera, &make<TBCameraInfoController>}},
      {{"VideoResolution", "resolution", 40, 36, 36, Value::Resolution, &make<TBVideoResolutionController>}},
      {{"handbook", "handbookview", 42, 38, 42, Value::None, &make<TBHelpWebViewController>}},
  };
  return all;
}

// Section 1, row 2 gives the camera row, while section 1, row 3 gives null, as that group has
// three rows. Negative indexes are refused before the cast to std::size_t, which would turn them
// into huge values.
const SettingRow* rowAt(platform::IndexPath ip) {
  const auto& all = rows();
  if (ip.section < 0 || ip.section >= static_cast<int>(all.size())) return nullptr;
  const auto& section = all[static_cast<std::size_t>(ip.section)];
  if (ip.row < 0 || ip.row >= static_cast<int>(section.size())) return nullptr;
  return &section[static_cast<std::size_t>(ip.row)];
}

// Made once for every list.
const std::shared_ptr<const platform::Image>& warningMarker() {
  static const auto marker = TCResourceImage::tvboxImageNamed("info_solid_red");
  return marker;
}
const platform::Color& warningColor() {
  static const platform::Color red = UIColorAddition::colorWithHexString("ff0000");
  return red;
}

}  // namespace

void TBSettingBaseViewController::initViews() {
  TBSettingController::initViews();
  navigationItem().setRightBarButtonItem(nullptr);
  setTitle(platform::localized("ButtonSetting"));
  setBackButton();
  drawBarControlsDark();
  // A view built again starts with no wait running and no time-out message pending. refresh_ is
  // left alone, because viewWillAppear has yet to read it.
  bCancelScan_ = false;
  stopGetSettingInfoTimer();
  nTimerCount_ = 0;
  sidebarController_.reset();
  hudNeedCloseAfterDisplay_.reset();
  displayView();
}

// The list's bar turns white while the list shows (viewWillAppear), where the box screens'
// white title and back control would vanish: on this page both are drawn dark.
platform::Color TBSettingBaseViewController::barControlColor() {
  return TCThemeHelper::sharedGTThemeHelper().getFontColorBlack();
}

// The title is copied from the navigation item into a label of its own, so this must run after
// setTitle; a title set later would not reach the label.
void TBSettingBaseViewController::drawBarControlsDark() {
  auto title = std::make_shared<platform::Label>();
  title->setText(navigationItem().title());
  title->setFont(platform::Font::boldSystemFontOfSize(17));
  title->setTextColor(barControlColor());
  title->setTextAlignment(platform::TextAlignment::Center);
  title->sizeToFit();
  navigationItem().setTitleView(title);
}

std::shared_ptr<UIButtonEnlargeEdge> TBSettingBaseViewController::backButton() {
  auto back = TBSettingController::backButton();
  back->setImageForState(TCResourceImage::tvboxImageNamed("back"), platform::ControlState::Normal);
  back->setTitleColorForState(barControlColor(), platform::ControlState::Normal);
  back->setTitleColorForState(barControlColor(), platform::ControlState::Highlighted);
  return back;
}

void TBSettingBaseViewController::displayView() {
  settingTableView_ = addSettingTableView(
      kCellIdentifier, [](const std::string& id) { return std::make_shared<LeftImage_LRTextCell>(id); });
}

void TBSettingBaseViewController::viewWillAppear(bool animated) {
  TBSettingController::viewWillAppear(animated);
  platform::Application::shared().setStatusBarHidden(false, platform::Application::StatusBarAnimation::Fade);
  if (auto* nav = navigationController()) nav->navigationBar()->setBarTintColor(platform::Color::whiteColor());
  // queryConfig clears refresh_, so coming back from a pushed page takes the else branch and
  // redraws from the cache. Both paths need the table that initViews made.
  if (refresh_) {
    queryConfig();
  } else {
    settingTableView_->reloadData();
  }
}

void TBSettingBaseViewController::viewWillDisappear(bool animated) {
  TBSettingController::viewWillDisappear(animated);
  if (auto* nav = navigationController()) {
    nav->navigationBar()->setBarTintColor(TCThemeHelper::sharedGTThemeHelper().getTVboxBgColor());
  }
}

// The flag is cleared first so that one request leads to one query. The delegate is registered and
// the timer started before the query goes out, so an answer already finds its listener and a wait
// that it can end.
void TBSettingBaseViewController::queryConfig() {
  refresh_ = false;
  TBSettingService::sharedInstance()->addDelegateToRemoteCltService();
  TC_FLOG << "set delegate is start";
  startGetSettingInfoTimer();
  // Nothing is tied to the message's taps: the wait ends by the answer or the time-out.
  showLoadingProgressWithMsg(*view(), platform::localized("MessageLoading"));
  TBSettingService::sharedInstance()->queryBoxConfigInfo();
}

void TBSettingBaseViewController::startGetSettingInfoTimer() {
  stopGetSettingInfoTimer();
  // The loop's callback holds the list weakly: the timer does not keep a closed list alive, and a
  // tick after it is gone does nothing.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  getSettingInfoTimer_ = platform::MainLoop::shared().postRepeating(std::chrono::seconds(1), [weak] {
    if (auto self = std::dynamic_pointer_cast<TBSettingBaseViewController>(weak.lock())) self->onTick();
  });
}

// Id 0 means that no timer runs, so a repeated call returns at once and callers need not know
// whether a wait is on.
void TBSettingBaseViewController::stopGetSettingInfoTimer() {
  if (!getSettingInfoTimer_) return;
  platform::MainLoop::shared().cancel(getSettingInfoTimer_);
  getSettingInfoTimer_ = 0;
  nTimerCount_ = 0;
  TC_FLOG << "stopGetSettingInfoTimer！";
}

void TBSettingBaseViewController::onTick() {
  ++nTimerCount_;
  if (nTimerCount_ == kCancelTick) bCancelScan_ = true;
  // With one tick a second and kTimeoutTicks at 30, ticks 1 to 29 return here and tick 30 shows
  // the time-out message.
  if (nTimerCount_ < kTimeoutTicks) return;
  hudNeedCloseAfterDisplay_ =
      showTipHUDAddedToTipAfterDelay(*view(), platform::localized("getInfoTimeout"), ProgressHUDMoreExtensions::kTipDelay);
  if (hudNeedCloseAfterDisplay_) {
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    const platform::ProgressHUD* hud = hudNeedCloseAfterDisplay_.get();
    // This object holds the HUD and the HUD holds the block, so the block takes the list weakly.
    // The bare HUD pointer serves to tell HUDs apart and is not dereferenced.
    hudNeedCloseAfterDisplay_->setCompletionBlock([weak, hud] {
      if (auto self = std::dynamic_pointer_cast<TBSettingBaseViewController>(weak.lock())) self->hudWasHidden(hud);
    });
  }
  stopGetSettingInfoTimer();
}

void TBSettingBaseViewController::hudWasHidden(const platform::ProgressHUD* hud) {
  // A completion from an earlier HUD does not match the current one and is ignored. The member is
  // cleared before dismissSelf, so a repeated completion cannot close the list twice.
  if (!hudNeedCloseAfterDisplay_ || hud != hudNeedCloseAfterDisplay_.get()) return;
  hudNeedCloseAfterDisplay_.reset();
  dismissSelf();
}

void TBSettingBaseViewController::onQueryBoxConfigInfoCommandRltWithConfigInfo(
    std::int64_t rlt, const std::shared_ptr<CBoxConfigInfo>& config) {
  stopGetSettingInfoTimer();
  // A result other than 0 leaves the cache as it was, and the reload then shows the older values.
  // The store has to come before the reload because the cells read the cache.
  if (rlt == 0) TCTVBoxCache::sharedVideoCache().setPclBoxConfigInfo(config);
  settingTableView_->reloadData();
  hideHUDProgress(*view());
}

void TBSettingBaseViewController::onBoxConfigInfoSyncNotifyRedisplayVideoRedisplayAudioInputRedisplayAudioOutput(
    const std::shared_ptr<CBoxConfigInfo>&, bool video, bool audioInput, bool audioOutput) {
  if (video || audioInput || audioOutput) settingTableView_->reloadData();
}

// Takes back what showing the list set up: the timer, the loading message, the remote service's
// delegate and the visible status bar. The closing transition comes last.
void TBSettingBaseViewController::dismissSelf() {
  TBSettingController::dismissSelf();
  stopGetSettingInfoTimer();
  hideHUDProgress(*view());
  TBSettingService::sharedInstance()->removeDelegateFromRemoteCltService();
  TC_FLOG << "set delegate is stop";
  platform::Application::shared().setStatusBarHidden(true, platform::Application::StatusBarAnimation::Fade);
  TCViewUtil::dismissViewWithSubType(shared_from_this(), TCTransitionSubtype::FromRight);
}

void TBSettingBaseViewController::dismissAllViewControllers() {
  if (isViewLoaded()) dismissSelf();
}

int TBSettingBaseViewController::numberOfSectionsInTableView(platform::TableView&) {
  return static_cast<int>(rows().size());
}

int TBSettingBaseViewController::tableViewNumberOfRowsInSection(platform::TableView&, int section) {
  return section >= 0 && section < static_cast<int>(rows().size())
             ? static_cast<int>(rows()[static_cast<std::size_t>(section)].size())
             : 0;
}

std::shared_ptr<platform::TableViewCell> TBSettingBaseViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<LeftImage_LRTextCell>(
      table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, ip));
  const SettingRow* row = rowAt(ip);
  if (!cell || !row) return cell;
  const Rect screen = platform::Screen::mainBounds();
  const double W = screen.width(), H = screen.height();
  // Cells are reused, so a marker left by a row with a warning would otherwise show up on another
  // row.
  cell->alertView()->setImage(nullptr);
  cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  cell->setAccessoryView(nullptr);
  cell->leftLabel()->setText(platform::localized(row->title));
  cell->imageView()->setImage(TCResourceImage::tvboxImageNamed(row->picture));
  // Widths scale with the screen's width and heights with its height. On a 375 x 667 screen the
  // mic picture, 35 by 51 on the grid, becomes 17.5 by 25.5, and its left space of 36 becomes 18.
  cell->setLeftImageWidth(W * row->x / 750);
  cell->setImageSize(platform::Size{W * row->width / 750, H * row->height / 1334});

  auto& cache = TCTVBoxCache::sharedVideoCache();
  auto showValue = [&](const std::string& text) {
    cell->rightLabel()->setText(text);
    cell->rightLabel()->setTextColor(LeftImage_LRTextCell::getDefaultRightTextColor());
  };
  auto showWarning = [&](const char* key) {
    cell->rightLabel()->setText(platform::localized(key));
    cell->rightLabel()->setTextColor(warningColor());
    cell->alertView()->setImage(warningMarker());
  };
  // An empty string from the cache counts as not connected, for the resolution as well as for the
  // three devices.
  auto showDevice = [&](const std::string& text) {
    if (text.empty()) {
      showWarning("MessageNotConnected");
    } else {
      showValue(text);
    }
  };
  switch (row->value) {
    case Value::None: showValue(""); break;
    case Value::Account:
      if (cache.getExpireStatus() == 1) {
        showWarning("MessageAboutToExpire");
      } else {
        showValue("");
      }
      break;
    case Value::Speaker: showDevice(cache.audioOutput()); break;
    case Value::Mic: showDevice(cache.audioInput()); break;
    case Value::Camera: showDevice(cache.camera()); break;
    case Value::Resolution: showDevice(cache.resolution()); break;
  }
  UITableViewCommon::addLineforPlainCellForRowAtIndexPathWithLeftSpace(table, *cell, ip, W * 36 / 750);
  cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  return cell;
}

double TBSettingBaseViewController::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) {
  return LeftImage_LRTextCell::cellHeight();
}

double TBSettingBaseViewController::tableViewHeightForHeaderInSection(platform::TableView&, int) {
  return platform::Screen::mainBounds().height() * 35 / 1334;
}

std::shared_ptr<platform::View> TBSettingBaseViewController::tableViewViewForHeaderInSection(platform::TableView&,
                                                                                           int) {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const Rect screen = platform::Screen::mainBounds();
  auto header = std::make_shared<platform::View>(Rect(0, 0, screen.width(), screen.height() * 35 / 1334));
  header->setBackgroundColor(theme.getTVboxBgColor());
  auto label = std::make_shared<platform::Label>();
  label->setFrame(Rect(screen.width() * 38 / 750, 0, view()->bounds().width(), screen.height() * 80 / 1334));
  label->setFont(platform::Font::systemFontOfSize(16));
  label->setTextColor(theme.getTvBoxTextLigthGrayColor());
  label->setBackgroundColor(platform::Color::clear());
  header->addSubview(label);
  return header;
}

std::shared_ptr<platform::View> TBSettingBaseViewController::tableViewViewForFooterInSection(platform::TableView&,
                                                                                           int section) {
  // With four groups, section 3 gets an empty footer view and sections 0 to 2 get none.
  return section == static_cast<int>(rows().size()) - 1 ? std::make_shared<platform::View>() : nullptr;
}

void TBSettingBaseViewController::tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&,
                                                                            platform::TableViewCell& cell,
                                                                            platform::IndexPath) {
  cell.setSeparatorInset({});
}

void TBSettingBaseViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                                   platform::IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  const SettingRow* row = rowAt(ip);
  if (!row || !row->page) return;
  if (auto* nav = navigationController()) nav->pushViewController(row->page(), true);
}
