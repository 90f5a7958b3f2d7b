#pragma once

#include <memory>
#include <string>

#include "app/contacts/Nodes.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"

// The row of one directory unit: its name only, with a disclosure indicator. Main thread only.
class TCEnterpriseTableViewCell : public platform::TableViewCell {
 public:
  TCEnterpriseTableViewCell(platform::TableViewCellStyle style = platform::TableViewCellStyle::Default,
                            std::string reuseIdentifier = {});
  std::string kind() const override { return "TCEnterpriseTableViewCell"; }

  void setupCellWithData(const NodesPtr& node);

  const std::shared_ptr<platform::Label>& labelName() const { return labelName_; }
  const NodesPtr& userInfo() const { return userInfo_; }

 private:
  std::shared_ptr<platform::Label> labelName_;
  NodesPtr userInfo_;
};
