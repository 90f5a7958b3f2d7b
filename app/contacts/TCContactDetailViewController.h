#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/contacts/TCContactCell.h"
#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/TCUITableView.h"
#include "platform/ui/button.h"

// What both read-only detail screens share: the title "个人信息", a table of labelled field
// rows and a call button that stays hidden. Subclasses build the rows from their person.
// Main thread only.
class TCContactDetailViewController : public TCBaseViewController,
                                      public platform::TableViewDataSource,
                                      public platform::TableViewDelegate {
 public:
  static constexpr const char* kFieldCellIdentifier = "contactFieldIdentifier";
  static constexpr double kRowHeight = 54;

  void viewDidLoad() override;
  void initViews() override;
  void initService() override;
  void setUpContraint() override;

  // The flag of the opener; the call button stays hidden whatever it says.
  bool showViopBtn() const { return showViopBtn_; }
  void setShowViopBtn(bool show) { showViopBtn_ = show; }
  virtual void prepareDataSource() = 0;

  const std::vector<TCContactCell::Field>& arrDataSource() const { return arrDataSource_; }
  const std::shared_ptr<TCUITableView>& tableViewMain() const { return tableViewMain_; }
  const std::shared_ptr<platform::Button>& callButton() const { return callButton_; }

  int tableViewNumberOfRowsInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&, platform::TableViewCell& cell,
                                                 platform::IndexPath) override;

 protected:
  // The screen's differences: whether the table takes the theme's line colour, and the call
  // button's highlighted title colour.
  virtual bool themedSeparators() const = 0;
  virtual platform::Color callButtonHighlightedTitleColor() const = 0;
  void addField(const std::string& labelKey, std::string value);

  std::vector<TCContactCell::Field> arrDataSource_;

 private:
  bool showViopBtn_ = true;
  std::shared_ptr<TCUITableView> tableViewMain_;
  std::shared_ptr<platform::Button> callButton_;
};
