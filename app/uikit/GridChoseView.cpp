/*
 * Builds a chooser from three layers: a blurred screenshot, a dimming view over it and a white
 * card with a collection view on top. initViews creates them in that order and makes this object
 * the card's delegate and data source; cells are then filled from the list of actions, and
 * selecting one performs the action at its row. The heading is built during layout, since its
 * title may arrive after creation. A tap on the dimming view only calls the owner's callback, and
 * the view stays until the owner removes it.
 */
#include "app/uikit/GridChoseView.h"

#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIImageTcextension.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"

using platform::Rect;

namespace {
constexpr const char* kGridCellIdentifier = "UICollectionViewCell";
}  // namespace

void GridChoseView::initViews() {
  TCBaseView::initViews();
  // Empties the list, so actions have to be added after this has run.
  actions_.clear();
  auto self = shared_from_this();

  imageView_ = std::make_shared<platform::ImageView>(bounds());
  imageView_->setImage(std::make_shared<platform::Image>(
      UIImageTcextension::blurryImageWithBlurLevel(UIImageTcextension::screenshot(), kBlurLevel)));
  addSubview(imageView_);

  dimView_ = std::make_shared<platform::View>(bounds());
  dimView_->setBackgroundColor(platform::Color::rgb(38, 38, 38, 0.6));
  dimView_->setUserInteractionEnabled(true);
  // This view holds the dimming view, which holds the recognizer, so a strong capture in the
  // handler would close a cycle and keep the chooser alive for good.
  std::weak_ptr<platform::View> weak = self;
  auto tap = std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
    if (auto chooser = std::dynamic_pointer_cast<GridChoseView>(weak.lock())) chooser->dismiss();
  });
  tap->setNumberOfTapsRequired(1);
  // The aliasing constructor shares the ownership count of self while pointing at this object's
  // delegate base; the delegate and data source pointers below are made the same way.
  tap->setDelegate(std::shared_ptr<platform::GestureRecognizerDelegate>(self, this));
  dimView_->addGestureRecognizer(tap);
  addSubview(dimView_);

  platform::CollectionViewFlowLayout layout;
  layout.scrollDirection = platform::ScrollDirection::Vertical;
  // An unset title counts as shown, so a chooser made before its title is set reserves 90 points;
  // only an empty title already present here gives 25. The height is not worked out again later.
  headerHeight_ = showTitle() ? 90 : 25;
  layout.headerReferenceSize = {bounds().width(), headerHeight_};
  layout.sectionInset = {0, 15, 25, 15};
  // The empty frame is a placeholder; the constraints give the card its size and place.
  collectionView_ = std::make_shared<platform::CollectionView>(Rect(), layout);
  collectionView_->setBackgroundColor(platform::Color::whiteColor());
  collectionView_->layer().cornerRadius = 10;
  collectionView_->setClipsToBounds(true);
  collectionView_->registerCellForReuseIdentifier(
      kGridCellIdentifier, [](const std::string& id) { return std::make_shared<platform::CollectionViewCell>(id); });
  collectionView_->setDelegate(std::shared_ptr<platform::CollectionViewDelegate>(self, this));
  collectionView_->setDataSource(std::shared_ptr<platform::CollectionViewDataSource>(self, this));
  addSubview(collectionView_);
  // Comes last because the constraints tie each layer to this view, so the layers must already be
  // its subviews.
  setUpContraint();
}

void GridChoseView::initService() { TCBaseView::initService(); }

void GridChoseView::setUpContraint() {
  auto self = shared_from_this();
  // The cast gives both list elements the same pointer type, which the braced list needs.
  for (const auto& filler : {std::static_pointer_cast<platform::View>(imageView_), dimView_}) {
    platform::makeConstraints(filler, [&](platform::ConstraintMaker& m) { m.edges().equalTo(self); });
  }
  platform::makeConstraints(collectionView_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(self).offset(kCardTop);
    m.centerX().equalTo(self);
    m.width().equalTo(kCardWidth);
    m.height().equalTo(kCardHeight);
  });
}

void GridChoseView::layoutSubviews() {
  TCBaseView::layoutSubviews();
  // Layout can run many times, so the heading is rebuilt only if it is missing or the title has
  // changed since it was built. An unset title and an empty one compare equal.
  if (!headerView_ || headerTitle_ != title_.value_or(std::string())) buildHeader();
}

