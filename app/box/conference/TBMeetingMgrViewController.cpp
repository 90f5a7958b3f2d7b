/*
 * Manages the attendees' previews from a table of two sections, shown on the television and not
 * shown. Data runs one way: loadLocalAttendeeListData copies the lists of TCTVBoxCache, the table
 * reads those copies through entryAt, and role, mute and removal requests go to
 * TBAttendeeListService. The selection is kept as user and preview type, not as a row, and rowOf
 * finds its present row, so it survives a reload that moves entries. selIndexExpend_ says whether
 * the selected row is open. initViews must come before any refresh, since the views are used
 * unchecked.
 */
#include "app/box/conference/TBMeetingMgrViewController.h"

#include <algorithm>

#include "app/baselib/UIColorAddition.h"
#include "app/box/services/TBAttendeeListService.h"
#include "app/box/services/TBMainCltService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCLog.h"
#include "app/infra/Tool.h"
#include "app/rcmodel/CConfUserInfo.h"
#include "app/rcmodel/CConfUserPreviewInfo.h"
#include "app/rcmodel/CRoleTypeSettingJSON.h"
#include "app/uikit/TCAlertView.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/table_view_cell.h"

using platform::ControlState::Highlighted;
using platform::ControlState::Normal;
using platform::IndexPath;
using platform::Rect;

namespace {

// "%@" of a localised format filled with a text taken as it stands (a name holding "%@"
// or "%d" is never read as a format).
std::string fillFormat(const std::string& format, const std::string& value) {
  // Only the first placeholder is filled. "Remove %@?" with "Ann" has it at 7, so the text from 9
  // on, "?", follows the name. A format without a placeholder gets the value appended.
  const auto at = format.find("%@");
  if (at == std::string::npos) return format + value;
  return format.substr(0, at) + value + format.substr(at + 2);
}

// Makes new objects holding just the user and the preview type, so later changes to the cache's
// entries do not reach rows already listed. Null entries are left out, which lets the code below
// use each element untested; a null list gives an empty one.
std::vector<std::shared_ptr<CConfUserPreviewInfo>> copyOf(const TCTVBoxCache::PreviewListPtr& list) {
  std::vector<std::shared_ptr<CConfUserPreviewInfo>> out;
  if (!list) return out;
  for (const auto& entry : *list) {
    if (entry) out.push_back(std::make_shared<CConfUserPreviewInfo>(entry->UserID(), entry->PreviewType()));
  }
  return out;
}

}  // namespace

TBMeetingMgrViewController::~TBMeetingMgrViewController() {
  // The HUD may outlive this controller, so its pending completion is taken away.
  if (hudNeedCloseAfterDisplay_) hudNeedCloseAfterDisplay_->setCompletionBlock(nullptr);
}

// Relies on shared_from_this, so it works only while a shared_ptr owns the controller: not in the
// constructor, nor in the destructor.
std::weak_ptr<TBMeetingMgrViewController> TBMeetingMgrViewController::weakSelf() {
  return std::dynamic_pointer_cast<TBMeetingMgrViewController>(shared_from_this());
}

Rect TBMeetingMgrViewController::getViewFrame(double viewHeight) {
  // The panel takes 665/750 of the screen's width, 332.5 points of 375.
  return Rect(0, platform::Screen::kStatusBarHeight, platform::Screen::mainBounds().width() * 665 / 750, viewHeight);
}

Rect TBMeetingMgrViewController::getTableViewFrame() {
  const double H = platform::Screen::mainBounds().height();
  const double viewHeight = view()->bounds().height();
  // Below the heading band, which starts under the status bar as the title and the back
  // button do; it ends at the line above the mute-all controls.
  const double top = platform::Screen::kStatusBarHeight + H * 80 / 1334;
  // What is left between the heading and the bottom band. With a screen and view 667 high and a
  // status bar of 20, the table starts at 60 and is 667 - 60 - 100 = 507 high.
  return Rect(0, top, platform::Screen::mainBounds().width() * 665 / 750, viewHeight - top - H * 200 / 1334);
}

