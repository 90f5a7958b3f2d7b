/*
 * Lets the user tick people from the phone book or the enterprise directory and gives the choice
 * back to the opener. The mode decides which source fills the single table: this class serves
 * phone-book rows itself, while TCEnterpriseTableView takes over as data source and delegate for
 * the directory. The ticks, the strip below the table and the search results all show
 * selectedPeople_, and a change to it goes through choiceChanged, which refreshes them and tells
 * the opener. Directory units and the personal phone book open as further screens of this same
 * class, whose committed choice is merged into the one below.
 */
#include "app/invite/TCContactInviteViewController.h"

#include "app/contacts/TCContactTableViewCell.h"
#include "app/contacts/TCContactViewController.h"
#include "app/contacts/TCEnterpriseContactViewController.h"
#include "app/contacts/TCUnshowContactSearchViewController.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/invite/ShareQQ.h"
#include "app/invite/ShareWX.h"
#include "app/invite/TCConfUserService.h"
#include "app/invite/TCDialPhoneViewController.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCPopupMenu.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/indexed_collation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"

using platform::Rect;

TCContactInviteViewController::TCContactInviteViewController(TCContactService& service) : service_(service) {
  // Nothing of the phone book is shown while the lists are switched off, so it is not read.
  if (!NSUserDefaultsTCUserDefaults().showContacts()) return;
  // A constructor cannot use self(), since no shared_ptr owns the object yet. The callback
  // therefore holds the list and its flag weakly and finds them gone if the screen is dropped
  // early. A failed read leaves the flag false, so loadContact asks again later.
  std::weak_ptr<TCContactService::Sections> book = phoneBook_;
  std::weak_ptr<bool> loaded = phoneBookLoaded_;
  service_.reloadData([book, loaded](std::optional<TCContactService::Sections> sections,
                                     std::optional<FailureRecord>) {
    const auto list = book.lock();
    const auto flag = loaded.lock();
    if (!list || !flag || !sections) return;
    *list = std::move(*sections);
    *flag = true;
  });
}

// Works only once a shared_ptr owns the screen, so it must not be called from the constructor. The
// cast is needed because shared_from_this is typed for a base class.
std::shared_ptr<TCContactInviteViewController> TCContactInviteViewController::self() {
  return std::dynamic_pointer_cast<TCContactInviteViewController>(shared_from_this());
}

// WeChat is asked only where other invitations are wanted, so screens opened through openSubScreen
// never show the row.
bool TCContactInviteViewController::showWX() const { return showOther_ && ShareWX::shareWX()->isWXInstalled(); }

void TCContactInviteViewController::initViews() {
  TCBaseViewController::initViews();
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  const auto me = self();
  const double width = view()->bounds().width();

  tableViewMain_ = std::make_shared<platform::TableView>(view()->bounds(), platform::TableViewStyle::Plain);
  tableViewMain_->setDataSource(std::shared_ptr<platform::TableViewDataSource>(me, this));
  tableViewMain_->setDelegate(std::shared_ptr<platform::TableViewDelegate>(me, this));
  // Building the header also makes results_ and searchController_, so from here on a refresh
  // reaches the search results too.
  tableViewMain_->setTableHeaderView(tableViewHeader());
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>());
  tableViewMain_->setAllowsSelection(true);
  tableViewMain_->setSectionIndexColor(theme.getAppMainColor());
  tableViewMain_->setSectionIndexBackgroundColor(platform::Color::clear());
  tableViewMain_->setSeparatorColor(theme.getCellLineColor());
  view()->addSubview(tableViewMain_);

  chosedContactView_ = BaseView::make<TCChosedContactView>(Rect(0, 0, width, kStripHeight));
  chosedContactView_->setDelegate(std::shared_ptr<TCChosedContactViewDelegate>(me, this));
  view()->addSubview(chosedContactView_);

  std::string title = platform::localized(showCheck_ ? "会议邀请" : "通讯录");
  // A title set by the opener wins over the two defaults, as with a unit's name given by
  // didSelectNode; an empty one counts as not set.
  if (strTitle_ && !strTitle_->empty()) title = *strTitle_;
  setTitle(title);

  btnOther_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
  const std::string other = platform::localized("其他邀请");
  btnOther_->setTitleForState(other, platform::ControlState::Normal);
  btnOther_->setTitleColorForState(platform::Color::black(), platform::ControlState::Normal);
  btnOther_->setTitleColorForState(theme.getFontColorBlack(), platform::ControlState::Highlighted);
  btnOther_->titleLabel()->setFont(platform::Font::fontWithNameSize("Helvetica", 14));
  btnOther_->setBackgroundColor(platform::Color::clear());
  btnOther_->sizeToFit();
  // The button is owned by the screen and keeps its handler, so the handler must not own the
  // screen in return.
  std::weak_ptr<TCContactInviteViewController> weak = me;
  btnOther_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto s = weak.lock()) s->actionInvite();
      },
      platform::ControlEvent::TouchUpInside);
  btnOther_->setHidden(!showOther_);
  navigationItem().setRightBarButtonItem(platform::BarButtonItem::withCustomView(btnOther_));
  // Comes last because the constraints tie the table and the strip to each other and to the root,
  // so both must already be in it.
  setUpContraint();
}

