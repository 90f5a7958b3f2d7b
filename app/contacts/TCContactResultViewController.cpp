/*
 * Shows two lists of people in one table: phone contacts set by the host, and directory people
 * taken from server replies. Both are kept as optionals, so "not given yet" differs from "empty",
 * and setting either one refreshes the table. contactForRowAtIndexPath() turns an index path into
 * a typed row for both cell building and tap handling, so the two agree on who a row stands for.
 * Ticks and taps go out through a weakly held delegate; the selection handed in serves for
 * display.
 */
#include "app/contacts/TCContactResultViewController.h"

#include "app/contacts/TCSearchedContactTableViewCell.h"
#include "platform/foundation/bundle.h"

namespace {
constexpr int kEdgeTop = 1;  // extended-layout edge: the top only
}

TCContactResultViewController::TCContactResultViewController(TCContactService& service, platform::SettingsStore& store)
    : search_(service, store, kSearchLimit) {}

void TCContactResultViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  setEdgesForExtendedLayout(kEdgeTop);
  tableView_ = std::make_shared<platform::TableView>(view()->bounds());
  // shared_from_this() needs the controller to be held by a shared_ptr already. The pointers built
  // from self and this share its one reference count while being typed as the table's two
  // interfaces.
  auto self = std::dynamic_pointer_cast<TCContactResultViewController>(shared_from_this());
  tableView_->setDataSource(std::shared_ptr<platform::TableViewDataSource>(self, this));
  tableView_->setDelegate(std::shared_ptr<platform::TableViewDelegate>(self, this));
  tableView_->setTableFooterView(std::make_shared<platform::View>());
  view()->addSubview(tableView_);
}

void TCContactResultViewController::reload() {
  // Lists may be set before the view is loaded; they are then just stored until the table exists.
  if (tableView_) tableView_->reloadData();
}

void TCContactResultViewController::setContactDataSource(PersonCardList contacts) {
  // contactDataSource_ backs the row lookup and contacts_ the row count, so the two must change
  // together.
  contactDataSource_ = contacts;
  contacts_ = std::move(contacts);
  reload();
}

void TCContactResultViewController::searchEnterpriseContactKeyWord(const std::string& text) {
  // The reply may come after the screen is gone, so the callback holds the controller weakly and
  // drops the reply then. Until a reply is applied, the earlier directory rows stay.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  search_.search(text, [weak](std::vector<EnterpriseContactPtr> people) {
    auto self = std::dynamic_pointer_cast<TCContactResultViewController>(weak.lock());
    if (!self) return;
    self->enterprise_ = std::move(people);
    self->reload();
  });
}

void TCContactResultViewController::prepareDataSource(const nlohmann::json& people) {
  // The bare list is wrapped as {"contacts": people} so that it goes through the same parser as a
  // search reply's result.
  enterprise_ = TCContactService::contactsFromResult(nlohmann::json{{"contacts", people}});
  reload();
}

TCContactResultViewController::Row TCContactResultViewController::contactForRowAtIndexPath(platform::IndexPath ip) const {
  // A position outside both lists gives the empty variant, which callers treat as "no person".
  // With 3 phone contacts, section 0 row 3 is empty.
  if (ip.row < 0) return {};
  const auto row = static_cast<std::size_t>(ip.row);
  if (ip.section == 0 && row < contactDataSource_.size()) return contactDataSource_[row];
  if (ip.section == 1 && enterprise_ && row < enterprise_->size()) return (*enterprise_)[row];
  return {};
}

int TCContactResultViewController::numberOfSectionsInTableView(platform::TableView&) {
  return (contacts_ ? 1 : 0) + (enterprise_ ? 1 : 0);
}

int TCContactResultViewController::tableViewNumberOfRowsInSection(platform::TableView&, int section) {
  if (section == 0) return contacts_ ? static_cast<int>(contacts_->size()) : 0;
  if (section == 1) return enterprise_ ? static_cast<int>(enterprise_->size()) : 0;
  return 0;
}

std::shared_ptr<platform::TableViewCell> TCContactResultViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<TCSearchedContactTableViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell) cell = TCContactTableViewCell::create<TCSearchedContactTableViewCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  const Row row = contactForRowAtIndexPath(ip);
  PersonCardPtr shown;
  std::string second;
  if (const auto* contact = std::get_if<PersonCardPtr>(&row)) {
    shown = *contact;
    second = shown ? shown->prePhone().value_or("") : std::string();
    cell->setDidTapCheckBlock([weak](const PersonCardPtr& c) {
      auto self = std::dynamic_pointer_cast<TCContactResultViewController>(weak.lock());
      if (!self) return;
      if (auto d = self->delegate()) d->addSeletcedContact(c);
    });
  } else if (const auto* person = std::get_if<EnterpriseContactPtr>(&row)) {
    shown = (*person)->contactObjectValue();
    second = (*person)->position().value_or("");
    // The block outlives the local row, so it keeps its own shared pointer to the person. It
    // ignores the card the cell passes and converts the person again at the tick.
    const EnterpriseContactPtr p = *person;
    cell->setDidTapCheckBlock([weak, p](const PersonCardPtr&) {
      auto self = std::dynamic_pointer_cast<TCContactResultViewController>(weak.lock());
      if (!self) return;
      if (auto d = self->delegate()) d->addSeletcedContact(p->contactObjectValue());
    });
  }
  // The selection and the tick box flag are read here, so a change to either shows when a row is
  // next configured.
  cell->showContact(shown, second, selectedPeople_);
  cell->setBtnCheckShow(showCheck_);
  return cell;
}

std::optional<std::string> TCContactResultViewController::tableViewTitleForHeaderInSection(platform::TableView& t,
                                                                                           int section) {
  // A section without rows gets no title, so an empty result leaves no lone heading.
  if (tableViewNumberOfRowsInSection(t, section) == 0) return std::nullopt;
  if (section == 0) return platform::localized("个人通讯录");
  if (section == 1) return platform::localized("企业通讯录");
  return std::nullopt;
}

double TCContactResultViewController::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) {
  return TCContactTableViewCell::cellheight();
}

void TCContactResultViewController::tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) {
  const Row row = contactForRowAtIndexPath(ip);
  auto d = delegate();
  if (!d) return;
  // A row that holds neither kind of person matches no branch, and the delegate is not called.
  if (const auto* contact = std::get_if<PersonCardPtr>(&row)) {
    d->didSelectContact(*contact);
  } else if (const auto* person = std::get_if<EnterpriseContactPtr>(&row)) {
    d->didSelectEnterpriseContact(*person);
  }
}
