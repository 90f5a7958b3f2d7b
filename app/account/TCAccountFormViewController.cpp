/*
 * Supplies the shared parts of the account screens in two layers: one makes buttons, fields,
 * alerts and the request overlay, the other arranges text fields as table rows above a confirm
 * button. A form screen adds its fields, builds the footer, calls setupFormTable and then lays the
 * table out. From then on the table takes its rows from formFields_, and each edit reported to the
 * delegate sets the confirm button's state anew from the same list. A request's overlay is kept in
 * HUD_, which the failure, success and destructor paths all act on. Callbacks that may come late
 * go through whileAlive, which holds the screen weakly.
 */
#include "app/account/TCAccountFormViewController.h"

#include "app/account/CountryCodeViewController.h"
#include "app/account/TCCountryNumButton.h"
#include "app/baselib/NSStringRegular.h"
#include "app/baselib/UIButtonAddition.h"
#include "app/uikit/TCAlertView.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/TCUITableView.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/window.h"

double TCAccountScreen::viewWidth() { return view()->bounds().width(); }

std::shared_ptr<platform::BarButtonItem> TCAccountScreen::plainBarItem(const std::string& title, platform::Color color,
                                                                       std::optional<double> fontSize,
                                                                       std::function<void()> action) {
  auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
  // Both states get the same title and colour, so the text looks the same while pressed.
  for (unsigned state : {platform::ControlState::Normal, platform::ControlState::Highlighted}) {
    button->setTitleForState(title, state);
    button->setTitleColorForState(color, state);
  }
  // The font has to be set before sizeToFit, which measures the title with it. Without a size the
  // button keeps its own font.
  if (fontSize) button->titleLabel()->setFont(platform::Font::systemFontOfSize(*fontSize));
  button->sizeToFit();
  button->addTargetActionForControlEvents([action = std::move(action)](platform::Control&) { action(); },
                                          platform::ControlEvent::TouchUpInside);
  return platform::BarButtonItem::withCustomView(button);
}

void TCAccountScreen::setCancelItem(platform::Color color, std::function<void()> action) {
  navigationItem().setLeftBarButtonItem(plainBarItem(platform::localized("取消"), color, 16, std::move(action)));
}

std::shared_ptr<platform::TextField> TCAccountScreen::makeInsetField(const std::string& placeholder) {
  auto field = std::make_shared<platform::TextField>();
  field->setFont(platform::Font::systemFontOfSize(14));
  field->setPlaceholder(placeholder);
  field->setBackgroundColor(platform::Color::whiteColor());
  field->layer().borderWidth = 0.4;
  field->layer().borderColor = platform::Color::white(1, 0.6);  // the platform's light text colour
  // This blank view makes the 20-point indent; the mode Always keeps it there during editing as
  // well.
  field->setLeftView(std::make_shared<platform::View>(platform::Rect(0, 0, 20, 54)));
  field->setLeftViewMode(platform::TextFieldViewMode::Always);
  return field;
}

void TCAccountScreen::typedAsIs(platform::TextField& field) {
  field.setAutocapitalizationType(platform::TextAutocapitalizationType::None);
  field.setAutocorrectionType(platform::TextAutocorrectionType::No);
}

void TCAccountScreen::dismissOwnNavigation() {
  if (auto* nav = navigationController()) nav->dismissViewController(true);
}

void TCAccountScreen::presentInOwnNavigation(const std::shared_ptr<platform::ViewController>& screen) {
  presentViewController(std::make_shared<platform::NavigationController>(screen), true, {});
}

