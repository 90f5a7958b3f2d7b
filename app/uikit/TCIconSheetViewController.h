#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/uikit/TCAction.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/view_controller.h"

namespace platform {
class ImageView;
}  // namespace platform

// A sheet that rises from the bottom of the screen with an optional title and a band of
// icons in rings with captions, over a (blurred) picture of the screen it covers. Choosing an
// icon closes the sheet, then runs that entry's handler; a tap beside the band only closes
// it. Present it modally; it dismisses itself. Main thread only.
class TCIconSheetViewController : public platform::ViewController,
                                  public platform::CollectionViewDataSource,
                                  public platform::CollectionViewDelegate {
 public:
  static constexpr double kColumnWidth = 90;
  static constexpr double kRowHeight = 140;
  static constexpr double kBandPadding = 15;
  static constexpr double kTitleExtra = 45;
  static constexpr double kHeaderHeight = 55;
  static constexpr double kEntryHeight = 130;
  static constexpr double kRingSide = 70;
  // Told (with no entry) each time the sheet has closed.
  using DismissBlock = std::function<void(const TCAction*)>;

  TCIconSheetViewController(std::optional<std::string> title, std::string message);
  static std::shared_ptr<TCIconSheetViewController> alertControllerWithTitle(std::optional<std::string> title);
  static std::shared_ptr<TCIconSheetViewController> alertControllerWithTitleMessage(std::optional<std::string> title,
                                                                                  std::string message);
  std::string className() const override { return "TCIconSheetViewController"; }

  void addAction(std::shared_ptr<TCAction> action);
  const std::vector<std::shared_ptr<TCAction>>& actions() const { return actions_; }
  void setActions(std::vector<std::shared_ptr<TCAction>> a) { actions_ = std::move(a); }
  // False only for the empty title; a sheet without a title shows an empty title bar.
  bool showTitle() const;
  const std::string& message() const { return message_; }
  bool enabledBlurEffect() const { return enabledBlurEffect_; }
  void setEnabledBlurEffect(bool e) { enabledBlurEffect_ = e; }
  void setActionDismiss(DismissBlock b) { actionDismissBlock_ = std::move(b); }
  // The sheet's title, none when it has none (the platform title reads it as empty).
  const std::optional<std::string>& sheetTitle() const { return sheetTitle_; }

  // The height of the band for `count` entries on a view of `viewSize`.
  static double bandHeight(platform::Size viewSize, size_t count, bool showTitle);
  // The size of every entry for `count` entries on a view `viewWidth` wide.
  static platform::Size entrySize(double viewWidth, size_t count);

  // Closes the sheet, telling actionDismiss afterwards (a tap beside the band).
  void actionDismiss();

  std::shared_ptr<platform::CollectionView> collectionView() const { return collectionView_; }
  std::shared_ptr<platform::ImageView> imageView() const { return imageView_; }
  std::shared_ptr<platform::View> dimView() const { return dimView_; }
  std::shared_ptr<platform::View> headerView() const { return headerView_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  int collectionViewNumberOfItemsInSection(platform::CollectionView&, int) override;
  std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(platform::CollectionView&,
                                                                                   platform::IndexPath) override;
  platform::Size collectionViewSizeForItemAtIndexPath(platform::CollectionView&, platform::IndexPath) override;
  void collectionViewDidSelectItemAtIndexPath(platform::CollectionView&, platform::IndexPath) override;

 private:
  void buildHeader();
  void closeThen(std::function<void()> after);

  std::optional<std::string> sheetTitle_;
  std::string message_;
  std::vector<std::shared_ptr<TCAction>> actions_;
  bool enabledBlurEffect_ = true;
  DismissBlock actionDismissBlock_;
  std::shared_ptr<platform::CollectionView> collectionView_;
  std::shared_ptr<platform::View> headerView_;
  std::shared_ptr<platform::View> backgroundView_;
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<platform::View> dimView_;
  bool closing_ = false;
};
