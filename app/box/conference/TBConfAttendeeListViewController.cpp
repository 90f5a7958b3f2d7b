/*
 * Fills a one-section table with the names of the conference's attendees. Every refresh goes
 * through refreshAllData, which gathers the user records of TBAttendeeListService into
 * arrayAttendeeList_ and then reloads the table. Row counts and cells read that vector and not the
 * service, so they agree with each other until the next refresh. initViews has to run before the
 * appearance callbacks, as these use the table without a check.
 */
#include "app/box/conference/TBConfAttendeeListViewController.h"

#include "app/box/conference/TBConfInfoCell.h"
#include "app/box/services/TBAttendeeListService.h"
#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/application.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using platform::IndexPath;
using platform::Rect;

void TBConfAttendeeListViewController::initViews() {
  TBCommonViewController::initViews();
  setTitle(platform::localized("attendee"));

  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const Rect bounds = view()->bounds();
  // The table gives up the height of the bars that are present. With bars of 20 and 44 points, a
  // view 667 high gets a table 603 high.
  const double statusBar =
      platform::Application::shared().isStatusBarHidden() ? 0 : platform::Screen::kStatusBarHeight;
  auto* navi = navigationController();
  const double navigationBar = navi ? navi->navigationBar()->frame().height() : 0;
  attendeeListTableView_ = std::make_shared<platform::TableView>(
      Rect(0, 0, bounds.width(), bounds.height() - statusBar - navigationBar), platform::TableViewStyle::Plain);
  attendeeListTableView_->setBackgroundColor(theme.getTvBoxDeepBgColor());
  attendeeListTableView_->setSeparatorStyle(platform::TableViewSeparatorStyle::SingleLine);
  attendeeListTableView_->setSeparatorColor(theme.getTableCellViewLineColor());
  // The inset scales with the screen: 15 points on one 375 wide.
  attendeeListTableView_->setSeparatorInset({0, platform::Screen::mainBounds().width() * 30 / 750, 0, 0});
  // No separator lines after the last row.
  attendeeListTableView_->setTableFooterView(std::make_shared<platform::View>());
  // shared_from_this needs an owning shared_ptr, so initViews cannot be called from the
  // constructor. The cast brings the base pointer back to this class, which is both data source
  // and delegate.
  auto self = std::dynamic_pointer_cast<TBConfAttendeeListViewController>(shared_from_this());
  attendeeListTableView_->setDataSource(self);
  attendeeListTableView_->setDelegate(self);
  view()->addSubview(attendeeListTableView_);
}

// The conference information keeps one instance and pushes it again, so rows and scroll position
// from the last visit are still here and have to be renewed.
void TBConfAttendeeListViewController::viewWillAppear(bool animated) {
  TBCommonViewController::viewWillAppear(animated);
  attendeeListTableView_->setContentOffsetAnimated({0, 0}, true);
  refreshAllData();
}

void TBConfAttendeeListViewController::viewWillDisappear(bool animated) {
  TBCommonViewController::viewWillDisappear(animated);
  attendeeListTableView_->setContentOffsetAnimated({0, 0}, true);
}

void TBConfAttendeeListViewController::dismissSelf() {
  // The base class does its part first; without a navigation controller that is all that happens.
  TBCommonViewController::dismissSelf();
  if (auto* navi = navigationController()) navi->popViewController(true);
}

void TBConfAttendeeListViewController::onRefreshAllAttendeeList() { refreshAttendeeListTableView(); }

void TBConfAttendeeListViewController::refreshAttendeeListTableView() { refreshAllData(); }

void TBConfAttendeeListViewController::refreshAllData() {
  // Cleared before the service is asked, so that a null map leaves an empty list and not the names
  // of before.
  arrayAttendeeList_.clear();
  if (const auto users = TBAttendeeListService::sharedInstance()->getConferenceUserInfos()) {
    for (const auto& [id, user] : *users) {
      // Null records are dropped here, which is why the cell code can use an element without
      // testing it.
      if (user) arrayAttendeeList_.push_back(user);
    }
  }
  // A refresh may come before initViews has made the table; the records are then kept for its
  // first load.
  if (attendeeListTableView_) attendeeListTableView_->reloadData();
}

int TBConfAttendeeListViewController::tableViewNumberOfRowsInSection(platform::TableView&, int section) {
  return section == 0 ? static_cast<int>(arrayAttendeeList_.size()) : 0;
}

std::shared_ptr<platform::TableViewCell> TBConfAttendeeListViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, IndexPath ip) {
  // An index outside the snapshot yields no cell rather than a read past the vector's end.
  if (ip.section != 0 || ip.row < 0 || ip.row >= static_cast<int>(arrayAttendeeList_.size())) return nullptr;
  auto cell = std::dynamic_pointer_cast<LeftImage_LRTextCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell) {
    cell = std::make_shared<LeftImage_LRTextCell>(platform::TableViewCellStyle::Subtitle, kCellIdentifier);
    // Set at creation alone: cells under this identifier come from here, so a reused one already
    // has the type.
    cell->setType(LeftImage_LRTextCell::kTitleOnly);
  }
  // A dequeued cell still carries what it last showed, so each property is set again for every
  // row.
  cell->imageView()->setImage(nullptr);
  cell->setAccessoryType(platform::TableViewCellAccessoryType::None);
  cell->setAccessoryView(nullptr);
  cell->leftLabel()->setAdjustsFontSizeToFitWidth(false);
  cell->leftLabel()->setFont(platform::Font::systemFontOfSize(18));
  cell->leftLabel()->setText(TCNameText::shown(arrayAttendeeList_[ip.row]->UserName().value_or("")));
  cell->rightLabel()->setText("");
  return cell;
}

double TBConfAttendeeListViewController::tableViewHeightForRowAtIndexPath(platform::TableView&, IndexPath) {
  // On a screen 667 high a row is 55 points.
  return platform::Screen::mainBounds().height() * 110 / 1334;
}

double TBConfAttendeeListViewController::tableViewHeightForHeaderInSection(platform::TableView&, int section) {
  // 20 points on a screen 667 high; the zero for other sections makes sectionHeader return no
  // view.
  return section == 0 ? platform::Screen::mainBounds().height() * 40 / 1334 : 0;
}

std::shared_ptr<platform::View> TBConfAttendeeListViewController::tableViewViewForHeaderInSection(
    platform::TableView& table, int section) {
  return TBConfInfoCell::sectionHeader(tableViewHeightForHeaderInSection(table, section));
}

void TBConfAttendeeListViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, IndexPath ip) {
  // A row leads nowhere, so the tap just loses its highlight.
  table.deselectRowAtIndexPath(ip, true);
}