void TCContactInviteViewController::setUpContraint() {
  const auto root = view();
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(root);
    m.left().equalTo(root);
    m.right().equalTo(root);
  });
  // The table has no bottom of its own: the strip starts where the table ends and is pinned to the
  // root's bottom. The strip's height thus decides the table's. At kStripHeight the table gets the
  // rest of the root, and at 0 it fills the root.
  platform::makeConstraints(chosedContactView_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(platform::ViewAttribute{tableViewMain_, platform::LayoutAttribute::Bottom});
    m.left().equalTo(root);
    m.right().equalTo(root);
    m.bottom().equalTo(root);
  });
  // Without selection there is nothing to commit: the strip takes no room.
  if (const auto& height = chosedContactView_->heightConstraint()) height->setConstant(showCheck_ ? kStripHeight : 0);
  chosedContactView_->setHidden(!showCheck_);
}

// Picks the source by mode_: 2 asks the service whether there is an enterprise directory and falls
// back to the phone book, 1 shows the unit in node_, 0 shows the phone book, and other values load
// nothing. The loading steps write to the table and the strip, so initViews must have run before.
// With contact lists switched off, none of this happens and the search picker takes over.
void TCContactInviteViewController::initService() {
  TCBaseViewController::initService();
  if (!NSUserDefaultsTCUserDefaults().showContacts()) {
    showSearchOnlyPicker();
    return;
  }
  enterpriseTableView_ = std::make_shared<TCEnterpriseTableView>(service_);
  enterpriseTableView_->setShowCheck(showCheck_);
  enterpriseTableView_->setDelegate(std::shared_ptr<TCEnterpriseTableViewDelegate>(self(), this));
  switch (mode_) {
    case 2: {
      std::weak_ptr<TCContactInviteViewController> weak = self();
      service_.checkHasEnterprise([weak](bool has, NodesPtr root) {
        auto me = weak.lock();
        if (!me) return;
        // Must be set before the directory is loaded, because the header rebuilt after that load
        // reads it to decide on the personal phone-book row.
        me->hasEnterprise_ = has;
        if (has) {
          me->node_ = root;
          me->setupEnterpriseContacts(root);
        } else {
          me->loadContact();
        }
      });
      break;
    }
    case 1: setupEnterpriseContacts(node_); break;
    case 0: loadContact(); break;
    default: break;
  }
}

// Replaces this screen's own lists by a picker that finds people through search only. The picker
// starts with the current choice, and its result goes straight to contactInviteBlock_ without
// passing through selectedPeople_. Afterwards this screen leaves the stack whether the picker was
// confirmed or cancelled.
void TCContactInviteViewController::showSearchOnlyPicker() {
  auto picker = std::make_shared<TCUnshowContactSearchViewController>(service_);
  picker->setSelectedPeople(selectedPeople_);
  std::weak_ptr<TCContactInviteViewController> weak = self();
  picker->setContactInviteBlock([weak](std::optional<PersonCardList> chosen) {
    auto me = weak.lock();
    if (!me) return;
    // A cancelled picker leaves the opener's choice as it was.
    if (chosen && me->contactInviteBlock_) me->contactInviteBlock_(*chosen);
    if (auto* nav = me->navigationController()) nav->popViewController(true);
  });
  auto container = std::make_shared<platform::NavigationController>(picker);
  // Presented without animation, so that the screen beneath, which has loaded nothing, is not seen
  // sliding away.
  presentViewController(container, false);
}