void TBMeetingMgrViewController::initViews() {
  TBBaseViewController::initViews();
  setTitle(platform::localized("DisplayMettings"));
  // Builds the table and the buttons; the rows stay absent until a refresh loads the lists.
  displayView();
  selection_.reset();
  selIndexExpend_ = false;
  hudNeedCloseAfterDisplay_.reset();
}

void TBMeetingMgrViewController::displayView() {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const double W = platform::Screen::mainBounds().width(), H = platform::Screen::mainBounds().height();
  auto root = view();
  root->setBackgroundColor(theme.getTvBoxBgColor());

  titleLabel_ = std::make_shared<platform::Label>();
  titleLabel_->setTextAlignment(platform::TextAlignment::Center);
  titleLabel_->setFont(platform::Font::systemFontOfSize(19));
  titleLabel_->setTextColor(theme.getTvBoxTextDeepGrayColor());
  titleLabel_->setText(platform::localized("MeetingMgr"));
  titleLabel_->setBackgroundColor(platform::Color::clear());
  const double titleWidth = W * 200 / 750;
  titleLabel_->setFrame(Rect(root->bounds().width() / 2 - titleWidth / 2, platform::Screen::kStatusBarHeight, titleWidth, H * 80 / 1334));
  root->addSubview(titleLabel_);

  returnBtn_ = UIButtonEnlargeEdge::buttonWithType();
  // Centred in the heading band: on a screen 667 high the band is 40 and the button 20, so it sits
  // 10 below the status bar.
  returnBtn_->setFrame(Rect(W * 10 / 750, platform::Screen::kStatusBarHeight + (H * 80 / 1334) / 2 - (H * 40 / 1334) / 2, W * 120 / 750,
                            H * 40 / 1334));
  returnBtn_->setImageForState(TCResourceImage::tvboxImageNamed("return"), Normal);
  const platform::Color orange = UIColorAddition::colorWithHexString("faa011");
  returnBtn_->setTitleForState(platform::localized("ButtonBack"), Normal);
  returnBtn_->setTitleColorForState(orange, Normal);
  returnBtn_->setTitleColorForState(orange, Highlighted);
  returnBtn_->titleLabel()->setFont(platform::Font::boldSystemFontOfSize(Tool::navigationButtonFontSize()));
  // The title shares 60 points with the arrow: it shrinks to fit rather than show "…".
  returnBtn_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
  returnBtn_->titleLabel()->setMinimumScaleFactor(0.5);
  returnBtn_->setTitleEdgeInsets({0, 5, 0, 0});
  returnBtn_->setBackgroundColor(platform::Color::clear());
  returnBtn_->setAccessibilityIdentifier("returnBtn");
  // The controller owns the button and the button owns its handler; a strong pointer in there
  // would keep all of them alive for ever.
  std::weak_ptr<TBMeetingMgrViewController> weak = weakSelf();
  returnBtn_->addTargetActionForControlEvents(
      [weak](platform::Control& c) {
        if (auto self = weak.lock()) self->backToAttendeeList(dynamic_cast<platform::Button*>(&c));
      },
      platform::ControlEvent::TouchUpInside);
  root->addSubview(returnBtn_);

  attendeeListTableView_ = std::make_shared<platform::TableView>(getTableViewFrame(), platform::TableViewStyle::Plain);
  attendeeListTableView_->setBackgroundColor(platform::Color::clear());
  attendeeListTableView_->setSeparatorColor(theme.getTableCellViewLineColor());
  attendeeListTableView_->setTableFooterView(std::make_shared<platform::View>());
  attendeeListTableView_->registerCellForReuseIdentifier(AttendeeListMgrCell::kReuseIdentifier, [](const std::string& id) {
    return std::make_shared<AttendeeListMgrCell>(id);
  });
  attendeeListTableView_->setDataSource(weakSelf());
  attendeeListTableView_->setDelegate(weakSelf());
  root->addSubview(attendeeListTableView_);
  // The back button answers touches over 44 points, reaching into the table's top.
  root->bringSubviewToFront(returnBtn_.get());

  const double viewHeight = root->bounds().height();
  // Drawn at the table's lower end, where getTableViewFrame leaves 200/1334 of the screen's height
  // for the mute-all controls.
  auto line = std::make_shared<platform::View>(
      Rect(0, viewHeight - H * 200 / 1334, attendeeListTableView_->frame().width(), H / 1334));
  line->setBackgroundColor(theme.getTableCellViewLineColor());
  root->addSubview(line);

  // Makes the picture and the caption as two buttons with one action. Both start hidden until
  // displayButtomView decides. The tap handler copies the weak pointer, since the locals this
  // lambda refers to are gone by the time of a tap.
  auto muteAll = [&](const char* id) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    button->setHidden(true);
    button->setAccessibilityIdentifier(id);
    button->addTargetActionForControlEvents(
        [weak](platform::Control&) {
          if (auto self = weak.lock()) self->muteAllAction();
        },
        platform::ControlEvent::TouchUpInside);
    root->addSubview(button);
    return button;
  };
  muteImg_ = muteAll("muteImg");
  muteAllBtn_ = muteAll("muteAllBtn");
  muteAllBtn_->titleLabel()->setFont(platform::Font::systemFontOfSize(14));
  muteAllBtn_->setTitleColorForState(theme.getTvBoxTextDeepGrayColor(), Normal);
}

