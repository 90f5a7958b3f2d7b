#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/uikit/TCTableViewCell.h"
#include "platform/ui/label.h"

// The label column of the detail screens' field rows; the separators line up with it too.
inline constexpr double kContactFieldLabelWidth = 70;

// One labelled field of a person: a bold label in its column and the value beside it, both
// wrapping onto further lines. Main thread only.
class TCContactCell : public TCTableViewCell {
 public:
  using Field = std::pair<std::string, std::string>;  // label, value

  TCContactCell(platform::TableViewCellStyle style = platform::TableViewCellStyle::Default,
                std::string reuseIdentifier = {});
  std::string kind() const override { return "TCContactCell"; }

  void setupCellWithData(const Field& field);

  const std::shared_ptr<platform::Label>& labelName() const { return labelName_; }
  const std::shared_ptr<platform::Label>& labelValue() const { return labelValue_; }

 private:
  std::shared_ptr<platform::Label> labelName_;
  std::shared_ptr<platform::Label> labelValue_;
};
