/*
 * Shows a text field with a list of stored numbers under it and passes a touched number on to a
 * delegate. initWithFrame constructs the object, and then build creates the subviews with this
 * object as their delegate and data source. loadData fills arrRecentCallNum_ from the account's
 * history, and the table callbacks read it through numberAt. A touch does not write into the field
 * here: the delegate gets the number and decides whether to call setTextField.
 */
#include "app/box/control/TBDialAutoCompleteTextField.h"

#include "app/baselib/NSUserDefaultsAddition.h"
#include "app/box/control/DailHistoryNumCell.h"
#include "app/box/control/HistoryInfoClt.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"

using platform::Rect;

// build runs once a shared_ptr owns the object, because it passes sharedSelf() to the subviews;
// inside the constructor there is no such owner yet.
std::shared_ptr<TBDialAutoCompleteTextField> TBDialAutoCompleteTextField::initWithFrame(const Rect& frame) {
  std::shared_ptr<TBDialAutoCompleteTextField> field(new TBDialAutoCompleteTextField(frame));
  field->build();
  return field;
}

void TBDialAutoCompleteTextField::build() {
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  auto self = std::static_pointer_cast<TBDialAutoCompleteTextField>(sharedSelf());
  setBackgroundColor(platform::Color::whiteColor());

  textField_ = std::make_shared<platform::TextField>();
  textField_->setPlaceholder(platform::localized("pleaseInputCallNum"));
  textField_->setPlaceholderColor(theme.getTvBoxDialPlaceholderColor());
  textField_->setBorderStyle(platform::TextBorderStyle::None);
  textField_->setClearButtonMode(platform::TextFieldViewMode::Always);
  textField_->setFont(platform::Font::systemFontOfSize(24));
  textField_->setDelegate(self);
  addSubview(textField_);

  tableViewMain_ = std::make_shared<platform::TableView>(Rect(), platform::TableViewStyle::Plain);
  tableViewMain_->setDataSource(self);
  tableViewMain_->setDelegate(self);
  tableViewMain_->setScrollEnabled(true);
  // No separator lines under the last row.
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>());
  tableViewMain_->setSeparatorInset({});
  tableViewMain_->setRowHeight(DailHistoryNumCell::getCellHeight());
  tableViewMain_->registerCellForReuseIdentifier(
      kRecentCellIdentifier, [](const std::string& id) { return std::make_shared<DailHistoryNumCell>(id); });
  addSubview(tableViewMain_);
  tableViewMain_->setHidden(true);

  bottomLine_ = std::make_shared<platform::View>();
  bottomLine_->setBackgroundColor(theme.getTvBoxDialBottomLine());
  addSubview(bottomLine_);

  arrRecentCallNum_ = std::vector<std::string>{};
  layoutSubviews();
  loadData();
}

// textField_ is null until build has run, so a layout pass before that does nothing; build calls
// this again after creating the three subviews.
void TBDialAutoCompleteTextField::layoutSubviews() {
  if (!textField_) return;
  const double width = bounds().width();
  textField_->setFrame(Rect(0, 0, width, kTextFieldHeight));
  tableViewMain_->setFrame(Rect(0, kTextFieldHeight, width, 3 * DailHistoryNumCell::getCellHeight()));
  // With a text line height of 44 the line lies from 43 to 44, inside the text line, so it does
  // not cover the first row.
  bottomLine_->setFrame(Rect(0, kTextFieldHeight - 1, width, 1));
}

void TBDialAutoCompleteTextField::loadData() {
  arrRecentCallNum_ = HistoryInfoClt::getRecentCallNum(NSUserDefaultsAddition().loginId());
  tableViewMain_->setHidden(!arrRecentCallNum_ || arrRecentCallNum_->empty());
  tableViewMain_->reloadData();
}

std::string TBDialAutoCompleteTextField::getTextField() const { return textField_->text(); }

void TBDialAutoCompleteTextField::setTextField(const std::string& text) { textField_->setText(text); }

bool TBDialAutoCompleteTextField::resignFirstResponder() {
  platform::View::resignFirstResponder();
  return textField_->resignFirstResponder();
}

// Returning false is what keeps the keyboard shut; the resign call also drops any focus the field
// still holds.
bool TBDialAutoCompleteTextField::textFieldShouldBeginEditing(platform::TextField&) {
  resignFirstResponder();
  return false;
}

// The pointer leads into arrRecentCallNum_ and dies with the next loadData. With three numbers,
// rows 0 to 2 give a pointer, while -1 and 3 give null.
const std::string* TBDialAutoCompleteTextField::numberAt(int row) const {
  if (!arrRecentCallNum_ || row < 0 || static_cast<std::size_t>(row) >= arrRecentCallNum_->size()) return nullptr;
  return &(*arrRecentCallNum_)[static_cast<std::size_t>(row)];
}

int TBDialAutoCompleteTextField::tableViewNumberOfRowsInSection(platform::TableView&, int) {
  return arrRecentCallNum_ ? static_cast<int>(arrRecentCallNum_->size()) : 0;
}

std::shared_ptr<platform::TableViewCell> TBDialAutoCompleteTextField::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  // The cast gives null for an empty reuse queue as well as for a cell of another class, and a new
  // cell is made in both cases.
  auto cell = std::dynamic_pointer_cast<DailHistoryNumCell>(table.dequeueReusableCellWithIdentifier(kRecentCellIdentifier));
  if (!cell) cell = std::make_shared<DailHistoryNumCell>(kRecentCellIdentifier);
  if (const std::string* number = numberAt(ip.row)) cell->refreshInfoCell(*number);
  return cell;
}

double TBDialAutoCompleteTextField::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) {
  return DailHistoryNumCell::getCellHeight();
}

void TBDialAutoCompleteTextField::tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&,
                                                                            platform::TableViewCell& cell,
                                                                            platform::IndexPath) {
  cell.setSeparatorInset({});
}

void TBDialAutoCompleteTextField::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                                   platform::IndexPath ip) {
  const std::string* number = numberAt(ip.row);
  if (number && !number->empty()) {
    // A copy: the delegate may reload the list.
    const std::string chosen = *number;
    if (auto delegate = delegate_.lock()) delegate->onSelectNum(chosen);
  }
  // Runs for an ignored row too, so that it does not stay highlighted, and uses ip because number
  // may point into a list the delegate has replaced.
  table.deselectRowAtIndexPath(ip, true);
}
