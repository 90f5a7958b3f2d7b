#pragma once

#include <memory>
#include <string>

#include "app/contacts/TCContactTableViewCell.h"

// The contact row of the search results: the name with a grey second line under it, both
// stacked from the top of the row. The owner sets the second line after setupCellWithData.
// Main thread only.
class TCSearchedContactTableViewCell : public TCContactTableViewCell {
 public:
  using TCContactTableViewCell::TCContactTableViewCell;
  std::string kind() const override { return "TCSearchedContactTableViewCell"; }

  void setupView() override;
  void setupConstraint() override;

  // Shows `contact` with `secondLine` under it; the box is on exactly when `selection` holds
  // an equal contact.
  void showContact(const PersonCardPtr& contact, const std::string& secondLine, const PersonCardList& selection);

  const std::shared_ptr<platform::Label>& labelPosition() const { return labelPosition_; }

 private:
  std::shared_ptr<platform::Label> labelPosition_;
};
