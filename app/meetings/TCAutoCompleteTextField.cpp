/*
 * Turns typed digits or a picked recent meeting into the passcode held in selectedPcode_. The
 * visible text and that code can differ: a picked meeting shows its host's name, while typing
 * makes the two equal. The arrow, the keyboard notifications, a picked row and
 * resignFirstResponder all open or close the list through showTipsTable, which resizes it, tells
 * the delegate and turns the arrow. tableHeight_ is the open state, with 0 meaning closed. Rows
 * come from TCMainService through reloadData, which remembers the filter so that a change of
 * history can repeat it. initViews has to run first, since the other methods use the views it
 * makes.
 */
#include "app/meetings/TCAutoCompleteTextField.h"

#include "app/baselib/NSStringRegular.h"
#include "app/meetings/TCMainService.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/settings_store.h"
#include "platform/foundation/string_format.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/table_view_cell.h"

using platform::LayoutAttribute;
using platform::ViewAttribute;

namespace {
// A half turn of the arrow: in a transform of scale and translation, a half turn about the
// centre is the scale (-1, -1).
platform::Transform halfTurn() { return platform::Transform::scale(-1, -1); }

// Used for both the rows and the chosen text, so a meeting reads the same in each: the host 我
// gives 我的会议.
std::string hostMeeting(const ConfListItem& item) {
  return platform::format("%@%@", item.hostName().str(), platform::localized("的会议"));
}
}  // namespace

void TCAutoCompleteTextField::initViews() {
  // Needs the object to be owned by a shared_ptr already, so this setup cannot move into a
  // constructor.
  auto self = std::static_pointer_cast<TCAutoCompleteTextField>(shared_from_this());
  const auto line = TCThemeHelper::sharedGTThemeHelper().getCellLineColor();

  textField_ = std::make_shared<platform::TextField>(platform::Rect());
  textField_->setDelegate(self);
  textField_->setBackgroundColor(platform::Color::whiteColor());
  textField_->setPlaceholder(platform::localized("请输入会议密码"));
  addSubview(textField_);

  btnMarkDown_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
  const auto tips = TCResourceImage::imageNamed("tips");
  btnMarkDown_->setImageForState(tips, platform::ControlState::Normal);
  btnMarkDown_->setImageForState(tips, platform::ControlState::Highlighted);
  btnMarkDown_->sizeToFit();
  // The field owns the controls that store these callbacks, so a strong pointer in them would keep
  // the field alive for good.
  std::weak_ptr<TCAutoCompleteTextField> weak = self;
  btnMarkDown_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto s = weak.lock()) s->actionShowTips();
      },
      platform::ControlEvent::TouchUpInside);

  // Needs textField_ but runs before the table exists, so neither preselect nor chosePcode may
  // touch tableViewMain_ on this path.
  preselect();

  textField_->setBorderStyle(platform::TextBorderStyle::None);
  textField_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  textField_->setKeyboardType(platform::KeyboardType::NumberPad);
  textField_->setRightView(btnMarkDown_);
  textField_->setRightViewMode(platform::TextFieldViewMode::Always);
  textField_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto s = weak.lock()) s->textFieldDidChange();
      },
      platform::ControlEvent::EditingChanged);

  tableViewMain_ = std::make_shared<platform::TableView>(platform::Rect(), platform::TableViewStyle::Plain);
  tableViewMain_->setDataSource(self);
  tableViewMain_->setDelegate(self);
  tableViewMain_->setScrollEnabled(true);
  tableViewMain_->layer().borderWidth = 0.5;
  tableViewMain_->layer().borderColor = line;
  tableViewMain_->setSeparatorColor(line);
  // An empty footer stops a plain table from drawing separators for blank rows below the last one.
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>());
  tableViewMain_->registerCellForReuseIdentifier(kCellIdentifier, [](const std::string& id) {
    return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, id);
  });
  auto tap = std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
    if (auto s = weak.lock()) s->resignFirstResponder();
  });
  // Lets gestureRecognizerShouldReceiveTouch turn down touches on row content; otherwise this tap
  // would compete with row selection.
  tap->setDelegate(self);
  tableViewMain_->addGestureRecognizer(tap);
  addSubview(tableViewMain_);

  line_ = std::make_shared<platform::View>();
  line_->setBackgroundColor(line);
  addSubview(line_);

  platform::makeConstraints(textField_, [&](platform::ConstraintMaker& m) {
    m.top().left().right().equalTo(sharedSelf());
    m.height().equalTo(kFieldHeight);
  });
  platform::makeConstraints(line_, [&](platform::ConstraintMaker& m) {
    m.left().right().equalTo(textField_);
    m.bottom().equalTo(textField_);
    m.height().equalTo(1);
  });
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(ViewAttribute{textField_, LayoutAttribute::Bottom});
    m.left().right().equalTo(sharedSelf());
    // The list starts closed. setTableHeight later updates this same height constraint, so it has
    // to be made here.
    m.height().equalTo(0);
  });

  // These notifications concern the keyboard as a whole, not this field, so keyboardWillShow
  // checks who is editing. The returned tokens are kept in members for as long as the field lives.
  auto& center = platform::NotificationCenter::defaultCenter();
  keyboardShow_ = center.observe(platform::UIKeyboardWillShowNotification, [weak](const platform::Notification&) {
    if (auto s = weak.lock()) s->keyboardWillShow();
  });
  keyboardHide_ = center.observe(platform::UIKeyboardWillHideNotification, [weak](const platform::Notification&) {
    if (auto s = weak.lock()) s->keyboardWillHide();
  });
}

