/*
 * Lets the user edit which pictures the box shows and in which layout, then publish the result.
 * The cache holds two sets of lists: the box's own and the LocalUI ones that the table draws and
 * the edits change, with shown entries in section 0 and the others in section 1. While the two
 * sets differ, the publish bar is offered; publishing sends a copy and waits for the answer or a
 * time-out. Box events reload the LocalUI lists only while no edit is pending. onShowSideBar and
 * onHideSideBar bracket the time in which the box's events are received.
 */
#include "app/box/conference/TBAttendeeListController.h"

#include <algorithm>

#include "app/box/conference/TBConfInfoViewController.h"
#include "app/box/control/SidebarController.h"
#include "app/box/services/TBMainCltService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCLog.h"
#include "app/infra/Tool.h"
#include "app/rcmodel/CBoxPreviewInfo.h"
#include "app/rcmodel/CConfUserInfo.h"
#include "app/rcmodel/CConfUserPreviewInfo.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCScreenRegistry.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TCViewUtil.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/screen.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/window.h"

using platform::ControlState::Normal;
using platform::IndexPath;
using platform::Rect;
using platform::localized;

namespace {

TCTVBoxCache& cache() { return TCTVBoxCache::sharedVideoCache(); }
std::shared_ptr<TBAttendeeListService> service() { return TBAttendeeListService::sharedInstance(); }

// One user can have several entries, such as a camera picture and a desktop share, so the user ID
// alone does not identify one. A null entry equals nothing.
bool sameEntry(const TCTVBoxCache::Entry& a, const CConfUserPreviewInfo& b) {
  return a && a->UserID() == b.UserID() && a->PreviewType() == b.PreviewType();
}

// The first entry of the list equal to `entry`, or the end.
TCTVBoxCache::PreviewList::iterator findEqual(TCTVBoxCache::PreviewList& list, const CConfUserPreviewInfo& entry) {
  return std::find_if(list.begin(), list.end(), [&](const TCTVBoxCache::Entry& e) { return sameEntry(e, entry); });
}

// Desktop shares and speakers head the television's list.
bool isPriority(const TCTVBoxCache::Entry& entry) {
  if (!entry) return false;
  if (entry->PreviewType() == CConfUserPreviewInfo::CNFPT_DESKTOP) return true;
  const auto user = service()->getConferenceUserInfo(entry->UserID());
  // A user the service does not know counts as no speaker, so the entry sorts as an ordinary one.
  return user && user->isSpeaker();
}

// Where a picture added to the shown list goes: behind the speakers and desktop shares that
// head it (and behind the big picture of the amplify layout).
std::size_t insertPosition(const TCTVBoxCache::PreviewList& shown, std::int64_t layout) {
  const std::size_t n = shown.size();
  // This return also keeps `begin() + 1` valid in the amplify case below.
  if (n == 0) return 0;
  // With a desktop share, a speaker and one more attendee shown, the count is 2, so the new
  // picture lands between the speaker and that attendee.
  if (layout == CBoxPreviewInfo::kLayoutAverage) {
    return static_cast<std::size_t>(std::count_if(shown.begin(), shown.end(), isPriority));
  }
  // Index 0 is the big picture and stays out of the count whoever it is. With a big picture, one
  // speaker and one more attendee the result is 1 + 1 = 2.
  if (layout == CBoxPreviewInfo::kLayoutAmplify) {
    return 1 + static_cast<std::size_t>(std::count_if(shown.begin() + 1, shown.end(), isPriority));
  }
  return 0;
}

// A null entry or an unknown user gives the localized "emptyStr" text; a known user without a name
// gives an empty string.
std::string entryName(const TCTVBoxCache::Entry& entry) {
  const auto user = entry ? service()->getConferenceUserInfo(entry->UserID()) : nullptr;
  return user ? user->UserName().value_or("") : localized("emptyStr");
}

}  // namespace

// The publish timer runs on the main loop and the other three on the ui_clock, so each kind is
// cancelled where it was started; an id of 0 means none is running. Without the cancel, the
// repeating publish timer would go on ticking after the panel is gone.
TBAttendeeListController::~TBAttendeeListController() {
  if (pulishButtonClickedTimer_) platform::MainLoop::shared().cancel(pulishButtonClickedTimer_);
  for (auto id : {dumpTimer_, firstTip_, hideMeetingMgrDelay_}) {
    if (id) platform::ui_clock::cancel(id);
  }
  if (hudNeedCloseAfterDisplay_) hudNeedCloseAfterDisplay_->setCompletionBlock(nullptr);
}

// The base hands out its own pointer type, hence the cast. A shared_ptr must already own the
// controller, so this cannot be called from the constructor. Closures stored in views and timers
// take this weak pointer, because a strong one would form a cycle through the views the controller
// owns.
std::weak_ptr<TBAttendeeListController> TBAttendeeListController::weakSelf() {
  return std::dynamic_pointer_cast<TBAttendeeListController>(shared_from_this());
}

std::shared_ptr<platform::View> TBAttendeeListController::toastParent() { return view(); }

// The width and the top come from the screen, but the height comes from the view's current bounds,
// so the result changes when the view is resized.
Rect TBAttendeeListController::getViewFrame() {
  return Rect(0, platform::Screen::kStatusBarHeight, platform::Screen::mainBounds().width() * 665 / 750, view()->bounds().height());
}

Rect TBAttendeeListController::getTableViewFrame() {
  const double H = platform::Screen::mainBounds().height();
  const Rect panel = getViewFrame();
  // Below the header strip, which starts where the panel's frame does (under the status bar);
  // it ends at the line above the bottom bar.
  const double top = panel.minY() + H * 80 / 1334;
  // With a 667 point screen and panel and a status bar of 20, the top is 60 and the height 667 -
  // 60 - 100 = 507. The table then ends at 567, where displayView draws the line.
  return Rect(0, top, panel.width(), panel.height() - top - H * 200 / 1334);
}

// Binds a member function to a tap on the control. The closure stored in the control holds the
// panel weakly and does nothing once the panel is gone.
void TBAttendeeListController::addAction(platform::Control& control, void (TBAttendeeListController::*action)()) {
  std::weak_ptr<TBAttendeeListController> weak = weakSelf();
  control.addTargetActionForControlEvents(
      [weak, action](platform::Control&) {
        if (auto self = weak.lock()) ((*self).*action)();
      },
      platform::ControlEvent::TouchUpInside);
}

// ---- Building ----

void TBAttendeeListController::initViews() {
  // The base runs first, then the state is reset, then the two bar frames are computed, since
  // pulishViews places the bar with them. displayView comes last and covers the parked bar, which
  // setPulishViewState later brings to the front.
  TBBaseViewController::initViews();
  setTitle(localized("DisplayMettings"));
  bPrintAttendeeListLog_ = false;
  stopPulishButtonClickedTimer();
  nTimerCount_ = 0;
  bCancelScan_ = false;
  hudNeedCloseAfterDisplay_.reset();
  // 0 means that the bottom buttons have not been placed yet.
  nDisplayButtonFlag_ = 0;
  const double H = platform::Screen::mainBounds().height();
  const Rect panel = getViewFrame();
  // Both frames have the same size; the hidden one lies directly below the panel. With a panel and
  // screen height of 667 the bar is 85.5 high and slides between 581.5 and 667.
  rcPulishViewsNormal_ = Rect(0, panel.height() - H * 171 / 1334, panel.width(), H * 171 / 1334);
  rcPulishViewsHide_ = Rect(0, panel.height(), panel.width(), H * 171 / 1334);
  // First, so that the bar starts behind everything else.
  pulishViews();
  displayView();
}

