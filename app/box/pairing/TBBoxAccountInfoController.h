#pragma once

#include <memory>
#include <string>

#include "app/box/pairing/TBSettingController.h"

class UIButtonEnlargeEdge;

// The box's service period: one row with the time left and, within the last 30 days, a red
// warning and a button that offers to call the service hotline. Read once from the box-side
// cache when the page is built. Main thread only.
class TBBoxAccountInfoController : public TBSettingController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "BoxAccountCell";
  static constexpr int kRenewTag = 100;

  std::string className() const override { return "TBBoxAccountInfoController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void dismissSelf() override;

  void checkSetMealState();
  void renewAction();
  void callCustomServicePhone();

  int tableViewNumberOfRowsInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  double tableViewHeightForHeaderInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::View> tableViewViewForFooterInSection(platform::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  std::shared_ptr<platform::TableView> settingTableView() const { return settingTableView_; }
  std::shared_ptr<UIButtonEnlargeEdge> txtTipSmall() const { return txtTipSmall_; }
  std::shared_ptr<UIButtonEnlargeEdge> renewBtn() const { return renewBtn_; }

 private:
  void layoutButtons();

  std::shared_ptr<platform::TableView> settingTableView_;
  std::shared_ptr<UIButtonEnlargeEdge> txtTipSmall_;
  std::shared_ptr<UIButtonEnlargeEdge> renewBtn_;
};