// The full refresh: lists without a selection, then the waiting HUD away, then the mute-all
// controls by the user's present role.
void TBMeetingMgrViewController::refreshAllData() {
  refreshAttendeeListData();
  platform::ProgressHUD::hideHUDForView(*view(), true);
  displayButtomView();
}

// Drops the selection before reloading, so every row comes back closed; reLoadAttendeeListView
// alone keeps the selection.
void TBMeetingMgrViewController::refreshAttendeeListData() {
  selection_.reset();
  selIndexExpend_ = false;
  reLoadAttendeeListView();
}

void TBMeetingMgrViewController::reLoadAttendeeListView() {
  // The lists have to be new before the selection is looked up, and the selection settled before
  // the table reloads, because row heights and cells ask for it.
  loadLocalAttendeeListData();
  // The selection follows its entry; an entry that has gone takes the selection with it.
  if (selection_ && selection_->placeholderSection < 0 && !rowOf(*selection_)) {
    selection_.reset();
    selIndexExpend_ = false;
  }
  attendeeListTableView_->reloadData();
}

void TBMeetingMgrViewController::loadLocalAttendeeListData() {
  auto& cache = TCTVBoxCache::sharedVideoCache();
  pclPreviewInfoList_ = copyOf(cache.pclPreviewInfoList());
  unDisplayAttendeeListArray_ = copyOf(cache.allUnDisplayAttendeeListArray());
  // An attendee with anything on the television is listed with the shown entries only.
  std::erase_if(unDisplayAttendeeListArray_, [&](const std::shared_ptr<CConfUserPreviewInfo>& entry) {
    const auto& shown = cache.pclPreviewInfoList();
    return shown && std::any_of(shown->begin(), shown->end(), [&](const TCTVBoxCache::Entry& s) {
             return s && s->UserID() > 0 && s->UserID() == entry->UserID();
           });
  });
  // From here on an empty list means nobody to list, no longer not yet loaded.
  loaded_ = true;
}

// Null means not loaded or no such section, unlike an empty list, which is drawn as one
// placeholder row.
const std::vector<std::shared_ptr<CConfUserPreviewInfo>>* TBMeetingMgrViewController::section(int index) const {
  if (!loaded_) return nullptr;
  if (index == 0) return &pclPreviewInfoList_;
  if (index == 1) return &unDisplayAttendeeListArray_;
  return nullptr;
}