void TBAttendeeListController::initService() {
  TBBaseViewController::initService();
  service()->setDelegate(weakSelf());
}

// Adds the header strip, the table, the dividing line and the bottom buttons. The table has to be
// made before the line and the tip area, which take their widths from its frame. Rows, titles and
// button places are filled in later by refreshView and displayButtomView.
void TBAttendeeListController::displayView() {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const double W = platform::Screen::mainBounds().width(), H = platform::Screen::mainBounds().height();
  const Rect panel = getViewFrame();
  auto root = view();
  root->setBackgroundColor(theme.getTvBoxBgColor());
  std::weak_ptr<TBAttendeeListController> weak = weakSelf();

  userCountLabel_ = std::make_shared<platform::Label>();
  userCountLabel_->setFrame(Rect(W * 40 / 750, platform::Screen::kStatusBarHeight, W * 300 / 750, H * 80 / 1334));
  userCountLabel_->setTextAlignment(platform::TextAlignment::Left);
  userCountLabel_->setFont(platform::Font::systemFontOfSize(16));
  userCountLabel_->setTextColor(theme.getTvBoxTextLigthGrayColor());
  // The count label doubles as the trigger of the log dump, so it has to accept touches.
  userCountLabel_->setUserInteractionEnabled(true);
  userCountLabel_->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
    if (auto self = weak.lock()) self->printAttendeeListLog();
  }));
  root->addSubview(userCountLabel_);

  viewStatusMgrBtn_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
  viewStatusMgrBtn_->setFrame(
      Rect(panel.width() - (W * 40 / 750 + W * 160 / 750), platform::Screen::kStatusBarHeight, W * 160 / 750, H * 80 / 1334));
  viewStatusMgrBtn_->setTitleColorForState(theme.getTvBoxTextDeepGrayColor(), Normal);
  viewStatusMgrBtn_->titleLabel()->setFont(platform::Font::systemFontOfSize(16));
  viewStatusMgrBtn_->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Left);
  viewStatusMgrBtn_->setAccessibilityIdentifier("viewStatusMgrBtn");
  addAction(*viewStatusMgrBtn_, &TBAttendeeListController::changeViewStatus);
  root->addSubview(viewStatusMgrBtn_);

  viewStatusBtn_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
  // In 750ths of the screen width the icon covers 242 to 210 from the panel's right edge, leaving
  // a gap of 10 before the title button at 200. Both controls run the same action. With 24 above
  // and 24 below, the icon sits in the middle of the 80 high strip.
  viewStatusBtn_->setFrame(Rect(panel.width() - W * 242 / 750, platform::Screen::kStatusBarHeight + H * 24 / 1334, W * 32 / 750, H * 32 / 1334));
  viewStatusBtn_->setBackgroundColor(platform::Color::clear());
  viewStatusBtn_->setAccessibilityIdentifier("viewStatusBtn");
  addAction(*viewStatusBtn_, &TBAttendeeListController::changeViewStatus);
  root->addSubview(viewStatusBtn_);

  attendeeListTableView_ = std::make_shared<platform::TableView>(getTableViewFrame(), platform::TableViewStyle::Plain);
  attendeeListTableView_->setBackgroundColor(platform::Color::clear());
  attendeeListTableView_->registerCellForReuseIdentifier(AttendeeListCell::kReuseIdentifier, [](const std::string& id) {
    return std::make_shared<AttendeeListCell>(id);
  });
  attendeeListTableView_->setSeparatorStyle(platform::TableViewSeparatorStyle::SingleLine);
  attendeeListTableView_->setSeparatorColor(theme.getTableCellViewLineColor());
  attendeeListTableView_->setTableFooterView(std::make_shared<platform::View>());
  attendeeListTableView_->setSeparatorInset(platform::EdgeInsets{0, 0, 0, 0});
  attendeeListTableView_->setDataSource(weakSelf());
  attendeeListTableView_->setDelegate(weakSelf());
  root->addSubview(attendeeListTableView_);

  auto line = std::make_shared<platform::ImageView>();
  line->setFrame(Rect(0, panel.height() - H * 200 / 1334, attendeeListTableView_->frame().width(), H / 1334));
  line->setBackgroundColor(theme.getTableCellViewLineColor());
  root->addSubview(line);
  createButtomView();

  // The strip that queued tips use, at the top of the panel and as wide as the table;
  // showTipDelayToastOnView passes it on.
  rcTip_ = Rect(0, 0, attendeeListTableView_->frame().width(), H * 60 / 1334);
}

// Makes an icon and a caption button for each of the three entries, both starting the same action.
// They stay hidden and without frames until displayButtomView places them according to the user's
// role.
void TBAttendeeListController::createButtomView() {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  auto root = view();
  std::weak_ptr<TBAttendeeListController> weak = weakSelf();
  struct Item {
    const char* image;
    const char* title;
    void (TBAttendeeListController::*action)();
    // Points at the panel's own field, so that the loop can store each new view where
    // displayButtomView looks for it.
    std::shared_ptr<platform::ImageView>* img;
    std::shared_ptr<platform::Button>* btn;
  };
  for (const Item& item : {Item{"confMgr", "MeetingMgr", &TBAttendeeListController::confMgr, &confMgrImg_, &confMgrBtn_},
                           Item{"confSet", "ButtonSetting", &TBAttendeeListController::confSet, &confSetImg_, &confSetBtn_},
                           Item{"confInfo", "ConfInfo", &TBAttendeeListController::confInfo, &confInfoImg_, &confInfoBtn_}}) {
    auto img = std::make_shared<platform::ImageView>();
    img->setImage(TCResourceImage::tvboxImageNamed(item.image));
    img->setHidden(true);
    img->setUserInteractionEnabled(true);
    img->setAccessibilityIdentifier(item.image);
    // Copied out because the loop's item is gone by the time the recognizer fires.
    const auto action = item.action;
    img->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weak, action](platform::GestureRecognizer&) {
      if (auto self = weak.lock()) ((*self).*action)();
    }));
    root->addSubview(img);
    *item.img = img;

    auto btn = platform::Button::buttonWithType(platform::ButtonType::Custom);
    btn->titleLabel()->setFont(platform::Font::systemFontOfSize(14));
    btn->setTitleForState(localized(item.title), Normal);
    btn->setTitleColorForState(theme.getTvBoxTextDeepGrayColor(), Normal);
    btn->setHidden(true);
    addAction(*btn, action);
    root->addSubview(btn);
    *item.btn = btn;
  }
}

// ---- Filling ----

void TBAttendeeListController::loadData(bool hideHud) {
  // Without preview data from the service, this only sends a query.
  // onQueryBoxPreviewInfoCommandRltWith then fills the view and hides the progress display, so
  // `hideHud` has no effect on that path.
  const auto preview = service()->getBoxPreviewInfoClone();
  if (!preview) {
    service()->queryBoxPreviewInfo();
    return;
  }
  refreshViewWithInfo(preview);
  if (hideHud) hideHUDProgress(*view());
}

