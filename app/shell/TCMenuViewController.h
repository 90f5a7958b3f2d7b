#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/uikit/TCAction.h"
#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/TCTableViewCell.h"
#include "platform/ui/table_view.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform

// The side menu's delegate: the row chosen, by its identifier, and the rescan button.
class TCMenuProtocol {
 public:
  virtual ~TCMenuProtocol() = default;
  virtual void didSelectMenuItem(std::uint64_t menuId) = 0;
  virtual void didScanReEnterMeetingAction() = 0;
};

// One row of the side menu: icon, title and badge; the user row (identifier 0) shows the
// round avatar with the name and a hint under it. Main thread only.
class TCMenuTableViewCell : public TCTableViewCell {
 public:
  static constexpr double kAvatarSide = 60;
  // The least room kept between a row's name and the sides of the menu's column.
  static constexpr double kNameMargin = 15;
  explicit TCMenuTableViewCell(std::string reuseIdentifier = {});
  std::string kind() const override { return "TCMenuTableViewCell"; }
  void setupCellWithData(const MenuItem& item);

  std::shared_ptr<platform::ImageView> imgViewAvatar() const { return imgViewAvatar_; }
  std::shared_ptr<platform::Label> labelName() const { return labelName_; }
  std::shared_ptr<platform::Button> badgeValueBtn() const { return badgeValueBtn_; }
  std::shared_ptr<platform::Label> hintLabel() const { return hint_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::ImageView> imgViewAvatar_;
  std::shared_ptr<platform::Label> labelName_;
  std::shared_ptr<platform::Button> badgeValueBtn_;
  std::shared_ptr<platform::Label> hint_;
  bool userRow_ = false;
};

// The side menu behind the home stack: rows from the menu data source over the user's
// darkened, blurred avatar, and the rescan button. It decides nothing: the delegate hears
// the chosen identifier or the rescan. Rows are fetched again on every change of the user's
// profile. Main thread only.
class TCMenuViewController : public TCBaseViewController,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate {
 public:
  using DataSource = std::function<std::vector<MenuItem>()>;
  static constexpr double kUserRowHeight = 135;
  static constexpr double kRowHeight = 54;
  static constexpr double kTableWidthRatio = 0.675;
  static constexpr double kBlurLevel = 0.8;

  ~TCMenuViewController() override;
  std::string className() const override { return "TCMenuViewController"; }

  // Where the rows come from: the home data service's menu rows unless another source is set.
  static void setMenuDataSource(DataSource source);

  void initViews() override;
  void initService() override;
  void resetData();

  void setDelegate(std::weak_ptr<TCMenuProtocol> d) { delegate_ = std::move(d); }
  const std::vector<MenuItem>& arrMenuDataSource() const { return rows_; }
  std::shared_ptr<platform::TableView> tableViewMain() const { return table_; }
  std::shared_ptr<platform::ImageView> imgViewAvatar() const { return imgViewAvatar_; }
  std::shared_ptr<platform::Button> btnScanClt() const { return btnScanClt_; }

  std::shared_ptr<platform::View> tableViewHeader();
  std::shared_ptr<platform::View> tableViewFooter() const;
  void scanReEnterMeetingAction();

  int tableViewNumberOfRowsInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

 private:
  void setupTableViewMain();
  void setupScanCltBgView();

  std::vector<MenuItem> rows_;
  std::weak_ptr<TCMenuProtocol> delegate_;
  std::shared_ptr<platform::TableView> table_;
  std::shared_ptr<platform::ImageView> imgViewAvatar_;
  std::shared_ptr<platform::ImageView> reScanCltImgView_;
  std::shared_ptr<platform::Button> btnScanClt_;
};
