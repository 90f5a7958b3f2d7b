/*
 * Loads one directory unit from the service and serves it to a table as two sections, people first
 * and sub-units second. A successful reply stores the unit and its lists; cells and taps then find
 * their record through contactForRowAtIndexPath, whose sections and bounds must agree with the row
 * counts given to the table. The table is not reloaded here, so the completion block is the place
 * for that. The object must be held by a shared_ptr before a load, or the reply finds no owner and
 * is not stored.
 */
#include "app/contacts/TCEnterpriseTableView.h"

#include "app/contacts/TCContactTableViewCell.h"
#include "app/contacts/TCEnterpriseTableViewCell.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/screen.h"

TCEnterpriseTableView::TCEnterpriseTableView(TCContactService& service, platform::SettingsStore& store)
    : service_(service), store_(store) {}

void TCEnterpriseTableView::requestNodeIdCompleBlockNgBlock(const NodesPtr& node,
                                                            std::function<void(const nlohmann::json&)> comple,
                                                            TCContactService::NgBlock ng) {
  // The reply holds this object weakly: if it is gone by then, nothing is stored, but comple, if
  // set, still runs.
  std::weak_ptr<TCEnterpriseTableView> weak = weak_from_this();
  service_.getEnterpriseContactsByNodeIdUserIdOkBlockNgBlock(
      node && node->node_id() ? *node->node_id() : std::string(), store_.string("userId").value_or(""),
      [weak, node, comple = std::move(comple)](const nlohmann::json& result) {
        if (auto self = weak.lock()) {
          // Set on the reply, not when the request starts, so a failed load leaves the old header
          // above the old rows.
          self->node_ = node;
          const auto it = result.find("nodes");
          // A result without "nodes" is passed on as an empty object, because end() must not be
          // dereferenced.
          self->prepareDataSource(it != result.end() ? *it : nlohmann::json::object());
        }
        if (comple) comple(result);
      },
      std::move(ng));
}

void TCEnterpriseTableView::prepareDataSource(const nlohmann::json& directory) {
  // unitFromResult takes a whole result, so the directory object goes back under its "nodes" key.
  dataSource_ = TCContactService::unitFromResult(nlohmann::json{{"nodes", directory}});
}

// An index beyond the lists gives the empty alternative, so callers test the variant before use.
// With 3 people, section 0 row 3 is already outside.
TCEnterpriseTableView::Row TCEnterpriseTableView::contactForRowAtIndexPath(platform::IndexPath ip) const {
  if (!dataSource_ || ip.row < 0) return {};
  const auto row = static_cast<std::size_t>(ip.row);
  if (ip.section == 0 && row < dataSource_->contacts.size()) return dataSource_->contacts[row];
  if (ip.section == 1 && row < dataSource_->nodes.size()) return dataSource_->nodes[row];
  return {};
}

int TCEnterpriseTableView::numberOfSectionsInTableView(platform::TableView&) { return dataSource_ ? 2 : 0; }

int TCEnterpriseTableView::tableViewNumberOfRowsInSection(platform::TableView&, int section) {
  if (!dataSource_) return 0;
  if (section == 0) return static_cast<int>(dataSource_->contacts.size());
  if (section == 1) return static_cast<int>(dataSource_->nodes.size());
  return 0;
}