// Null for a placeholder row as well as for an index out of range; callers use this to tell a
// placeholder from an entry.
std::shared_ptr<CConfUserPreviewInfo> TBMeetingMgrViewController::entryAt(IndexPath ip) const {
  const auto* list = section(ip.section);
  if (!list || ip.row < 0 || ip.row >= static_cast<int>(list->size())) return nullptr;
  return (*list)[static_cast<std::size_t>(ip.row)];
}

// A section of -1 marks a real entry. The single row of an empty section is remembered by its
// section number instead, with user and type 0.
std::optional<TBMeetingMgrViewController::Selection> TBMeetingMgrViewController::selectionAt(IndexPath ip) const {
  if (auto entry = entryAt(ip)) return Selection{entry->UserID(), entry->PreviewType(), -1};
  const auto* list = section(ip.section);
  if (list && list->empty() && ip.row == 0) return Selection{0, 0, ip.section};
  return std::nullopt;
}

std::optional<IndexPath> TBMeetingMgrViewController::rowOf(const Selection& selection) const {
  // A placeholder has a row only as long as its section is loaded and empty.
  if (selection.placeholderSection >= 0) {
    const auto* list = section(selection.placeholderSection);
    if (list && list->empty()) return IndexPath{selection.placeholderSection, 0};
    return std::nullopt;
  }
  // The shown section is searched first and the first match wins. Both user and type must agree,
  // so two previews of one user are separate selections, and an entry that changes section is
  // still found.
  for (int s = 0; s < 2; ++s) {
    const auto* list = section(s);
    if (!list) continue;
    for (std::size_t r = 0; r < list->size(); ++r) {
      const auto& e = (*list)[r];
      if (e->UserID() == selection.userID && e->PreviewType() == selection.previewType) {
        return IndexPath{s, static_cast<int>(r)};
      }
    }
  }
  return std::nullopt;
}

std::optional<IndexPath> TBMeetingMgrViewController::selIndexPath() const {
  return selection_ ? rowOf(*selection_) : std::nullopt;
}

// Decides whether a row can open. It cannot for a user with no conference record, for one who is
// master and speaker at once, or for the user's own entry while speaking. A master who is not the
// speaker can be opened, as can another user who is only the speaker.
bool TBMeetingMgrViewController::isExpandable(const CConfUserPreviewInfo& entry) const {
  const auto user = TBAttendeeListService::sharedInstance()->getConferenceUserInfo(entry.UserID());
  if (!user) return false;
  if (user->isMaster() && user->isSpeaker()) return false;
  auto main = TBMainCltService::sharedInstance();
  return !(user->isSpeaker() && entry.UserID() == main->getSelfUserID() && main->isSelfSpeaker());
}

// No sections before the first load, so the placeholder rows do not appear too early.
int TBMeetingMgrViewController::numberOfSectionsInTableView(platform::TableView&) { return loaded_ ? 2 : 0; }

int TBMeetingMgrViewController::tableViewNumberOfRowsInSection(platform::TableView&, int index) {
  const auto* list = section(index);
  // An empty section still has one row, the placeholder.
  return list && !list->empty() ? static_cast<int>(list->size()) : 1;
}

std::shared_ptr<platform::TableViewCell> TBMeetingMgrViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<AttendeeListMgrCell>(
      table.dequeueReusableCellWithIdentifier(AttendeeListMgrCell::kReuseIdentifier));
  if (!cell) cell = std::make_shared<AttendeeListMgrCell>();
  cell->setDelegate(weakSelf());
  auto entry = entryAt(ip);
  if (entry) {
    // An empty rowOf result compares unequal to any index path, so a selection without a row marks
    // nothing. The expand flag goes to every entry row alike and has to be read together with the
    // selected one.
    cell->setBSelect(selection_ && rowOf(*selection_) == ip);
    cell->setBExpand(selIndexExpend_);
  } else {
    cell->setSeparatorInset({0, 0, 0, platform::TableViewCell::kSeparatorOutOfRow});
  }
  cell->refreshInfoCellIndexPath(entry, ip);
  return cell;
}