// The order matters: the service first loads the box's lists into the cache, then the LocalUI
// lists are renewed from them. An unpublished edit is lost here, so callers that must keep one
// skip this and load the box's lists alone.
void TBAttendeeListController::refreshViewWithInfo(const std::shared_ptr<CBoxPreviewInfo>& preview) {
  service()->loadPreviewInfo(preview);
  cache().refreshLocalUICache();
  refreshView();
}

// Redraws from the LocalUI state only and asks the service for nothing, so it can follow a local
// edit without losing it.
void TBAttendeeListController::refreshView() {
  refreshAttendeeListCount();
  refreshPreviewLayoutView();
  attendeeListTableView_->reloadData();
}

void TBAttendeeListController::refreshPreviewLayoutView() {
  // Title and icon name the layout a tap leads to, not the current one: in the average layout they
  // offer "SetAmplify".
  const bool average = cache().lPreviewLayoutTypeLocalUI() == CBoxPreviewInfo::kLayoutAverage;
  viewStatusMgrBtn_->setTitleForState(localized(average ? "SetAmplify" : "SetAverage"), Normal);
  viewStatusBtn_->setImageForState(TCResourceImage::tvboxImageNamed(average ? "amplify" : "average"), Normal);
}

void TBAttendeeListController::refreshAttendeeListCount() { userCountLabel_->setText(localized("displayControl")); }

void TBAttendeeListController::refresh() {
  // While the publish bar covers the lower end of the table, the extra bottom inset lets the last
  // rows scroll clear of it; on a 667 point screen it is 80 points.
  if (!pulishView_->isHidden()) {
    auto inset = attendeeListTableView_->contentInset();
    inset.bottom = platform::Screen::mainBounds().height() * 160 / 1334;
    attendeeListTableView_->setContentInset(inset);
  }
  refreshWithLoadData();
}

// ---- Table ----

const TCTVBoxCache::PreviewListPtr* TBAttendeeListController::sectionList(int section) const {
  const auto& dict = cache().attendeeDictLocalUI();
  if (!dict) return nullptr;
  const auto it = dict->find(std::to_string(section));
  return it == dict->end() ? nullptr : &it->second;
}

// Null stands for the placeholder row of an empty section as well as for an index out of range.
// The sign is tested before the cast, since a negative row would turn into a huge unsigned number.
std::shared_ptr<CConfUserPreviewInfo> TBAttendeeListController::entryAt(IndexPath ip) const {
  const auto* list = sectionList(ip.section);
  if (!list || !*list || ip.row < 0 || static_cast<std::size_t>(ip.row) >= (*list)->size()) return nullptr;
  return (**list)[static_cast<std::size_t>(ip.row)];
}

int TBAttendeeListController::numberOfSectionsInTableView(platform::TableView&) {
  const auto& dict = cache().attendeeDictLocalUI();
  return dict ? static_cast<int>(dict->size()) : 0;
}

// An empty or missing list still reports one row, which shows the placeholder. insertRowsWith and
// deleteRowWith depend on this when a section gains its first entry or loses its last.
int TBAttendeeListController::tableViewNumberOfRowsInSection(platform::TableView&, int section) {
  const auto* list = sectionList(section);
  return list && *list && !(*list)->empty() ? static_cast<int>((*list)->size()) : 1;
}

double TBAttendeeListController::tableViewHeightForHeaderInSection(platform::TableView&, int) {
  return platform::Screen::mainBounds().height() * 60 / 1334;
}

std::shared_ptr<platform::View> TBAttendeeListController::tableViewViewForHeaderInSection(platform::TableView& table,
                                                                                         int section) {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const double W = platform::Screen::mainBounds().width(), H = platform::Screen::mainBounds().height();
  auto header = std::make_shared<platform::View>(Rect(0, 0, table.frame().width(), H * 60 / 1334));
  header->setBackgroundColor(theme.getTvBoxDeepBgColor());
  auto label = std::make_shared<platform::Label>();
  label->setFrame(Rect(W * 40 / 750, 0, table.frame().width(), H * 60 / 1334));
  label->setFont(platform::Font::systemFontOfSize(18));
  label->setTextColor(theme.getTvBoxTextDeepGrayColor());
  if (section == 0) label->setText(localized("displayScreenMeeting"));
  if (section == 1) label->setText(localized("unDisplayScreenMeeting"));
  header->addSubview(label);
  return header;
}

// The same share of the screen height as AttendeeRowText::rowFrame; change both together.
double TBAttendeeListController::tableViewHeightForRowAtIndexPath(platform::TableView&, IndexPath) {
  return platform::Screen::mainBounds().height() * 115 / 1334;
}

std::shared_ptr<platform::TableViewCell> TBAttendeeListController::tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                                                 IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<AttendeeListCell>(
      table.dequeueReusableCellWithIdentifierForIndexPath(AttendeeListCell::kReuseIdentifier, ip));
  if (!cell) cell = std::make_shared<AttendeeListCell>(AttendeeListCell::kReuseIdentifier);
  // Set on each pass because the cell may be new or reused.
  cell->setDelegate(weakSelf());
  const auto entry = entryAt(ip);
  cell->refreshInfoCellIndexPath(entry, ip);
  if (!entry) cell->setSeparatorInset(platform::EdgeInsets{0, 0, 0, platform::TableViewCell::kSeparatorOutOfRow});
  return cell;
}

// With three entries, rows 0 and 1 get a line that starts at 96 / 750 of the width, the same place
// as AttendeeRowText::nameLeft. The last row and a placeholder get an inset that pushes the line
// out of the row.
platform::EdgeInsets TBAttendeeListController::getSeparatorInset(IndexPath ip) {
  const auto* list = sectionList(ip.section);
  const bool entries = list && *list && !(*list)->empty();
  if (entries && static_cast<std::size_t>(ip.row) + 1 < (*list)->size()) {
    return platform::EdgeInsets{0, platform::Screen::mainBounds().width() * 96 / 750, 0, 0};
  }
  return platform::EdgeInsets{0, 0, 0, platform::TableViewCell::kSeparatorOutOfRow};
}

void TBAttendeeListController::tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&, platform::TableViewCell& cell,
                                                                         IndexPath ip) {
  cell.setSeparatorInset(getSeparatorInset(ip));
}

void TBAttendeeListController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  // A tap anywhere on a row does what its display icon does.
  if (auto entry = entryAt(ip)) changeVideoDiplayStatusAction(entry);
}

// Call this after the list has changed. `rows` holds the final positions and `countBefore` the
// length before the change. With 0 before and two new entries, row 0 is reloaded and row 1
// inserted, taking the section from one row to two; with 3 before and rows 1 and 2, both are
// inserted, giving five.
void TBAttendeeListController::insertRowsWith(const std::vector<int>& rows, int section, std::size_t countBefore) {
  if (rows.empty()) return;
  attendeeListTableView_->beginUpdates();
  if (countBefore == 0) {
    // The placeholder row becomes the first entry; the others are new rows.
    attendeeListTableView_->reloadRowsAtIndexPaths({IndexPath{section, 0}}, false);
    std::vector<IndexPath> more;
    // Counts positions instead of reading `rows`: in a list that was empty, the new entries fill 0
    // to n - 1 in whatever order they were reported.
    for (int r = 1; r < static_cast<int>(rows.size()); ++r) more.push_back(IndexPath{section, r});
    if (!more.empty()) attendeeListTableView_->insertRowsAtIndexPaths(more, true);
  } else {
    std::vector<IndexPath> paths;
    for (int r : rows) paths.push_back(IndexPath{section, r});
    attendeeListTableView_->insertRowsAtIndexPaths(paths, true);
  }
  attendeeListTableView_->endUpdates();
}

