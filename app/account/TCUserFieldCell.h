#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"

// A name/value row: the name at the left, the value at the right, a disclosure indicator
// by default. The caller may recolour the value label and replace its constraints; reuse
// brings the defaults back.
// Main thread only.
class TCUserFieldCell : public platform::TableViewCell {
 public:
  static constexpr double kSideInset = 15;

  explicit TCUserFieldCell(platform::TableViewCellStyle style = platform::TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});
  std::string kind() const override { return "TCUserFieldCell"; }

  // The name from "label" and the value from "labelValue"; a missing key shows nothing.
  void setupCellWithData(const std::map<std::string, std::string>& data);

  // A reused row starts from the default look: indicator, value constraints and colour.
  void prepareForReuse() override;

  std::shared_ptr<platform::Label> labelName() const { return labelName_; }
  std::shared_ptr<platform::Label> labelValue() const { return labelValue_; }

 private:
  void defaultValueLayout();

  std::shared_ptr<platform::Label> labelName_;
  std::shared_ptr<platform::Label> labelValue_;
};
