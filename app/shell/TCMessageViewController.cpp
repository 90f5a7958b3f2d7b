/*
 * Fills a plain table with one self-sizing cell per row of a bundled property list. initViews
 * builds the table and pins it to the root view, initService loads the rows into arrHotData_, and
 * the table's callbacks read them from there. The cell and height callbacks both go through
 * rowData, so a row is measured with the same data it is shown with.
 */
#include "app/shell/TCMessageViewController.h"

#include "app/baselib/ResizingTableViewCell.h"
#include "app/shell/TCMsgCell.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"

namespace {
constexpr const char* kMessageCellIdentifier = "msgCelldentifier";
}  // namespace

void TCMessageViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("消息"));
}

void TCMessageViewController::initViews() {
  TCBaseViewController::initViews();
  setupTableViewMain();
  setUpContraint();
}

// Needs the screen to be held by a shared_ptr already, since shared_from_this supplies the
// delegate and data source; it cannot run from a constructor.
void TCMessageViewController::setupTableViewMain() {
  tableViewMain_ = std::make_shared<TCUITableView>(platform::Rect(), platform::TableViewStyle::Plain);
  auto self = shared_from_this();
  tableViewMain_->setDelegate(std::dynamic_pointer_cast<platform::TableViewDelegate>(self));
  tableViewMain_->setDataSource(std::dynamic_pointer_cast<platform::TableViewDataSource>(self));
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>(platform::Rect()));
  tableViewMain_->registerCellForReuseIdentifier(kMessageCellIdentifier, [](const std::string& id) {
    return std::make_shared<TCMsgCell>(platform::TableViewCellStyle::Default, id);
  });
  view()->addSubview(tableViewMain_);
}

void TCMessageViewController::setUpContraint() {
  auto root = view();
  // The table must already be under the root view, so setupTableViewMain runs first.
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(root); });
}

void TCMessageViewController::initService() {
  TCBaseViewController::initService();
  // Clearing first makes a second run replace the rows instead of adding to them, and a failed
  // load leaves an empty list.
  arrHotData_.clear();
  // A missing file, or a root that is not a list, gives no rows.
  const auto sample = platform::Bundle::main().plistResource(kSampleDataPath);
  if (const auto* rows = sample ? sample->array() : nullptr) arrHotData_ = *rows;
}

int TCMessageViewController::tableViewNumberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(arrHotData_.size());
}

// With 3 rows, row 2 gives the last one, while row 3 or -1 gives the empty value. That value is
// static so that the returned reference outlives the call.
const platform::PlistValue& TCMessageViewController::rowData(platform::IndexPath ip) const {
  static const platform::PlistValue none;
  return ip.row >= 0 && static_cast<std::size_t>(ip.row) < arrHotData_.size() ? arrHotData_[ip.row] : none;
}

std::shared_ptr<platform::TableViewCell> TCMessageViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<TCMsgCell>(table.dequeueReusableCellWithIdentifier(kMessageCellIdentifier));
  // The cast gives null both when there is no cell to reuse and when the cell is of another type;
  // either way a new one is made.
  if (!cell) cell = std::make_shared<TCMsgCell>(platform::TableViewCellStyle::Default, kMessageCellIdentifier);
  cell->setupCellWithData(rowData(ip));
  return cell;
}

double TCMessageViewController::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) {
  // The block below keeps this reference, so the rows must not change while the cell is being
  // measured.
  const platform::PlistValue& data = rowData(ip);
  const platform::Size defaultSize{platform::Screen::mainScreen().bounds().width(), kDefaultCellHeight};
  return ResizingTableViewCell::sizeForCellWithDefaultSizeSetupCellBlock<TCMsgCell>(
             defaultSize,
             [&data](TCMsgCell& cell) -> std::shared_ptr<platform::TableViewCell> {
               cell.setupCellWithData(data);
               return std::static_pointer_cast<platform::TableViewCell>(cell.shared_from_this());
             })
      .height;
}

void TCMessageViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  // Clears the highlight; a tap has no other effect here.
  table.deselectRowAtIndexPath(ip, true);
}

void TCMessageViewController::tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&,
                                                                        platform::TableViewCell& cell,
                                                                        platform::IndexPath) {
  cell.setSeparatorInset({0, kSeparatorInsetLeft, 0, 0});
}
