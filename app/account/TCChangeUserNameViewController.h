#pragma once

#include <memory>
#include <string>

#include "app/account/TCAccountFormViewController.h"

// Changes the signed-in account's display name: 2 to 20 letters, digits, CJK ideographs,
// "_" or "-" once the outer blanks are trimmed; stored after the server accepted it, then
// back to the profile. Main thread only.
class TCChangeUserNameViewController : public TCAccountScreen {
 public:
  std::string className() const override { return "TCChangeUserNameViewController"; }

  // Whether the (trimmed) name keeps the name rule.
  static bool isValidName(const std::string& trimmed);

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void initViews() override;
  void setUpContraint() override;

  void actionDone();
  void actionChangeUserName();

  std::shared_ptr<platform::TextField> textFieldID() const { return textFieldID_; }

 private:
  std::shared_ptr<platform::TextField> textFieldID_;

  // The screen itself, as its callbacks take it (whileAlive<Self>).
  using Self = TCChangeUserNameViewController;
};
