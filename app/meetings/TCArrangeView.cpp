/*
 * Runs the scheduling form as one grouped table driven by two lists of kinds: its sections and its
 * time rows. initViews makes the table and a single set of controls; initService then fills the
 * lists and copies the pickers' first values, so it has to come second. The table callbacks turn
 * an index path into a kind and put the matching control into a new cell, while a tap on a time
 * row goes to togglePicker, which edits the row list and the table together. Control changes pass
 * through the action methods into the labels and stored values.
 */
#include "app/meetings/TCArrangeView.h"

#include <algorithm>
#include <chrono>

#include "app/baselib/NSDateAddition.h"
#include "app/infra/NSDateTCDateFormat.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/current_date.h"
#include "platform/foundation/string_format.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/text_field.h"

using platform::IndexPath;
using platform::Rect;

namespace {
constexpr const char* kCellIdentifier = "cellIdentifier";

std::shared_ptr<platform::Label> valueLabel() {
  auto label = std::make_shared<platform::Label>(Rect());
  label->setFont(platform::Font::systemFontOfSize(14));
  label->setTextColor(TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  return label;
}
}  // namespace

void TCArrangeView::initViews() {
  TCBaseView::initViews();
  setBackgroundColor(platform::Color::clear());
  setupTableViewMain();

  textFieldID_ = std::make_shared<platform::TextField>(Rect());
  textFieldID_->setPlaceholder(platform::localized("请输入主题"));
  textFieldID_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  // The view owns these controls and they keep the handlers, so a strong capture would form a
  // cycle and the view would never be freed. Each handler locks the pointer first and does nothing
  // once the view is gone.
  std::weak_ptr<platform::View> weak = weak_from_this();
  auto self = [weak] { return std::static_pointer_cast<TCArrangeView>(weak.lock()); };
  textFieldID_->addTargetActionForControlEvents(
      [self](platform::Control&) {
        if (auto me = self()) me->textFieldDidChange();
      },
      platform::ControlEvent::EditingChanged);

  pickerTimeStart_ = std::make_shared<platform::DatePicker>();
  pickerTimeStart_->setMode(platform::DatePickerMode::DateAndTime);
  pickerTimeStart_->setDate(platform::currentDate() + std::chrono::seconds(kStartDelaySeconds));
  pickerTimeStart_->addTargetActionForControlEvents(
      [self](platform::Control&) {
        if (auto me = self()) me->actionTimeStart();
      },
      platform::ControlEvent::ValueChanged);

  pickerTimeDuration_ = std::make_shared<platform::DatePicker>();
  pickerTimeDuration_->setMode(platform::DatePickerMode::CountDownTimer);
  pickerTimeDuration_->setCountDownDuration(kDefaultLengthSeconds);
  pickerTimeDuration_->addTargetActionForControlEvents(
      [self](platform::Control&) {
        if (auto me = self()) me->actionTimeDuration();
      },
      platform::ControlEvent::ValueChanged);

  labelMemberCount_ = std::make_shared<platform::Label>(Rect(0, 0, 100, 45));
  labelMemberCount_->setText(platform::format("%@%zi%@", platform::localized("共"), std::int64_t{0},
                                              platform::localized("人")));
  labelMemberCount_->setTextColor(platform::Color::lightGray());

  labelStartTime_ = valueLabel();
  labelStartTime_->setText(NSDateAddition::convertDateToStringWithFormat(pickerTimeStart_->date(), kStartPattern));
  labelStartTime_->sizeToFit();
  labelDuration_ = valueLabel();
  labelDuration_->setText(NSDateTCDateFormat::formatTimeInterval(pickerTimeDuration_->countDownDuration()));
  labelDuration_->sizeToFit();

  auto table = tableViewMain_;
  platform::makeConstraints(table, [&](platform::ConstraintMaker& m) { m.edges().equalTo(shared_from_this()); });
}

void TCArrangeView::initService() {
  TCBaseView::initService();
  // Reads the pickers, so they must already exist. Until the lists below are filled, the table is
  // told it has no sections.
  startTime_ = pickerTimeStart_->date();
  timeDuration_ = pickerTimeDuration_->countDownDuration();
  arrArrangeTimeCell_ = {kStartRow, kLengthRow};
  // The kinds equal their section indexes (0, 1, 2), and the row count, height and tap methods
  // compare against the literal indexes 1 and 2. Reordering this list means changing those methods
  // as well.
  arrSectionSource_ = {kSubject, kTime, kInvitees};
}

void TCArrangeView::setupTableViewMain() {
  tableViewMain_ = std::make_shared<platform::TableView>(Rect(), platform::TableViewStyle::Grouped);
  tableViewMain_->setBackgroundColor(platform::Color::clear());
  // shared_from_this needs a shared_ptr that already owns the view, so this cannot run from a
  // constructor. The two pointers below share that ownership while pointing at the view's data
  // source and delegate bases.
  auto self = std::static_pointer_cast<TCArrangeView>(shared_from_this());
  tableViewMain_->setDataSource(std::shared_ptr<platform::TableViewDataSource>(self, this));
  tableViewMain_->setDelegate(std::shared_ptr<platform::TableViewDelegate>(self, this));
  tableViewMain_->setTableFooterView(tableViewFooter());
  tableViewMain_->setSeparatorColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  addSubview(tableViewMain_);
}

std::shared_ptr<platform::View> TCArrangeView::tableViewFooter() {
  const double width = platform::Screen::mainScreen().bounds().width();
  auto footer = std::make_shared<platform::View>(Rect(0, 0, width, kFooterHeight));
  if (auto delegate = delegate_.lock()) {
    if (auto button = delegate->viewForFooter()) {
      // The centre set below replaces this origin. On a screen 375 wide the button is 315 by 44,
      // centred at (187.5, 50), which leaves 30 at each side and 28 above and below.
      button->setFrame(Rect(0, 0, width - 60, 44));
      footer->addSubview(button);
      button->setCenter(platform::Point{width / 2, kFooterHeight / 2});
    }
  }
  return footer;
}

void TCArrangeView::setShowMemberSelect(bool show) {
  showMemberSelect_ = show;
  // Dropping the last section keeps the other indexes unchanged. The time rows are not reset, so
  // an open picker stays open after the reload, which needs the table to exist already.
  arrSectionSource_ = show ? std::vector<std::int64_t>{kSubject, kTime, kInvitees}
                           : std::vector<std::int64_t>{kSubject, kTime};
  tableViewMain_->reloadData();
}

void TCArrangeView::setDelegate(std::weak_ptr<TCArrangeViewDelegate> delegate) {
  delegate_ = std::move(delegate);
  // A delegate set before the table exists is not lost: setupTableViewMain asks for the footer
  // itself.
  if (tableViewMain_) tableViewMain_->setTableFooterView(tableViewFooter());
}

void TCArrangeView::setChosedCount(std::int64_t count) {
  chosedCount_ = count;
  labelMemberCount_->setText(
      platform::format("%@%zi%@", platform::localized("共"), count, platform::localized("人")));
}

void TCArrangeView::setThemeTextField(const std::string& text) {
  textFieldID_->setText(text);
  title_ = textFieldID_->text();
}

void TCArrangeView::setStartTimePicker(platform::Date date) {
  pickerTimeStart_->setDate(date);
  // Called directly so that the label and the stored start follow a date set from code just as
  // they follow one picked by the user.
  actionTimeStart();
}

void TCArrangeView::setDuringTimePicker(double seconds) {
  pickerTimeDuration_->setCountDownDuration(seconds);
  actionTimeDuration();
}

platform::Date TCArrangeView::startTime() const { return pickerTimeStart_->date(); }
double TCArrangeView::timeDuration() const { return pickerTimeDuration_->countDownDuration(); }

void TCArrangeView::actionTimeStart() {
  labelStartTime_->setText(platform::format(
      "%@", NSDateAddition::convertDateToStringWithFormat(pickerTimeStart_->date(), kStartPattern)));
  startTime_ = pickerTimeStart_->date();
  // The label sits in its row as an accessory view without constraints, so its own size has to
  // follow the new text.
  labelStartTime_->sizeToFit();
}

void TCArrangeView::actionTimeDuration() {
  labelDuration_->setText(NSDateTCDateFormat::formatTimeInterval(pickerTimeDuration_->countDownDuration()));
  timeDuration_ = pickerTimeDuration_->countDownDuration();
  labelDuration_->sizeToFit();
}

void TCArrangeView::textFieldDidChange() {
  title_ = textFieldID_->text();
  if (themeChangeBlock_) themeChangeBlock_(textFieldID_->text());
}

int TCArrangeView::numberOfSectionsInTableView(platform::TableView&) {
  return static_cast<int>(arrSectionSource_.size());
}

int TCArrangeView::tableViewNumberOfRowsInSection(platform::TableView&, int section) {
  // The time section has two rows, or three while a picker is open. This count comes from the list
  // togglePicker edits, so the list and the table's announced changes must agree.
  return section == 1 ? static_cast<int>(arrArrangeTimeCell_.size()) : 1;
}

std::shared_ptr<platform::TableViewCell> TCArrangeView::tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                                     IndexPath ip) {
  // Few rows: every cell is made anew, and the single field, pickers and labels move into
  // whichever cell shows them.
  auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
  // An index path beyond the section list gets a blank cell instead of an out-of-range read.
  if (ip.section < 0 || static_cast<std::size_t>(ip.section) >= arrSectionSource_.size()) return cell;
  auto content = cell->contentView();
  switch (arrSectionSource_[ip.section]) {
    case kSubject:
      content->addSubview(textFieldID_);
      // Remade: the field's constraints to the cell that showed it before must go.
      platform::remakeConstraints(textFieldID_, [&](platform::ConstraintMaker& m) {
        m.left().equalTo(content).offset(15);
        m.right().height().centerY().equalTo(content);
      });
      break;
    case kTime:
      if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < arrArrangeTimeCell_.size()) {
        setupArrangeMeetTimeCellForRow(*cell, arrArrangeTimeCell_[ip.row]);
      }
      break;
    case kInvitees:
      cell->textLabel()->setText(platform::localized("邀请参会人"));
      content->addSubview(labelMemberCount_);
      platform::remakeConstraints(labelMemberCount_, [&](platform::ConstraintMaker& m) {
        m.centerY().right().equalTo(content);
        m.width().equalTo(100);
        m.height().equalTo(45);
      });
      cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
      break;
    default:
      break;
  }
  return cell;
}

