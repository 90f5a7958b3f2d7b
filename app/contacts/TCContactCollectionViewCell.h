/*
 * Declares the avatar cell that horizontal contact lists register and fill.
 */
#pragma once

#include <memory>
#include <string>

#include "app/contacts/records/PersonCard.h"
#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/label.h"

// One avatar of the contact strips: the letter avatar with the name under it.
// Main thread only.
class TCContactCollectionViewCell : public platform::CollectionViewCell {
 public:
  // Registering and dequeuing must use the same identifier; users of the cell cast what they
  // dequeue to this type without a check.
  static constexpr const char* kReuseIdentifier = "TCContactCollectionViewCell";

  explicit TCContactCollectionViewCell(std::string reuseIdentifier = kReuseIdentifier);
  std::string kind() const override { return "TCContactCollectionViewCell"; }

  // Accepts a null contact, which shows as one without a name.
  void setupCellWithData(const PersonCardPtr& contact);

  const std::shared_ptr<platform::Button>& imgViewAvatar() const { return imgViewAvatar_; }
  const std::shared_ptr<platform::Label>& labelName() const { return labelName_; }

 private:
  // A button used for display; the constructor disables it.
  std::shared_ptr<platform::Button> imgViewAvatar_;
  std::shared_ptr<platform::Label> labelName_;
};