// Removes an earlier overlay first, so hud_ is the only one this screen has up and hideProgress
// can always reach it.
void TCContactInviteViewController::showProgress(const std::string& text) {
  hideProgress();
  hud_ = platform::ProgressHUD::showHUDAddedTo(*view(), true);
  hud_->setLabelText(platform::localized(text));
}

void TCContactInviteViewController::hideProgress() {
  if (hud_) hud_->hide(true);
  hud_.reset();
}

// Uses the phone book at once if the constructor's read has already finished, and otherwise starts
// a read of its own under an overlay. A failed read still refreshes the table with what is there
// and leaves phoneBookLoaded_ false, so a later call tries again.
void TCContactInviteViewController::loadContact() {
  if (*phoneBookLoaded_) return reloadView();
  showProgress("正在获取通讯录");
  std::weak_ptr<TCContactInviteViewController> weak = self();
  service_.reloadData([weak](std::optional<TCContactService::Sections> sections, std::optional<FailureRecord>) {
    auto me = weak.lock();
    if (!me) return;
    me->hideProgress();
    if (sections) {
      *me->phoneBook_ = std::move(*sections);
      *me->phoneBookLoaded_ = true;
    }
    me->reloadView();
  });
}

// Loads one node of the directory and switches the table over only when the content has arrived.
// After a failure the table keeps its former source and header, and just the overlay goes.
void TCContactInviteViewController::setupEnterpriseContacts(const NodesPtr& node) {
  showProgress("正在获取企业通讯录");
  std::weak_ptr<TCContactInviteViewController> weak = self();
  // The local copy lets the success callback hand exactly this directory to the table.
  const auto directory = enterpriseTableView_;
  directory->requestNodeIdCompleBlockNgBlock(
      node,
      [weak, directory](const nlohmann::json&) {
        auto me = weak.lock();
        if (!me) return;
        me->hideProgress();
        me->resetTableViewWithDelegate(directory);
        // The header is built anew because hasEnterprise_ may have changed since initViews. That
        // also replaces the search objects, so reloadView has to follow to give the new results
        // screen the current choice.
        me->tableViewMain_->setTableHeaderView(me->tableViewHeader());
        me->reloadView();
      },
      [weak](const FailureRecord&) {
        if (auto me = weak.lock()) me->hideProgress();
      });
}

// From here on the directory object answers the table's questions, and this class's own table
// methods, which read phoneBook_, are no longer asked. Both roles must change together, or row
// counts and row taps would come from different lists.
void TCContactInviteViewController::resetTableViewWithDelegate(const std::shared_ptr<TCEnterpriseTableView>& directory) {
  tableViewMain_->setDataSource(directory);
  tableViewMain_->setDelegate(directory);
}

// Borrows a table cell for its look only. It stands in the header and not among the rows, so the
// table never reports its selection and a tap recogniser does that work. The row is inset by 10 on
// each side, hence the width less 20.
std::shared_ptr<platform::TableViewCell> TCContactInviteViewController::headerRow(
    const std::string& title, const std::string& image, double y,
    std::function<void(TCContactInviteViewController&)> tap) {
  const double width = view()->bounds().width();
  auto row = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "header");
  row->setFrame(Rect(10, y, width - 20, kHeaderRowHeight));
  row->imageView()->setImage(TCResourceImage::imageNamed(image));
  row->textLabel()->setText(platform::localized(title));
  row->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  std::weak_ptr<TCContactInviteViewController> weak = self();
  row->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weak, tap](platform::GestureRecognizer&) {
    if (auto me = weak.lock()) tap(*me);
  }));
  return row;
}