// Call this after the entry has left the list, since an empty list is what tells the last entry
// from the others. Deleting the only row would contradict the single row that
// tableViewNumberOfRowsInSection still reports.
void TBAttendeeListController::deleteRowWith(int row, int section) {
  const auto* list = sectionList(section);
  attendeeListTableView_->beginUpdates();
  if (row == 0 && (!list || !*list || (*list)->empty())) {
    // The last entry goes: its row becomes the placeholder.
    attendeeListTableView_->reloadRowsAtIndexPaths({IndexPath{section, 0}}, false);
  } else {
    attendeeListTableView_->deleteRowsAtIndexPaths({IndexPath{section, row}}, true);
  }
  attendeeListTableView_->endUpdates();
}

// ---- Edits ----

void TBAttendeeListController::changeVideoDiplayStatus(const std::shared_ptr<CConfUserPreviewInfo>& entry) {
  changeVideoDiplayStatusAction(entry);
}

// Moves an entry between the shown and unshown LocalUI lists and returns true only if it moved.
// Both pointers refer to the cache's own lists, so erasing and inserting changes the cache
// directly. When a list or the entry is missing, only the publish bar is brought up to date.
bool TBAttendeeListController::changeVideoDiplayStatusAction(const std::shared_ptr<CConfUserPreviewInfo>& entry) {
  if (!entry || entry->PreviewType() == CConfUserPreviewInfo::CNFPT_NONE) return false;
  auto& c = cache();
  const auto shown = c.pclPreviewInfoListLocalUI();
  const auto unshown = c.unDisplayAttendeeListArrayLocalUI();
  if (!c.isDisplayAttendeeLocalUIWithPreviewType(entry->UserID(), entry->PreviewType())) {
    // The limit is tested before anything is moved, so a refused tap leaves both lists as they
    // were.
    if (shown && shown->size() >= kMaxShown) {
      tipViews();
      TC_FLOG << "changeVideoDiplayStatus displayAttendee list count 4 cannot add to display queue.";
      return false;
    }
    // The default iterator is just a filler for a missing list. The null tests in the next
    // condition come first, so it is never compared.
    const auto it = unshown ? findEqual(*unshown, *entry) : TCTVBoxCache::PreviewList::iterator{};
    if (!shown || !unshown || it == unshown->end()) {
      updatePulishView();
      return false;
    }
    // Copied before the erase, which makes the iterator invalid.
    const auto added = *it;
    unshown->erase(it);
    const auto at = insertPosition(*shown, c.lPreviewLayoutTypeLocalUI());
    shown->insert(shown->begin() + static_cast<std::ptrdiff_t>(std::min(at, shown->size())), added);
    attendeeListTableView_->reloadData();
    updatePulishView();
    return true;
  }
  // A desktop share on the television cannot be taken off by the phone.
  if (entry->PreviewType() == CConfUserPreviewInfo::CNFPT_DESKTOP) return false;
  // At least one picture has to stay on the television, so the last one is refused with a tip.
  if (shown && shown->size() == 1) {
    showTipMessage(localized("minDisplay1Video"));
    TC_FLOG << "changeVideoDiplayStatus displayAttendee list count 1 cannot remove from display queue.";
    return false;
  }
  const auto it = shown ? findEqual(*shown, *entry) : TCTVBoxCache::PreviewList::iterator{};
  if (!shown || it == shown->end()) {
    updatePulishView();
    return false;
  }
  const auto removed = *it;
  shown->erase(it);
  // Only the editor's list: the box's copy stays as the box reported it.
  service()->addInSortAttListUnDisplayAttendeeToLocalArray(removed);
  attendeeListTableView_->reloadData();
  updatePulishView();
  return true;
}

// Toggles the big picture. In the average layout the entry moves to the front and the layout
// becomes amplify; in the amplify layout another entry takes the front place and the layout stays;
// tapping the big one itself goes back to average. For A, B, C in the average layout, tapping C
// gives C, B, A amplified, and tapping C again keeps that order but returns to average.
void TBAttendeeListController::amplifyDisplay(const std::shared_ptr<CConfUserPreviewInfo>& entry) {
  if (!entry) return;
  auto& c = cache();
  if (!c.isDisplayAttendeeLocalUIWithPreviewType(entry->UserID(), entry->PreviewType())) {
    TC_FLOG << "amplifyDisplay cannot amplify not support SHOW_STATUS_DISPLAY_NORMAL.";
    return;
  }
  const std::int64_t layout = c.lPreviewLayoutTypeLocalUI();
  // Read before the layout is changed below, so that it describes the state the user tapped on.
  const bool big = c.isAmplifyAttendeeLocalUIWithPreviewType(entry->UserID(), entry->PreviewType());
  std::int64_t next = layout;
  if (layout == CBoxPreviewInfo::kLayoutAmplify && big) next = CBoxPreviewInfo::kLayoutAverage;
  if (layout == CBoxPreviewInfo::kLayoutAverage) next = CBoxPreviewInfo::kLayoutAmplify;
  c.setLPreviewLayoutTypeLocalUI(next);
  const auto shown = c.pclPreviewInfoListLocalUI();
  if (!shown || shown->empty()) {
    TC_FLOG << "amplifyDisplay amplify pclPreviewInfoListLocalUI count is zero.";
    return;
  }
  const auto it = findEqual(*shown, *entry);
  if (it == shown->end()) {
    TC_FLOG << "amplifyDisplay amplify pclPreviewInfoListLocalUI NSNotFound userId:" << entry->UserID() << " "
            << entry->PreviewType();
    return;
  }
  const int n = static_cast<int>(it - shown->begin());
  if (n > 0) {
    // A swap, not a move: the former first entry takes row n and the others keep their rows, so
    // reloading two rows is enough.
    std::iter_swap(shown->begin(), it);
    attendeeListTableView_->beginUpdates();
    attendeeListTableView_->reloadRowsAtIndexPaths({IndexPath{0, 0}, IndexPath{0, n}}, true);
    attendeeListTableView_->endUpdates();
  }
  // A layout change concerns the whole shown section and the switch button, not just the two
  // swapped rows.
  if (next != layout) {
    refreshPreviewLayoutView();
    attendeeListTableView_->reloadSections({0}, true);
  }
  updatePulishView();
}

// Switches the layout without touching the order, so whichever entry is first becomes the big
// picture. A layout other than amplify switches to amplify.
void TBAttendeeListController::changeViewStatus() {
  auto& c = cache();
  const std::int64_t before = c.lPreviewLayoutTypeLocalUI();
  c.setLPreviewLayoutTypeLocalUI(before == CBoxPreviewInfo::kLayoutAmplify ? CBoxPreviewInfo::kLayoutAverage
                                                                           : CBoxPreviewInfo::kLayoutAmplify);
  refreshView();
  TC_FLOG << "changeViewStatus " << before << " -> " << c.lPreviewLayoutTypeLocalUI();
  updatePulishView();
}

