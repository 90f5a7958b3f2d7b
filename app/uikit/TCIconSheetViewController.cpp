/*
 * Presents a list of actions as a grid of icons in a band at the bottom of the screen, over a
 * picture of what was there before. Actions are collected first, and the band is sized from their
 * number each time the sheet is about to appear. A tap on an entry and a tap on the background
 * both end in closeThen, which dismisses the sheet once and only then runs the callbacks. The
 * sheet must be owned by a shared_ptr, because loading the view and closing it both take shared
 * pointers to it.
 */
#include "app/uikit/TCIconSheetViewController.h"

#include <algorithm>
#include <cmath>

#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIImageTcextension.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

using platform::Rect;

namespace {
constexpr const char* kIconCellIdentifier = "UICollectionViewCell";
const platform::Color kLineGray = platform::Color::rgb(230, 230, 230);
}  // namespace

TCIconSheetViewController::TCIconSheetViewController(std::optional<std::string> title, std::string message)
    : sheetTitle_(std::move(title)), message_(std::move(message)) {
  setTitle(sheetTitle_.value_or(std::string()));
}

std::shared_ptr<TCIconSheetViewController> TCIconSheetViewController::alertControllerWithTitle(
    std::optional<std::string> title) {
  return alertControllerWithTitleMessage(std::move(title), std::string());
}

std::shared_ptr<TCIconSheetViewController> TCIconSheetViewController::alertControllerWithTitleMessage(
    std::optional<std::string> title, std::string message) {
  return std::make_shared<TCIconSheetViewController>(std::move(title), std::move(message));
}

void TCIconSheetViewController::addAction(std::shared_ptr<TCAction> action) {
  // Null actions are dropped here, which lets the cell and selection code use entries without
  // checking them.
  if (action) actions_.push_back(std::move(action));
}

// A missing title still gets a header, with an empty label; only a title given as an empty string
// removes it.
bool TCIconSheetViewController::showTitle() const { return !sheetTitle_ || !sheetTitle_->empty(); }

double TCIconSheetViewController::bandHeight(platform::Size viewSize, size_t count, bool showTitle) {
  const double columns = std::floor(viewSize.width / kColumnWidth);
  // A started row counts as a whole one: 5 entries in 4 columns need ceil(5 / 4) = 2 rows. A view
  // narrower than one column has no columns, and the test avoids dividing by zero.
  const double rows = columns > 0 ? std::ceil(static_cast<double>(count) / columns) : 0;
  double height = rows * kRowHeight + kBandPadding + (showTitle ? kTitleExtra : 0);
  // The band never grows taller than the view, whatever the number of entries.
  return std::min(height, viewSize.height);
}

platform::Size TCIconSheetViewController::entrySize(double viewWidth, size_t count) {
  if (count == 0) return {0, kEntryHeight};
  // Up to three entries share the width: two in a view 320 wide get 320 / 2 - 30 = 130 each. From
  // four on the width is fixed at 75. The zero count is handled above because it would be a
  // divisor here.
  return {count <= 3 ? viewWidth / static_cast<double>(count) - 30 : 75, kEntryHeight};
}

void TCIconSheetViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  auto root = view();
  const double width = root->bounds().width();

  platform::CollectionViewFlowLayout layout;
  layout.scrollDirection = platform::ScrollDirection::Vertical;
  // The height must agree with buildHeader, which adds no header view when showTitle is false.
  layout.headerReferenceSize = {width, showTitle() ? kHeaderHeight : 0};
  layout.sectionInset = {5, 15, 5, 15};
  collectionView_ = std::make_shared<platform::CollectionView>(Rect(), layout);
  collectionView_->layer().borderWidth = 1;
  collectionView_->layer().borderColor = kLineGray;
  collectionView_->setBackgroundColor(platform::Color::whiteColor());
  collectionView_->registerCellForReuseIdentifier(
      kIconCellIdentifier, [](const std::string& id) { return std::make_shared<platform::CollectionViewCell>(id); });
  auto self = shared_from_this();
  collectionView_->setDelegate(std::shared_ptr<platform::CollectionViewDelegate>(self, this));
  collectionView_->setDataSource(std::shared_ptr<platform::CollectionViewDataSource>(self, this));
  root->addSubview(collectionView_);
  // Needs collectionView_ to exist already, since the header becomes its subview.
  buildHeader();

  backgroundView_ = std::make_shared<platform::View>(root->bounds());
  imageView_ = std::make_shared<platform::ImageView>(backgroundView_->bounds());
  backgroundView_->addSubview(imageView_);
  dimView_ = std::make_shared<platform::View>(backgroundView_->bounds());
  dimView_->setBackgroundColor(platform::Color::gray());
  backgroundView_->addSubview(dimView_);
  // Index 0 puts the background beneath the collection view although it is created later, so the
  // band stays visible and keeps its own taps.
  root->insertSubviewAtIndex(backgroundView_, 0);
  // The recogniser belongs to a view that the sheet owns, so a strong pointer in its handler would
  // keep the sheet alive for good.
  std::weak_ptr<platform::ViewController> weak = self;
  backgroundView_->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
    if (auto sheet = std::dynamic_pointer_cast<TCIconSheetViewController>(weak.lock())) sheet->actionDismiss();
  }));
}

