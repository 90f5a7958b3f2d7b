#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/baselib/BaseView.h"
#include "app/meetings/ConfListItem.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"

namespace platform {
class Button;
}  // namespace platform

// Told when the drop-down opens (true) or closes (false).
class TCAutoCompleteTextFieldDelegate {
 public:
  virtual ~TCAutoCompleteTextFieldDelegate() = default;
  virtual void becomeActive(bool active) = 0;
};

// The home screen's passcode field: digits typed or a recent meeting picked from the
// drop-down under it; `selectedPcode` is what to enter with. Make it with
// BaseView::make<TCAutoCompleteTextField>(frame). Main thread only.
class TCAutoCompleteTextField : public BaseView,
                                public platform::TextFieldDelegate,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate,
                                public platform::GestureRecognizerDelegate {
 public:
  static constexpr const char* kCellIdentifier = "CellIdentifier";
  static constexpr double kFieldHeight = 44;
  static constexpr double kRowHeight = 54;
  static constexpr double kOpenHeight = 4 * kRowHeight;  // 216, whatever the rows
  static constexpr double kTurnSeconds = 0.2;
  static constexpr const char* kTurnAnimation = "clockwiseAnimation";

  std::string kind() const override { return "TCAutoCompleteTextField"; }

  void initViews() override;
  // Builds a field made with make_shared (the home screen's way), sized by its host.
  void init() { initWithFrame(platform::Rect()); }

  const std::string& selectedPcode() const { return selectedPcode_; }
  void setSelectedPcode(std::string p) { selectedPcode_ = std::move(p); }
  std::string getText() const;
  void setDelegate(std::weak_ptr<TCAutoCompleteTextFieldDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<TCAutoCompleteTextFieldDelegate> delegate() const { return delegate_.lock(); }

  // Ends editing and closes the drop-down.
  bool resignFirstResponder() override;
  // The field is editing or the drop-down is open.
  bool isFirstResponderOrOpen() const;
  bool isTableShow() const;
  void showTipsTable(bool show);
  void reloadData(const std::string& typed);
  // The stored recent meetings changed: an open drop-down lists them again, filtered as it was.
  void historyDidChange();
  void chosePcode(const ConfListItem& item);
  void textFieldDidChange();
  void actionShowTips();
  void keyboardWillShow();
  void keyboardWillHide();

  std::shared_ptr<platform::TextField> textField() const { return textField_; }
  std::shared_ptr<platform::Button> btnMarkDown() const { return btnMarkDown_; }
  std::shared_ptr<platform::Button> toggleButton() const { return btnMarkDown_; }
  bool isDropDownOpen() const { return isTableShow(); }
  double dropDownHeight() const { return tableHeight_; }
  // The field row and the drop-down under it: 44 pt closed, 260 pt open.
  platform::Size intrinsicContentSize() const override { return {platform::kNoIntrinsicMetric, kFieldHeight + tableHeight_}; }
  std::shared_ptr<platform::TableView> tableViewMain() const { return tableViewMain_; }
  const std::vector<ConfListItem>& arrFilterDataSource() const { return arrFilterDataSource_; }

  // The open drop-down hangs below the field and takes touches there.
  bool pointInside(platform::Point p) const override;

  bool textFieldShouldClear(platform::TextField&) override;
  int tableViewNumberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(arrFilterDataSource_.size());
  }
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                        platform::IndexPath ip) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  bool gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer&, const platform::Touch& touch) override;

 private:
  void preselect();
  void setTableHeight(double height);

  std::shared_ptr<platform::TextField> textField_;
  std::shared_ptr<platform::Button> btnMarkDown_;
  std::shared_ptr<platform::TableView> tableViewMain_;
  std::shared_ptr<platform::View> line_;
  std::vector<ConfListItem> arrFilterDataSource_;
  std::string filter_;  // what the drop-down's rows were filtered by
  std::string selectedPcode_;
  std::weak_ptr<TCAutoCompleteTextFieldDelegate> delegate_;
  double tableHeight_ = 0;
  // The keyboard observers go with the field.
  platform::NotificationCenter::Token keyboardShow_, keyboardHide_;
};
