#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/uikit/TCBaseViewController.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/table_view.h"

namespace platform {
class Label;
}  // namespace platform

// The theme screen: the colour theme (day or night), the in-meeting interface version (new
// or classic) and the new interface's maximum number of video streams (2, 3 or 4, chosen
// on a picker that opens under its row). Every choice is stored at once and the checkmarks
// follow the stored settings. Main thread only.
class TCChangeThemeViewController : public TCBaseViewController,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate,
                                    public platform::PickerViewDataSource,
                                    public platform::PickerViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "CellIdentifier";
  static constexpr double kRowHeight = 54;
  static constexpr double kPickerRowHeight = 100;
  enum SectionTwoRow : std::int64_t { kVideoRow = 0, kPickerRow = 1 };

  std::string className() const override { return "TCChangeThemeViewController"; }

  void initViews() override;
  void initService() override;
  void setUpContraint() override;
  void setupTableViewMain();
  // "<n>路视频 ", the picker's and the label's text for a maximum of n streams.
  static std::string strPicker(std::int64_t value);
  // The stored maximum when it is at least 3, else 2.
  static std::int64_t currentVideoMax();

  std::shared_ptr<platform::TableView> tableViewMain() const { return tableViewMain_; }
  std::shared_ptr<platform::Label> labelVideoMax() const { return labelVideoMax_; }
  std::shared_ptr<platform::PickerView> pickerVideoMax() const { return pickerVideoMax_; }
  const std::vector<std::int64_t>& arrArrangeTimeCell() const { return arrArrangeTimeCell_; }

  int numberOfSectionsInTableView(platform::TableView&) override { return 3; }
  int tableViewNumberOfRowsInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                        platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  int numberOfComponentsInPickerView(platform::PickerView&) override { return 1; }
  int pickerViewNumberOfRowsInComponent(platform::PickerView&, int) override;
  std::optional<std::string> pickerViewTitleForRowForComponent(platform::PickerView&, int row, int) override;
  void pickerViewDidSelectRowInComponent(platform::PickerView&, int row, int) override;

 private:
  void setupArrangeMeetTimeCellForRow(platform::TableViewCell& cell, std::int64_t value);

  std::shared_ptr<platform::Label> labelVideoMax_;
  std::vector<std::int64_t> arrArrangeTimeCell_{kVideoRow};
  std::shared_ptr<platform::PickerView> pickerVideoMax_;
  std::vector<std::int64_t> pickerDataSource_{2, 3, 4};
  std::shared_ptr<platform::TableView> tableViewMain_;
};
