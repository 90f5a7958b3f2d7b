/*
 * Shows the REST layer's environments as table rows and switches between them. The stored index is
 * the only state: currentIndex reads it for the check mark, and a tap writes it, reloads the rows
 * so that the mark moves, and has TCHttpUtil reset its server. Row count and titles come from
 * TCHttpUtil::serverList(). Since only the position is stored, reordering that list changes what
 * an already stored choice means.
 */
#include "app/account/TCChoseServerViewController.h"

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCHttpUtil.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/table_view_cell.h"

void TCChoseServerViewController::initViews() {
  TCBaseViewController::initViews();
  // Creates the table and adds it to the view; the constraints set next need both done.
  setupTableViewMain();
  setUpContraint();
}

void TCChoseServerViewController::setupTableViewMain() {
  tableViewMain_ = std::make_shared<platform::TableView>(platform::Rect(), platform::TableViewStyle::Plain);
  // The screen is its own delegate and data source. shared_from_this() needs a screen already
  // owned by a shared_ptr, so this cannot run from a constructor.
  auto self = shared_from_this();
  tableViewMain_->setDelegate(std::dynamic_pointer_cast<platform::TableViewDelegate>(self));
  tableViewMain_->setDataSource(std::dynamic_pointer_cast<platform::TableViewDataSource>(self));
  tableViewMain_->setTableHeaderView(
      std::make_shared<platform::View>(platform::Rect(0, 0, view()->bounds().width(), 22)));
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>(platform::Rect()));
  tableViewMain_->setSeparatorColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  view()->addSubview(tableViewMain_);
}

void TCChoseServerViewController::setUpContraint() {
  auto root = view();
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(root); });
}

std::size_t TCChoseServerViewController::currentIndex() {
  // With three environments a stored 2 marks the third row, while 3 or -1 marks the first. The
  // sign is tested first, so the cast to std::size_t meets only non-negative values.
  const auto stored = platform::SettingsStore::standard().integer("indexOfChoseServer");
  // The REST layer uses the first environment for an index outside the list; so does the mark.
  return stored >= 0 && static_cast<std::size_t>(stored) < TCHttpUtil::serverList().size()
             ? static_cast<std::size_t>(stored)
             : 0;
}

int TCChoseServerViewController::tableViewNumberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(TCHttpUtil::serverList().size());
}

std::shared_ptr<platform::TableViewCell> TCChoseServerViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
  const auto row = static_cast<std::size_t>(ip.row);
  // The bounds test guards the indexing; a row past the list would get an empty title.
  cell->textLabel()->setText(row < TCHttpUtil::serverList().size() ? TCHttpUtil::serverList()[row].title : "");
  // A reused cell still carries the mark of its former row, so None has to be set explicitly on
  // the others.
  cell->setAccessoryType(row == currentIndex() ? platform::TableViewCellAccessoryType::Checkmark
                                               : platform::TableViewCellAccessoryType::None);
  return cell;
}

void TCChoseServerViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  // Storing comes first: the reload asks currentIndex() for the mark, and that reads the stored
  // value; resetServer is given no index either. The row is kept as text, row 1 as "1", and read
  // back through integer().
  NSUserDefaultsTCUserDefaults().setIndexOfChoseServer(platform::PlistValue(std::to_string(ip.row)));
  table.reloadData();
  TCHttpUtil::sharedHttpUtil().resetServer();
}
