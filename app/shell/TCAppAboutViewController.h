#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/uikit/TCBaseViewController.h"
#include "platform/services/mail_composer.h"
#include "platform/ui/table_view.h"

namespace platform {
class ImageView;
class Label;
}  // namespace platform

// The about page: the icon and version in the header, and four rows: the feature
// introduction (nothing behind it), the usage agreement (a page of the resources), the
// service mail address (a new mail to it) and the service hotline (a call the system asks
// about first). The address and the number are settings (TCServiceSettings).
// Main thread only.
class TCAppAboutViewController : public TCBaseViewController,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate,
                                 public platform::MailComposeViewControllerDelegate {
 public:
  static constexpr double kHeaderHeight = 190;
  static constexpr double kRowHeight = 54;
  static constexpr int kRows = 4;

  std::string className() const override { return "TCAppAboutViewController"; }

  void viewDidLoad() override;
  void initViews() override;
  void setupTableViewMain();
  void setUpContraint() override;
  std::shared_ptr<platform::View> viewHeader();

  void actionMail();
  void actionPhone();
  void mailComposeControllerDidFinishWithResult(platform::MailComposeViewController& controller,
                                                platform::MailComposeResult result,
                                                const std::optional<std::string>& error) override;

  int tableViewNumberOfRowsInSection(platform::TableView&, int) override { return kRows; }
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  std::shared_ptr<platform::ImageView> imageView() const { return imageView_; }
  std::shared_ptr<platform::Label> versionLabel() const { return versionLabel_; }
  std::shared_ptr<platform::TableView> tableViewMain() const { return tableViewMain_; }

 private:
  void openAgreement();

  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<platform::Label> versionLabel_;
  std::shared_ptr<platform::TableView> tableViewMain_;
};
