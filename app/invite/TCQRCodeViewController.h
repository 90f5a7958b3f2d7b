/*
 * A page that serves its own tile grid, being view controller, data source and delegate at once.
 * The views are null until initViews has run, and the tiles come from actions_, which initService
 * fills.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/uikit/TCAction.h"
#include "app/uikit/TCBaseViewController.h"
#include "platform/ui/collection_view.h"

namespace platform {
// Forward declarations are enough here, since the class holds these types only through shared_ptr.
class ImageView;
class Label;
}  // namespace platform

// "二维码下载": invites friends to install the application with a fixed QR picture of the
// download address and share tiles (QQ, WeChat chat, WeChat moments), each offered only
// while its application is installed. Main thread only.
class TCQRCodeViewController : public TCBaseViewController,
                               public platform::CollectionViewDataSource,
                               public platform::CollectionViewDelegate {
 public:
  // Registration and dequeuing must use the same identifier.
  static constexpr const char* kCellIdentifier = "UICollectionViewCell";
  // Height of both the grid and a tile, so the grid has room for exactly one row.
  static constexpr double kTileHeight = 130;
  static constexpr double kTileIconSide = 70;

  std::string className() const override { return "TCQRCodeViewController"; }
  void viewDidLoad() override;
  void initViews() override;
  // Also creates the dividing line and its caption, so every call adds another pair. initViews
  // calls it once, after the other views are attached.
  void setUpContraint() override;
  void initService() override;

  void addAction(std::shared_ptr<TCAction> action);
  // Refers to the live list, which initService clears and refills; copy it to keep it longer.
  const std::vector<std::shared_ptr<TCAction>>& actions() const { return actions_; }

  const std::shared_ptr<platform::Label>& labelTitle() const { return labelTitle_; }
  const std::shared_ptr<platform::Label>& labelTitle2() const { return labelTitle2_; }
  const std::shared_ptr<platform::ImageView>& imgQRCode() const { return imgQRCode_; }
  const std::shared_ptr<platform::CollectionView>& collectionView() const { return collectionView_; }
  const std::shared_ptr<platform::View>& line() const { return line_; }
  const std::shared_ptr<platform::Label>& caption() const { return caption_; }

  int collectionViewNumberOfItemsInSection(platform::CollectionView&, int section) override;
  std::shared_ptr<platform::CollectionViewCell> collectionViewCellForItemAtIndexPath(platform::CollectionView&,
                                                                                     platform::IndexPath ip) override;
  platform::Size collectionViewSizeForItemAtIndexPath(platform::CollectionView&, platform::IndexPath) override;
  void collectionViewDidSelectItemAtIndexPath(platform::CollectionView&, platform::IndexPath ip) override;

 private:
  std::shared_ptr<platform::Label> labelTitle_, labelTitle2_, caption_;
  std::shared_ptr<platform::ImageView> imgQRCode_;
  std::shared_ptr<platform::CollectionView> collectionView_;
  std::shared_ptr<platform::View> line_;
  // The index in this list is the tile's row in the grid.
  std::vector<std::shared_ptr<TCAction>> actions_;
};