// Sets the final separator, replacing what the cell was given when built. In a section of 3 rows,
// row 2 is the last, as 2 + 1 >= 3, and its separator is pushed out of the row, like a
// placeholder's; other rows get an inset of 48 points on a screen 375 wide.
void TBMeetingMgrViewController::tableViewWillDisplayCellForRowAtIndexPath(platform::TableView& table,
                                                                         platform::TableViewCell& cell, IndexPath ip) {
  const bool last = ip.row + 1 >= tableViewNumberOfRowsInSection(table, ip.section);
  const bool placeholder = !entryAt(ip);
  cell.setSeparatorInset(last || placeholder ? platform::EdgeInsets{0, 0, 0, platform::TableViewCell::kSeparatorOutOfRow}
                                             : platform::EdgeInsets{0, platform::Screen::mainBounds().width() * 96 / 750, 0, 0});
}

double TBMeetingMgrViewController::tableViewHeightForRowAtIndexPath(platform::TableView&, IndexPath ip) {
  const double H = platform::Screen::mainBounds().height();
  auto entry = entryAt(ip);
  // All conditions are needed: the expand flag alone belongs to whichever row is selected. On a
  // screen 667 high an open row is 102.5 points and a closed one 57.5.
  const bool expanded = entry && selIndexExpend_ && selection_ && rowOf(*selection_) == ip && isExpandable(*entry);
  return expanded ? H * 205 / 1334 : H * 115 / 1334;
}

double TBMeetingMgrViewController::tableViewHeightForHeaderInSection(platform::TableView&, int) {
  return platform::Screen::mainBounds().height() * 60 / 1334;
}

std::shared_ptr<platform::View> TBMeetingMgrViewController::tableViewViewForHeaderInSection(platform::TableView& table,
                                                                                            int index) {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const double W = platform::Screen::mainBounds().width(), H = platform::Screen::mainBounds().height();
  auto header = std::make_shared<platform::View>(Rect(0, 0, table.frame().width(), H * 60 / 1334));
  header->setBackgroundColor(theme.getTvBoxDeepBgColor());
  auto label = std::make_shared<platform::Label>(Rect(W * 40 / 750, 0, table.frame().width(), H * 60 / 1334));
  label->setFont(platform::Font::systemFontOfSize(18));
  label->setTextColor(theme.getTvBoxTextDeepGrayColor());
  label->setText(platform::localized(index == 0 ? "displayScreenMeeting" : "unDisplayScreenMeeting"));
  header->addSubview(label);
  return header;
}

void TBMeetingMgrViewController::reloadRow(const std::optional<IndexPath>& ip) {
  // An empty position, from a selection that no longer has a row, is ignored.
  if (ip) attendeeListTableView_->reloadRowsAtIndexPaths({*ip}, true);
}

// A second tap on the selected entry opens or closes it; on a placeholder it changes nothing. A
// tap elsewhere moves the selection and closes the old row before opening the new one. With row 0
// open and row 2 tapped, row 0 is reloaded with the flag false, then row 2 with the flag true.
void TBMeetingMgrViewController::tableViewDidSelectRowAtIndexPath(platform::TableView&, IndexPath ip) {
  const auto tapped = selectionAt(ip);
  if (!tapped) return;
  const bool showsEntry = tapped->placeholderSection < 0;
  if (selection_ && *selection_ == *tapped) {
    if (showsEntry) {
      selIndexExpend_ = !selIndexExpend_;
      reloadRow(ip);
    }
    return;
  }
  // Looked up before selection_ is overwritten, because the old row cannot be found afterwards.
  const auto before = selection_ ? rowOf(*selection_) : std::nullopt;
  const bool beforeShowsEntry = selection_ && selection_->placeholderSection < 0;
  // Set before the old row is reloaded, so that row is rebuilt as no longer selected.
  selection_ = tapped;
  if (before && beforeShowsEntry && selIndexExpend_) {
    selIndexExpend_ = false;
    reloadRow(before);
  }
  if (showsEntry) {
    selIndexExpend_ = true;
    reloadRow(ip);
  }
}

