#pragma once

#include <memory>
#include <string>

#include "app/account/TCMailSentScreen.h"
#include "platform/ui/text_field.h"

// Shown after a new address was accepted: names the pending address, takes the code from the
// mail (kept on the screen only: the address is confirmed through the mail itself), sends the
// mail again on request and goes back on "确认". Main thread only.
class TCVerifyEmailViewController : public TCMailSentScreen, public platform::TextFieldDelegate {
 public:
  std::string className() const override { return "TCVerifyEmailViewController"; }

  void initService() override;
  void actionSubmit() override;
  // The confirm button's two looks: disabled on (207, 215, 227), or the main colour.
  void setLoginBtnStatus(bool enabled);

  // Any text typed enables the confirm button for good.
  bool textFieldShouldChangeCharactersInRangeReplacementString(platform::TextField& field, platform::TextRange range,
                                                               const std::string& text) override;

  std::shared_ptr<platform::TextField> textFieldID() const { return textFieldID_; }

 protected:
  void resend() override;
  platform::Color resendTitleColor() const override { return platform::Color::rgb(42, 178, 181); }
  std::shared_ptr<platform::View> middleView() override;

 private:
  std::shared_ptr<platform::TextField> textFieldID_;

  // The screen itself, as its callbacks take it (whileAlive<Self>).
  using Self = TCVerifyEmailViewController;
};
