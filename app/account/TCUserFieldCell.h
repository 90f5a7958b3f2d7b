#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/uikit/TCTableViewCell.h"
#include "platform/ui/label.h"

// A name/value row on white: the name (`labelKey`) 20 points in from the left, the value
// (`labelValue`) against the right edge, a disclosure indicator by default. A value too long
// for the row is cut with "…"; the name stays whole, and so does a mark that follows the
// value (`labelMark`, "(未验证)" after a pending address): the value is cut before it. The
// caller may recolour the value (and its mark) and move it from the edge; reuse brings the
// defaults back. Main thread only.
class TCUserFieldCell : public TCTableViewCell {
 public:
  static constexpr double kKeyInset = 20;
  // The name's preferred maximum width is the screen's width less this.
  static constexpr double kKeyWidthReserve = 100;

  explicit TCUserFieldCell(platform::TableViewCellStyle style = platform::TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});
  std::string kind() const override { return "TCUserFieldCell"; }

  // The name from "label", the value from "labelValue" and its mark from "labelMark"; a
  // missing key shows nothing.
  void setupCellWithData(const std::map<std::string, std::string>& data);

  // A reused row starts from the default look: indicator, value constraints and colour.
  void prepareForReuse() override;
  // The value's right edge `inset` points inside the row's (the default is 0). Right of the
  // name it keeps its gap whatever the inset, cut with "…" when it has too little room.
  void setValueRightInset(double inset);

  std::shared_ptr<platform::Label> labelKey() const { return labelKey_; }
  std::shared_ptr<platform::Label> labelValue() const { return labelValue_; }
  std::shared_ptr<platform::Label> labelMark() const { return labelMark_; }
  // The colour of the value and of its mark.
  void setValueColor(platform::Color colour);

 private:
  void defaultValueLayout();
  static constexpr double kValueGap = 10;

  std::shared_ptr<platform::Label> labelKey_;
  std::shared_ptr<platform::Label> labelValue_;
  std::shared_ptr<platform::Label> labelMark_;
};
