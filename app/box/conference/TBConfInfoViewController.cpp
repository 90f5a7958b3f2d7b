/*
 * Shows a conference's title, details and number of attendees in a table of two sections. When the
 * refresh flag is set, viewWillAppear asks for the details through TBMeetingInfoHook; the reply
 * fills confInfo_ in onMeetingInfo and reloads the table, while a failure goes to
 * onMeetingInfoFailed and leaves the record alone. The attendee count does not come from the
 * reply: its cell reads it from TBAttendeeListService whenever it is built. Tapping that row
 * pushes the list of names.
 */
#include "app/box/conference/TBConfInfoViewController.h"

#include <optional>

#include "app/baselib/UIViewAutoLayout.h"
#include "app/box/conference/ConfInfoCell.h"
#include "app/box/conference/ConfTitleCell.h"
#include "app/box/conference/TBConfAttendeeListViewController.h"
#include "app/box/conference/TBMeetingInfoHook.h"
#include "app/box/services/TBAttendeeListService.h"
#include "app/box/services/TBMainCltService.h"
#include "app/box/services/TBSettingService.h"
#include "app/infra/NSDateTCDateFormat.h"
#include "app/infra/TCJSON.h"
#include "app/infra/TCLog.h"
#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TCViewUtil.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/string_format.h"
#include "platform/ui/application.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using platform::IndexPath;
using platform::Rect;

namespace {

// Section and row of the three rows. The row counts, heights, cells and tap handling below all
// depend on these positions, so a row added or moved here has to be changed there too.
constexpr IndexPath kTitleRow{0, 0}, kDetailRow{0, 1}, kAttendeesRow{1, 0};

// A member of the details reply as text: a text as it stands, an integer in decimal, and an
// empty text for anything else or nothing.
std::string member(const nlohmann::json& result, const char* key) {
  if (!result.is_object()) return {};
  const auto it = result.find(key);
  return it == result.end() ? std::string() : NSObjectJSON::textValue(*it).value_or("");
}

std::string labelled(const char* labelKey, const std::string& value) {
  // An empty value still leaves the label and its colon, so a missing passcode shows as a label
  // with nothing after it.
  return platform::format("%@:%@", platform::localized(labelKey), value);
}

// The time line, empty when either end is missing or does not parse.
std::string meetingTime(const nlohmann::json& result) {
  const auto start = NSDateTCDateFormat::strDateToDate(member(result, "startTime"));
  const auto end = NSDateTCDateFormat::strDateToDate(member(result, "endTime"));
  return start && end ? NSDateTCDateFormat::formatMeetingInfoTimeWithStartTimeEndTime(*start, *end) : std::string();
}

}  // namespace

void TBConfInfoViewController::initViews() {
  TBCommonViewController::initViews();
  setTitle(platform::localized("confDeatail"));
  // An empty record lets the rows be built before any reply has come.
  confInfo_ = std::make_shared<TBConfInfo>();

  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const double W = platform::Screen::mainBounds().width();
  tableViewMain_ = std::make_shared<platform::TableView>(Rect(), platform::TableViewStyle::Plain);
  tableViewMain_->setBackgroundColor(theme.getTvBoxDeepBgColor());
  tableViewMain_->setSeparatorStyle(platform::TableViewSeparatorStyle::SingleLine);
  tableViewMain_->setSeparatorColor(theme.getTableCellViewLineColor());
  tableViewMain_->setSeparatorInset({0, W * 30 / 750, 0, W * 30 / 750});
  // No separator lines after the last row.
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>());
  tableViewMain_->setBounces(false);
  auto self = std::dynamic_pointer_cast<TBConfInfoViewController>(shared_from_this());
  tableViewMain_->setDataSource(self);
  tableViewMain_->setDelegate(self);
  // The table was created with an empty frame and gets its size from the layout call below, which
  // needs the table to be in its superview already.
  view()->addSubview(tableViewMain_);
  UIViewAutoLayout::layoutFullInSuper(*tableViewMain_);
}

