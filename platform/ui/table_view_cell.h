#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

namespace platform {

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };

// One row of a table: a content view with the style's labels and image, an accessory,
// and background views. Main thread only.
class TableViewCell : public View {
 public:
  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});
  std::string kind() const override { return "TableViewCell"; }
  std::string displayText() const override;

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  std::shared_ptr<View> contentView() const { return content_; }
  std::shared_ptr<Label> textLabel() const { return textLabel_; }
  // Null for the default style, which has no detail.
  std::shared_ptr<Label> detailTextLabel() const { return detailLabel_; }
  std::shared_ptr<ImageView> imageView() const { return imageView_; }
  TableViewCellAccessoryType accessoryType() const { return accessory_; }
  void setAccessoryType(TableViewCellAccessoryType a) { accessory_ = a; setNeedsLayout(); }
  std::shared_ptr<View> accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> v);
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
  std::shared_ptr<View> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> v);
  std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> v);
  bool isSelected() const { return selected_; }
  virtual void setSelectedAnimated(bool selected, bool animated);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlightedAnimated(bool highlighted, bool animated);
  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(EdgeInsets e) { separatorInset_ = e; }
  // A right separator inset wider than any row: it pushes the line out of the row.
  static constexpr double kSeparatorOutOfRow = 10000000;
  // Called before a cell comes back out of the reuse pool.
  virtual void prepareForReuse() {}

  void layoutSubviews() override;
  void touchesBegan(const Touch& t) override;
  void touchesEnded(const Touch& t) override;
  void touchesCancelled(const Touch& t) override;
  void drawRect(cairo_t* cr, const Rect& rect) const override;
  // The accessory type's mark (chevron, check, info ring) lies above the background view and
  // the content, in the room the content view leaves at the right.
  void drawOverSubviews(cairo_t* cr, const Rect& rect) const override;
  // Set by the table: the line under the row, if any.
  void setSeparatorColor(std::optional<Color> c) { separator_ = c; }
  static constexpr double kAccessoryWidth = 33;

 private:
  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> content_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailLabel_;
  std::shared_ptr<ImageView> imageView_;
  TableViewCellAccessoryType accessory_ = TableViewCellAccessoryType::None;
  std::shared_ptr<View> accessoryView_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> selectedBackgroundView_;
  bool selected_ = false;
  bool highlighted_ = false;
  EdgeInsets separatorInset_{0, 15, 0, 0};
  std::optional<Color> separator_;
};

}  // namespace platform