void TCIconSheetViewController::buildHeader() {
  if (!showTitle()) return;
  const double width = view()->bounds().width();
  headerView_ = std::make_shared<platform::View>(Rect(0, 0, width, kHeaderHeight));
  auto label = std::make_shared<platform::Label>();
  label->setText(sheetTitle_.value_or(std::string()));
  label->setBackgroundColor(platform::Color::clear());
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setTextColor(platform::Color::gray());
  label->setFont(platform::Font::systemFontOfSize(16));
  label->sizeToFit();
  // Centring works from the label's size, so it has to follow sizeToFit.
  label->setCenter({width / 2, kHeaderHeight / 2});
  headerView_->addSubview(label);
  auto line = std::make_shared<platform::View>(Rect(0, kHeaderHeight - 1, width, 1));
  line->setBackgroundColor(kLineGray);
  headerView_->addSubview(line);
  // The platform's flow layout leaves the header's room; the title bar sits in it.
  collectionView_->addSubview(headerView_);
}

void TCIconSheetViewController::viewWillAppear(bool animated) {
  platform::ViewController::viewWillAppear(animated);
  // Taken before the sheet is on screen, so the picture shows the content that the sheet is about
  // to cover.
  auto picture = UIImageTcextension::screenshot();
  auto shown = enabledBlurEffect_ ? UIImageTcextension::bluredImage(picture) : std::move(picture);
  imageView_->setImage(std::make_shared<platform::Image>(std::move(shown)));
  // The picture stays invisible until viewDidAppear, so it does not travel with the sheet during
  // the transition.
  imageView_->setAlpha(0);
  dimView_->setAlpha(0.1);
  const platform::Size size = view()->bounds().size;
  // Worked out here and not in viewDidLoad, so that actions added after loading still count. A
  // band 200 high in a view 568 high starts at y = 368 and touches the bottom edge.
  const double height = bandHeight(size, actions_.size(), showTitle());
  collectionView_->setFrame(Rect(0, size.height - height, size.width, height));
  collectionView_->reloadData();
}

void TCIconSheetViewController::viewDidAppear(bool animated) {
  platform::ViewController::viewDidAppear(animated);
  imageView_->setAlpha(1);
}

void TCIconSheetViewController::viewWillDisappear(bool animated) {
  platform::ViewController::viewWillDisappear(animated);
  // Hidden again before the sheet leaves, for the same reason as on the way in.
  imageView_->setAlpha(0);
}

int TCIconSheetViewController::collectionViewNumberOfItemsInSection(platform::CollectionView&, int) {
  return static_cast<int>(actions_.size());
}

std::shared_ptr<platform::CollectionViewCell> TCIconSheetViewController::collectionViewCellForItemAtIndexPath(
    platform::CollectionView& cv, platform::IndexPath ip) {
  auto cell = prepareActionCell(cv, ip, kIconCellIdentifier);
  auto content = cell->contentView();
  // An index outside the list gives back the prepared cell without icon or caption.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= actions_.size()) return cell;
  const auto& action = actions_[ip.row];
  const Rect bounds = content->bounds();

  if (action->imgIcon()) {
    auto icon = std::make_shared<platform::ImageView>(action->imgIcon());
    icon->setFrame(Rect(0, 10, kRingSide, kRingSide));
    // Setting the centre replaces the position given in the frame above and keeps only its size,
    // so the icon's top edge lies 15 below the cell's.
    icon->setCenter({bounds.width() / 2, kRingSide / 2 + 15});
    content->addSubview(icon);
    auto ring = std::make_shared<platform::View>(Rect(0, 0, kRingSide, kRingSide));
    // A corner radius of half the side turns the square view into a circle around the icon.
    ring->layer().cornerRadius = kRingSide / 2;
    ring->setClipsToBounds(true);
    ring->setBackgroundColor(platform::Color::clear());
    ring->layer().borderWidth = 1.5;
    ring->layer().borderColor = action->borderColor().value_or(TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
    ring->setCenter(icon->center());
    content->addSubview(ring);
  }
  auto caption = std::make_shared<platform::Label>();
  caption->setText(action->title());
  caption->setBackgroundColor(platform::Color::clear());
  caption->setTextAlignment(platform::TextAlignment::Center);
  caption->setTextColor(platform::Color::gray());
  caption->setFont(platform::Font::systemFontOfSize(15));
  caption->sizeToFit();
  // Leaves 15 below the caption: in a cell 100 high, a caption 18 high is centred at 100 - 9 - 15
  // = 76 and ends at 85.
  caption->setCenter({bounds.width() / 2, bounds.height() - caption->bounds().height() / 2 - 15});
  content->addSubview(caption);
  return cell;
}

platform::Size TCIconSheetViewController::collectionViewSizeForItemAtIndexPath(platform::CollectionView&,
                                                                               platform::IndexPath) {
  return entrySize(view()->bounds().width(), actions_.size());
}

void TCIconSheetViewController::closeThen(std::function<void()> after) {
  // A second tap during the slide-out must not close whatever lies below the sheet.
  if (closing_) return;
  closing_ = true;
  // The dismissal may release the last other owner, so the callback keeps the sheet alive until
  // its block has been called.
  auto keep = std::static_pointer_cast<TCIconSheetViewController>(shared_from_this());
  dismissViewController(true, [keep, after = std::move(after)] {
    // The sheet's own dismiss block comes first and the chosen action second, both after the
    // dismissal has finished. An action can therefore present something new without meeting the
    // closing sheet.
    if (keep->actionDismissBlock_) keep->actionDismissBlock_(nullptr);
    if (after) after();
  });
}

void TCIconSheetViewController::collectionViewDidSelectItemAtIndexPath(platform::CollectionView&,
                                                                       platform::IndexPath ip) {
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= actions_.size()) return;
  auto action = actions_[ip.row];
  // The closure shares ownership of the action, so it stays valid whatever happens to the list
  // before the dismissal ends.
  closeThen([action] { action->perform(); });
}

// The empty function means that no action follows; only the dismiss block is called, if one is
// set.
void TCIconSheetViewController::actionDismiss() { closeThen({}); }
