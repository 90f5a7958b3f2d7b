#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/uikit/TCBaseViewController.h"
#include "platform/ui/table_view.h"

// The hidden server chooser: the REST layer's three environments by title, the current one
// checked. A choice is stored as "indexOfChoseServer" and applied to the REST layer at once.
// Main thread only.
class TCChoseServerViewController : public TCBaseViewController,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "CellIdentifier";

  std::string className() const override { return "TCChoseServerViewController"; }

  void initViews() override;
  void setupTableViewMain();
  void setUpContraint() override;

  // The checked row: the stored index, or 0 when none (or one outside the list) is stored.
  static std::size_t currentIndex();

  std::shared_ptr<platform::TableView> tableViewMain() const { return tableViewMain_; }

  int tableViewNumberOfRowsInSection(platform::TableView&, int) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                        platform::IndexPath ip) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

 private:
  std::shared_ptr<platform::TableView> tableViewMain_;
};