void TCAccountScreen::confirmMobileThen(const std::string& shownCode, const std::string& mobile,
                                        std::function<void()> send) {
  // Checked before the alert is built, so a malformed number is never offered for confirmation and
  // `send` is dropped.
  if (!NSStringRegular::isNumber(mobile)) {
    showMessage(FailureRecord::make(FailureRecord::kHud, platform::localized("手机号格式不正确")));
    return;
  }
  // The code and the number are joined without a space: "+1" and "555" end the message with
  // "+1555".
  auto confirm = TCAlertView::titleMessageCancelButtonTitleOtherButtonTitles(
      platform::localized("确认手机号码"), platform::localized("我们将发送验证码短信到这个号码:") + shownCode + mobile,
      platform::localized("取消"), platform::localized("确定"));
  // `send` runs only if the screen still exists when the alert is answered, and the screen is held
  // for the length of the call, so `send` may use it.
  confirm->setAlertBlock(whileAlive<TCAccountScreen>([send = std::move(send)](TCAccountScreen&, bool ok) {
    if (ok) send();
  }));
  confirm->show();
}

std::shared_ptr<platform::TextField> TCAccountFormViewController::makeFormField(const std::string& placeholder) {
  // The view's width is read once, here. On a view 320 wide the field is 290 wide and leaves 15 on
  // either side.
  auto field = std::make_shared<platform::TextField>(platform::Rect(15, 0, viewWidth() - 30, kRowHeight));
  field->setPlaceholder(placeholder);
  field->setFont(platform::Font::systemFontOfSize(15));
  return field;
}

std::shared_ptr<platform::TextField> TCAccountFormViewController::addFormField(const std::string& placeholder) {
  auto field = makeFormField(placeholder);
  adoptFormField(field);
  return field;
}

// The order of these calls is the order of the rows. Being the delegate is what brings the field's
// edits to the confirm button. The screen must already be owned by a shared_ptr, so this cannot be
// called from a constructor.
void TCAccountFormViewController::adoptFormField(const std::shared_ptr<platform::TextField>& field) {
  field->setDelegate(std::dynamic_pointer_cast<platform::TextFieldDelegate>(shared_from_this()));
  formFields_.push_back(field);
}

std::shared_ptr<UIButtonEnlargeEdge> TCAccountFormViewController::makeConfirmButton(const std::string& title,
                                                                                    std::function<void()> action) {
  // Kept in the member because the edit hook looks for it there; a second call replaces it, and
  // only the newer button follows the fields.
  confirmButton_ = UIButtonTCButton::tcButtonWithStr(title);
  confirmButton_->setFrame(platform::Rect(0, 0, viewWidth() * 0.9, 44));
  confirmButton_->layer().cornerRadius = 22;
  // The screen owns the button and the button owns `action`, so an action that held the screen
  // strongly would keep both alive for good. Pass one made with whileAlive.
  confirmButton_->addTargetActionForControlEvents([action = std::move(action)](platform::Control&) { action(); },
                                                  platform::ControlEvent::TouchUpInside);
  // Matches fields that start empty. A screen that fills a field in advance has to set the state
  // again itself.
  UIButtonTCButton::setIBtnEnableStatus(*confirmButton_, false);
  return confirmButton_;
}

std::shared_ptr<platform::View> TCAccountFormViewController::confirmFooter(const std::string& title,
                                                                          std::function<void()> action) {
  const double width = viewWidth();
  auto footer = std::make_shared<platform::View>(platform::Rect(0, 0, width, kFooterHeight));
  auto button = makeConfirmButton(title, std::move(action));
  // The centre lies at 88 - 15 - 22 = 51, where 22 is half the button's height. The button thus
  // spans 29 to 73 and leaves 15 below it.
  button->setCenter(platform::Point{width / 2, kFooterHeight - 15 - 22});
  footer->addSubview(button);
  return footer;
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
  // Rows only hold text fields, so a tap beside a field should not highlight the row.
  tableViewMain_->setAllowsSelection(false);
  view()->addSubview(tableViewMain_);
}

// Needs the table that setupFormTable makes and adds, so it must be called after that.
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
  // A cell only hosts the field. The field itself is owned by formFields_, so typed text does not
  // depend on the cell's life.
  if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < formFields_.size()) {
    cell->contentView()->addSubview(formFields_[static_cast<std::size_t>(ip.row)]);
  }
  return cell;
}

