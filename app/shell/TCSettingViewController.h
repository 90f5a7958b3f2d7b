#pragma once

#include <memory>

#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/TCUITableView.h"

namespace platform {
class Button;
class Switch;
}  // namespace platform

// The settings screen, opened from the side menu: the passcode page and the about page in
// a grouped table, and signing out under it. Signing out keeps the account's data; only
// the sign-in state is cleared, which brings up the sign-in window.
// The network-notice switch and the log-upload button are built but never shown.
// Main thread only.
class TCSettingViewController : public TCBaseViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 54;
  static constexpr double kHeaderHeight = 10;
  static constexpr double kLogoutHeight = 55;

  TCSettingViewController();
  std::string className() const override { return "TCSettingViewController"; }

  void viewDidLoad() override;
  void initViews() override;
  void initService() override;
  void setupTableViewMain();
  void setUpContraint() override;

  void actionLogout();
  void actionNoticeSettingChange();
  void actionLogUpload();

  int numberOfSectionsInTableView(platform::TableView&) override { return 2; }
  int tableViewNumberOfRowsInSection(platform::TableView&, int) override { return 1; }
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(platform::TableView&, int) override { return kHeaderHeight; }
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  std::shared_ptr<TCUITableView> tableViewMain() const { return tableViewMain_; }
  void setTableViewMain(std::shared_ptr<TCUITableView> t) { tableViewMain_ = std::move(t); }
  std::shared_ptr<platform::Switch> swNotice() const { return swNotice_; }
  std::shared_ptr<platform::Button> btnLogout() const { return btnLogout_; }
  std::shared_ptr<platform::Button> btnLogUpload() const { return btnLogUpload_; }
  bool uploading() const { return uploading_; }

 private:
  std::shared_ptr<platform::Switch> swNotice_;
  std::shared_ptr<platform::Button> btnLogout_;
  std::shared_ptr<platform::Button> btnLogUpload_;
  bool uploading_ = false;
  std::shared_ptr<TCUITableView> tableViewMain_;
};