void TBConfInfoViewController::viewWillAppear(bool animated) {
  TBCommonViewController::viewWillAppear(animated);
  // The status bar is shown while this screen is up; dismissSelf hides it again.
  platform::Application::shared().setStatusBarHidden(false, platform::Application::StatusBarAnimation::Fade);
  // The flag is used up before the request goes out, so coming back from the names list does not
  // ask again. A failed request does not set it again either: the next one needs a new
  // setRefresh(true) or a direct call of refreshAllData.
  if (refresh_) {
    refresh_ = false;
    refreshAllData();
  }
}

// Undoes the status bar change of viewWillAppear, then takes the screen away with a transition
// from the right.
void TBConfInfoViewController::dismissSelf() {
  TBCommonViewController::dismissSelf();
  platform::Application::shared().setStatusBarHidden(true, platform::Application::StatusBarAnimation::Fade);
  TCViewUtil::dismissViewWithSubType(shared_from_this(), TCTransitionSubtype::FromRight);
}

void TBConfInfoViewController::onRefreshAllAttendeeList() {
  // A reload is enough for a join or leave, because the attendee cell counts the users anew; the
  // server is not asked.
  if (tableViewMain_) tableViewMain_->reloadData();
}

void TBConfInfoViewController::refreshAllData() {
  const std::int64_t confId = TBSettingService::sharedInstance()->getCurConferenceID();
  // With no conference known the identifier would go out as a huge unsigned number; the
  // screen says the details could not be had instead.
  if (confId <= 0) {
    TC_FLOG << "confInfo: no conference to ask for";
    onMeetingInfoFailed(TBMeetingInfoHook::serverTrouble());
    return;
  }
  const std::int64_t userId = TBMainCltService::sharedInstance()->getSelfUserID();
  // The reply may come after the screen has gone, so the callbacks hold it weakly and then do
  // nothing. If the hook cannot pass the request on, the failure callback runs before
  // requestMeetingInfo returns.
  std::weak_ptr<TBConfInfoViewController> weak = std::dynamic_pointer_cast<TBConfInfoViewController>(shared_from_this());
  TBMeetingInfoHook::requestMeetingInfo(
      std::to_string(confId), std::to_string(userId), "0", "zh-cn",
      [weak](const nlohmann::json& result) {
        if (auto self = weak.lock()) self->onMeetingInfo(result);
      },
      [weak](const FailureRecord& failure) {
        if (auto self = weak.lock()) self->onMeetingInfoFailed(failure);
      });
}

void TBConfInfoViewController::onMeetingInfo(const nlohmann::json& result) {
  // A reply can arrive before initViews has made the record.
  if (!confInfo_) confInfo_ = std::make_shared<TBConfInfo>();
  // Every field is overwritten, so a member missing from this reply does not leave the text of an
  // earlier one. The title and the time go in without a label.
  confInfo_->strTitle = TCNameText::shown(member(result, "conferenceTitle"));
  confInfo_->strHost = labelled("Host", TCNameText::shown(member(result, "confHostName")));
  confInfo_->strTime = meetingTime(result);
  confInfo_->hostPassCode = labelled("hostPassCode", member(result, "pcode1"));
  confInfo_->menberPassCode = labelled("menberPassCode", member(result, "pcode2"));
  // The cells copied their texts into labels, so changing the shared record does not alter them
  // until they are refreshed.
  if (tableViewMain_) tableViewMain_->reloadData();
  if (isViewLoaded()) hideHUDProgress(*view());
}

// The record is not touched, so texts from an earlier reply stay on screen behind the message.
// Also called directly by refreshAllData when there is no conference.
void TBConfInfoViewController::onMeetingInfoFailed(const FailureRecord& failure) {
  showMessage(failure);
  if (isViewLoaded()) hideHUDProgress(*view());
}

int TBConfInfoViewController::numberOfSectionsInTableView(platform::TableView&) { return 2; }

