/*
 * Builds the shared detail screen and serves its table from arrDataSource_. initViews creates the
 * table and button, asking the subclass for its two style choices, and initService then has the
 * subclass fill the rows through addField before the table reloads. The table's data source
 * methods read those same rows, so a change to them needs another reload to show.
 */
#include "app/contacts/TCContactDetailViewController.h"

#include "app/uikit/TCNameText.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonTCButton.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/layout_constraint.h"

void TCContactDetailViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("个人信息"));
}

// Calls the virtual style hooks, so a subclass must be able to answer them before its rows are
// prepared.
void TCContactDetailViewController::initViews() {
  TCBaseViewController::initViews();
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  tableViewMain_ = std::make_shared<TCUITableView>(platform::Rect(), platform::TableViewStyle::Grouped);
  auto self = std::dynamic_pointer_cast<TCContactDetailViewController>(shared_from_this());
  tableViewMain_->setDelegate(std::shared_ptr<platform::TableViewDelegate>(self, this));
  // Shares ownership with self while pointing at the data source base, so the controller isn't
  // given a second owner.
  tableViewMain_->setDataSource(std::shared_ptr<platform::TableViewDataSource>(self, this));
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>());
  tableViewMain_->registerCellForReuseIdentifier(kFieldCellIdentifier, [](const std::string& id) {
    return std::make_shared<TCContactCell>(platform::TableViewCellStyle::Default, id);
  });
  if (themedSeparators()) tableViewMain_->setSeparatorColor(theme.getCellLineColor());
  view()->addSubview(tableViewMain_);

  callButton_ = UIButtonTCButton::tcButtonWithStr(platform::localized("语音通话"));
  callButton_->setBackgroundColor(theme.getAppMainColor());
  callButton_->setTitleColorForState(platform::Color::whiteColor(), platform::ControlState::Normal);
  callButton_->setTitleColorForState(callButtonHighlightedTitleColor(), platform::ControlState::Highlighted);
  callButton_->layer().cornerRadius = 3;
  view()->addSubview(callButton_);
  // Runs after both views are in the root view, as the constraints link them to it and to each
  // other.
  setUpContraint();
}

void TCContactDetailViewController::setUpContraint() {
  const auto root = view();
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) {
    m.left().equalTo(root);
    m.right().equalTo(root);
    m.top().equalTo(root);
  });
  platform::makeConstraints(callButton_, [&](platform::ConstraintMaker& m) {
    m.height().equalTo(45);
    m.left().equalTo(tableViewMain_).offset(15);
    m.right().equalTo(tableViewMain_).offset(-15);
    // The table has no height of its own; it is stretched between the root's top and the button.
    // In a root 600 high the button spans 525 to 570 and the table ends at 510.
    m.top().equalTo(platform::ViewAttribute{tableViewMain_, platform::LayoutAttribute::Bottom}).offset(15);
    m.bottom().equalTo(root).offset(-30);
  });
}

// Needs the views from initViews. What the subclass's prepareDataSource reads must be in place by
// now.
void TCContactDetailViewController::initService() {
  TCBaseViewController::initService();
  // Rows are appended, so without this a second run would list each field twice.
  arrDataSource_.clear();
  prepareDataSource();
  callButton_->setHidden(true);
  tableViewMain_->reloadData();
}

void TCContactDetailViewController::addField(const std::string& labelKey, std::string value) {
  // Every value is the address book's or the directory's.
  arrDataSource_.emplace_back(platform::localized(labelKey), TCNameText::shown(value));
}

int TCContactDetailViewController::tableViewNumberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(arrDataSource_.size());
}

std::shared_ptr<platform::TableViewCell> TCContactDetailViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  // The unchecked cast holds because this identifier is registered with a factory that makes
  // TCContactCell.
  auto cell = std::static_pointer_cast<TCContactCell>(
      table.dequeueReusableCellWithIdentifierForIndexPath(kFieldCellIdentifier, ip));
  // For a row outside the array the cell goes back unfilled.
  if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < arrDataSource_.size()) {
    cell->setupCellWithData(arrDataSource_[static_cast<std::size_t>(ip.row)]);
  }
  return cell;
}

void TCContactDetailViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                                      platform::IndexPath ip) {
  // Rows lead nowhere, so the selection is taken off again at once.
  table.deselectRowAtIndexPath(ip, true);
}

void TCContactDetailViewController::tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&,
                                                                              platform::TableViewCell& cell,
                                                                              platform::IndexPath) {
  // In line with the values' column.
  cell.setSeparatorInset({0, kContactFieldLabelWidth + 15, 0, 0});
}