// The bar follows the difference between the editor and the box, so undoing an edit by hand hides
// it again. Call this after each change to the LocalUI lists or layout.
void TBAttendeeListController::updatePulishView() { setPulishViewState(!cache().checkDisplayViewStatusChanged()); }

// Shows the tip for a full television: a clear overlay over the whole screen with a box centred on
// the panel, which is narrower than the screen.
void TBAttendeeListController::tipViews() {
  const double W = platform::Screen::mainBounds().width(), H = platform::Screen::mainBounds().height();
  auto overlay = std::make_shared<platform::View>(Rect(0, 0, W, H));
  overlay->setBackgroundColor(platform::Color::clear());
  view()->addSubview(overlay);
  capacityTip_ = overlay;
  const Rect panel = getViewFrame();
  // The animation block captures the locals by reference, so it must run before this method
  // returns. The completion runs later and therefore holds the overlay by value.
  platform::View::animateWithDuration(
      kCapacityTipSeconds,
      [&] {
        const double bw = W * 420 / 750, bh = H * 270 / 1334;
        auto box = std::make_shared<platform::ImageView>();
        box->setFrame(Rect(panel.midX() - bw / 2, panel.midY() - bh / 2, bw, bh));
        box->layer().cornerRadius = 12;
        box->layer().masksToBounds = true;
        box->setBackgroundColor(platform::Color::white(0.2, 1.0));
        auto picture = std::make_shared<platform::ImageView>();
        picture->setFrame(Rect(bw * 0.2, H * 36 / 1334, bw * 0.6, bh * 0.4));
        picture->setImage(TCResourceImage::tvboxImageNamed("tishiView"));
        box->addSubview(picture);
        auto label = std::make_shared<platform::Label>();
        label->setFrame(Rect(bw * 0.1, bh * 0.4 + H * 36 / 1334 + H * 16 / 1334, bw * 0.8, H * 80 / 1334));
        label->setFont(platform::Font::systemFontOfSize(13));
        label->setTextAlignment(platform::TextAlignment::Center);
        label->setTextColor(platform::Color::whiteColor());
        label->setNumberOfLines(0);
        label->setText(localized("tipViewsShow"));
        box->addSubview(label);
        overlay->addSubview(box);
      },
      [overlay](bool) { overlay->removeFromSuperview(); });
}

// Writes the editor's two sections, then the box's layout and list, then the conference users to
// the log, so that the states can be compared. The flag ignores further taps until the timer
// clears it after kDumpSeconds.
void TBAttendeeListController::printAttendeeListLog() {
  if (bPrintAttendeeListLog_) return;
  bPrintAttendeeListLog_ = true;
  auto& c = cache();
  for (int section = 0; section < 2; ++section) {
    const auto* list = sectionList(section);
    TC_FLOG << "attendeeList local section " << section;
    if (!list || !*list) continue;
    for (const auto& entry : **list) {
      if (entry) TC_FLOG << "  " << duv::LogExcerptOf(entryName(entry)) << " userId:" << entry->UserID() << " type:" << entry->PreviewType();
    }
  }
  TC_FLOG << "box layout:" << c.lPreviewLayoutType();
  if (const auto& shown = c.pclPreviewInfoList()) {
    for (const auto& entry : *shown) {
      if (entry) TC_FLOG << "  box userId:" << entry->UserID() << " type:" << entry->PreviewType();
    }
  }
  if (const auto users = service()->getConferenceUserInfos()) {
    for (const auto& [id, user] : *users) {
      if (!user) continue;
      TC_FLOG << "  user index:" << user->Index() << " id:" << id << " type:" << user->UserType()
              << " client:" << user->UserClientType() << " role:" << user->UserRole() << " audio:" << user->AudioStatus()
              << " share:" << user->MediaShareStatus() << " name:" << user->UserName().value_or("");
    }
  }
  showTipMessage("参会列表缓存已打印");
  std::weak_ptr<TBAttendeeListController> weak = weakSelf();
  dumpTimer_ = platform::ui_clock::after(kDumpSeconds, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared so that the destructor does not cancel a timer that has already fired.
    self->dumpTimer_ = 0;
    self->bPrintAttendeeListLog_ = false;
  });
}

// ---- Box events ----

bool TBAttendeeListController::isShown() const {
  auto container = sidebarController();
  return container && container->isShow();
}

void TBAttendeeListController::onConfUserInfoUpdateNotify(const ConfUserInfoPtr&) {
  if (!isShown()) return;
  // Asked before loadData, which renews the LocalUI lists and so would wipe out the very
  // difference being tested.
  const bool keep = cache().checkDisplayViewStatusChanged();
  if (!keep) loadData(false);
  displayButtomView(false);
  // With an edit pending loadData was skipped, so the box's lists are loaded here instead while
  // the editor's stay untouched.
  refreshMeetingMgrDataAndView(keep);
}

void TBAttendeeListController::onQueryBoxPreviewInfoCommandRltWith(std::int64_t result,
                                                                  const std::shared_ptr<CBoxPreviewInfo>& preview) {
  // A result of 0 without preview data takes the error path below as well; a code without a text
  // shows no tip.
  if (result == 0 && preview) {
    refreshViewWithInfo(preview);
    hideHUDProgress(*view());
    return;
  }
  hideHUDProgress(*view());
  const auto text = Tool::getCommonErrorByCode(static_cast<long>(result));
  if (!text.empty()) showTipMessage(text);
}

void TBAttendeeListController::onConfUserEnterNotify(const ConfUserInfoList& users) {
  if (!isShown()) return;
  showTipDelayToastOnView();
  for (const auto& user : users) {
    const auto& list = cache().unDisplayAttendeeListArrayLocalUI();
    // Taken before the service adds the user's entries, and anew for each user, because
    // insertRowsWith needs to know whether the placeholder row was showing.
    const std::size_t before = list ? list->size() : 0;
    // One attendee may bring several pictures: their rows go in as one update, each at the
    // row it holds once all are in (a later insert at or before an earlier one moves it on).
    std::vector<int> rows;
    for (const std::int64_t at : service()->addNewInSortUnDisplayAttendeeToArray(user)) {
      if (at < 0) continue;
      // If the service reports 2 and then 1, the first entry has moved on to 3 by the time both
      // are in, so the rows become 3 and 1.
      for (int& r : rows) r += r >= at ? 1 : 0;
      rows.push_back(static_cast<int>(at));
    }
    insertRowsWith(rows, 1, before);
  }
  refreshAttendeeListCount();
  refreshMeetingMgrDataAndView(false);
}

