/*
 * Shows one day's meetings in a table with the calendar as its header. A request covers the
 * calendar's whole range; its success handler ignores the payload and calls reloadDayData, which
 * asks the shared arrange service for the chosen day's meetings. Touching another day takes the
 * same path without a new request. The row callbacks read arrDataSource_ through meetingAt, and
 * the views must be built before initService, because requestData takes its range from
 * calendarView_.
 */
#include "app/meetings/TCScheduleListView.h"

#include "app/baselib/ResizingTableViewCell.h"
#include "app/baselib/NSUserDefaultsAddition.h"
#include "app/meetings/TCArrangeService.h"
#include "app/meetings/TCScheduleTableViewCell.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/current_date.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/refresh_header.h"
#include "platform/ui/screen.h"

using platform::LayoutAttribute;
using platform::ViewAttribute;

void TCScheduleListView::initViews() {
  TCBaseView::initViews();
  // The table goes in first so that the empty view, added later, lies on top of it; the
  // constraints come last because they refer to both.
  setupTableViewMain();
  setNullView();
  setUpContraint();
}

void TCScheduleListView::initService() {
  TCBaseView::initService();
  requestData();
}

void TCScheduleListView::setupTableViewMain() {
  // Needs a shared owner already in place, so this cannot run from the constructor.
  auto self = std::static_pointer_cast<TCScheduleListView>(shared_from_this());
  tableViewMain_ = std::make_shared<platform::TableView>(platform::Rect(), platform::TableViewStyle::Plain);
  tableViewMain_->setDelegate(self);
  tableViewMain_->setDataSource(self);
  tableViewMain_->setShowsVerticalScrollIndicator(false);
  calendarView_ = BaseView::make<TCCalendarView>(platform::Rect(0, 0, bounds().width(), kCalendarHeight));
  calendarView_->setDelegate(self);
  tableViewMain_->setTableHeaderView(calendarView_);
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>());
  tableViewMain_->registerCellForReuseIdentifier(kCellIdentifier, [](const std::string& id) {
    return std::make_shared<TCScheduleTableViewCell>(platform::TableViewCellStyle::Default, id);
  });
  // The list owns the header and the header keeps this block, so a strong reference here would
  // form a cycle and neither would be freed.
  std::weak_ptr<TCScheduleListView> weak = self;
  refreshHeader_ = platform::RefreshHeader::headerWithRefreshingBlock([weak] {
    if (auto list = weak.lock()) list->loadNewData();
  });
  refreshHeader_->setAutomaticallyChangeAlpha(true);
  refreshHeader_->attachTo(tableViewMain_);
  addSubview(tableViewMain_);
}

void TCScheduleListView::setNullView() {
  // Its hidden state is first set in reloadDayData, so a failed first load leaves it as built.
  viewNull_ = std::make_shared<platform::View>();
  auto image = std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("no_meeting"));
  image->sizeToFit();
  auto label = std::make_shared<platform::Label>(platform::Rect());
  label->setNumberOfLines(1);
  label->setText(platform::localized("暂无会议"));
  label->setTextColor(TCThemeHelper::sharedGTThemeHelper().getBlackGray());
  label->setFont(platform::Font::boldSystemFontOfSize(14));
  label->sizeToFit();
  viewNull_->addSubview(image);
  viewNull_->addSubview(label);
  // The image's top and the label's bottom are pinned to viewNull_, so its height follows from its
  // contents: an image 100 high and a label 17 high give 100 + 30 + 17 = 147. setUpContraint then
  // only has to centre it.
  platform::makeConstraints(image, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(viewNull_);
    m.centerX().equalTo(viewNull_);
  });
  platform::makeConstraints(label, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(ViewAttribute{image, LayoutAttribute::Bottom}).offset(30);
    m.centerX().equalTo(viewNull_);
    m.bottom().equalTo(viewNull_);
  });
  // Above the table.
  addSubview(viewNull_);
}

void TCScheduleListView::setUpContraint() {
  platform::makeConstraints(viewNull_, [&](platform::ConstraintMaker& m) { m.center().equalTo(sharedSelf()); });
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(sharedSelf()); });
}

void TCScheduleListView::loadNewData() { requestData(); }

void TCScheduleListView::requestData() {
  const auto userId = NSUserDefaultsAddition().userID().value_or("");
  // A list that goes while its request runs is not called back.
  std::weak_ptr<TCScheduleListView> weak = std::static_pointer_cast<TCScheduleListView>(shared_from_this());
  // An absent user id goes out as the empty text. The range comes from the calendar and not from
  // the selected day, so days within it can be switched without asking again.
  TCArrangeService::sharedArrangeService()->requestMeetingArrangeUserIdStartTimeEndTimeOkBlockNgBlock(
      userId, calendarView_->minDate(), calendarView_->maxDate(),
      [weak](const nlohmann::json&) {
        auto self = weak.lock();
        if (!self) return;
        self->reloadDayData();
        self->endRefreshing();
      },
      [weak](const FailureRecord& failure) {
        // arrDataSource_ is left alone, so the rows of the last successful load stay on screen
        // behind the message.
        auto self = weak.lock();
        if (!self) return;
        self->showMessage(failure);
        self->endRefreshing();
      });
}