// Prefers the code entered last and falls back to the stored pcode1 under the host name 我. With no
// recent code and pcode1 at 8888, the field shows 我的会议 and selectedPcode_ is 8888. A recent code
// that matches no listed meeting is shown as plain digits.
void TCAutoCompleteTextField::preselect() {
  const auto& store = platform::SettingsStore::standard();
  ConfListItem candidate;
  std::string code;
  const auto recent = store.string("recentEnterConferecePcode").value_or("");
  if (recent.empty()) {
    code = store.string("pcode1").value_or("");
    candidate.setHostName(platform::localized("我"));
  } else {
    code = recent;
    for (const auto& item : TCMainService::sharedMainService()->arrConfList("")) {
      // The first meeting with exactly this code supplies the host name; later duplicates are
      // ignored.
      if (item.pcode2().str() == code) {
        candidate.setHostName(item.hostName());
        break;
      }
    }
  }
  // Both parts are needed: without a host name the field would show only the bare suffix 的会议.
  if (!code.empty() && !candidate.hostName().str().empty()) {
    candidate.setPcode2(code);
    chosePcode(candidate);
  } else {
    if (!code.empty()) textField_->setText(code);
    selectedPcode_ = textField_->text();
  }
}

std::string TCAutoCompleteTextField::getText() const { return textField_->text(); }

// The inner text field holds the focus, so it has to resign as well. The list is closed separately
// because the arrow can open it without any editing. The result is true whatever the two resign
// calls return.
bool TCAutoCompleteTextField::resignFirstResponder() {
  BaseView::resignFirstResponder();
  textField_->resignFirstResponder();
  showTipsTable(false);
  return true;
}

bool TCAutoCompleteTextField::isFirstResponderOrOpen() const { return textField_->isFirstResponder() || isTableShow(); }

bool TCAutoCompleteTextField::isTableShow() const { return tableHeight_ > 0; }

void TCAutoCompleteTextField::setTableHeight(double height) {
  // Stored before any layout is requested, because intrinsicContentSize adds it to the field's 44
  // and the host has to measure the new height.
  tableHeight_ = height;
  platform::updateConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) { m.height().equalTo(height); });
  // A host that sizes the field by its content lays it out again.
  setNeedsLayout();
  if (auto* host = superview()) {
    host->setNeedsLayout();
    host->layoutIfNeeded();
  }
  layoutIfNeeded();
}

void TCAutoCompleteTextField::showTipsTable(bool show) {
  // Keeps the field alive to the end of the call, even if the delegate or the host's layout drops
  // its last owner.
  auto keep = shared_from_this();
  setTableHeight(show ? kOpenHeight : 0);
  // Sent on each call without comparing with the previous state, so a delegate can hear false
  // twice in a row, for instance from a picked row and then from the keyboard hiding.
  if (auto d = delegate()) d->becomeActive(show);
  // The block captures the parameter by reference, so it has to run before this function returns.
  platform::animateNamed(kTurnAnimation, kTurnSeconds, [&] {
    if (show) {
      btnMarkDown_->setTransform(halfTurn());
      // Opening starts from an empty filter, whatever digits are in the field; the next numeric
      // edit narrows the rows again.
      reloadData("");
    } else {
      btnMarkDown_->setTransform(platform::Transform::identity());
    }
  });
}

