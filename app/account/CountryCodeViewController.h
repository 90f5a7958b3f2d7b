#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/uikit/TCBaseViewController.h"
#include "platform/foundation/property_list.h"
#include "platform/ui/table_view.h"

// The list of countries and their calling codes from "files/countryCodes.plist" of the
// resource bundle, in the file's order. Choosing a row hands its code to the callback (when
// one is set) and pops the screen. A missing or damaged file gives an empty list.
// Main thread only.
class CountryCodeViewController : public TCBaseViewController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate {
 public:
  using CountryCodeBlock = std::function<void(const std::string& code)>;
  static constexpr const char* kCellIdentifier = "CellIdentifier";
  static constexpr const char* kFile = "default.bundle/files/countryCodes.plist";

  std::string className() const override { return "CountryCodeViewController"; }

  void setCountryCodeBlock(CountryCodeBlock block) { countryCodeBlock_ = std::move(block); }

  void viewDidLoad() override;
  void initViews() override;
  void setupTableViewMain();
  void setUpContraint() override;
  void initService() override;

  std::shared_ptr<platform::TableView> tableViewMain() const { return tableViewMain_; }
  const platform::PlistValue::Array& arrDataSource() const { return arrDataSource_; }

  int tableViewNumberOfRowsInSection(platform::TableView&, int) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                        platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return 54; }
  void tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

 private:
  // An entry's member as text; "" when it is missing or not text.
  std::string entryText(int row, const char* key) const;

  CountryCodeBlock countryCodeBlock_;
  std::shared_ptr<platform::TableView> tableViewMain_;
  platform::PlistValue::Array arrDataSource_;
};