void TCArrangeView::setupArrangeMeetTimeCellForRow(platform::TableViewCell& cell, std::int64_t kind) {
  auto content = cell.contentView();
  // Constraints are remade because the same picker is placed into a new cell whenever its row is
  // built again.
  auto embed = [&](const std::shared_ptr<platform::DatePicker>& picker) {
    content->addSubview(picker);
    platform::remakeConstraints(picker, [&](platform::ConstraintMaker& m) { m.edges().equalTo(content); });
  };
  switch (kind) {
    case kStartRow:
      cell.textLabel()->setText(platform::localized("时间"));
      cell.setAccessoryView(labelStartTime_);
      break;
    case kStartPicker:
      embed(pickerTimeStart_);
      break;
    case kLengthRow:
      cell.textLabel()->setText(platform::localized("时长"));
      cell.setAccessoryView(labelDuration_);
      break;
    case kLengthPicker:
      embed(pickerTimeDuration_);
      break;
    default:
      break;
  }
}

double TCArrangeView::tableViewHeightForRowAtIndexPath(platform::TableView&, IndexPath ip) {
  // Height follows the row's kind, not its index: with the start picker open, row 1 is that picker
  // at 150; with no picker open, row 1 is the length row at 54.
  const bool picker = ip.section == 1 && ip.row >= 0 && static_cast<std::size_t>(ip.row) < arrArrangeTimeCell_.size() &&
                      (arrArrangeTimeCell_[ip.row] == kStartPicker || arrArrangeTimeCell_[ip.row] == kLengthPicker);
  return picker ? kPickerHeight : kRowHeight;
}