void TCAccountFormViewController::tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&,
                                                                           platform::TableViewCell& cell,
                                                                           platform::IndexPath) {
  // The table's own inset is zero; the left 15 given here lines the separator up with the field,
  // which starts at x 15.
  cell.setSeparatorInset(platform::EdgeInsets{0, 15, 0, 0});
}

std::string TCAccountFormViewController::wouldBeText(const platform::TextField& field, platform::TextRange range,
                                                     const std::string& text) {
  std::string s = field.text();
  // The start is limited to the text's end because std::string::replace throws beyond it. In
  // "abc", replacing one at 1 with "XY" gives "aXYc"; a start of 5 becomes 3, so "d" is appended
  // as "abcd".
  const std::size_t at = std::min(range.location, s.size());
  s.replace(at, std::min(range.length, s.size() - at), text);
  return s;
}

bool TCAccountFormViewController::textFieldShouldChangeCharactersInRangeReplacementString(
    platform::TextField& field, platform::TextRange range, const std::string& text) {
  bool allFilled = true;
  for (const auto& f : formFields_) {
    // The hook runs before the edit is applied, so the edited field still holds its old text and
    // its new one has to be worked out. With "a" in one field and the other empty, typing "b" into
    // the empty one enables the button; deleting that "a" disables it again.
    const std::string value = f.get() == &field ? wouldBeText(field, range, text) : f->text();
    allFilled = allFilled && !value.empty();
  }
  if (confirmButton_) UIButtonTCButton::setIBtnEnableStatus(*confirmButton_, allFilled);
  // The edit is accepted in every case; an empty field only affects the button.
  return true;
}

bool TCAccountFormViewController::textFieldShouldClear(platform::TextField& field) {
  // Reported as a deletion of the whole text: for "hello" the range is 0 to 5 and the result is
  // empty, so the button is disabled if the field is one of the form's.
  textFieldShouldChangeCharactersInRangeReplacementString(field, platform::TextRange{0, field.text().size()},
                                                          std::string());
  return true;
}

// The overlay may hang on the window rather than on this screen's view, so it would stay up after
// the screen. By now the weak references of whileAlive have expired, and no callback made with it
// can hide the overlay.
TCAccountScreen::~TCAccountScreen() { hideRequestOverlay(false); }

std::shared_ptr<platform::ProgressHUD> TCAccountScreen::showRequestOverlay(const std::string& text) {
  platform::View* host = view()->window();
  // A view that is not in a window yet has none to offer; the overlay then covers just the view.
  if (!host) host = view().get();
  HUD_ = platform::ProgressHUD::showHUDAddedTo(*host, true);
  HUD_->setLabelText(text);
  return HUD_;
}

void TCAccountScreen::hideRequestOverlay(bool animated) {
  if (HUD_) HUD_->hide(animated);
}

// `code` is captured by reference and written long after this call returns. It must be a member of
// this screen: whileAlive then guarantees that it still exists, whereas a local string would be
// gone.
std::shared_ptr<TCCountryNumButton> TCAccountScreen::makeCountryNumButton(std::string& code) {
  auto button = TCCountryNumButton::initWithNum(code);
  // The button stores this handler, so a strong pointer in it would make the button own itself and
  // never be freed.
  std::weak_ptr<TCCountryNumButton> weakButton = button;
  button->addTargetActionForControlEvents(whileAlive<TCAccountScreen>([weakButton, &code](TCAccountScreen& self, platform::Control&) {
                                            if (auto b = weakButton.lock()) self.pushCountryList(b, code);
                                          }),
                                          platform::ControlEvent::TouchUpInside);
  return button;
}