std::shared_ptr<platform::View> TCContactInviteViewController::tableViewHeader() {
  const bool wx = showWX();
  const double width = view()->bounds().width();
  // The header grows by one row height for each visible row: with both it is the search bar plus
  // two rows, with neither the search bar alone.
  const double height = kSearchBarHeight + (wx ? kHeaderRowHeight : 0) + (hasEnterprise_ ? kHeaderRowHeight : 0);
  auto header = std::make_shared<platform::View>(Rect(0, 0, width, height));

  // Each call makes a new results screen and search controller and drops the previous pair, so the
  // returned view must be put into the table in place of the old header.
  results_ = std::make_shared<TCContactResultViewController>(service_);
  results_->setShowCheck(showCheck_);
  results_->setDelegate(std::shared_ptr<TCContactResultViewDelegate>(self(), this));
  searchController_ = std::make_shared<platform::SearchController>(results_);
  searchController_->setSearchResultsUpdater(std::shared_ptr<platform::SearchResultsUpdating>(self(), this));
  searchController_->setHidesNavigationBarDuringPresentation(true);
  searchController_->setPresentingViewController(self());
  const auto bar = searchController_->searchBar();
  bar->setFrame(Rect(0, 0, width, kSearchBarHeight));
  bar->setTintColor(platform::Color::whiteColor());
  // White tints the bar's cancel button on its grey; the caret in the white field would not
  // show, so the field takes the theme's main colour for it.
  bar->textField()->setTintColor(TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  header->addSubview(bar);

  // Both rows are made even when hidden, and a hidden one adds nothing to the header's height.
  wxRow_ = headerRow("微信邀请", "contact_weixin", kSearchBarHeight,
                     [](TCContactInviteViewController& me) { me.acionWXInvite(); });
  wxRow_->setHidden(!wx);
  header->addSubview(wxRow_);
  // The line lies on the lower edge of the WeChat row and starts at 50, so it is hidden along with
  // that row.
  auto line = std::make_shared<platform::View>(Rect(50, kSearchBarHeight + kHeaderRowHeight, width - 50, 0.5));
  line->setBackgroundColor(platform::Color::lightGray());
  line->setHidden(!wx);
  header->addSubview(line);

  // Moves up directly below the search bar when the WeChat row is hidden, leaving no gap.
  contactRow_ = headerRow("个人通讯录", "contact_address", kSearchBarHeight + (wx ? kHeaderRowHeight : 0),
                          [](TCContactInviteViewController& me) { me.actionShowContact(); });
  contactRow_->setHidden(!hasEnterprise_);
  header->addSubview(contactRow_);
  return header;
}

// Copies the choice to each place that displays it before the tables redraw, since rows read their
// tick while being drawn. The results table is reloaded only if its view exists already; otherwise
// it picks up the choice when it is first shown.
void TCContactInviteViewController::reloadView() {
  if (enterpriseTableView_) enterpriseTableView_->setSelectedPeople(selectedPeople_);
  chosedContactView_->setChosedContact(selectedPeople_);
  if (results_) {
    results_->setSelectedPeople(selectedPeople_);
    if (results_->isViewLoaded() && results_->tableView()) results_->tableView()->reloadData();
  }
  tableViewMain_->reloadData();
}

// The common end of every change to the choice. The opener is told of each change here, whereas
// contactInviteBlock_ is called on commit. It receives a copy, so changing the choice from within
// the callback does not alter the list it is reading.
void TCContactInviteViewController::choiceChanged() {
  reloadView();
  if (choiceChangedBlock_) choiceChangedBlock_(PersonCardList(selectedPeople_));
}

// Toggles one person: removeObject tells whether an equal card was there, and only if not is the
// card added. From A, B a tap on B leaves A, and another tap gives A, B again.
void TCContactInviteViewController::addSeletcedContact(const PersonCardPtr& contact) {
  if (!contact) return;
  if (!PersonCardListOps::removeObject(selectedPeople_, *contact)) selectedPeople_.push_back(contact);
  choiceChanged();
}

// Merges without toggling, so people already chosen stay chosen and none appears twice: A, B
// merged with B, C gives A, B, C. The refresh runs once after the loop, not once per person.
void TCContactInviteViewController::addSeletcedContacts(const PersonCardList& contacts) {
  for (const auto& c : contacts) {
    if (c && !PersonCardListOps::contains(selectedPeople_, *c)) selectedPeople_.push_back(c);
  }
  choiceChanged();
}

// Only ever removes, unlike the toggle in addSeletcedContact. With a null or unknown card the
// choice stays the same, but the views are still refreshed.
void TCContactInviteViewController::didSelectedContact(const PersonCardPtr& contact) {
  if (contact) PersonCardListOps::removeObject(selectedPeople_, *contact);
  choiceChanged();
}

// Opens the details of a person and leaves the choice alone; without a navigation stack or a
// contact it does nothing.
void TCContactInviteViewController::didSelectContact(const PersonCardPtr& contact) {
  auto* nav = navigationController();
  if (!nav || !contact) return;
  auto details = std::make_shared<TCContactViewController>();
  details->setContact(contact);
  nav->pushViewController(details, true);
}

void TCContactInviteViewController::didSelectEnterpriseContact(const EnterpriseContactPtr& person) {
  auto* nav = navigationController();
  if (!nav || !person) return;
  auto details = std::make_shared<TCEnterpriseContactViewController>();
  details->setContact(person);
  nav->pushViewController(details, true);
}

// A directory entry is converted to a PersonCard first, so that people from both sources share one
// choice and are compared in the same way.
void TCContactInviteViewController::didTapEnterpriseCheckBlock(const EnterpriseContactPtr& person) {
  if (person) addSeletcedContact(person->contactObjectValue());
}

// Hands this screen's settings and choice to the next one and pushes it. They must be set before
// the push, because the new screen reads them while it builds its views and starts loading. It
// gets no choiceChangedBlock_, so ticks made there arrive here only when it commits, through the
// merge in addSeletcedContacts.
void TCContactInviteViewController::openSubScreen(const std::shared_ptr<TCContactInviteViewController>& sub) {
  auto* nav = navigationController();
  if (!nav) return;
  sub->setShowOther(false);
  sub->setShowCheck(showCheck_);
  sub->setSelectedPeople(selectedPeople_);
  std::weak_ptr<TCContactInviteViewController> weak = self();
  sub->setContactInviteBlock([weak](const PersonCardList& chosen) {
    if (auto me = weak.lock()) me->addSeletcedContacts(chosen);
  });
  nav->pushViewController(sub, true);
}

void TCContactInviteViewController::actionShowContact() {
  auto sub = std::make_shared<TCContactInviteViewController>(service_);
  // Mode 0 goes straight to the phone book without asking for a directory, so the new screen does
  // not offer the personal phone-book row again.
  sub->setMode(0);
  openSubScreen(sub);
}

void TCContactInviteViewController::didSelectNode(const NodesPtr& node) {
  // A unit without a member count is not opened, whatever else it holds.
  if (!node || !node->number()) return;
  auto sub = std::make_shared<TCContactInviteViewController>(service_);
  sub->setMode(1);
  sub->setNode(node);
  // A unit without a name leaves the title unset, and the new screen then uses its default.
  if (node->name()) sub->setStrTitle(TCNameText::shown(*node->name()));
  openSubScreen(sub);
}

// Over the limit the commit is refused and the screen stays open with its choice intact. Otherwise
// the opener gets a copy of the choice before the pop, while this screen is still on the stack. If
// the opener is another screen of this class, that call merges the people into its choice.
void TCContactInviteViewController::didCommitChose() {
  if (TCUnshowContactSearchViewController::refuseOverLimit(*this, selectedPeople_.size())) return;
  if (contactInviteBlock_) contactInviteBlock_(PersonCardList(selectedPeople_));
  if (auto* nav = navigationController()) nav->popViewController(true);
}

// Searches two sources: the phone book is filtered here at once, and the directory is searched by
// the results screen from the same text. The phone book is searched even while the table shows the
// directory, and if it has not been read yet it simply adds no matches.
void TCContactInviteViewController::updateSearchResultsForSearchController(platform::SearchController& controller) {
  const std::string text = controller.searchBar()->text();
  // The predicate is built once per text and then applied to each card. Matches keep the order of
  // the phone book's sections.
  const auto matches = TCContactService::searchPredicte(text);
  PersonCardList found;
  for (const auto& section : *phoneBook_) {
    for (const auto& c : section) {
      if (c && matches(*c)) found.push_back(c);
    }
  }
  if (!results_) return;
  results_->setSelectedPeople(selectedPeople_);
  results_->setContactDataSource(std::move(found));
  results_->searchEnterpriseContactKeyWord(text);
}

// The failure callback may come after the screen has been left; the message is then dropped.
void TCContactInviteViewController::acionWXInvite() {
  std::weak_ptr<TCContactInviteViewController> weak = self();
  ShareWX::shareWX()->wxInvite([weak](const FailureRecord& f) {
    if (auto me = weak.lock()) me->showMessage(f);
  });
}

// Builds the menu anew on each press, so its items follow the current showCheck_, and opens it at
// the button.
void TCContactInviteViewController::actionInvite() {
  std::weak_ptr<TCContactInviteViewController> weak = self();
  std::vector<std::shared_ptr<TCAction>> items;
  // This item is offered without asking whether QQ is installed; if it is not, ShareQQ reports
  // that and the message appears on this screen.
  items.push_back(TCAction::actionWithTitleImgIconHandler(
      platform::localized("QQ 邀 请"), TCResourceImage::imageNamed("icon_qq"), [weak](TCAction&) {
        ShareQQ::shareQQ()->qqInvite([weak](const FailureRecord& f) {
          if (auto me = weak.lock()) me->showMessage(f);
        });
      }));
  // A dialled number joins the choice, so dialling is offered only where there is one.
  if (showCheck_) {
    items.push_back(TCAction::actionWithTitleImgIconHandler(
        platform::localized("拨号邀请"), TCResourceImage::imageNamed("icon_dialPhone"), [weak](TCAction&) {
          // The menu item can outlive the screen, so screen and stack are looked up at the moment
          // of the tap.
          auto me = weak.lock();
          auto* nav = me ? me->navigationController() : nullptr;
          if (!nav) return;
          auto dial = std::make_shared<TCDialPhoneViewController>();
          dial->setHidesBottomBarWhenPushed(true);
          dial->setDialPhone([weak](const std::string& number) {
            if (auto s = weak.lock()) s->dialled(number);
          });
          nav->pushViewController(dial, true);
        }));
  }
  popupMenu_ = TCPopupMenu::popupMenuWithItems(std::move(items));
  popupMenu_->setArrowDirection(TCPopupMenu::kUp);
  popupMenu_->setMenuType(TCPopupMenu::kList);
  popupMenu_->setPopupMenuInsets(platform::EdgeInsets{10, 40, 10, 20});
  popupMenu_->setCornerRadius(3);
  popupMenu_->setHighlightedColor(platform::Color{0, 0.478, 1, 0.8});
  // The button sits in the navigation bar, outside this screen's own view, so the menu is shown in
  // the navigation controller's view where there is one. The button's corner is converted to that
  // view's coordinates, since the target rectangle is read relative to the host.
  auto* nav = navigationController();
  const auto host = nav ? nav->view() : view();
  const auto origin = btnOther_->convertPointToView({0, 0}, host.get());
  popupMenu_->showInViewTargetRectAnimated(
      host, Rect(origin.x, origin.y, btnOther_->bounds().width(), btnOther_->bounds().height()), true);
}

// Turns a dialled number into a card so that it can be chosen like a contact. An empty number is
// ignored.
void TCContactInviteViewController::dialled(const std::string& number) {
  if (number.empty()) return;
  auto card = std::make_shared<PersonCard>();
  card->setPrePhone(number);
  // The number stands for the name too, so the strip and the invitee list can show it.
  card->setCompositeName(number);
  TCConfUserService::sharedConfUserService().addJoinMembers({card});
  // Merges instead of toggling, so dialling the number of someone already chosen does not remove
  // them.
  if (showCheck_) addSeletcedContacts({card});
}

// The number of sections follows the collation's titles, not the phone book, so that the index at
// the side and the sections agree. An empty phone book has no sections at all.
int TCContactInviteViewController::numberOfSectionsInTableView(platform::TableView&) {
  if (phoneBook_->empty()) return 0;
  return static_cast<int>(platform::IndexedCollation::current().sectionTitles().size());
}

// The phone book may hold fewer sections than there are titles; a section beyond its end counts as
// having no rows.
int TCContactInviteViewController::tableViewNumberOfRowsInSection(platform::TableView&, int section) {
  if (section < 0 || static_cast<std::size_t>(section) >= phoneBook_->size()) return 0;
  return static_cast<int>((*phoneBook_)[static_cast<std::size_t>(section)].size());
}

std::shared_ptr<platform::TableViewCell> TCContactInviteViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<TCContactTableViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell) cell = TCContactTableViewCell::create(platform::TableViewCellStyle::Default, kCellIdentifier);
  // A path outside the phone book gets the cell without contact data, because the table needs a
  // cell in any case and reading past the list would be undefined behaviour.
  if (ip.section < 0 || ip.row < 0 || static_cast<std::size_t>(ip.section) >= phoneBook_->size()) return cell;
  const auto& section = (*phoneBook_)[static_cast<std::size_t>(ip.section)];
  if (static_cast<std::size_t>(ip.row) >= section.size()) return cell;
  const auto& contact = section[static_cast<std::size_t>(ip.row)];
  std::weak_ptr<TCContactInviteViewController> weak = self();
  // Set on every use, because a recycled cell may still carry the callback of an earlier one. The
  // check box toggles the choice, whereas a tap on the row opens the details.
  cell->setDidTapCheckBlock([weak](const PersonCardPtr& c) {
    if (auto me = weak.lock()) me->addSeletcedContact(c);
  });
  cell->setupCellWithData(contact);
  // The tick is derived from the choice each time and set without animation, so recycled cells do
  // not visibly flip while scrolling.
  cell->checkBox()->setOnAnimated(contact && PersonCardListOps::contains(selectedPeople_, *contact), false);
  cell->setBtnCheckShow(showCheck_);
  cell->setSelectedAnimated(false, false);
  return cell;
}

