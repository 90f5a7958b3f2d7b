#pragma once

#include <memory>
#include <string>

#include "platform/ui/font.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"

class CConfUserPreviewInfo;

namespace platform {
class Button;
class Label;
}  // namespace platform

// Hears the taps of a layout-editor row, with the row's entry.
class AttendeeListCellDelegate {
 public:
  virtual ~AttendeeListCellDelegate() = default;
  virtual void changeVideoDiplayStatus(const std::shared_ptr<CConfUserPreviewInfo>&) {}
  virtual void amplifyDisplay(const std::shared_ptr<CConfUserPreviewInfo>&) {}
};

// A row of the television layout editor: whether the entry is shown on the television (the
// display icon), the name, role tags and device icon, and the amplify button (filled on the
// big entry of the amplify layout) or the "noVideo" text. It reads the editor's local layout
// from the box-side cache and sends nothing itself. The entry and the delegate are held
// weakly. Main thread only.
class AttendeeListCell : public platform::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "AttendeeListCell";

  explicit AttendeeListCell(const std::string& reuseIdentifier = kReuseIdentifier);
  std::string kind() const override { return "AttendeeListCell"; }

  static platform::Rect getViewFrame();
  static double getCellWidth();
  static double getCellHeight();
  // 15 points on screens over 568 points high, else 13.
  static platform::Font videoStatusBtnFont();

  std::shared_ptr<AttendeeListCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AttendeeListCellDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<CConfUserPreviewInfo> previewInfo() const { return previewInfo_.lock(); }

  // Fills the row with an entry, or as the placeholder of an empty section (none).
  void refreshInfoCellIndexPath(const std::shared_ptr<CConfUserPreviewInfo>& entry, platform::IndexPath indexPath);

  void CheckDisplayAction(platform::Button* button);
  void AmplifyAction(platform::Button* button);

  std::shared_ptr<platform::Button> showStatusBtn() const { return showStatusBtn_; }
  std::shared_ptr<platform::Label> showAttendeeNameLabel() const { return showAttendeeNameLabel_; }
  std::shared_ptr<platform::Label> showAttionalInfoLabel() const { return showAttionalInfoLabel_; }
  std::shared_ptr<platform::Button> showModeImg() const { return showModeImg_; }
  std::shared_ptr<platform::Button> showVideoStatusBtn() const { return showVideoStatusBtn_; }
  std::shared_ptr<platform::Button> showVideoStatusBigBtn() const { return showVideoStatusBigBtn_; }
  std::shared_ptr<platform::Label> nullAttendName() const { return nullAttendName_; }

 private:
  void showDisplayState(const CConfUserPreviewInfo& entry);
  void clearAttendee();

  std::weak_ptr<CConfUserPreviewInfo> previewInfo_;
  std::weak_ptr<AttendeeListCellDelegate> delegate_;
  std::shared_ptr<platform::Button> showStatusBtn_;
  std::shared_ptr<platform::Label> showAttendeeNameLabel_;
  std::shared_ptr<platform::Label> showAttionalInfoLabel_;
  std::shared_ptr<platform::Button> showModeImg_;
  std::shared_ptr<platform::Button> showVideoStatusBtn_;
  std::shared_ptr<platform::Button> showVideoStatusBigBtn_;
  std::shared_ptr<platform::Label> nullAttendName_;
};