// Removes the pictures of a leaving user from the editor's lists and from the box's copies. Taking
// them from both keeps the departure itself from counting as an edit. The user's own ID is
// ignored.
void TBAttendeeListController::onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>&) {
  if (!isShown() || userID == TBMainCltService::sharedInstance()->getSelfUserID()) return;
  showTipDelayToastOnView();
  auto& c = cache();
  struct Side {
    int section;
    TCTVBoxCache::PreviewListPtr local;
    TCTVBoxCache::PreviewListPtr box;
    TCTVBoxCache::PreviewList entries;
  };
  // The user's entries are collected for both sections up front, so the loop can erase from the
  // live lists while it walks over its own copies.
  Side sides[] = {{0, c.pclPreviewInfoListLocalUI(), c.pclPreviewInfoList(), c.IndexOfPreviewInfoListLocalUI(userID)},
                  {1, c.unDisplayAttendeeListArrayLocalUI(), c.unDisplayAttendeeListArray(),
                   c.IndexOfUnDisplayAttendeeListArrayLocalUI(userID)}};
  attendeeListTableView_->beginUpdates();
  for (Side& side : sides) {
    if (!side.local) continue;
    for (const auto& entry : side.entries) {
      // The editor's entry is found by pointer, since it was taken from that same list. The box's
      // list may hold a different object for the same picture, so it is searched by user and type.
      const auto it = std::find(side.local->begin(), side.local->end(), entry);
      if (it == side.local->end()) continue;
      const int row = static_cast<int>(it - side.local->begin());
      side.local->erase(it);
      if (side.box) {
        const auto boxIt = findEqual(*side.box, *entry);
        if (boxIt != side.box->end()) side.box->erase(boxIt);
      }
      // Comes after the erase because deleteRowWith checks whether the list is now empty; the row
      // was worked out before it.
      deleteRowWith(row, side.section);
    }
  }
  attendeeListTableView_->endUpdates();
  c.removeFromUnDisplayAttendeeListArrayLocalUI(userID);
  refreshAttendeeListCount();
  refreshMeetingMgrDataAndView(false);
}

// The notification's own data is not used; loadData and the refresh fetch the state from the
// service. As with user updates, a pending edit keeps the editor's lists.
void TBAttendeeListController::onBoxPreviewInfoSyncNotify(const std::shared_ptr<CBoxPreviewInfo>&) {
  if (!isShown()) return;
  displayButtomView(false);
  const bool keep = cache().checkDisplayViewStatusChanged();
  if (!keep) loadData(true);
  refreshMeetingMgrDataAndView(keep);
}

void TBAttendeeListController::onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>&) {
  if (isShown()) showTipDelayToastOnView();
}

// Not tied to the side bar being open, so the meeting manager may be created here first, parked
// and hidden.
void TBAttendeeListController::onConferenceRoomInfoNotify(const std::shared_ptr<CConfRoomInfo>&) {
  ensureMeetingMgr();
  meetingMgrViewController_->displayButtomView();
}

// ---- Queued tips ----

bool TBAttendeeListController::isVisible() { return isViewLoaded() && view()->window() != nullptr; }

void TBAttendeeListController::showTipDelayToastOnView() {
  if (!isShown() || !isVisible()) return;
  TC_FLOG << "attendeeListToastMsg:" << className();
  beginTipDelayToast(rcTip_);
}

void TBAttendeeListController::exitTipDelayToastOnView() { exitTipDelayToast(); }

// ---- Opening and closing ----

void TBAttendeeListController::onShowSideBar() {
  stopPulishButtonClickedTimer();
  displayButtomView(true);
  service()->addDelegateToRemoteCltService();
  TC_FLOG << "attendeeList delegate is start";
  attendeeListTableView_->setContentOffsetAnimated(platform::Point{0, 0}, true);
  refresh();
  ensureMeetingMgr();
  // Opening again within the delay restarts it, so only one first tip is pending.
  if (firstTip_) platform::ui_clock::cancel(firstTip_);
  std::weak_ptr<TBAttendeeListController> weak = weakSelf();
  firstTip_ = platform::ui_clock::after(kFirstTipDelay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->firstTip_ = 0;
    self->onShowTipDelayToast();
  });
}

// Ends what onShowSideBar began: timers, tips and box events stop, the publish bar and the spinner
// go, and sub-screens close. The table also returns to its top for the next opening.
void TBAttendeeListController::onHideSideBar() {
  stopPulishButtonClickedTimer();
  if (firstTip_) {
    platform::ui_clock::cancel(firstTip_);
    firstTip_ = 0;
  }
  exitTipDelayToastOnView();
  service()->removeDelegateFromRemoteCltService();
  TC_FLOG << "attendeeList delegate is stop";
  setPulishViewState(true);
  hideHUDProgress(*view());
  // Tested here because hideMeetingMgrViewController would otherwise create the manager just to
  // hide it.
  if (meetingMgrViewController_) hideMeetingMgrViewController();
  if (auto settings = std::dynamic_pointer_cast<TBSidePanelScreen>(settingBaseController_)) {
    settings->dismissAllViewControllers();
  }
  attendeeListTableView_->setContentOffsetAnimated(platform::Point{0, 0}, true);
}

// ---- Publishing ----

platform::Font TBAttendeeListController::pulishViewsFont() {
  return static_cast<int>(platform::Screen::mainBounds().height()) > 568 ? platform::Font::boldSystemFontOfSize(17)
                                                         : platform::Font::boldSystemFontOfSize(13);
}

// For whole numbers, below 569 is the same split as the font's above 568. The buttons are 90 /
// 1334 of the height, about 38 points on a 568 screen and 45 on a 667 one, so 18 and 22 round
// their ends almost fully.
double TBAttendeeListController::cornerRadiusPulishV() {
  return static_cast<int>(platform::Screen::mainBounds().height()) < 569 ? 18 : 22;
}

// Builds the bar hidden in its parked frame, so initViews has to set rcPulishViewsHide_ first. The
// buttons are children of the bar and slide along with it. In 750ths the two take 40 + 340 + 40 +
// 204 = 624 of the panel's 665, leaving a right margin of 41.
void TBAttendeeListController::pulishViews() {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const double W = platform::Screen::mainBounds().width(), H = platform::Screen::mainBounds().height();
  pulishView_ = std::make_shared<platform::ImageView>();
  pulishView_->setFrame(rcPulishViewsHide_);
  pulishView_->setHidden(true);
  pulishView_->setUserInteractionEnabled(true);
  pulishView_->setBackgroundColor(theme.getTvBoxPopBgDeepColor());
  view()->addSubview(pulishView_);
  const double radius = cornerRadiusPulishV();
  const platform::Font font = pulishViewsFont();
  auto makeButton = [&](const Rect& frame, const char* title, platform::Color background, const char* id) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    button->setFrame(frame);
    button->layer().cornerRadius = radius;
    button->layer().masksToBounds = true;
    button->setTitleForState(localized(title), Normal);
    button->setTitleColorForState(platform::Color::whiteColor(), Normal);
    button->titleLabel()->setTextAlignment(platform::TextAlignment::Center);
    button->titleLabel()->setFont(font);
    button->setBackgroundColor(background);
    button->setAccessibilityIdentifier(id);
    pulishView_->addSubview(button);
    return button;
  };
  pulishButton_ = makeButton(Rect(W * 40 / 750, H * 40 / 1334, W * 340 / 750, H * 90 / 1334), "pulishShow",
                             theme.getTvBoxTextDeepYellowColor(), "pulishButton");
  addAction(*pulishButton_, &TBAttendeeListController::pulishButtonClicked);
  cancelButton_ = makeButton(Rect(W * 40 / 750 + W * 340 / 750 + W * 40 / 750, H * 40 / 1334, W * 204 / 750, H * 90 / 1334),
                             "unpulishShow", theme.getTvBoxTextLightGrayColor(), "cancelButton");
  addAction(*cancelButton_, &TBAttendeeListController::cancelButtonClicked);
}

