#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/box/conference/AttendeeListMgrCell.h"
#include "app/uikit/TBBaseViewController.h"
#include "platform/ui/table_view.h"

class CConfUserPreviewInfo;
class UIButtonEnlargeEdge;

namespace platform {
class Button;
class Label;
class View;
}  // namespace platform

// Hears the meeting manager: back, a new speaker set, and the user having given the speaker
// role away (the side panel closes).
class TBMeetingMgrViewControllerDelegate {
 public:
  virtual ~TBMeetingMgrViewControllerDelegate() = default;
  virtual void backTo() {}
  virtual void refreshAllAttendeeListData() {}
  virtual void hideAttendeeListView() {}
};

// The meeting manager: the attendees' entries in two sections (on the television and not),
// with mute all for a host, and per attendee mute, set speaker and remove; every action is a
// box command of the attendee-list service. The lists are copies of the box-side cache's.
// The layout editor keeps it and shows its view; the delegate is held weakly. One row at
// most is expanded, and the selection follows its entry across reloads. Main thread only.
class TBMeetingMgrViewController : public TBBaseViewController,
                                   public AttendeeListMgrCellDelegate,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate {
 public:
  static constexpr double kSpeakerGoneTipTime = 2.5;

  ~TBMeetingMgrViewController() override;
  std::string className() const override { return "TBMeetingMgrViewController"; }

  static platform::Rect getViewFrame(double viewHeight);
  platform::Rect getTableViewFrame();

  std::shared_ptr<TBMeetingMgrViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TBMeetingMgrViewControllerDelegate> d) { delegate_ = std::move(d); }

  void initViews() override;

  // The editor's calls.
  void refreshAllData();
  void reLoadAttendeeListView();
  void displayButtomView();
  void refreshAttendeeListData();
  void loadLocalAttendeeListData();

  void muteAllAction();
  void backToAttendeeList(platform::Button* sender);

  // AttendeeListMgrCellDelegate.
  void changeMuteAction(const std::shared_ptr<CConfUserPreviewInfo>& entry) override;
  void setSpeakerAction(const std::shared_ptr<CConfUserPreviewInfo>& entry, platform::IndexPath) override;
  void kickOutConfAction(const std::shared_ptr<CConfUserPreviewInfo>& entry) override;

  // Table data source and delegate.
  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableViewNumberOfRowsInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  double tableViewHeightForHeaderInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView&, int section) override;
  void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&, platform::TableViewCell& cell,
                                                 platform::IndexPath ip) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  // The row of the selected entry, when it is listed.
  std::optional<platform::IndexPath> selIndexPath() const;
  bool selIndexExpend() const { return selIndexExpend_; }
  std::shared_ptr<platform::Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<UIButtonEnlargeEdge> returnBtn() const { return returnBtn_; }
  std::shared_ptr<platform::TableView> attendeeListTableView() const { return attendeeListTableView_; }
  std::shared_ptr<platform::Button> muteImg() const { return muteImg_; }
  std::shared_ptr<platform::Button> muteAllBtn() const { return muteAllBtn_; }
  const std::vector<std::shared_ptr<CConfUserPreviewInfo>>* section(int index) const;

 private:
  // The selection is an entry (or the placeholder of a section), never a bare row number:
  // after a join or a leave the same row may hold another attendee.
  struct Selection {
    std::int64_t userID = 0;
    std::int64_t previewType = 0;
    int placeholderSection = -1;
    bool operator==(const Selection&) const = default;
  };
  void displayView();
  std::shared_ptr<CConfUserPreviewInfo> entryAt(platform::IndexPath ip) const;
  std::optional<Selection> selectionAt(platform::IndexPath ip) const;
  std::optional<platform::IndexPath> rowOf(const Selection& selection) const;
  bool isExpandable(const CConfUserPreviewInfo& entry) const;
  void reloadRow(const std::optional<platform::IndexPath>& ip);
  std::weak_ptr<TBMeetingMgrViewController> weakSelf();

  std::weak_ptr<TBMeetingMgrViewControllerDelegate> delegate_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<UIButtonEnlargeEdge> returnBtn_;
  std::shared_ptr<platform::TableView> attendeeListTableView_;
  std::shared_ptr<platform::Button> muteImg_;
  std::shared_ptr<platform::Button> muteAllBtn_;
  std::vector<std::shared_ptr<CConfUserPreviewInfo>> pclPreviewInfoList_;
  std::vector<std::shared_ptr<CConfUserPreviewInfo>> unDisplayAttendeeListArray_;
  bool loaded_ = false;
  std::optional<Selection> selection_;
  bool selIndexExpend_ = false;
  std::shared_ptr<ProgressHUDMoreExtensions> hudNeedCloseAfterDisplay_;
};