void TCAccountScreen::pushCountryList(const std::shared_ptr<TCCountryNumButton>& button, std::string& code) {
  auto list = std::make_shared<CountryCodeViewController>();
  std::weak_ptr<TCCountryNumButton> weakButton = button;
  list->setCountryCodeBlock(whileAlive<TCAccountScreen>([weakButton, &code](TCAccountScreen&, const std::string& chosen) {
    // The value is stored before the button is looked up, so the choice counts even when the
    // button no longer exists.
    code = chosen;
    if (auto b = weakButton.lock()) b->setCountryNum(chosen);
  }));
  if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

std::shared_ptr<platform::Button> TCAccountScreen::makeLinkButton(const std::string& title, platform::Color color,
                                                                 std::function<void()> action) {
  auto link = UIButtonAddition::buttonWithStr(title);
  link->setBackgroundColor(platform::Color::clear());
  link->setTitleColorForState(color, platform::ControlState::Normal);
  link->titleLabel()->setFont(platform::Font::systemFontOfSize(14));
  link->addTargetActionForControlEvents([action = std::move(action)](platform::Control&) { action(); },
                                        platform::ControlEvent::TouchUpInside);
  return link;
}

// Unlike the form's confirm button, this one is neither remembered nor tied to the fields' text.
// Its size comes from layoutLinkAndSubmit, whose height of 44 makes the radius of 22 a half circle
// at each end.
std::shared_ptr<platform::Button> TCAccountScreen::makeSubmitButton(std::function<void()> action) {
  auto submit = UIButtonTCButton::tcButtonWithStr(platform::localized("确认"));
  submit->layer().cornerRadius = 22;
  submit->addTargetActionForControlEvents([action = std::move(action)](platform::Control&) { action(); },
                                          platform::ControlEvent::TouchUpInside);
  return submit;
}

// All three views must already be in the screen's view, since constraints need a common ancestor.
// If `above` ends at 100 and the link is 20 high, the link spans 130 to 150 and the button 190 to
// 234; on a view 320 wide the button is 288 wide.
void TCAccountScreen::layoutLinkAndSubmit(const std::shared_ptr<platform::View>& above,
                                          const std::shared_ptr<platform::Button>& link,
                                          const std::shared_ptr<platform::Button>& submit) {
  auto root = view();
  platform::makeConstraints(link, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(platform::ViewAttribute{above, platform::LayoutAttribute::Bottom}).offset(30);
    m.centerX().equalTo(root);
  });
  platform::makeConstraints(submit, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(platform::ViewAttribute{link, platform::LayoutAttribute::Bottom}).offset(40);
    m.centerX().equalTo(root);
    m.width().equalTo(root).multipliedBy(0.9);
    m.height().equalTo(44);
  });
}

// The result may be kept beyond the screen's life and then does nothing. The overlay is hidden
// first, so the message does not appear together with it.
std::function<void(const FailureRecord&)> TCAccountScreen::failureShown(bool animatedHide) {
  return whileAlive<TCAccountScreen>([animatedHide](TCAccountScreen& self, const FailureRecord& failure) {
    self.hideRequestOverlay(animatedHide);
    self.showMessage(failure);
  });
}

// The length is checked before the repeat, so one message at most is shown. "abcde" fails the
// first check, even if repeated correctly; "abcdef" with "abcdeg" fails the second.
bool TCAccountScreen::checkNewPassword(const std::string& password, const std::string& repeat) {
  if (!NSStringRegular::matchesWhole(password, "^.{6,}$")) {
    showMessage(FailureRecord::make(FailureRecord::kHud, platform::localized("密码至少包含6个字符")));
    return false;
  }
  if (repeat != password) {
    showMessage(FailureRecord::make(FailureRecord::kHud, platform::localized("两次输入的密码不一致")));
    return false;
  }
  return true;
}

// Reuses the overlay of the running request, so call it instead of hideRequestOverlay, not after
// it. With no request shown so far it does nothing.
void TCAccountScreen::showChangedOverlay() {
  if (!HUD_) return;
  HUD_->setCustomView(std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("right")));
  // The check mark set above is displayed only in this mode.
  HUD_->setMode(platform::ProgressHUDMode::CustomView);
  HUD_->setDetailsLabelText(platform::localized("修改成功"));
  HUD_->hideAfterDelay(true, 1.0);
}

void TCAccountFormViewController::resignFormFields() {
  for (const auto& f : formFields_) {
    if (f->isFirstResponder()) f->resignFirstResponder();
  }
}