void TBAttendeeListController::setPulishViewState(bool hide) {
  if (!pulishView_) return;
  // Each call takes a new number, for showing and hiding alike. If a hide takes 5 and a show
  // during the slide takes 6, the end of slide 5 sees a mismatch and leaves the bar visible.
  const std::uint64_t slide = ++pulishSlide_;
  if (!hide) {
    // Made visible and brought forward before the slide, because the bar was added first and lies
    // behind the table and the bottom buttons.
    pulishView_->setHidden(false);
    view()->bringSubviewToFront(pulishView_.get());
    platform::View::animateWithDuration(kPulishSlideSeconds, [&] { pulishView_->setFrame(rcPulishViewsNormal_); });
    return;
  }
  std::weak_ptr<TBAttendeeListController> weak = weakSelf();
  platform::View::animateWithDuration(
      kPulishSlideSeconds, [&] { pulishView_->setFrame(rcPulishViewsHide_); },
      [weak, slide](bool) {
        // A bar shown again while it slid away stays shown.
        auto self = weak.lock();
        if (self && self->pulishSlide_ == slide) self->pulishView_->setHidden(true);
      });
}

// The list is copied, so edits to its order or length made after sending do not reach the request;
// the entries themselves are shared. Null when there is no shown list.
std::shared_ptr<CBoxPreviewInfo> TBAttendeeListController::getLocalCachePreviewInfo() const {
  const auto& shown = cache().pclPreviewInfoListLocalUI();
  if (!shown) return nullptr;
  return std::make_shared<CBoxPreviewInfo>(cache().lPreviewLayoutTypeLocalUI(),
                                           std::make_shared<TCTVBoxCache::PreviewList>(*shown));
}

// Sends the edit and starts the wait, which ends in onAdjustBoxPreviewInfoCommandRltWith or in the
// time-out. If the request cannot be sent, neither timer nor spinner starts and the bar stays for
// another try.
void TBAttendeeListController::pulishButtonClicked() {
  if (!cache().checkDisplayViewStatusChanged()) return;
  const auto preview = getLocalCachePreviewInfo();
  if (!preview) return;
  if (!service()->adjustBoxPreviewInfo(preview)) {
    showTipMessage(localized("adjustBoxPreviewInfoFailed"));
    return;
  }
  startPulishButtonClickedTimer();
  showLoadingProgressWithMsg(*view(), localized("pulishing"));
  setPulishViewState(true);
  TC_FLOG << "pulishButtonClicked layout:" << preview->Layout() << " count:" << preview->PreviewList()->size();
  for (const auto& entry : *preview->PreviewList()) {
    if (entry) TC_FLOG << "  userId:" << entry->UserID() << " type:" << entry->PreviewType() << " name:" << duv::LogExcerptOf(entryName(entry));
  }
}

// Drops the edit: loadData overwrites the LocalUI lists with the box's state.
void TBAttendeeListController::cancelButtonClicked() {
  stopPulishButtonClickedTimer();
  setPulishViewState(true);
  loadData(true);
}

void TBAttendeeListController::startPulishButtonClickedTimer() {
  // Stopping first leaves a single timer running and puts the tick count back to 0.
  stopPulishButtonClickedTimer();
  std::weak_ptr<TBAttendeeListController> weak = weakSelf();
  // The main loop's timers also run while the table scrolls.
  pulishButtonClickedTimer_ = platform::MainLoop::shared().postRepeating(std::chrono::seconds(1), [weak] {
    if (auto self = weak.lock()) self->onPulishButtonClickedTimer();
  });
}

// Does nothing without a running timer, so the paths that end a wait can call it without asking
// first.
void TBAttendeeListController::stopPulishButtonClickedTimer() {
  if (!pulishButtonClickedTimer_) return;
  platform::MainLoop::shared().cancel(pulishButtonClickedTimer_);
  pulishButtonClickedTimer_ = 0;
  nTimerCount_ = 0;
  TC_FLOG << "stopPulishButtonClickedTimer";
}

// Runs once a second, so the count is the number of seconds waited. The time-out stops the timer
// and with it further ticks.
void TBAttendeeListController::onPulishButtonClickedTimer() {
  ++nTimerCount_;
  if (nTimerCount_ == kPulishCancelTick) bCancelScan_ = true;
  if (nTimerCount_ >= kPulishTimeoutTicks) pulishButtonClickedTimeOut();
}

void TBAttendeeListController::pulishButtonClickedTimeOut() {
  // The wait is over: its spinner must not stay over the panel.
  hideHUDProgress(*view());
  // An earlier tip that is still showing loses its callback, so only the newest one reports back.
  if (hudNeedCloseAfterDisplay_) hudNeedCloseAfterDisplay_->setCompletionBlock(nullptr);
  hudNeedCloseAfterDisplay_ = showTipHUDAddedToTipAfterDelay(*view(), localized("pulishAttendeeListTimeout"),
                                                             ProgressHUDMoreExtensions::kTipDelay);
  if (hudNeedCloseAfterDisplay_) {
    std::weak_ptr<TBAttendeeListController> weak = weakSelf();
    // A plain pointer that is only compared, never followed. A shared one inside the tip's own
    // completion block would keep the tip alive through itself.
    const platform::ProgressHUD* hud = hudNeedCloseAfterDisplay_.get();
    hudNeedCloseAfterDisplay_->setCompletionBlock([weak, hud] {
      if (auto self = weak.lock()) self->hudWasHidden(hud);
    });
  }
  stopPulishButtonClickedTimer();
}

// Reacts only to the tip currently remembered; a late call from an older one is ignored.
void TBAttendeeListController::hudWasHidden(const platform::ProgressHUD* hud) {
  if (!hudNeedCloseAfterDisplay_ || hud != hudNeedCloseAfterDisplay_.get()) return;
  hudNeedCloseAfterDisplay_.reset();
  // The edit is still pending when the box never answered: offer it again.
  updatePulishView();
}

// Stops the timer first, so that no time-out can follow the answer. Success or refusal, the
// LocalUI lists are then reloaded, so a refused edit is not kept. loadData gets false because the
// spinner has already been hidden.
void TBAttendeeListController::onAdjustBoxPreviewInfoCommandRltWith(std::int64_t result,
                                                                   const std::shared_ptr<CBoxPreviewInfo>&) {
  stopPulishButtonClickedTimer();
  hideHUDProgress(*view());
  if (result == 0) {
    showBigRectangleAddedToTip(*view(), localized("pulishedViews"));
  } else {
    TC_FLOG << "onAdjustBoxPreviewInfoCommandRlt refused:" << result;
    showTipMessage(localized("adjustBoxPreviewInfoFailed"));
  }
  loadData(false);
  // A bar offered again after a time-out goes with the edit.
  updatePulishView();
}

// ---- Bottom bar and sub-screens ----