void TBMeetingMgrViewController::displayButtomView() {
  const double W = platform::Screen::mainBounds().width(), H = platform::Screen::mainBounds().height();
  const Rect frame = getViewFrame(view()->bounds().height());
  // B is the upper edge of the bottom band, the same height at which displayView draws the line.
  const double VW = frame.width(), B = frame.height() - H * 200 / 1334;
  // The mute-all controls are for the master alone; anyone else has them hidden, also after losing
  // that role.
  if (!TBMainCltService::sharedInstance()->isSelfMaster()) {
    muteImg_->setHidden(true);
    muteAllBtn_->setHidden(true);
    return;
  }
  // The controls offer the opposite of the present state: cancelling while the conference is
  // muted, muting otherwise.
  const bool muted = TCTVBoxCache::sharedVideoCache().isConfMute();
  muteImg_->setImageForState(TCResourceImage::tvboxImageNamed(muted ? "cancel_mute_all" : "mute_all"), Normal);
  muteAllBtn_->setTitleForState(platform::localized(muted ? "CancelAllMute" : "AllMute"), Normal);
  muteImg_->setFrame(Rect(VW / 2 - W * 40 / 750, B + H * 26 / 1334, W * 80 / 750, H * 80 / 1334));
  // The caption is wider than the picture by 50/750 of the width on each side, which keeps both on
  // one centre. On a screen 375 wide the picture runs from 146.25 for 40 points and the caption
  // from 121.25 for 90, both centred on 166.25.
  muteAllBtn_->setFrame(
      Rect(VW / 2 - W * 40 / 750 - W * 50 / 750, B + H * 128 / 1334, W * 80 / 750 + W * 100 / 750, H * 20 / 1334));
  muteImg_->setHidden(false);
  muteAllBtn_->setHidden(false);
}

void TBMeetingMgrViewController::muteAllAction() {
  auto& cache = TCTVBoxCache::sharedVideoCache();
  auto service = TBAttendeeListService::sharedInstance();
  // The cached state changes only when the service reports success, so after a failure the redraw
  // below shows the controls as they were.
  if (cache.isConfMute()) {
    if (service->unMuteAllAudio()) cache.setIsConfMute(false);
  } else {
    if (service->muteAllAudio()) cache.setIsConfMute(true);
  }
  displayButtomView();
}

// Leaving is left to the delegate; without one the tap has no effect. A null sender, which a
// failed cast in the tap handler would give, is logged and ignored.
void TBMeetingMgrViewController::backToAttendeeList(platform::Button* sender) {
  if (!sender) {
    TC_FLOG << "backToAttendeeList btn is nil";
    return;
  }
  if (auto d = delegate()) d->backTo();
}

void TBMeetingMgrViewController::changeMuteAction(const std::shared_ptr<CConfUserPreviewInfo>& entry) {
  if (!entry) return;
  auto service = TBAttendeeListService::sharedInstance();
  const std::int64_t user = entry->UserID();
  // With no open audio there is nothing to switch, and the tap ends without a message.
  if (!service->isAudioOpen(user)) return;
  const bool unmute = service->isAudioMute(user);
  // Exactly one of the two requests is sent, chosen by the state just read. Success reloads the
  // lists, which also closes the open row; failure names the direction that failed.
  if (unmute ? service->unMuteAudio(user) : service->muteAudio(user)) {
    refreshAttendeeListData();
  } else {
    showTipMessage(platform::localized(unmute ? "unMuteFailed" : "muteFailed"));
  }
}

