#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/meetings/MeetingContact.h"
#include "app/meetings/TCMeetingInfo.h"
#include "app/uikit/TCAction.h"
#include "app/uikit/TCBaseViewController.h"
#include "platform/ui/table_view.h"

namespace platform {
class Button;
class ProgressHUD;
}  // namespace platform

// One scheduled meeting: the five information rows, the invitees as a strip of contacts,
// "立即入会", and a tool bar to share, edit (host only) and delete (host only) the meeting.
// Main thread only.
class TCMeetingInfoViewController : public TCBaseViewController,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "CellIdentifier";
  static constexpr double kInfoRowHeight = 54;
  static constexpr double kMemberRowHeight = 60;
  static constexpr double kToolBarHeight = 45;

  // One action offered while the screen is previewed by a firm press.
  struct PreviewAction {
    enum class Style { Default, Destructive };
    std::string title;
    Style style = Style::Default;
    std::function<void()> handler;
  };

  std::string className() const override { return "TCMeetingInfoViewController"; }

  // Stores the record and rebuilds the invitees (entries that are not objects are skipped).
  void setMeetingInfo(TCMeetingInfo info);
  const TCMeetingInfo& meetingInfo() const { return meetingInfo_; }
  const std::vector<MeetingContact>& arrMember() const { return arrMember_; }
  const std::vector<MenuItem>& arrMenuDataSource() const { return arrMenuDataSource_; }

  void viewDidLoad() override;
  void initViews() override;
  void initService() override;
  void setUpContraint() override;

  void actionShareMeeting();
  void actionEditMeeting();
  void actionDeleteMeeting();
  // Nothing is bound to joining yet.
  void actionStartMeeting() {}
  std::vector<PreviewAction> previewActionItems();

  std::shared_ptr<platform::TableView> tableViewMain() const { return tableViewMain_; }
  std::shared_ptr<platform::View> viewTool() const { return viewTool_; }
  std::shared_ptr<platform::Button> btnShare() const { return btnShare_; }
  std::shared_ptr<platform::Button> btnEdit() const { return btnEdit_; }
  std::shared_ptr<platform::Button> btnDel() const { return btnDel_; }
  std::shared_ptr<platform::Button> btnEnterMeeting() const { return btnEnterMeeting_; }
  std::shared_ptr<platform::View> chosedContactView() const { return chosedContactView_; }
  std::shared_ptr<platform::ProgressHUD> hud() const { return hud_; }

  int numberOfSectionsInTableView(platform::TableView&) override { return 2; }
  int tableViewNumberOfRowsInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                        platform::IndexPath ip) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView&, int section) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  double tableViewHeightForHeaderInSection(platform::TableView&, int section) override;
  void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&, platform::TableViewCell& cell,
                                                 platform::IndexPath) override;

  // The share's time line of a record; empty when a date does not read.
  static std::string shareTimeText(const TCMeetingInfo& info);

 private:
  void setupMemberView();
  void setupTableViewMain();
  void setupToolBar();
  std::shared_ptr<platform::View> tableViewFooter();
  std::shared_ptr<platform::Button> toolButton(const std::string& image, void (TCMeetingInfoViewController::*action)());

  TCMeetingInfo meetingInfo_;
  std::vector<MeetingContact> arrMember_;
  std::vector<MenuItem> arrMenuDataSource_;
  std::shared_ptr<platform::View> chosedContactView_;
  std::shared_ptr<platform::TableView> tableViewMain_;
  std::shared_ptr<platform::View> viewTool_;
  std::shared_ptr<platform::Button> btnShare_, btnEdit_, btnDel_, btnEnterMeeting_;
  std::shared_ptr<platform::ProgressHUD> hud_;
};
