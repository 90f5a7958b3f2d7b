/*
 * Runs a people picker: typed text goes to the directory search, the reply fills the table, and
 * ticks gather in selectedPeople_, which the strip at the bottom shows. Changes to the results or
 * the selection end in reloadView, which redraws table, strip and empty state from the same
 * fields. initViews must run before initService, since the latter reloads those views and focuses
 * the search bar. The screen ends through dismissThen, which hands the opener the chosen list, or
 * nullopt for a cancel. Callbacks that may outlive the screen hold it weakly and do nothing once
 * it is gone.
 */
#include "app/contacts/TCUnshowContactSearchViewController.h"

#include <any>

#include "app/contacts/TCContactViewController.h"
#include "app/contacts/TCEnterpriseContactViewController.h"
#include "app/contacts/TCSearchedContactTableViewCell.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIViewAddition.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

using platform::Rect;

TCUnshowContactSearchViewController::TCUnshowContactSearchViewController(TCContactService& service,
                                                                         platform::SettingsStore& store)
    : search_(service, store, kSearchLimit) {}

TCUnshowContactSearchViewController::~TCUnshowContactSearchViewController() {
  // The observer key is an address, and pointers to different bases of one object can differ. The
  // cast must therefore name the same base as in initService, or nothing is removed.
  platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const TCBaseViewController*>(this));
}

void TCUnshowContactSearchViewController::initViews() {
  TCBaseViewController::initViews();
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  // Needs the screen to be owned by a shared_ptr already, so the views cannot be built from its
  // constructor.
  auto self = std::dynamic_pointer_cast<TCUnshowContactSearchViewController>(shared_from_this());
  const double width = view()->bounds().width();

  searchBar_ = std::make_shared<platform::SearchBar>(Rect(0, 0, width, 50));
  searchBar_->setPlaceholder("");
  searchBar_->setShowsCancelButtonAnimated(false, false);
  // The aliasing constructor makes a delegate pointer that shares the screen's own reference count
  // instead of starting a second one, which would delete the screen twice. The table and the strip
  // get theirs in the same way.
  searchBar_->setDelegate(std::shared_ptr<platform::SearchBarDelegate>(self, this));
  navigationItem().setTitleView(searchBar_);

  auto cancel = platform::Button::buttonWithType(platform::ButtonType::Custom);
  const std::string cancelTitle = platform::localized("取消");
  cancel->setTitleForState(cancelTitle, platform::ControlState::Normal);
  cancel->setTitleForState(cancelTitle, platform::ControlState::Highlighted);
  cancel->setTitleColorForState(theme.getFontColorBlack(), platform::ControlState::Normal);
  cancel->setTitleColorForState(theme.getFontColorBlack(), platform::ControlState::Highlighted);
  cancel->titleLabel()->setFont(platform::Font::systemFontOfSize(16));
  // Comes after the title and font, because the size is taken from them.
  cancel->sizeToFit();
  // The screen's navigation item holds the button, so a strong pointer in the button's action
  // would keep the screen alive through itself.
  std::weak_ptr<platform::ViewController> weak = self;
  cancel->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto p = std::dynamic_pointer_cast<TCUnshowContactSearchViewController>(weak.lock())) p->actionCancel();
      },
      platform::ControlEvent::TouchUpInside);
  navigationItem().setRightBarButtonItem(platform::BarButtonItem::withCustomView(cancel));

  tableViewMain_ = std::make_shared<platform::TableView>(view()->bounds());
  tableViewMain_->setDataSource(std::shared_ptr<platform::TableViewDataSource>(self, this));
  tableViewMain_->setDelegate(std::shared_ptr<platform::TableViewDelegate>(self, this));
  tableViewMain_->setTableHeaderView(tableViewHeader());
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>());
  tableViewMain_->setAllowsSelection(true);
  tableViewMain_->setSeparatorColor(theme.getCellLineColor());
  view()->addSubview(tableViewMain_);

  // Called after the table is added, so the empty state lies above it; the strip follows and lies
  // above both.
  setNullView();

  chosedContactView_ = BaseView::make<TCChosedContactView>(Rect(0, 0, width, TCChosedContactView::kDefaultHeight));
  chosedContactView_->setDelegate(std::shared_ptr<TCChosedContactViewDelegate>(self, this));
  view()->addSubview(chosedContactView_);
  // Comes last, because the constraints tie the table and the strip to the root view and to one
  // another, so both must already be in its tree.
  setUpContraint();
}