void TBMeetingMgrViewController::setSpeakerAction(const std::shared_ptr<CConfUserPreviewInfo>& entry, IndexPath) {
  if (!entry) {
    TC_FLOG << "attmgr: setSpeakerAction previewInfo is nil";
    return;
  }
  if (!TBAttendeeListService::sharedInstance()->getConferenceUserInfo(entry->UserID())) {
    TC_FLOG << "attmgr: setSpeakerAction confUserInfo is nil";
    return;
  }
  auto role = std::make_shared<CRoleTypeSettingJSON>();
  role->setUserID(entry->UserID());
  role->setRoleType(2);
  auto main = TBMainCltService::sharedInstance();
  // Read before the role request, because the request may change the user's own roles and the
  // choice below depends on what they were.
  const bool wasSpeaker = main->isSelfSpeaker(), wasMaster = main->isSelfMaster();
  if (!TBAttendeeListService::sharedInstance()->setRoleType(role)) {
    showTipMessage(platform::localized("setSpeakerFailed"));
    return;
  }
  // A master keeps the manager after giving the speaker role away, so that case goes on to the
  // delegate's refresh instead.
  if (wasSpeaker && !wasMaster) {
    // Having handed the speaker role on, the user loses the meeting manager once the tip
    // has been read.
    hudNeedCloseAfterDisplay_ =
        showTipHUDAddedToTipAfterDelay(*view(), platform::localized("youAlreadyNotSpeaker"), kSpeakerGoneTipTime);
    std::weak_ptr<TBMeetingMgrViewController> weak = weakSelf();
    // The HUD stores this block, so holding the HUD strongly in it would make the HUD own itself.
    std::weak_ptr<ProgressHUDMoreExtensions> hud = hudNeedCloseAfterDisplay_;
    if (hudNeedCloseAfterDisplay_) {
      hudNeedCloseAfterDisplay_->setCompletionBlock([weak, hud] {
        auto self = weak.lock();
        // If a newer HUD has taken the member's place, the older one's completion no longer
        // matches and must not close the manager.
        if (!self || self->hudNeedCloseAfterDisplay_ != hud.lock()) return;
        self->hudNeedCloseAfterDisplay_.reset();
        if (auto d = self->delegate()) d->hideAttendeeListView();
      });
    }
    return;
  }
  if (auto d = delegate()) d->refreshAllAttendeeListData();
}

void TBMeetingMgrViewController::kickOutConfAction(const std::shared_ptr<CConfUserPreviewInfo>& entry) {
  if (!entry) {
    TC_FLOG << "attmgr: kickOutConfAction previewInfo is nil";
    return;
  }
  // The record is needed for the name in the question, so a user already gone from the conference
  // is not asked about.
  const auto user = TBAttendeeListService::sharedInstance()->getConferenceUserInfo(entry->UserID());
  if (!user) {
    TC_FLOG << "attmgr: kickOutConfAction confUserInfo is nil";
    return;
  }
  auto alert = TCAlertView::titleMessageCancelButtonTitleOtherButtonTitles(
      "", fillFormat(platform::localized("sureKickOneOut"), TCNameText::shown(user->UserName().value_or(""))),
      platform::localized("Cancel"), platform::localized("sureKickOut"));
  std::weak_ptr<TBMeetingMgrViewController> weak = weakSelf();
  // The number is copied because a reload replaces the entries while the alert is open.
  const std::int64_t userID = entry->UserID();
  alert->setAlertBlock([weak, userID](bool remove) {
    auto self = weak.lock();
    // Cancelling, or the manager having gone meanwhile, sends no request.
    if (!self || !remove) return;
    // Only a failure is reported; the lists are not reloaded from here.
    if (!TBAttendeeListService::sharedInstance()->kickoutConfUser(userID)) {
      self->showTipMessage(platform::localized("kickOutUserFailed"));
    }
  });
  alert->show();
}
