/*
 * Builds the strip of chosen contacts and keeps its list and button title in step with the
 * contacts it is given. initViews creates the button and the list and then constrains them;
 * setChosedContact stores new contacts, rewrites the count and reloads the list, which reads the
 * same array back through the data source methods. Taps on the button or an avatar go out through
 * the weakly held delegate, and nothing here alters the selection itself.
 */
#include "app/contacts/TCChosedContactView.h"

#include "app/baselib/UIButtonAddition.h"
#include "app/contacts/TCContactCollectionViewCell.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"

void TCChosedContactView::initViews() {
  BaseView::initViews();
  setBackgroundColor(platform::Color::whiteColor());
  layer().shadowColor = platform::Color::darkGray();
  layer().shadowOpacity = 0.8;
  layer().shadowRadius = 12;
  layer().shadowOffset = {12, 12};

  btnInvite_ = UIButtonAddition::buttonWithStr(strBtnInviteTitle());
  btnInvite_->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
  btnInvite_->titleLabel()->setFont(platform::Font::systemFontOfSize(18));
  btnInvite_->layer().cornerRadius = 5;
  // The button keeps this closure and the strip keeps the button, so a strong pointer here would
  // be a cycle that keeps the strip alive for good.
  std::weak_ptr<platform::View> weak = sharedSelf();
  btnInvite_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        auto strip = std::static_pointer_cast<TCChosedContactView>(weak.lock());
        if (!strip) return;
        if (auto d = strip->delegate()) d->didCommitChose();
      },
      platform::ControlEvent::TouchUpInside);
  addSubview(btnInvite_);

  platform::CollectionViewFlowLayout layout;
  layout.scrollDirection = platform::ScrollDirection::Horizontal;
  layout.itemSize = {37, 37};
  layout.sectionInset = {10, 15, 25, 15};
  userlistView_ = std::make_shared<platform::CollectionView>(platform::Rect(), layout);
  userlistView_->setBackgroundColor(platform::Color::whiteColor());
  userlistView_->layer().cornerRadius = 10;
  userlistView_->setClipsToBounds(true);
  userlistView_->registerCellForReuseIdentifier(TCContactCollectionViewCell::kReuseIdentifier, [](const std::string& id) {
    return std::make_shared<TCContactCollectionViewCell>(id);
  });
  auto self = std::static_pointer_cast<TCChosedContactView>(sharedSelf());
  // This shared_ptr form shares ownership with self but points at the delegate base of the same
  // object, so no second owner is created; the data source is passed the same way.
  userlistView_->setDelegate(std::shared_ptr<platform::CollectionViewDelegate>(self, this));
  userlistView_->setDataSource(std::shared_ptr<platform::CollectionViewDataSource>(self, this));
  addSubview(userlistView_);
  // Comes last because the constraints tie the button and the list to each other and to the strip,
  // so both must already be its subviews.
  setUpContraint();
}

void TCChosedContactView::setUpContraint() {
  auto self = sharedSelf();
  const auto built = platform::makeConstraints(self, [&](platform::ConstraintMaker& m) { m.height().equalTo(kDefaultHeight); });
  // Kept so that heightConstraint() can hand it out for resizing the strip.
  if (!built.empty()) height_ = built.front();
  platform::makeConstraints(btnInvite_, [&](platform::ConstraintMaker& m) {
    m.width().equalTo(80);
    m.height().equalTo(37);
    m.centerY().equalTo(self);
    m.right().equalTo(self).offset(-5);
  });
  platform::makeConstraints(userlistView_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(self);
    m.bottom().equalTo(self);
    m.left().equalTo(self).offset(15);
    // The list takes the width the button leaves. In a strip 320 wide the button spans 235 to 315
    // and the list 15 to 220.
    m.right().equalTo(platform::ViewAttribute{btnInvite_, platform::LayoutAttribute::Left}).offset(-15);
  });
}

std::string TCChosedContactView::strBtnInviteTitle() const {
  return platform::localized("邀请") + "(" + std::to_string(arrDataSource_.size()) + ")";
}

// Call it only after initViews, since the button and the list are used without a null check. The
// array is replaced first because both the title's count and the reload read it.
void TCChosedContactView::setChosedContact(PersonCardList contacts) {
  arrDataSource_ = std::move(contacts);
  const auto title = strBtnInviteTitle();
  btnInvite_->setTitleForState(title, platform::ControlState::Normal);
  btnInvite_->setTitleForState(title, platform::ControlState::Highlighted);
  userlistView_->reloadData();
}

int TCChosedContactView::collectionViewNumberOfItemsInSection(platform::CollectionView&, int) {
  return static_cast<int>(arrDataSource_.size());
}

std::shared_ptr<platform::CollectionViewCell> TCChosedContactView::collectionViewCellForItemAtIndexPath(
    platform::CollectionView& cv, platform::IndexPath ip) {
  auto cell = std::static_pointer_cast<TCContactCollectionViewCell>(
      cv.dequeueReusableCellWithReuseIdentifierForIndexPath(TCContactCollectionViewCell::kReuseIdentifier, ip));
  // A row outside the list gets the dequeued cell back unfilled instead of reading past the array.
  if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < arrDataSource_.size()) {
    cell->setupCellWithData(arrDataSource_[static_cast<std::size_t>(ip.row)]);
  }
  return cell;
}

void TCChosedContactView::collectionViewDidSelectItemAtIndexPath(platform::CollectionView&, platform::IndexPath ip) {
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= arrDataSource_.size()) return;
  // A copy: the delegate usually hands over a new list at once.
  const auto contact = arrDataSource_[static_cast<std::size_t>(ip.row)];
  // With the delegate unset or already gone, the tap does nothing.
  if (auto d = delegate()) d->didSelectedContact(contact);
}