// Stacks the table on the strip: the strip's top is tied to the table's bottom, and only the strip
// is tied to the bottom of the root. Raising the strip by 300 therefore shortens the table by 300,
// as long as the strip keeps its height.
void TCUnshowContactSearchViewController::setUpContraint() {
  const auto root = view();
  // Below the bar by the stack's doing: it places the view below an opaque bar and insets
  // the table under a translucent one.
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(root);
    m.left().equalTo(root);
    m.right().equalTo(root);
  });
  platform::makeConstraints(chosedContactView_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(platform::ViewAttribute{tableViewMain_, platform::LayoutAttribute::Bottom});
    m.left().equalTo(root);
    m.right().equalTo(root);
  });
  // Made in a call of its own so that the returned list holds just this constraint, which is kept
  // for moveStrip to change.
  const auto bottom = platform::makeConstraints(chosedContactView_, [&](platform::ConstraintMaker& m) { m.bottom().equalTo(root); });
  if (!bottom.empty()) stripBottom_ = bottom.front();
}

void TCUnshowContactSearchViewController::initService() {
  TCBaseViewController::initService();
  auto& center = platform::NotificationCenter::defaultCenter();
  const void* owner = static_cast<const TCBaseViewController*>(this);
  std::weak_ptr<platform::ViewController> weak = shared_from_this();
  // Makes the handler for both notifications: with show true it works out the offset from the
  // keyboard's frame, with false it returns the strip to 0.
  auto onKeyboard = [weak](bool show) {
    return [weak, show](const platform::Notification& note) {
      auto self = std::dynamic_pointer_cast<TCUnshowContactSearchViewController>(weak.lock());
      if (!self) return;
      double offset = 0;
      // On a screen 800 high with the keyboard's top at 500, the offset is 500 - 800 = -300, which
      // lifts the strip by 300.
      if (show) {
        const auto it = note.userInfo.find(platform::UIKeyboardFrameEndUserInfoKey);
        // The pointer form of any_cast gives null instead of throwing when the value is not a
        // Rect, so a note without a usable frame leaves the strip where it is.
        const auto* frame = it == note.userInfo.end() ? nullptr : std::any_cast<platform::Rect>(&it->second);
        if (!frame) return;
        // The strip's bottom sits on the keyboard's top edge.
        offset = frame->origin.y - platform::Screen::mainScreen().bounds().height();
      }
      self->moveStrip(offset);
    };
  };
  // Both observers must be in place before the field takes focus below, since that can bring up
  // the keyboard whose frame positions the strip.
  center.addObserver(owner, platform::UIKeyboardWillShowNotification, onKeyboard(true));
  center.addObserver(owner, platform::UIKeyboardWillHideNotification, onKeyboard(false));
  reloadView();
  searchBar_->textField()->becomeFirstResponder();
}

