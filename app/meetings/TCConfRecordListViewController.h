/*
 * Acts as both data source and delegate of one table, with arrHotData_ as the single source of its
 * rows. The row count, the cells and the measured heights are all derived from that vector, so
 * they agree as long as it does not change between the table's calls.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/uikit/TCBaseViewController.h"
#include "platform/foundation/property_list.h"
#include "platform/ui/table_view.h"

// "会议空间": the conference records of the bundle's sample data, one row each in the file's
// order; a tap only clears the row's selection. Main thread only.
class TCConfRecordListViewController : public TCBaseViewController,
                                       public platform::TableViewDataSource,
                                       public platform::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "TCConfRecordTableViewCell";
  static constexpr const char* kSampleDataPath = "files/SampleData.plist";
  // A rough figure for rows not measured yet; the real height comes from
  // tableViewHeightForRowAtIndexPath.
  static constexpr double kEstimatedRowHeight = 900;
  // Equals the right edge of the cell's icon, 15 of margin plus 40 of width, so the two should
  // change together.
  static constexpr double kSeparatorLeft = 55;

  std::string className() const override { return "TCConfRecordListViewController"; }

  void viewDidLoad() override;
  void initViews() override;
  void setUpContraint() override;
  void initService() override;

  std::shared_ptr<platform::TableView> tableViewMain() const { return tableViewMain_; }
  const std::vector<platform::PlistValue>& arrHotData() const { return arrHotData_; }
  // Replaces the list without telling the table; a caller that wants the new rows on screen
  // reloads the table itself.
  void setArrHotData(std::vector<platform::PlistValue> data) { arrHotData_ = std::move(data); }

  int tableViewNumberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(arrHotData_.size());
  }
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                        platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  double tableViewEstimatedHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
    return kEstimatedRowHeight;
  }
  void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&, platform::TableViewCell& cell,
                                                 platform::IndexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

 private:
  void setupTableViewMain();
  // The reference points into arrHotData_ or to a static empty value, so it must not be held
  // across a change of the list.
  const platform::PlistValue& entryAt(platform::IndexPath ip) const;

  std::shared_ptr<platform::TableView> tableViewMain_;
  std::vector<platform::PlistValue> arrHotData_;
};