void TCArrangeView::tableViewDidSelectRowAtIndexPath(platform::TableView& table, IndexPath ip) {
  // The table may have no cell for this row at the moment, hence the check.
  if (auto cell = table.cellForRowAtIndexPath(ip)) cell->setSelectedAnimated(false, false);
  if (ip.section == 2) {
    if (didTapMenmberChose_) didTapMenmberChose_();
    return;
  }
  if (ip.section != 1 || ip.row < 0 || static_cast<std::size_t>(ip.row) >= arrArrangeTimeCell_.size()) return;
  // Copied out before any toggle, because togglePicker changes the list and the same index could
  // then name another row. A tap on a picker row matches neither branch and does nothing.
  const auto kind = arrArrangeTimeCell_[ip.row];
  if (kind == kStartRow) togglePicker(table, ip.section, kStartRow, kStartPicker, kLengthPicker);
  if (kind == kLengthRow) togglePicker(table, ip.section, kLengthRow, kLengthPicker, kStartPicker);
}

// Example: the start picker is open, so the rows are {0, 1, 2}, and the length row (2) is tapped.
// Picker 3 is not there, so the other picker is removed at index 1, giving {0, 2}; the length row
// is now at 1, so 3 goes in at 2, giving {0, 2, 3}. Tapping the length row again removes 3 and
// returns to {0, 2}.
void TCArrangeView::togglePicker(platform::TableView& table, int section, std::int64_t rowKind,
                                 std::int64_t pickerKind, std::int64_t otherPicker) {
  auto& rows = arrArrangeTimeCell_;
  // For a kind not in the list this yields the list's size, and erasing there would be undefined,
  // so `remove` is called only after `has` has confirmed the kind.
  auto position = [&](std::int64_t kind) {
    return static_cast<int>(std::find(rows.begin(), rows.end(), kind) - rows.begin());
  };
  auto has = [&](std::int64_t kind) { return std::find(rows.begin(), rows.end(), kind) != rows.end(); };
  auto remove = [&](std::int64_t kind) {
    const int at = position(kind);
    rows.erase(rows.begin() + at);
    table.deleteRowsAtIndexPaths({IndexPath{section, at}}, true);
  };
  // The removal and the insertion form one batch, so the table compares its row count with the
  // list once both are done.
  table.beginUpdates();
  if (has(pickerKind)) {
    remove(pickerKind);
  } else {
    if (has(otherPicker)) remove(otherPicker);
    // Looked up after the removal, since closing a picker above shifts this row up by one; an
    // earlier lookup could point past the end of the list.
    const int at = position(rowKind) + 1;
    rows.insert(rows.begin() + at, pickerKind);
    table.insertRowsAtIndexPaths({IndexPath{section, at}}, true);
  }
  table.endUpdates();
}