std::optional<std::string> TCContactInviteViewController::tableViewTitleForHeaderInSection(platform::TableView& t,
                                                                                          int section) {
  const auto& titles = platform::IndexedCollation::current().sectionTitles();
  // Sections without rows get an empty title. The row count is also 0 for a negative section, so
  // the cast after it is reached only with valid values.
  if (tableViewNumberOfRowsInSection(t, section) == 0 || static_cast<std::size_t>(section) >= titles.size()) {
    return std::string();
  }
  return titles[static_cast<std::size_t>(section)];
}

// These entries need not match the sections one to one, so the method below translates an entry's
// position into a section.
std::vector<std::string> TCContactInviteViewController::sectionIndexTitlesForTableView(platform::TableView&) {
  return platform::IndexedCollation::current().sectionIndexTitles();
}

int TCContactInviteViewController::tableViewSectionForSectionIndexTitleAtIndex(platform::TableView& table,
                                                                               const std::string&, int index) {
  // A negative result stands for an entry without a section. The offset is then the negative top
  // inset, for example -64 for an inset of 64, which brings the header fully into view below the
  // bar.
  const int section = platform::IndexedCollation::current().sectionForSectionIndexTitleAtIndex(index);
  // The search entry maps to no section: it shows the very top, search bar included.
  if (section < 0) table.setContentOffset({0, -table.contentInset().top});
  return section;
}

double TCContactInviteViewController::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) {
  return TCContactTableViewCell::cellheight();
}

void TCContactInviteViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                                     platform::IndexPath ip) {
  // Deselecting comes first, so the highlight is cleared even when the path turns out to lie
  // outside the phone book and nothing opens.
  table.deselectRowAtIndexPath(ip, true);
  if (ip.section < 0 || ip.row < 0 || static_cast<std::size_t>(ip.section) >= phoneBook_->size()) return;
  const auto& section = (*phoneBook_)[static_cast<std::size_t>(ip.section)];
  if (static_cast<std::size_t>(ip.row) < section.size()) didSelectContact(section[static_cast<std::size_t>(ip.row)]);
}
