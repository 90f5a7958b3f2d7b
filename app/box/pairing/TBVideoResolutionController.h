#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/box/pairing/TBSettingController.h"

// The box's video resolution: the middle and the high resolution as two rows, the mark on
// the cached one; a tap asks the box to switch (its own result is not awaited). Main thread
// only.
class TBVideoResolutionController : public TBSettingController,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "VideoResolutionInfoCell";

  std::string className() const override { return "TBVideoResolutionController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void dismissSelf() override;

  void initData();
  std::string getResolutionName(std::int64_t row) const;
  static std::string getResolutionNameWithType(std::int64_t resolution);
  bool isSelectResolution(std::int64_t row) const;
  void changeVideoResolutionSet(std::uint64_t row);

  int tableViewNumberOfRowsInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  double tableViewHeightForHeaderInSection(platform::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  std::shared_ptr<platform::TableView> settingTableView() const { return settingTableView_; }

 private:
  std::optional<std::int64_t> valueAt(std::int64_t row) const;

  std::vector<std::int64_t> videoResolutionList_;
  std::shared_ptr<platform::TableView> settingTableView_;
};
