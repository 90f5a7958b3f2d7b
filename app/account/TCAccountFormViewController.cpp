#include "app/account/TCAccountFormViewController.h"

#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TCUITableView.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/window.h"

double TCAccountScreen::viewWidth() { return view()->bounds().width(); }

std::shared_ptr<platform::TextField> TCAccountFormViewController::addFormField(const std::string& placeholder) {
  auto field = std::make_shared<platform::TextField>(platform::Rect(15, 0, viewWidth() - 30, kRowHeight));
  field->setPlaceholder(placeholder);
  field->setFont(platform::Font::systemFontOfSize(15));
  field->setDelegate(std::dynamic_pointer_cast<platform::TextFieldDelegate>(shared_from_this()));
  formFields_.push_back(field);
  return field;
}

std::shared_ptr<UIButtonEnlargeEdge> TCAccountFormViewController::makeConfirmButton(const std::string& title,
                                                                                    std::function<void()> action) {
  confirmButton_ = UIButtonTCButton::tcButtonWithStr(title);
  confirmButton_->setFrame(platform::Rect(0, 0, viewWidth() * 0.9, 44));
  confirmButton_->layer().cornerRadius = 22;
  confirmButton_->addTargetActionForControlEvents([action = std::move(action)](platform::Control&) { action(); },
                                                  platform::ControlEvent::TouchUpInside);
  UIButtonTCButton::setIBtnEnableStatus(*confirmButton_, false);
  return confirmButton_;
}

void TCAccountFormViewController::setupFormTable(std::shared_ptr<platform::View> header,
                                                 std::shared_ptr<platform::View> footer) {
  tableViewMain_ = std::make_shared<TCUITableView>(platform::Rect(), platform::TableViewStyle::Grouped);
  auto self = shared_from_this();
  tableViewMain_->setDataSource(std::dynamic_pointer_cast<platform::TableViewDataSource>(self));
  tableViewMain_->setDelegate(std::dynamic_pointer_cast<platform::TableViewDelegate>(self));
  tableViewMain_->setTableHeaderView(std::move(header));
  tableViewMain_->setTableFooterView(std::move(footer));
  tableViewMain_->setSeparatorColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  tableViewMain_->setSeparatorInset(platform::EdgeInsets{});
  tableViewMain_->setAllowsSelection(false);
  view()->addSubview(tableViewMain_);
}

void TCAccountFormViewController::setUpContraint() {
  auto root = view();
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(root); });
}

int TCAccountFormViewController::tableViewNumberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(formFields_.size());
}

std::shared_ptr<platform::TableViewCell> TCAccountFormViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
  if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < formFields_.size()) {
    cell->contentView()->addSubview(formFields_[static_cast<std::size_t>(ip.row)]);
  }
  return cell;
}

void TCAccountFormViewController::tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&,
                                                                           platform::TableViewCell& cell,
                                                                           platform::IndexPath) {
  cell.setSeparatorInset(platform::EdgeInsets{0, 15, 0, 0});
}

std::string TCAccountFormViewController::wouldBeText(const platform::TextField& field, platform::TextRange range,
                                                     const std::string& text) {
  std::string s = field.text();
  const std::size_t at = std::min(range.location, s.size());
  s.replace(at, std::min(range.length, s.size() - at), text);
  return s;
}

bool TCAccountFormViewController::textFieldShouldChangeCharactersInRangeReplacementString(
    platform::TextField& field, platform::TextRange range, const std::string& text) {
  bool allFilled = true;
  for (const auto& f : formFields_) {
    const std::string value = f.get() == &field ? wouldBeText(field, range, text) : f->text();
    allFilled = allFilled && !value.empty();
  }
  if (confirmButton_) UIButtonTCButton::setIBtnEnableStatus(*confirmButton_, allFilled);
  return true;
}

TCAccountScreen::~TCAccountScreen() { hideRequestOverlay(false); }

std::shared_ptr<platform::ProgressHUD> TCAccountScreen::showRequestOverlay(const std::string& text) {
  platform::View* host = view()->window();
  if (!host) host = view().get();
  HUD_ = platform::ProgressHUD::showHUDAddedTo(*host, true);
  HUD_->setLabelText(text);
  return HUD_;
}

void TCAccountScreen::hideRequestOverlay(bool animated) {
  if (HUD_) HUD_->hide(animated);
}

void TCAccountFormViewController::resignFormFields() {
  for (const auto& f : formFields_) {
    if (f->isFirstResponder()) f->resignFirstResponder();
  }
}
