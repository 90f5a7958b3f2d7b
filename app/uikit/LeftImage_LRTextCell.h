#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/font.h"
#include "platform/ui/table_view_cell.h"

// The row of the box settings lists: a small picture at the left, the title beside it, the
// value right-aligned in the right half and an optional marker just before the value's first
// character. Type 4 rows show the title only, widened. Laid out on every pass from the main
// screen's size. Main thread only.
class LeftImage_LRTextCell : public platform::TableViewCell {
 public:
  static constexpr std::int64_t kTitleOnly = 4;
  static constexpr double kAlertSide = 23;

  LeftImage_LRTextCell(platform::TableViewCellStyle style, const std::string& reuseIdentifier);
  explicit LeftImage_LRTextCell(const std::string& reuseIdentifier)
      : LeftImage_LRTextCell(platform::TableViewCellStyle::Default, reuseIdentifier) {}
  std::string kind() const override { return "LeftImage_LRTextCell"; }

  // H x 110 / 1334.
  static double cellHeight();
  static platform::Color getDefaultRightTextColor();

  std::shared_ptr<platform::ImageView> alertView() const { return alertView_; }
  std::shared_ptr<platform::Label> leftLabel() const { return leftLabel_; }
  std::shared_ptr<platform::Label> rightLabel() const { return rightLabel_; }
  std::int64_t type() const { return type_; }
  void setType(std::int64_t type) { type_ = type; setNeedsLayout(); }
  double leftImageWidth() const { return leftImageWidth_; }
  void setLeftImageWidth(double x) { leftImageWidth_ = x; setNeedsLayout(); }
  platform::Size imageSize() const { return imageSize_; }
  void setImageSize(platform::Size size) { imageSize_ = size; setNeedsLayout(); }
  const platform::Font& font() const { return font_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::ImageView> alertView_;
  std::shared_ptr<platform::Label> leftLabel_;
  std::shared_ptr<platform::Label> rightLabel_;
  std::int64_t type_ = 0;
  double leftImageWidth_ = 0;
  platform::Size imageSize_{0, 0};
  platform::Font font_;
};

// The same row with a check mark at the far left, for the single-choice lists; the title
// starts at the same place with or without the mark.
class LeftImage_LRTextCheckCell : public LeftImage_LRTextCell {
 public:
  static constexpr double kTitleX = 50;

  LeftImage_LRTextCheckCell(platform::TableViewCellStyle style, const std::string& reuseIdentifier);
  explicit LeftImage_LRTextCheckCell(const std::string& reuseIdentifier)
      : LeftImage_LRTextCheckCell(platform::TableViewCellStyle::Default, reuseIdentifier) {}
  std::string kind() const override { return "LeftImage_LRTextCheckCell"; }

  bool checkState() const { return checkState_; }
  void setCheck(bool check);
  std::shared_ptr<platform::ImageView> checkImage() const { return checkImage_; }

  void layoutSubviews() override;

 private:
  bool checkState_ = false;
  std::shared_ptr<platform::ImageView> checkImage_;
};