void TCScheduleListView::endRefreshing() {
  // The load started by initService runs without a pull, so the header may not be refreshing when
  // the answer arrives.
  if (refreshHeader_->isRefreshing()) refreshHeader_->endRefreshing();
}

void TCScheduleListView::reloadDayData() {
  // With no day touched yet, the current date stands in for the selection.
  const auto day = calendarView_->dateSelected().value_or(platform::currentDate());
  const auto& service = TCArrangeService::sharedArrangeService();
  // Replaced before reloadData, because the table's callbacks read it; this also invalidates
  // pointers obtained earlier from meetingAt.
  arrDataSource_ = service->meetingArrangeDataSource(day);
  tableViewMain_->reloadData();
  viewNull_->setHidden(!arrDataSource_->empty());
  calendarView_->setEventsByDate(service->eventDate());
  calendarView_->relodDate();
}

// The date passed in is ignored: reloadDayData reads dateSelected(), so the calendar must have
// updated its selection before it calls this.
void TCScheduleListView::didSelectDay(platform::Date) { reloadDayData(); }

// Gives a pointer into arrDataSource_, good only until the next reloadDayData, or null when there
// is no such meeting. With three meetings in section 0, rows 0 to 2 give a pointer; row 3, row -1
// or any row of section 1 gives null.
const TCMeetingInfo* TCScheduleListView::meetingAt(platform::IndexPath ip) const {
  if (!arrDataSource_ || ip.section != 0 || ip.row < 0 || ip.row >= static_cast<int>(arrDataSource_->size())) {
    return nullptr;
  }
  return &(*arrDataSource_)[static_cast<size_t>(ip.row)];
}

int TCScheduleListView::tableViewNumberOfRowsInSection(platform::TableView&, int) {
  return arrDataSource_ ? static_cast<int>(arrDataSource_->size()) : 0;
}

std::shared_ptr<platform::TableViewCell> TCScheduleListView::tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                                          platform::IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<TCScheduleTableViewCell>(
      table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, ip));
  if (!cell) return std::make_shared<platform::TableViewCell>();
  cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  if (const auto* info = meetingAt(ip)) cell->setupCellWithData(*info);
  // Entering a meeting from this list is not offered.
  cell->setTapedBlock([](const TCMeetingInfo&) {});
  return cell;
}

// The height is measured by filling a cell with setupCellWithData, the same call that fills the
// displayed one, so a change to the cell's texts or constraints reaches both. A row with no
// meeting gets the minimum height.
double TCScheduleListView::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) {
  const auto* info = meetingAt(ip);
  if (!info) return ResizingTableViewCell::kMinimumHeight;
  const TCMeetingInfo meeting = *info;
  return ResizingTableViewCell::sizeForCellWithDefaultSizeSetupCellBlock<TCScheduleTableViewCell>(
             {platform::Screen::mainScreen().bounds().width(), 985},
             [meeting](TCScheduleTableViewCell& cell) {
               cell.setupCellWithData(meeting);
               return std::static_pointer_cast<platform::TableViewCell>(cell.shared_from_this());
             })
      .height;
}

void TCScheduleListView::tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&, platform::TableViewCell& cell,
                                                                   platform::IndexPath) {
  // Separators start under the timeline.
  cell.setSeparatorInset({0, kSeparatorLeft, 0, 0});
}

void TCScheduleListView::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  if (auto cell = table.cellForRowAtIndexPath(ip)) {
    // The cells have selection style None, so this is the tap's feedback: the colour is set at
    // once, holds for 0.2 s, then fades to clear over 0.3 s. The weak reference lets the cell go
    // in the meantime.
    cell->setBackgroundColor(platform::Color::lightText());
    std::weak_ptr<platform::View> weakCell = cell;
    platform::View::animateWithDurationDelay(0.3, 0.2, [weakCell] {
      if (auto c = weakCell.lock()) c->setBackgroundColor(platform::Color::clear());
    });
  }
  const auto* info = meetingAt(ip);
  if (!info) return;
  const TCMeetingInfo meeting = *info;  // the delegate may reload the list
  // The delegate is held weakly; once it has gone, a tap only flashes the row.
  if (auto d = delegate()) d->didSelectMeetingInfo(meeting);
}