void GridChoseView::buildHeader() {
  if (headerView_) headerView_->removeFromSuperview();
  headerTitle_ = title_.value_or(std::string());
  const double w = kCardWidth;
  headerView_ = std::make_shared<platform::View>(Rect(0, 0, w, headerHeight_));
  // Clipping hides the part of the disc that reaches far outside the heading.
  headerView_->setClipsToBounds(true);
  // A large disc whose lower edge shows as a cap curving down to 60 points at the middle.
  auto disc = std::make_shared<platform::View>(Rect(-w, 60 - 4 * w, 4 * w, 4 * w));
  // A radius of half the side makes the square a circle. With w = 280 the side is 1120 and the top
  // -1060, so the lowest point lies at 60, and the edge rises to about 42 at the card's sides.
  disc->layer().cornerRadius = 2 * w;
  disc->setClipsToBounds(true);
  const platform::Color main = TCThemeHelper::sharedGTThemeHelper().getAppMainColor();
  disc->setBackgroundColor(main);
  disc->layer().borderWidth = 0.5;
  disc->layer().borderColor = main;
  // Only x changes: the frame above has its centre at x = 280, and this moves it to 140, the
  // middle of the card.
  disc->setCenter({w / 2, disc->center().y});
  headerView_->addSubview(disc);
  auto label = std::make_shared<platform::Label>();
  label->setText(headerTitle_);
  label->setBackgroundColor(platform::Color::clear());
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setTextColor(platform::Color::whiteColor());
  label->setFont(platform::Font::systemFontOfSize(18));
  // The label needs its size before it is centred, as the centre is worked out from its height;
  // its top edge lands at 23.
  label->sizeToFit();
  label->setCenter({w / 2, label->bounds().height() / 2 + 23});
  headerView_->addSubview(label);
  // Added inside the collection view, the heading scrolls with the entries and covers the space
  // the layout reserves for the section header.
  collectionView_->addSubview(headerView_);
}

void GridChoseView::addAction(std::shared_ptr<TCAction> action) {
  // Null actions are dropped here, which lets the cell and selection code use every entry without
  // a check.
  if (action) actions_.push_back(std::move(action));
}

void GridChoseView::dismiss() {
  if (dissmissBlock_) dissmissBlock_();
}

platform::Size GridChoseView::entrySize(double width, size_t count) {
  // Guards the division below.
  if (count == 0) return {0, kEntryHeight};
  // Up to three entries share the width, less 30 points each: on a width of 375, three get 95 and
  // two get 157.5. From four on, each is 75 wide.
  return {count <= 3 ? width / static_cast<double>(count) - 30 : 75, kEntryHeight};
}

int GridChoseView::collectionViewNumberOfItemsInSection(platform::CollectionView&, int) {
  return static_cast<int>(actions_.size());
}

std::shared_ptr<platform::CollectionViewCell> GridChoseView::collectionViewCellForItemAtIndexPath(
    platform::CollectionView& cv, platform::IndexPath ip) {
  auto cell = prepareActionCell(cv, ip, kGridCellIdentifier);
  auto content = cell->contentView();
  // A row outside the list gets a cell without icon or caption.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= actions_.size()) return cell;
  const auto& action = actions_[ip.row];
  const Rect bounds = content->bounds();
  auto icon = std::make_shared<platform::ImageView>(Rect(0, 0, kIconSide, kIconSide));
  if (action->imgIcon()) {
    icon->setImage(action->imgIcon());
    icon->setCenter({bounds.width() / 2, kIconSide / 2});
    content->addSubview(icon);
  }
  auto caption = std::make_shared<platform::Label>();
  caption->setText(action->title());
  caption->setBackgroundColor(platform::Color::clear());
  caption->setTextAlignment(platform::TextAlignment::Center);
  caption->setFont(platform::Font::systemFontOfSize(14));
  caption->sizeToFit();
  // The caption's top edge is at 60 + 10 = 70 whether or not there is an icon, so captions in a
  // row line up.
  caption->setCenter({bounds.width() / 2, kIconSide + caption->bounds().height() / 2 + 10});
  content->addSubview(caption);
  return cell;
}

platform::Size GridChoseView::collectionViewSizeForItemAtIndexPath(platform::CollectionView&, platform::IndexPath) {
  return entrySize(bounds().width(), actions_.size());
}

void GridChoseView::collectionViewDidSelectItemAtIndexPath(platform::CollectionView&, platform::IndexPath ip) {
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= actions_.size()) return;
  // The copied pointer keeps the action alive while it runs, even if its handler empties the list.
  auto action = actions_[ip.row];
  action->perform();
}

bool GridChoseView::gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer&, const platform::Touch& touch) {
  // Compares the touched view itself, not its ancestors: a touch on the bare collection view is
  // refused, so it does not count as a tap beside the card.
  return touch.view != collectionView_.get();
}