std::shared_ptr<platform::TableViewCell> TCEnterpriseTableView::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  const Row row = contactForRowAtIndexPath(ip);
  if (const auto* person = std::get_if<EnterpriseContactPtr>(&row)) {
    // The cast yields null both for an empty reuse queue and for a cell of another type; either
    // way a new cell is made.
    auto cell = std::dynamic_pointer_cast<TCContactTableViewCell>(table.dequeueReusableCellWithIdentifier(kContactCellIdentifier));
    if (!cell) {
      cell = TCContactTableViewCell::create(platform::TableViewCellStyle::Default, kContactCellIdentifier);
    }
    // The row's own position at the time of the tap decides whose box it was.
    std::weak_ptr<TCEnterpriseTableView> weakSelf = weak_from_this();
    std::weak_ptr<platform::View> weakTable = table.sharedSelf();
    std::weak_ptr<platform::View> weakCell = cell->sharedSelf();
    // Set again for every person row, since a reused cell still carries its earlier block. The
    // cell owns the block, so a strong pointer to the cell inside it would form a cycle.
    cell->setDidTapCheckBlock([weakSelf, weakTable, weakCell](const PersonCardPtr&) {
      auto self = weakSelf.lock();
      auto t = std::dynamic_pointer_cast<platform::TableView>(weakTable.lock());
      auto c = std::dynamic_pointer_cast<platform::TableViewCell>(weakCell.lock());
      if (!self || !t || !c) return;
      const auto at = t->indexPathForCell(*c);
      if (!at) return;
      const Row tapped = self->contactForRowAtIndexPath(*at);
      const auto* p = std::get_if<EnterpriseContactPtr>(&tapped);
      if (!p) return;
      if (auto d = self->delegate()) d->didTapEnterpriseCheckBlock(*p);
    });
    const auto card = (*person)->contactObjectValue();
    cell->setupCellWithData(card);
    // setupCellWithData leaves the box alone, so without this a reused cell would keep the tick of
    // its previous row.
    cell->checkBox()->setOnAnimated(PersonCardListOps::contains(selectedPeople_, *card), false);
    cell->setBtnCheckShow(showCheck_);
    cell->setSelectedAnimated(false, false);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<TCEnterpriseTableViewCell>(table.dequeueReusableCellWithIdentifier(kNodeCellIdentifier));
  if (!cell) {
    cell = std::make_shared<TCEnterpriseTableViewCell>(platform::TableViewCellStyle::Default, kNodeCellIdentifier);
  }
  // An empty row also lands here and is shown as a unit with a null node.
  const auto* node = std::get_if<NodesPtr>(&row);
  cell->setupCellWithData(node ? *node : nullptr);
  cell->setSelectedAnimated(false, false);
  return cell;
}

std::optional<std::string> TCEnterpriseTableView::tableViewTitleForHeaderInSection(platform::TableView&, int section) {
  if (section != 0 || !node_ || !node_->name()) return std::nullopt;
  return TCNameText::shown(*node_->name());
}

std::shared_ptr<platform::View> TCEnterpriseTableView::tableViewViewForHeaderInSection(platform::TableView&,
                                                                                       int section) {
  if (section != 0) return nullptr;
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  auto header = std::make_shared<platform::View>(
      platform::Rect(0, 0, platform::Screen::mainScreen().bounds().width(), kHeaderHeight));
  header->setBackgroundColor(theme.getAppMainBg());
  auto label = std::make_shared<platform::Label>();
  label->setText(TCNameText::shown(node_ ? node_->name().value_or("") : std::string()));
  label->setFont(platform::Font::systemFontOfSize(12));
  label->setTextColor(theme.getFontSectionColor());
  label->sizeToFit();
  // sizeToFit has to run first, as the frame is computed from the label's bounds: a label 14 high
  // in the 40 high header starts at y 13.
  label->setFrame(platform::Rect(15, (kHeaderHeight - label->bounds().height()) / 2, label->bounds().width(),
                                 label->bounds().height()));
  header->addSubview(label);
  return header;
}

double TCEnterpriseTableView::tableViewHeightForHeaderInSection(platform::TableView&, int section) {
  return section == 0 ? kHeaderHeight : -2;
}

double TCEnterpriseTableView::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) {
  return TCContactTableViewCell::cellheight();
}

void TCEnterpriseTableView::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  const Row row = contactForRowAtIndexPath(ip);
  // The local shared_ptr keeps the delegate alive during the call, even if its owner lets go of it
  // meanwhile.
  auto d = delegate();
  if (!d) return;
  if (const auto* person = std::get_if<EnterpriseContactPtr>(&row)) {
    d->didSelectEnterpriseContact(*person);
  } else if (const auto* node = std::get_if<NodesPtr>(&row)) {
    d->didSelectNode(*node);
  }
}
