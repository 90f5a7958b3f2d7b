#pragma once

#include "app/contacts/records/PersonCard.h"
#include "app/contacts/TCContactDetailViewController.h"

// The details of a phone contact: name, first phone, first e-mail and company.
// Main thread only.
class TCContactViewController : public TCContactDetailViewController {
 public:
  std::string className() const override { return "TCContactViewController"; }
  const PersonCardPtr& contact() const { return contact_; }
  // Before the screen is shown; the rows are built once, when its view loads.
  void setContact(PersonCardPtr contact) { contact_ = std::move(contact); }
  void prepareDataSource() override;

 protected:
  bool themedSeparators() const override { return false; }
  platform::Color callButtonHighlightedTitleColor() const override;

 private:
  PersonCardPtr contact_;
};
