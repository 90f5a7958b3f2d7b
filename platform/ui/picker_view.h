#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace platform {

class PickerView;

class PickerViewDataSource {
 public:
  virtual ~PickerViewDataSource() = default;
  virtual int numberOfComponentsInPickerView(PickerView&) = 0;
  virtual int pickerViewNumberOfRowsInComponent(PickerView&, int component) = 0;
};

class PickerViewDelegate {
 public:
  virtual ~PickerViewDelegate() = default;
  virtual std::optional<std::string> pickerViewTitleForRowForComponent(PickerView&, int, int) { return std::nullopt; }
  virtual double pickerViewRowHeightForComponent(PickerView&, int) { return 32; }
  virtual double pickerViewWidthForComponent(PickerView&, int) { return 0; }
  virtual void pickerViewDidSelectRowInComponent(PickerView&, int, int) {}
};

// Wheels of rows from a data source. Main thread only.
class PickerView : public View {
 public:
  PickerView();
  std::string kind() const override { return "PickerView"; }
  // The titles of the selected rows, one per component, joined by " | ".
  std::string displayText() const override;
  void setDataSource(std::weak_ptr<PickerViewDataSource> d) { dataSource_ = std::move(d); reloadAllComponents(); }
  void setDelegate(std::weak_ptr<PickerViewDelegate> d) { delegate_ = std::move(d); }
  void reloadAllComponents();
  void reloadComponent(int component);
  int numberOfComponents() const { return static_cast<int>(rows_.size()); }
  int numberOfRowsInComponent(int component) const;
  // -1 when the component has no rows.
  int selectedRowInComponent(int component) const;
  // In code: no delegate call. Out-of-range rows are ignored.
  void selectRowInComponent(int row, int component, bool animated);
  // A person turning the wheel: selects and tells the delegate.
  bool chooseRowInComponent(int row, int component);
  std::optional<std::string> titleForRow(int row, int component) const;
  bool showsSelectionIndicator() const { return showsIndicator_; }
  void setShowsSelectionIndicator(bool s) { showsIndicator_ = s; }
  Size sizeThatFits(Size s) const override { return {s.width > 0 ? s.width : 320, 216}; }
  void drawRect(cairo_t* cr, const Rect& rect) const override;

 private:
  std::weak_ptr<PickerViewDataSource> dataSource_;
  std::weak_ptr<PickerViewDelegate> delegate_;
  std::vector<int> rows_;
  std::vector<int> selected_;
  bool showsIndicator_ = true;
};

}  // namespace platform