std::shared_ptr<platform::View> TCUnshowContactSearchViewController::tableViewHeader() {
  // The firm's title and picture come from a resource, so a build can show its own.
  const auto config = platform::Bundle::main().plistResource(kFirmHeaderResource);
  // A missing resource, a missing key and a value that is not text all come out as an empty
  // string, so the header is built in each case.
  const auto entry = [&config](const char* key) {
    const auto* v = config ? config->find(key) : nullptr;
    return v && v->string() ? *v->string() : std::string();
  };
  const double width = view()->bounds().width();
  auto header = std::make_shared<platform::View>(Rect(0, 0, width, kHeaderHeight));
  auto row = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "header");
  // Shifted right by 15 and narrowed by 15, so the right edges still meet: in a header 320 wide
  // the row runs from 15 to 320.
  row->setFrame(Rect(15, 0, width - 15, kHeaderHeight));
  row->imageView()->setImage(TCResourceImage::imageNamed(entry("image")));
  row->textLabel()->setText(platform::localized(entry("title")));
  row->setAccessoryType(platform::TableViewCellAccessoryType::None);
  header->addSubview(row);
  auto line = std::make_shared<platform::View>(Rect(20, kHeaderHeight, width, 0.5));
  line->setBackgroundColor(platform::Color::lightGray());
  header->addSubview(line);
  return header;
}

void TCUnshowContactSearchViewController::setNullView() {
  const auto bounds = view()->bounds();
  // A block 200 high, centred vertically: in a view 800 high it starts at y 300. The image and
  // label below are placed relative to this block, not to the screen.
  viewNull_ = std::make_shared<platform::View>(Rect(0, (bounds.height() - 200) / 2, bounds.width(), 200));
  auto image = std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("tab_multicall"));
  image->sizeToFit();
  // Centred by its fitted width, so sizeToFit must come first: an image 80 wide in a view 320 wide
  // starts at x 120.
  image->setFrame(Rect((bounds.width() - image->bounds().width()) / 2, 0, image->bounds().width(), image->bounds().height()));
  viewNull_->addSubview(image);
  auto label = std::make_shared<platform::Label>();
  label->setNumberOfLines(1);
  label->setText(platform::localized("搜索联系人姓名添加到参会人"));
  label->setFont(platform::Font::boldSystemFontOfSize(14));
  label->setTextColor(platform::Color{0.6, 0.6, 0.6, 1});
  label->sizeToFit();
  // The label's y is the image's bottom edge, so the image's frame has to be set before this.
  label->setFrame(Rect((bounds.width() - label->bounds().width()) / 2, image->frame().origin.y + image->frame().height(),
                       label->bounds().width(), label->bounds().height()));
  viewNull_->addSubview(label);
  view()->addSubview(viewNull_);
}

// enterprise_ has no value until the first reply. A search that finds nobody stores an empty list,
// which counts as a value, so the empty state does not come back.
bool TCUnshowContactSearchViewController::showsEmptyState() const { return contacts_.empty() && !enterprise_; }

// The common last step after the results or the selection change. It reads the fields and changes
// none of them, so calling it again is harmless.
void TCUnshowContactSearchViewController::reloadView() {
  const bool empty = showsEmptyState();
  // The header goes together with the empty state and is built anew on each call that shows it.
  tableViewMain_->setTableHeaderView(empty ? tableViewHeader() : nullptr);
  viewNull_->setHidden(!empty);
  chosedContactView_->setChosedContact(selectedPeople_);
  tableViewMain_->reloadData();
}

void TCUnshowContactSearchViewController::searchBarTextDidChange(platform::SearchBar&, const std::string& text) {
  // A cleared field keeps the last results on screen.
  if (text.empty()) return;
  // Phone contacts are never listed here, so the address book is not read at all.
  contacts_.clear();
  // enterprise_ is left as it is, so the people of the previous search stay listed until the reply
  // replaces them.
  reloadView();
  searchEnterpriseContactKeyWord(text);
}

void TCUnshowContactSearchViewController::searchBarSearchButtonClicked(platform::SearchBar&) {
  searchBar_->textField()->resignFirstResponder();
}

