/*
 * Shows a horizontal, display-only row of contact avatars. initViews creates the list and names
 * this view as its data source; setChosedContact swaps the contacts and reloads, after which the
 * list asks back for the count and the cells.
 */
#include "app/contacts/TCContactPresenterView.h"

#include "app/contacts/TCContactCollectionViewCell.h"
#include "platform/ui/layout_constraint.h"

void TCContactPresenterView::initViews() {
  BaseView::initViews();
  setBackgroundColor(platform::Color::whiteColor());
  platform::CollectionViewFlowLayout layout;
  layout.scrollDirection = platform::ScrollDirection::Horizontal;
  userlistView_ = std::make_shared<platform::CollectionView>(platform::Rect(), layout);
  userlistView_->setBackgroundColor(platform::Color::clear());
  userlistView_->registerCellForReuseIdentifier(TCContactCollectionViewCell::kReuseIdentifier, [](const std::string& id) {
    auto cell = std::make_shared<TCContactCollectionViewCell>(id);
    // Lets the strip's white background show through, as the list itself is clear too.
    cell->setBackgroundColor(platform::Color::clear());
    return cell;
  });
  auto self = std::static_pointer_cast<TCContactPresenterView>(sharedSelf());
  userlistView_->setDataSource(std::shared_ptr<platform::CollectionViewDataSource>(self, this));
  // No delegate: a tap on an avatar reaches no one.
  addSubview(userlistView_);
  // The list's height is fixed whatever the strip's own height is: it starts 10 above the strip's
  // top and ends 70 below it.
  platform::makeConstraints(userlistView_, [&](platform::ConstraintMaker& m) {
    m.height().equalTo(80);
    m.left().equalTo(self).offset(15);
    m.right().equalTo(self).offset(-15);
    m.top().equalTo(self).offset(-10);
  });
}

// Needs initViews to have run, because the list is used without a null check.
void TCContactPresenterView::setChosedContact(PersonCardList contacts) {
  arrDataSource_ = std::move(contacts);
  userlistView_->reloadData();
}

int TCContactPresenterView::collectionViewNumberOfItemsInSection(platform::CollectionView&, int) {
  return static_cast<int>(arrDataSource_.size());
}

std::shared_ptr<platform::CollectionViewCell> TCContactPresenterView::collectionViewCellForItemAtIndexPath(
    platform::CollectionView& cv, platform::IndexPath ip) {
  auto cell = std::static_pointer_cast<TCContactCollectionViewCell>(
      cv.dequeueReusableCellWithReuseIdentifierForIndexPath(TCContactCollectionViewCell::kReuseIdentifier, ip));
  // Guards the array read; a row outside it returns the dequeued cell without filling it.
  if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < arrDataSource_.size()) {
    cell->setupCellWithData(arrDataSource_[static_cast<std::size_t>(ip.row)]);
  }
  return cell;
}
