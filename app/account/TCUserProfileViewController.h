#pragma once

#include <memory>
#include <string>

#include "app/account/TCAccountFormViewController.h"
#include "platform/ui/table_view.h"

namespace platform {
class Image;
class ImageView;
}  // namespace platform

// The signed-in user's profile: the avatar over a blurred copy of itself, and the rows name,
// mobile number, e-mail and password, each opening its change screen. Tapping the avatar
// takes a photo or picks one from the album and uploads it as the new avatar. Everything
// shown comes from the settings and follows "UserPropertyChangeNotification".
// Main thread only.
class TCUserProfileViewController : public TCAccountScreen,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "cellFieldIdentifier";

  std::string className() const override { return "TCUserProfileViewController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initViews() override;
  void initService() override;
  void setUpContraint() override;

  // Reloads the rows and both pictures from the settings.
  void resetData();
  // The sheet "拍照" / "从手机相册选择" / "取消".
  void menuOpen();
  // Starts the upload of `image` as the new avatar; true at once.
  bool uploadImage(const std::shared_ptr<const platform::Image>& image);

  int tableViewNumberOfRowsInSection(platform::TableView&, int) override { return 4; }
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                        platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return 50; }
  double tableViewHeightForHeaderInSection(platform::TableView&, int) override { return 0; }
  double tableViewHeightForFooterInSection(platform::TableView&, int) override { return 0; }
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  std::shared_ptr<platform::ImageView> imgDarkKinghtView() const { return imgDarkKinghtView_; }
  std::shared_ptr<platform::ImageView> avatorImgView() const { return avatorImgView_; }
  std::shared_ptr<platform::TableView> tableViewMain() const { return tableViewMain_; }

 private:
  void pickFrom(bool camera);

  std::shared_ptr<platform::ImageView> imgDarkKinghtView_, avatorImgView_, editBadge_;
  std::shared_ptr<platform::View> overlay_;
  std::shared_ptr<platform::TableView> tableViewMain_;

  // The screen itself, as its callbacks take it (whileAlive<Self>).
  using Self = TCUserProfileViewController;
};