void TCUnshowContactSearchViewController::searchEnterpriseContactKeyWord(const std::string& text) {
  std::weak_ptr<platform::ViewController> weak = shared_from_this();
  // The search object already drops replies to older texts, so the block has to check only that
  // the screen still exists.
  search_.search(text, [weak](std::vector<EnterpriseContactPtr> people) {
    auto self = std::dynamic_pointer_cast<TCUnshowContactSearchViewController>(weak.lock());
    if (!self) return;
    // The first assignment also adds the second section, as numberOfSectionsInTableView tests
    // whether enterprise_ has a value.
    self->enterprise_ = std::move(people);
    self->reloadView();
  });
}

// Must agree with the section and row counts below. An index outside the lists gives the empty
// alternative, which the callers pass over by testing for the two record types.
TCUnshowContactSearchViewController::Row TCUnshowContactSearchViewController::contactForRowAtIndexPath(
    platform::IndexPath ip) const {
  if (ip.row < 0) return {};
  const auto row = static_cast<std::size_t>(ip.row);
  if (ip.section == 0 && row < contacts_.size()) return contacts_[row];
  if (ip.section == 1 && enterprise_ && row < enterprise_->size()) return (*enterprise_)[row];
  return {};
}

int TCUnshowContactSearchViewController::numberOfSectionsInTableView(platform::TableView&) {
  return enterprise_ ? 2 : 1;
}

int TCUnshowContactSearchViewController::tableViewNumberOfRowsInSection(platform::TableView&, int section) {
  if (section == 0) return static_cast<int>(contacts_.size());
  if (section == 1 && enterprise_) return static_cast<int>(enterprise_->size());
  return 0;
}

std::shared_ptr<platform::TableViewCell> TCUnshowContactSearchViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<TCSearchedContactTableViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
  // create also runs the derived setupView and setupConstraint; a bare make_shared would leave
  // labelPosition_ null, and showContact would fail on it.
  if (!cell) cell = TCContactTableViewCell::create<TCSearchedContactTableViewCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
  std::weak_ptr<platform::ViewController> weak = shared_from_this();
  // Shared by both kinds of row, since the selection holds cards whatever list the contact came
  // from.
  auto tick = [weak](const PersonCardPtr& c) {
    if (auto self = std::dynamic_pointer_cast<TCUnshowContactSearchViewController>(weak.lock())) self->addSeletcedContact(c);
  };
  const Row row = contactForRowAtIndexPath(ip);
  if (const auto* contact = std::get_if<PersonCardPtr>(&row)) {
    // A reused cell still has the block of its earlier row, so it is replaced along with the
    // contents.
    cell->setDidTapCheckBlock(tick);
    cell->showContact(*contact, (*contact)->prePhone().value_or(""), selectedPeople_);
  } else if (const auto* person = std::get_if<EnterpriseContactPtr>(&row)) {
    const EnterpriseContactPtr p = *person;
    // The person is captured by value because row is a local that ends with this method. The card
    // handed in by the cell is ignored and made again from the person.
    cell->setDidTapCheckBlock([tick, p](const PersonCardPtr&) { tick(p->contactObjectValue()); });
    cell->showContact(p->contactObjectValue(), p->organization().value_or(""), selectedPeople_);
  }
  return cell;
}

std::optional<std::string> TCUnshowContactSearchViewController::tableViewTitleForHeaderInSection(platform::TableView& t,
                                                                                                 int section) {
  // An empty section gets no title, so its heading does not stand over nothing.
  if (tableViewNumberOfRowsInSection(t, section) == 0) return std::nullopt;
  return platform::localized(section == 0 ? "个人通讯录" : "企业通讯录");
}

double TCUnshowContactSearchViewController::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) {
  return TCContactTableViewCell::cellheight();
}

