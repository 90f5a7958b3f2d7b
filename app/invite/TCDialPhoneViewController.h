#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/invite/TCDialPad.h"
#include "app/uikit/TCBaseViewController.h"

// "输入号码": the dial pad with the twelve keys and a green call key. The call key goes back
// to the screen that opened this one and hands it the typed number, unformatted.
// Main thread only.
class TCDialPhoneViewController : public TCBaseViewController, public TCDialPadDelegate {
 public:
  using DialPhone = std::function<void(const std::string& number)>;
  static constexpr const char* kCallInput = "P";

  std::string className() const override { return "TCDialPhoneViewController"; }
  void viewDidLoad() override;
  void initViews() override;

  const DialPhone& dialPhone() const { return dialPhone_; }
  void setDialPhone(DialPhone block) { dialPhone_ = std::move(block); }
  const std::shared_ptr<TCDialPad>& pad() const { return pad_; }

  // The green key with the telephone glyph; it types nothing ("P").
  static std::shared_ptr<TCPadButton> callButton();
  bool dialPadShouldInsertTextForButtonPress(TCDialPad& pad, const std::string& text, TCPadButton& button) override;

 private:
  std::shared_ptr<TCDialPad> pad_;
  DialPhone dialPhone_;
};
