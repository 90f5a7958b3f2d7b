#pragma once

#include "app/contacts/EnterpriseContact.h"
#include "app/contacts/TCContactDetailViewController.h"

// The details of a directory person: name, phone, e-mail, position and department, each
// only when not empty. Main thread only.
class TCEnterpriseContactViewController : public TCContactDetailViewController {
 public:
  std::string className() const override { return "TCEnterpriseContactViewController"; }
  const EnterpriseContactPtr& contact() const { return contact_; }
  // Before the screen is shown; the rows are built once, when its view loads.
  void setContact(EnterpriseContactPtr contact) { contact_ = std::move(contact); }
  void prepareDataSource() override;

 protected:
  bool themedSeparators() const override { return true; }
  platform::Color callButtonHighlightedTitleColor() const override;

 private:
  EnterpriseContactPtr contact_;
};
