/*
 * Shows the two stored passcodes as table rows and copies the tapped one through the shared edit
 * menu. initService reads them from the settings store into arrMenu_, which supplies the row count
 * and the cell contents. A tap puts that row's passcode into strPastMono_ and raises a menu whose
 * single item calls flag, which writes strPastMono_ to the pasteboard. Row position is the only
 * link between the two sides: row 0 is "pcode1" and row 1 is "pcode2" in both.
 */
#include "app/meetings/TCPCodeViewController.h"

#include "app/meetings/TCMeetingInfoCell.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/settings_store.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/system_services.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/menu_controller.h"

namespace {
// A stored passcode as text; an absent one is the empty text.
std::string storedPcode(const char* key) { return platform::SettingsStore::standard().string(key).value_or(""); }
}  // namespace

void TCPCodeViewController::initViews() {
  TCBaseViewController::initViews();
  // The table has to exist before setUpContraint, which ties its edges to the screen's view.
  setupTableViewMain();
  setUpContraint();
}

void TCPCodeViewController::setupTableViewMain() {
  auto self = std::static_pointer_cast<TCPCodeViewController>(shared_from_this());
  tableViewMain_ = std::make_shared<platform::TableView>(platform::Rect(), platform::TableViewStyle::Plain);
  tableViewMain_->setDataSource(self);
  tableViewMain_->setDelegate(self);
  tableViewMain_->setTableHeaderView(
      std::make_shared<platform::View>(platform::Rect(0, 0, view()->bounds().width(), kHeaderHeight)));
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>());
  tableViewMain_->setBackgroundColor(platform::Color::clear());
  tableViewMain_->setSeparatorColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  tableViewMain_->registerCellForReuseIdentifier(
      kCellIdentifier, [](const std::string& id) { return std::make_shared<TCMeetingInfoCell>(id); });
  view()->addSubview(tableViewMain_);
}

void TCPCodeViewController::setUpContraint() {
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(view()); });
}

void TCPCodeViewController::initService() {
  TCBaseViewController::initService();
  // Until a row is tapped, flag() would copy the "pcode1" passcode.
  strPastMono_ = storedPcode("pcode1");
  const auto icon = TCResourceImage::imageNamed("meeting_pwd");
  // The order of these two entries must match the row numbers tested in the tap handler. A stored
  // "1234" gives the localized name followed by ":1234"; an absent passcode leaves nothing after
  // the colon.
  arrMenu_.emplace_back(icon, platform::format("%@:%@", platform::localized("主持人密码"), storedPcode("pcode1")), 0, 3);
  arrMenu_.emplace_back(icon, platform::format("%@:%@", platform::localized("参会人密码"), storedPcode("pcode2")), 0, 4);
}

std::shared_ptr<platform::TableViewCell> TCPCodeViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<TCMeetingInfoCell>(
      table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, ip));
  if (!cell) cell = std::make_shared<TCMeetingInfoCell>(kCellIdentifier);
  cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  if (ip.row >= 0 && static_cast<size_t>(ip.row) < arrMenu_.size()) cell->setupCellWithData(arrMenu_[ip.row]);
  // Set after the fill, so the name is black whatever colour the fill or an earlier use of the
  // cell left.
  cell->labelName()->setTextColor(platform::Color::black());
  return cell;
}

void TCPCodeViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  // The menu is anchored to the cell's frame, so without a cell there is nothing to show it at.
  auto cell = table.cellForRowAtIndexPath(ip);
  if (!cell) return;
  cell->becomeFirstResponder();
  std::string title;
  if (ip.row == 0) {
    // Read again at each tap, so the copy follows the settings store even if the passcode changed
    // after initService built the row text.
    strPastMono_ = storedPcode("pcode1");
    title = platform::localized("复制主持人密码");
  } else if (ip.row == 1) {
    strPastMono_ = storedPcode("pcode2");
    title = platform::localized("复制参会人密码");
  } else {
    return;
  }
  // The menu controller is shared and can hold its items after this screen has gone; a strong
  // reference in the item would keep the screen alive with them.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  auto& menu = platform::MenuController::sharedMenuController();
  menu.setMenuItems({{title, [weak] {
                        if (auto self = std::static_pointer_cast<TCPCodeViewController>(weak.lock())) self->flag();
                      }}});
  // A frame is expressed in the superview's coordinates, so the superview, not the cell, goes with
  // cell->frame() as the target.
  auto parent = cell->superview() ? cell->superview()->sharedSelf() : nullptr;
  menu.setTargetRectInView(cell->frame(), parent);
  menu.setMenuVisibleAnimated(true, true);
}

void TCPCodeViewController::flag() { platform::Pasteboard::general().setString(strPastMono_); }
