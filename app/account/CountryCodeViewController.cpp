/*
 * Shows a property list as a plain table and answers the table's questions from the array read out
 * of it. The table is made in initViews, while the array is filled in initService, which ends by
 * reloading the table, so initViews has to run first. Cell texts and the chosen code both go
 * through entryText, so a damaged entry turns into empty text.
 */
#include "app/account/CountryCodeViewController.h"

#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"

void CountryCodeViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("国家码"));
}

void CountryCodeViewController::initViews() {
  TCBaseViewController::initViews();
  setupTableViewMain();
  // The constraints tie the table to the screen's view, so the table must have been made and added
  // by now.
  setUpContraint();
}

void CountryCodeViewController::setupTableViewMain() {
  tableViewMain_ = std::make_shared<platform::TableView>(platform::Rect(), platform::TableViewStyle::Plain);
  // The pointers below point at the interface parts of this object but share the screen's own
  // reference count. A shared_ptr built from a bare `this` would start a second count and delete
  // the screen twice.
  auto self = shared_from_this();
  tableViewMain_->setDelegate(std::shared_ptr<platform::TableViewDelegate>(self, this));
  tableViewMain_->setDataSource(std::shared_ptr<platform::TableViewDataSource>(self, this));
  // An empty footer: no separator lines below the last country.
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>(platform::Rect()));
  tableViewMain_->setSeparatorColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  view()->addSubview(tableViewMain_);
}

void CountryCodeViewController::setUpContraint() {
  auto root = view();
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(root); });
}

void CountryCodeViewController::initService() {
  TCBaseViewController::initService();
  // Emptied first, so a second run that finds no usable file leaves no rows of the first.
  arrDataSource_.clear();
  const auto path = platform::Bundle::main().pathForRelativePath(kFile);
  if (path) {
    if (const auto list = platform::readPlistFile(*path); list && list->array()) arrDataSource_ = *list->array();
  }
  tableViewMain_->reloadData();
}

int CountryCodeViewController::tableViewNumberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(arrDataSource_.size());
}

std::string CountryCodeViewController::entryText(int row, const char* key) const {
  // With 3 entries, rows 0 to 2 pass; 3 and -1 give empty text.
  if (row < 0 || static_cast<std::size_t>(row) >= arrDataSource_.size()) return {};
  const auto* value = arrDataSource_[static_cast<std::size_t>(row)].find(key);
  const auto* text = value ? value->string() : nullptr;
  return text ? *text : std::string();
}

std::shared_ptr<platform::TableViewCell> CountryCodeViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
  cell->textLabel()->setText(entryText(ip.row, "name"));
  cell->textLabel()->setFont(platform::Font::systemFontOfSize(15));
  // A reused cell gets a new label too, which takes the place of the former row's code. Text and
  // font are set before sizeToFit because the size follows from both.
  auto code = std::make_shared<platform::Label>();
  code->setFont(platform::Font::systemFontOfSize(15));
  code->setText(entryText(ip.row, "code"));
  code->sizeToFit();
  cell->setAccessoryView(code);
  return cell;
}

void CountryCodeViewController::tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) {
  // Held for the call: the callback may replace it.
  if (auto block = countryCodeBlock_) block(entryText(ip.row, "code"));
  // The code is handed over before the pop, so the receiver has it by the time the screen leaves.
  if (auto* nav = navigationController()) nav->popViewController(true);
}