void TBAttendeeListController::displayButtomView(bool force) {
  auto main = TBMainCltService::sharedInstance();
  const bool manager = main->isSelfMaster() || main->isSelfSpeaker();
  if (force) {
    nDisplayButtonFlag_ = 0;
  } else if ((nDisplayButtonFlag_ == 1 && manager) || (nDisplayButtonFlag_ == 2 && !manager)) {
    return;
  }
  const double W = platform::Screen::mainBounds().width(), H = platform::Screen::mainBounds().height();
  const double y0 = getViewFrame().height() - H * 200 / 1334;
  // The caption starts 30 to the left of an 80 wide icon and is 140 wide, so 30 + 80 + 30 centres
  // it. Downwards the icon takes 26 to 106 and the caption 128 to 148 of the 200 high bar.
  auto place = [&](platform::ImageView& img, platform::Button& btn, double x) {
    img.setFrame(Rect(x, y0 + H * 26 / 1334, W * 80 / 750, H * 80 / 1334));
    btn.setFrame(Rect(x - W * 30 / 750, y0 + H * 128 / 1334, W * 140 / 750, H * 20 / 1334));
  };
  if (manager) {
    // The three icons stand 192 apart, at 96, 288 and 480 of 750; the two-button case below
    // spreads them at 156 and 408.
    place(*confMgrImg_, *confMgrBtn_, W * 96 / 750);
    place(*confSetImg_, *confSetBtn_, W * 288 / 750);
    place(*confInfoImg_, *confInfoBtn_, W * 480 / 750);
    nDisplayButtonFlag_ = 1;
  } else {
    place(*confSetImg_, *confSetBtn_, W * 156 / 750);
    place(*confInfoImg_, *confInfoBtn_, W * 408 / 750);
    nDisplayButtonFlag_ = 2;
  }
  confMgrImg_->setHidden(!manager);
  confMgrBtn_->setHidden(!manager);
  for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{confSetImg_, confSetBtn_, confInfoImg_,
                                                                             confInfoBtn_}) {
    v->setHidden(false);
  }
}

// Parks the manager one full width to the left of the panel: for a width of 332.5 its x is -332.5.
Rect TBAttendeeListController::getMeetingMgrOriginalFrame() {
  const Rect bounds = view()->bounds();
  return Rect(-bounds.width(), 0, bounds.width(), bounds.height());
}

// Creates the manager on first use, parked and hidden inside this view, and keeps it from then on.
// Methods that use it call this first or test the pointer.
void TBAttendeeListController::ensureMeetingMgr() {
  if (meetingMgrViewController_) return;
  meetingMgrViewController_ = std::make_shared<TBMeetingMgrViewController>();
  auto managerView = meetingMgrViewController_->view();
  managerView->setFrame(getMeetingMgrOriginalFrame());
  managerView->setHidden(true);
  view()->addSubview(managerView);
  meetingMgrViewController_->setDelegate(weakSelf());
}

void TBAttendeeListController::confMgr() { setMeetingMgrViewControllerState(false); }

void TBAttendeeListController::setMeetingMgrViewControllerState(bool hide) {
  ensureMeetingMgr();
  if (hide) {
    hideMeetingMgrViewController();
    return;
  }
  showMeetingMgrViewController();
  meetingMgrViewController_->refreshAllData();
}

void TBAttendeeListController::showMeetingMgrViewController() {
  ensureMeetingMgr();
  // A hide still pending from a close just before must not hide the manager shown now.
  if (hideMeetingMgrDelay_) {
    platform::ui_clock::cancel(hideMeetingMgrDelay_);
    hideMeetingMgrDelay_ = 0;
  }
  // The manager is unhidden while still parked and slides in from the left until it covers the
  // whole view.
  auto managerView = meetingMgrViewController_->view();
  platform::View::animateWithDuration(kMgrShowSeconds, [&] {
    view()->bringSubviewToFront(managerView.get());
    managerView->setHidden(false);
    managerView->setFrame(view()->bounds());
  });
}

// Slides the manager out and hides its view when the slide is over. The hidden state matters
// beyond looks: refreshMeetingMgrDataAndView skips a hidden manager.
void TBAttendeeListController::hideMeetingMgrViewController() {
  ensureMeetingMgr();
  auto managerView = meetingMgrViewController_->view();
  const Rect parked = getMeetingMgrOriginalFrame();
  platform::View::animateWithDuration(kMgrHideSeconds, [&] { managerView->setFrame(parked); });
  // A second hide restarts the wait, so only one delayed hide is pending at a time.
  if (hideMeetingMgrDelay_) platform::ui_clock::cancel(hideMeetingMgrDelay_);
  std::weak_ptr<TBAttendeeListController> weak = weakSelf();
  hideMeetingMgrDelay_ = platform::ui_clock::after(kMgrHideSeconds, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->hideMeetingMgrDelay_ = 0;
    self->meetingMgrViewController_->view()->setHidden(true);
  });
}

// Pass true when loadData was skipped for a pending edit: the box's lists in the cache are then
// brought up to date without renewing the LocalUI ones. Without preview data nothing is refreshed.
void TBAttendeeListController::refreshMeetingMgrDataAndView(bool reloadBoxLists) {
  const auto preview = service()->getBoxPreviewInfoClone();
  if (!preview) return;
  if (reloadBoxLists) service()->loadPreviewInfo(preview);
  if (meetingMgrViewController_ && !meetingMgrViewController_->view()->isHidden()) {
    meetingMgrViewController_->reLoadAttendeeListView();
  }
}

// A screen that could not be made, or a missing container, means that nothing is shown.
void TBAttendeeListController::presentSubScreen(const std::shared_ptr<platform::ViewController>& screen) {
  auto container = sidebarController();
  if (!screen || !container) return;
  TCViewUtil::showViewControllerAndWithCurrentAndWithSubType(container, screen, TCTransitionSubtype::FromLeft);
}

void TBAttendeeListController::confSet() {
  // The settings belong to the pairing side: made by name, set through their interface.
  if (!settingBaseController_) settingBaseController_ = TCScreenRegistry::makeScreen("TBSettingBaseViewController");
  if (auto settings = std::dynamic_pointer_cast<TBSidePanelScreen>(settingBaseController_)) {
    // Set on each opening, because the screen is made once and then reused.
    settings->setRefresh(true);
    settings->setSidebarController(sidebarController());
  }
  presentSubScreen(settingBaseController_);
}

void TBAttendeeListController::confInfo() {
  if (!confInfoViewController_) confInfoViewController_ = std::make_shared<TBConfInfoViewController>();
  confInfoViewController_->setRefresh(true);
  presentSubScreen(confInfoViewController_);
}

// Leaves the meeting manager and goes back to the box's state. The bar is updated after loadData,
// so that it is judged by the reloaded lists.
void TBAttendeeListController::backTo() {
  TC_FLOG << "AttListC::backTo.";
  hideMeetingMgrViewController();
  loadData(true);
  // The edit is dropped: its publish bar must not stay over the bottom bar.
  updatePulishView();
}

// Reloads like backTo but leaves the meeting manager where it is; an unpublished edit is dropped
// here too.
void TBAttendeeListController::refreshAllAttendeeListData() {
  loadData(true);
  updatePulishView();
}

void TBAttendeeListController::hideAttendeeListView() {
  if (auto container = sidebarController()) container->hideSideBar();
}
