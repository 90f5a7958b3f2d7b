#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/uikit/TCAction.h"
#include "app/uikit/TCBaseView.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/gesture_recognizer.h"

namespace platform {
class ImageView;
}  // namespace platform

// A titled grid of choices on a white card over a blurred, darkened picture of the screen
// taken when the chooser is made. A choice runs its handler; a tap beside the card runs the
// dismissal callback. The owner shows, hides and removes it. Make it with
// BaseView::make<GridChoseView>(frame). Main thread only.
class GridChoseView : public TCBaseView,
                      public platform::CollectionViewDataSource,
                      public platform::CollectionViewDelegate,
                      public platform::GestureRecognizerDelegate {
 public:
  static constexpr double kCardTop = 81;
  static constexpr double kCardWidth = 280;
  static constexpr double kCardHeight = 332;
  static constexpr double kEntryHeight = 95;
  static constexpr double kIconSide = 60;
  static constexpr double kBlurLevel = 0.8;

  std::string kind() const override { return "GridChoseView"; }

  void initViews() override;
  void initService() override;
  void setUpContraint();

  void addAction(std::shared_ptr<TCAction> action);
  const std::vector<std::shared_ptr<TCAction>>& actions() const { return actions_; }
  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> t) { title_ = std::move(t); }
  void setDissmissBlock(std::function<void()> b) { dissmissBlock_ = std::move(b); }
  bool showTitle() const { return !title_ || !title_->empty(); }
  void dismiss();

  // The size of every entry for `count` entries on a chooser `width` wide.
  static platform::Size entrySize(double width, size_t count);

  std::shared_ptr<platform::CollectionView> collectionView() const { return collectionView_; }
  std::shared_ptr<platform::ImageView> imageView() const { return imageView_; }
  std::shared_ptr<platform::View> dimView() const { return dimView_; }
  std::shared_ptr<platform::View> headerView() const { return headerView_; }

  int collectionViewNumberOfItemsInSection(platform::CollectionView&, int) override;
  std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(platform::CollectionView&,
                                                                                   platform::IndexPath) override;
  platform::Size collectionViewSizeForItemAtIndexPath(platform::CollectionView&, platform::IndexPath) override;
  void collectionViewDidSelectItemAtIndexPath(platform::CollectionView&, platform::IndexPath) override;
  bool gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer&, const platform::Touch& touch) override;
  void layoutSubviews() override;

 private:
  // The heading reads the title when the card is shown, as the owner sets it after creation.
  void buildHeader();

  std::vector<std::shared_ptr<TCAction>> actions_;
  std::shared_ptr<platform::CollectionView> collectionView_;
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<platform::View> dimView_;
  std::shared_ptr<platform::View> headerView_;
  std::string headerTitle_;
  double headerHeight_ = 0;
  std::optional<std::string> title_;
  std::function<void()> dissmissBlock_;
};
