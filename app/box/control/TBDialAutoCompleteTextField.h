#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

class TBDialAutoCompleteTextFieldDelegate {
 public:
  virtual ~TBDialAutoCompleteTextFieldDelegate() = default;
  // The user touched this recent number (as stored).
  virtual void onSelectNum(const std::string& number) = 0;
};

// The dial pad's number field with the signed-in account's recent numbers listed under it
// (all of them, whatever is typed). The field never opens the keyboard: the dial pad's own
// keys write into it. The list reaches 3 rows below the field's text line whatever frame
// the field is given. Main thread only.
class TBDialAutoCompleteTextField : public platform::View,
                                    public platform::TextFieldDelegate,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate {
 public:
  static constexpr const char* kRecentCellIdentifier = "RecentCellIdentifier";
  static constexpr double kTextFieldHeight = 44;

  static std::shared_ptr<TBDialAutoCompleteTextField> initWithFrame(const platform::Rect& frame);
  std::string kind() const override { return "TBDialAutoCompleteTextField"; }

  void setDelegate(std::weak_ptr<TBDialAutoCompleteTextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
  // Reloads the signed-in account's numbers; the list hides when there are none.
  void loadData();
  std::string getTextField() const;
  void setTextField(const std::string& text);
  bool resignFirstResponder() override;

  std::shared_ptr<platform::TextField> textField() const { return textField_; }
  std::shared_ptr<platform::TableView> tableViewMain() const { return tableViewMain_; }
  const std::optional<std::vector<std::string>>& arrRecentCallNum() const { return arrRecentCallNum_; }

  void layoutSubviews() override;

  // The keyboard is refused.
  bool textFieldShouldBeginEditing(platform::TextField& field) override;
  // The list.
  int tableViewNumberOfRowsInSection(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                          platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView& table, platform::TableViewCell& cell,
                                                 platform::IndexPath ip) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

 private:
  explicit TBDialAutoCompleteTextField(const platform::Rect& frame) : platform::View(frame) {}
  void build();
  const std::string* numberAt(int row) const;

  std::shared_ptr<platform::TextField> textField_;
  std::shared_ptr<platform::TableView> tableViewMain_;
  std::shared_ptr<platform::View> bottomLine_;
  std::optional<std::vector<std::string>> arrRecentCallNum_;
  std::weak_ptr<TBDialAutoCompleteTextFieldDelegate> delegate_;
};
