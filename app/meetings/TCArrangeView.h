#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/uikit/TCBaseView.h"
#include "platform/foundation/date_format.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/table_view.h"

namespace platform {
class Label;
class TextField;
}  // namespace platform

// Supplies the form's footer (in practice the host's send button).
class TCArrangeViewDelegate {
 public:
  virtual ~TCArrangeViewDelegate() = default;
  virtual std::shared_ptr<platform::View> viewForFooter() = 0;
};

// The scheduling form: subject, start time and length (each row opens its picker below it,
// one picker at a time) and, unless the host turns it off, the invitee row with its count.
// The host reads the values and sends them; the form sends nothing. Make it with
// BaseView::make<TCArrangeView>(frame). Main thread only.
class TCArrangeView : public TCBaseView,
                      public platform::TableViewDataSource,
                      public platform::TableViewDelegate {
 public:
  enum SectionKind : std::int64_t { kSubject = 0, kTime = 1, kInvitees = 2 };
  enum TimeRowKind : std::int64_t { kStartRow = 0, kStartPicker = 1, kLengthRow = 2, kLengthPicker = 3 };
  static constexpr double kRowHeight = 54;
  static constexpr double kPickerHeight = 150;
  static constexpr double kFooterHeight = 100;
  static constexpr int kStartDelaySeconds = 300;
  static constexpr double kDefaultLengthSeconds = 3600;
  static constexpr const char* kStartPattern = "yyyy年MM月dd日 EEEE HH:mm";

  std::string kind() const override { return "TCArrangeView"; }
  void initViews() override;
  void initService() override;

  void setShowMemberSelect(bool show);
  bool showMemberSelect() const { return showMemberSelect_; }
  // Held weakly; asked for its footer view at once when the table exists.
  void setDelegate(std::weak_ptr<TCArrangeViewDelegate> delegate);
  void setThemeChangeBlock(std::function<void(const std::string&)> block) { themeChangeBlock_ = std::move(block); }
  void setDidTapMenmberChose(std::function<void()> block) { didTapMenmberChose_ = std::move(block); }
  void setChosedCount(std::int64_t count);
  std::int64_t chosedCount() const { return chosedCount_; }
  // Fills the subject without running the change callback.
  void setThemeTextField(const std::string& text);
  void setStartTimePicker(platform::Date date);
  void setDuringTimePicker(double seconds);

  // The subject last typed or set (none before).
  const std::optional<std::string>& title() const { return title_; }
  // The pickers' current values.
  platform::Date startTime() const;
  double timeDuration() const;

  std::shared_ptr<platform::TableView> tableViewMain() const { return tableViewMain_; }
  std::shared_ptr<platform::TextField> textFieldID() const { return textFieldID_; }
  std::shared_ptr<platform::DatePicker> pickerTimeStart() const { return pickerTimeStart_; }
  std::shared_ptr<platform::DatePicker> pickerTimeDuration() const { return pickerTimeDuration_; }
  std::shared_ptr<platform::Label> labelStartTime() const { return labelStartTime_; }
  std::shared_ptr<platform::Label> labelDuration() const { return labelDuration_; }
  std::shared_ptr<platform::Label> labelMemberCount() const { return labelMemberCount_; }
  const std::vector<std::int64_t>& arrSectionSource() const { return arrSectionSource_; }
  const std::vector<std::int64_t>& arrArrangeTimeCell() const { return arrArrangeTimeCell_; }

  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableViewNumberOfRowsInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                        platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

 private:
  void setupTableViewMain();
  std::shared_ptr<platform::View> tableViewFooter();
  void setupArrangeMeetTimeCellForRow(platform::TableViewCell& cell, std::int64_t kind);
  void actionTimeStart();
  void actionTimeDuration();
  void textFieldDidChange();
  // Opens the picker of `pickerKind` below `rowKind`, closing the other; or closes it.
  void togglePicker(platform::TableView& table, int section, std::int64_t rowKind, std::int64_t pickerKind,
                    std::int64_t otherPicker);

  std::shared_ptr<platform::TableView> tableViewMain_;
  std::shared_ptr<platform::TextField> textFieldID_;
  std::shared_ptr<platform::DatePicker> pickerTimeStart_, pickerTimeDuration_;
  std::shared_ptr<platform::Label> labelStartTime_, labelDuration_, labelMemberCount_;
  std::vector<std::int64_t> arrSectionSource_;
  std::vector<std::int64_t> arrArrangeTimeCell_;
  std::optional<std::string> title_;
  platform::Date startTime_{};
  double timeDuration_ = 0;
  std::int64_t chosedCount_ = 0;
  bool showMemberSelect_ = false;
  std::function<void(const std::string&)> themeChangeBlock_;
  std::function<void()> didTapMenmberChose_;
  std::weak_ptr<TCArrangeViewDelegate> delegate_;
};