int TBConfInfoViewController::tableViewNumberOfRowsInSection(platform::TableView&, int section) {
  // Has to match the three row positions defined at the top: two rows in section 0 and one in
  // section 1.
  return section == 0 ? 2 : section == 1 ? 1 : 0;
}

std::shared_ptr<platform::TableViewCell> TBConfInfoViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, IndexPath ip) {
  if (ip == kTitleRow || ip == kDetailRow) {
    const bool title = ip == kTitleRow;
    // Each of the two cell classes has its own identifier, so a dequeued cell is of the class its
    // row needs; the shared base class lets one call fill either.
    const char* id = title ? kTitleCellIdentifier : kDetailCellIdentifier;
    auto cell = std::dynamic_pointer_cast<TBConfInfoCell>(table.dequeueReusableCellWithIdentifier(id));
    if (!cell) {
      if (title) {
        cell = std::make_shared<ConfTitleCell>(platform::TableViewCellStyle::Subtitle, id);
      } else {
        cell = std::make_shared<ConfInfoCell>(platform::TableViewCellStyle::Subtitle, id);
      }
    }
    cell->refreshInfoCell(confInfo_, ip);
    return cell;
  }
  if (ip != kAttendeesRow) return nullptr;
  auto cell =
      std::dynamic_pointer_cast<LeftImage_LRTextCell>(table.dequeueReusableCellWithIdentifier(kAttendeesCellIdentifier));
  if (!cell) cell = std::make_shared<LeftImage_LRTextCell>(platform::TableViewCellStyle::Subtitle, kAttendeesCellIdentifier);
  // A reused cell is given all its properties again, with the disclosure arrow marking this as the
  // row that opens something.
  cell->imageView()->setImage(nullptr);
  cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  cell->setAccessoryView(nullptr);
  cell->leftLabel()->setFont(platform::Font::systemFontOfSize(18));
  cell->leftLabel()->setText(platform::localized("attendee"));
  cell->rightLabel()->setFont(platform::Font::systemFontOfSize(17));
  const auto users = TBAttendeeListService::sharedInstance()->getConferenceUserInfos();
  // A missing user map counts as 0 attendees.
  const std::uint64_t count = users ? users->size() : 0;
  cell->rightLabel()->setText(platform::format(platform::localized("person"), count));
  return cell;
}

double TBConfInfoViewController::tableViewHeightForRowAtIndexPath(platform::TableView&, IndexPath ip) {
  const double H = platform::Screen::mainBounds().height();
  if (ip == kTitleRow || ip == kAttendeesRow) return H * 100 / 1334;
  // The detail row is the sum of three bands: on a screen 667 high 17.5 + 120 + 25 = 162.5 points,
  // against 50 for each of the other rows.
  if (ip == kDetailRow) return H * 35 / 1334 + H * 240 / 1334 + H * 50 / 1334;
  return 0;
}

double TBConfInfoViewController::tableViewHeightForHeaderInSection(platform::TableView&, int section) {
  const double H = platform::Screen::mainBounds().height();
  // On a screen 667 high the headers are 20 and 15 points; 0 stands for no header.
  return section == 0 ? H * 40 / 1334 : section == 1 ? H * 30 / 1334 : 0;
}

std::shared_ptr<platform::View> TBConfInfoViewController::tableViewViewForHeaderInSection(platform::TableView& table,
                                                                                         int section) {
  return TBConfInfoCell::sectionHeader(tableViewHeightForHeaderInSection(table, section));
}

void TBConfInfoViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, IndexPath ip) {
  if (ip == kAttendeesRow) {
    // Made at the first tap and then kept. Reuse does not show old names, because the list takes a
    // new snapshot each time it appears.
    if (!confAttendeeListViewController_) {
      confAttendeeListViewController_ = std::make_shared<TBConfAttendeeListViewController>();
    }
    if (auto* navi = navigationController()) navi->pushViewController(confAttendeeListViewController_, true);
  }
  // Reached for every row, so the highlight goes even where a tap opens nothing.
  table.deselectRowAtIndexPath(ip, true);
}