void TCAutoCompleteTextField::reloadData(const std::string& typed) {
  // historyDidChange passes filter_ itself, so typed may be the same string; the assignment then
  // changes nothing.
  filter_ = typed;
  arrFilterDataSource_ = TCMainService::sharedMainService()->arrConfList(typed);
  tableViewMain_->reloadData();
  // Row 0 exists only when the list has entries. Scrolling to it shows the new results from the
  // top rather than at the old offset.
  if (!arrFilterDataSource_.empty()) {
    tableViewMain_->scrollToRowAtIndexPath({0, 0}, platform::TableViewScrollPosition::Top, false);
  }
}

void TCAutoCompleteTextField::historyDidChange() {
  // A closed list needs no refresh, because showTipsTable reloads the rows when it opens.
  if (isTableShow()) reloadData(filter_);
}

void TCAutoCompleteTextField::chosePcode(const ConfListItem& item) {
  textField_->setText(hostMeeting(item));
  // Set after the text, so the code is what remains even if a text change were to run
  // textFieldDidChange.
  selectedPcode_ = item.pcode2().str();
}

void TCAutoCompleteTextField::textFieldDidChange() {
  const auto text = textField_->text();
  // Typing 12 filters the rows by 12 and makes 12 the code. Text that is not a number leaves the
  // rows as they are, since they are looked up by digits.
  if (NSStringRegular::isNumber(text)) reloadData(text);
  selectedPcode_ = text;
}

bool TCAutoCompleteTextField::textFieldShouldClear(platform::TextField&) {
  // The field still holds its old text when this question is asked, so the empty filter is passed
  // explicitly.
  reloadData("");
  return true;
}

// Goes by the list's height and not by focus, so the arrow works without the keyboard.
void TCAutoCompleteTextField::actionShowTips() { showTipsTable(!isTableShow()); }

void TCAutoCompleteTextField::keyboardWillShow() {
  // The keyboard may be rising for another input on the screen, which must not open this list.
  if (textField_->isFirstResponder()) showTipsTable(true);
}

void TCAutoCompleteTextField::keyboardWillHide() { showTipsTable(false); }

bool TCAutoCompleteTextField::pointInside(platform::Point p) const {
  // The table's frame is in this view's coordinates. If the host keeps the field 44 high, a touch
  // at y = 100 lies outside its bounds but inside the open list, and rows there would get no
  // touches without the second test.
  return BaseView::pointInside(p) || (isTableShow() && tableViewMain_->frame().contains(p));
}

std::shared_ptr<platform::TableViewCell> TCAutoCompleteTextField::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
  // The table may ask for a row that the current list no longer has; the check prevents a read
  // past its end.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= arrFilterDataSource_.size()) return cell;
  const auto& item = arrFilterDataSource_[static_cast<size_t>(ip.row)];
  if (item.facadName()) {
    cell->textLabel()->setAttributedText(*item.facadName());
  } else {
    // A reused cell may still carry another meeting's attributed text, so that is cleared before
    // the plain text is set.
    cell->textLabel()->setAttributedText(std::nullopt);
    cell->textLabel()->setText(hostMeeting(item));
  }
  return cell;
}

void TCAutoCompleteTextField::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= arrFilterDataSource_.size()) return;
  // Copied because closing the list calls the delegate and the host's layout, and a reference
  // would dangle if either led to a reload.
  const ConfListItem item = arrFilterDataSource_[static_cast<size_t>(ip.row)];
  chosePcode(item);
  // Closed directly, since a list opened by the arrow may have no keyboard whose hiding would
  // close it.
  showTipsTable(false);
  if (textField_->isFirstResponder()) textField_->resignFirstResponder();
}

bool TCAutoCompleteTextField::gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer&,
                                                                  const platform::Touch& touch) {
  // Taps on a row's content select the row; only taps beside the rows close the list.
  for (const platform::View* v = touch.view; v; v = v->superview()) {
    const auto* cell = dynamic_cast<const platform::TableViewCell*>(v->superview());
    if (cell && cell->contentView().get() == v) return false;
  }
  return true;
}
