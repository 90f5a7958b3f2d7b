#pragma once

#include <memory>
#include <string>

#include "platform/ui/font.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"

class CConfUserPreviewInfo;
class UIButtonEnlargeEdge;

namespace platform {
class Button;
class Label;

}  // namespace platform

// Hears the taps of a meeting-manager row, with the row's entry.
class AttendeeListMgrCellDelegate {
 public:
  virtual ~AttendeeListMgrCellDelegate() = default;
  virtual void changeMuteAction(const std::shared_ptr<CConfUserPreviewInfo>&) {}
  virtual void setSpeakerAction(const std::shared_ptr<CConfUserPreviewInfo>&, platform::IndexPath) {}
  virtual void kickOutConfAction(const std::shared_ptr<CConfUserPreviewInfo>&) {}
};

// A row of the meeting manager: the attendee's client kind as a round avatar, the name, the
// role tags and device icon, for a host the mute button, and, once the manager has selected
// and expanded the row, the commands the user may give: set speaker and remove. The entry
// and the delegate are held weakly. Main thread only.
class AttendeeListMgrCell : public platform::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "AttendeeListMgrCell";

  explicit AttendeeListMgrCell(const std::string& reuseIdentifier = kReuseIdentifier);
  std::string kind() const override { return "AttendeeListMgrCell"; }

  static platform::Rect getViewFrame();
  static double getCellWidth();
  static double getCellHeight();
  static double getNormalCellHeight() { return getCellHeight(); }
  // 15 points on screens over 568 points high, else 12.
  static platform::Font getAttendeeMgrFont();

  std::shared_ptr<AttendeeListMgrCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AttendeeListMgrCellDelegate> d) { delegate_ = std::move(d); }
  bool bSelect() const { return bSelect_; }
  void setBSelect(bool b) { bSelect_ = b; }
  bool bExpand() const { return bExpand_; }
  void setBExpand(bool b) { bExpand_ = b; }
  std::shared_ptr<CConfUserPreviewInfo> previewInfo() const { return previewInfo_.lock(); }

  // Fills the row with an entry, or as the placeholder of an empty section (none).
  void refreshInfoCellIndexPath(const std::shared_ptr<CConfUserPreviewInfo>& entry, platform::IndexPath indexPath);

  void MuteAction(platform::Button* button);
  void setSpeakerAction(platform::Button* button);
  void kickOutConfAction(platform::Button* button);

  std::shared_ptr<platform::Button> showImgBtn() const { return showImgBtn_; }
  std::shared_ptr<platform::Label> showAttendeeNameLabel() const { return showAttendeeNameLabel_; }
  std::shared_ptr<platform::Label> showAttionalInfoLabel() const { return showAttionalInfoLabel_; }
  std::shared_ptr<platform::Button> showModeImg() const { return showModeImg_; }
  std::shared_ptr<platform::Button> showMute() const { return showMute_; }
  std::shared_ptr<platform::Button> setSpeakerImgBtn() const { return setSpeakerImgBtn_; }
  std::shared_ptr<platform::Button> setSpeakerBtn() const { return setSpeakerBtn_; }
  std::shared_ptr<platform::Button> kickOutImgBtn() const { return kickOutImgBtn_; }
  std::shared_ptr<platform::Button> kickOutBtn() const { return kickOutBtn_; }
  std::shared_ptr<platform::Label> nullAttendName() const { return nullAttendName_; }

 private:
  void showPlaceholder();
  // Hides what speaks of an attendee: a reused row must not show the previous one's.
  void clearAttendee();
  void showCommands(bool speaker, bool speakerCentred, bool remove, bool removeCentred);
  // A tap goes on only with a button, an entry and a delegate; what is missing is logged.
  bool canPassOn(platform::Button* button, const char* operation, std::shared_ptr<CConfUserPreviewInfo>& entry,
                 std::shared_ptr<AttendeeListMgrCellDelegate>& to) const;

  std::weak_ptr<CConfUserPreviewInfo> previewInfo_;
  platform::IndexPath indexPath_{};
  std::weak_ptr<AttendeeListMgrCellDelegate> delegate_;
  bool bSelect_ = false;
  bool bExpand_ = false;
  std::shared_ptr<platform::Button> showImgBtn_;
  std::shared_ptr<platform::Label> showAttendeeNameLabel_;
  std::shared_ptr<platform::Label> showAttionalInfoLabel_;
  std::shared_ptr<platform::Button> showModeImg_;
  std::shared_ptr<platform::Button> showMute_;
  std::shared_ptr<platform::Button> setSpeakerImgBtn_;
  std::shared_ptr<platform::Button> setSpeakerBtn_;
  std::shared_ptr<platform::Button> kickOutImgBtn_;
  std::shared_ptr<platform::Button> kickOutBtn_;
  std::shared_ptr<platform::Label> nullAttendName_;
  platform::Rect rcSetSpeakerImgBtnNormal_, rcSetSpeakerBtnNormal_, rcKickOutImgBtnNormal_, rcKickOutBtnNormal_;
  platform::Rect rcSetSpeakerImgBtnCenter_, rcSetSpeakerBtnCenter_, rcKickOutImgBtnCenter_, rcKickOutBtnCenter_;
};
