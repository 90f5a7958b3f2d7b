/*
 * Declares a screen that is both data source and delegate of its own table. Rows stay raw
 * property-list values, and the cell picks its texts out of them.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/TCUITableView.h"
#include "platform/foundation/property_list.h"

// The message list: rows of the resources' sample file ("files/SampleData.plist" of
// "default.bundle"), one self-sizing TCMsgCell each; it fetches nothing. Main thread only.
class TCMessageViewController : public TCBaseViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate {
 public:
  static constexpr const char* kSampleDataPath = "default.bundle/files/SampleData.plist";
  // Paired with the screen's width as the starting size for measuring; the row gets the height
  // that the measuring returns.
  static constexpr double kDefaultCellHeight = 985;
  static constexpr double kEstimatedHeight = 900;
  // Lines the separator up with the avatar's right edge in TCMsgCell: 15 left offset + 40 width =
  // 55. Change them together.
  static constexpr double kSeparatorInsetLeft = 55;

  std::string className() const override { return "TCMessageViewController"; }

  void viewDidLoad() override;
  void initViews() override;
  void setupTableViewMain();
  void setUpContraint() override;
  void initService() override;

  int tableViewNumberOfRowsInSection(platform::TableView&, int) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  // A constant answer costs no cell set-up, unlike the exact height, which fills a cell for the
  // row.
  double tableViewEstimatedHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
    return kEstimatedHeight;
  }
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&, platform::TableViewCell& cell,
                                                 platform::IndexPath) override;

  std::shared_ptr<TCUITableView> tableViewMain() const { return tableViewMain_; }
  // Refers to the screen's own list, which initService clears and refills, so don't keep elements
  // across that call.
  const std::vector<platform::PlistValue>& arrHotData() const { return arrHotData_; }

 private:
  // An index out of range gives an empty value, so callers need no check of their own.
  const platform::PlistValue& rowData(platform::IndexPath ip) const;

  std::shared_ptr<TCUITableView> tableViewMain_;
  std::vector<platform::PlistValue> arrHotData_;
};
