#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/uikit/TCAction.h"
#include "app/uikit/TCBaseViewController.h"
#include "platform/ui/table_view.h"

// The user's own passcodes, host then attendee, each copied to the pasteboard through the
// edit menu that a tap on its row shows. Main thread only.
class TCPCodeViewController : public TCBaseViewController,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "CellIdentifier";
  static constexpr double kRowHeight = 54;
  static constexpr double kHeaderHeight = 24;

  std::string className() const override { return "TCPCodeViewController"; }

  void initViews() override;
  void setUpContraint() override;
  void initService() override;
  // The edit menu's copy: the passcode of the last tapped row onto the pasteboard.
  void flag();

  std::shared_ptr<platform::TableView> tableViewMain() const { return tableViewMain_; }
  const std::vector<MenuItem>& arrMenu() const { return arrMenu_; }
  const std::string& strPastMono() const { return strPastMono_; }

  int tableViewNumberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(arrMenu_.size());
  }
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                        platform::IndexPath ip) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

 private:
  void setupTableViewMain();

  std::shared_ptr<platform::TableView> tableViewMain_;
  std::vector<MenuItem> arrMenu_;
  std::string strPastMono_;
};