void TCUnshowContactSearchViewController::tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) {
  // Done before the checks, so the field gives up focus even when there is nothing to open.
  searchBar_->textField()->resignFirstResponder();
  auto* nav = navigationController();
  if (!nav) return;
  const Row row = contactForRowAtIndexPath(ip);
  if (const auto* contact = std::get_if<PersonCardPtr>(&row)) {
    auto details = std::make_shared<TCContactViewController>();
    // The contact is set before the push, because the details screen builds its rows a single
    // time, when its view loads.
    details->setContact(*contact);
    details->setShowViopBtn(false);
    nav->pushViewController(details, true);
  } else if (const auto* person = std::get_if<EnterpriseContactPtr>(&row)) {
    auto details = std::make_shared<TCEnterpriseContactViewController>();
    details->setContact(*person);
    details->setShowViopBtn(false);
    nav->pushViewController(details, true);
  }
}

void TCUnshowContactSearchViewController::scrollViewWillBeginDragging(platform::ScrollView&) {
  searchBar_->textField()->resignFirstResponder();
  // The hide notification sets the same 0, so the order in which the two arrive does not matter.
  moveStrip(0);
}

void TCUnshowContactSearchViewController::addSeletcedContact(const PersonCardPtr& contact) {
  if (!contact) return;
  // Works as a toggle: when an equal card was removed the tap was an untick, otherwise the card is
  // added at the end. Ticking one person twice takes a list of 3 to 4 and back to 3.
  if (!PersonCardListOps::removeObject(selectedPeople_, *contact)) selectedPeople_.push_back(contact);
  reloadView();
}

void TCUnshowContactSearchViewController::didSelectedContact(const PersonCardPtr& contact) {
  // Removes without ever adding, unlike addSeletcedContact, so a card that has already left the
  // list is not put back.
  if (contact) PersonCardListOps::removeObject(selectedPeople_, *contact);
  reloadView();
}

// The limit itself is allowed: a count equal to kMaxInvitees passes and one more is refused. On
// true the alert has already been presented, so the caller just stops.
bool TCUnshowContactSearchViewController::refuseOverLimit(platform::ViewController& screen, std::size_t count) {
  if (count <= kMaxInvitees) return false;
  auto alert = platform::AlertController::make(platform::localized("邀请已超过30人"),
                                               platform::localized("一下呼叫这么多人好累啊，先减少一些，稍后再呼叫其他人吧~"));
  alert->addAction(platform::AlertAction::make(platform::localized("确定"), platform::AlertActionStyle::Default));
  screen.presentViewController(alert, true);
  return true;
}

void TCUnshowContactSearchViewController::didCommitChose() {
  // A refusal keeps the screen and its selection, so people can be unticked before another try.
  if (refuseOverLimit(*this, selectedPeople_.size())) return;
  dismissThen(selectedPeople_);
}

// nullopt tells a cancel from a commit with nobody ticked, which passes an empty list.
void TCUnshowContactSearchViewController::actionCancel() { dismissThen(std::nullopt); }

void TCUnshowContactSearchViewController::dismissThen(std::optional<PersonCardList> chosen) {
  // Copied to a local so that done captures no pointer to this screen, which may be destroyed
  // before the dismissal calls it.
  const auto block = contactInviteBlock_;
  auto done = [block, chosen = std::move(chosen)] {
    if (block) block(chosen);
  };
  // The picker sits in a navigation stack of its own, presented by the opener.
  platform::ViewController* presented = navigationController();
  // Without a navigation stack the screen itself is the one that may have been presented.
  if (!presented) presented = this;
  // When nothing presented the picker there is no dismissal to wait for, so the block runs at
  // once; otherwise it is handed to the dismissal.
  if (presented->presentingViewController()) {
    presented->dismissViewController(false, done);
  } else {
    done();
  }
}

double TCUnshowContactSearchViewController::stripBottomOffset() const { return stripBottom_ ? stripBottom_->constant() : 0; }

void TCUnshowContactSearchViewController::moveStrip(double offset) {
  // Negative offsets lift the strip and 0 puts it back on the root's bottom edge. The constant
  // changes before the animation call, so that call works with the new position.
  if (stripBottom_) stripBottom_->setConstant(offset);
  UIViewAutoLayoutAnimation::autoLayoutAnimation(*view());
}
