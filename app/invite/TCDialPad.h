#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/invite/TCPadButton.h"
#include "platform/services/phone_number_formatter.h"
#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

class TCDialPad;

// Told of every key press before it types; may swallow it.
class TCDialPadDelegate {
 public:
  virtual ~TCDialPadDelegate() = default;
  virtual bool dialPadShouldInsertTextForButtonPress(TCDialPad&, const std::string& text, TCPadButton& button) = 0;
};

// A full-screen telephone keypad: the number typed so far on a display line (formatted as
// a phone number while typed), a delete key beside it and a grid of round keys. The typed
// characters stay unformatted in rawText. Make pads with make(). Main thread only.
class TCDialPad : public platform::View {
 public:
  static constexpr const char* kFormatterRegion = "US";
  static constexpr double kDisplayWidth = 250;
  static constexpr double kMaxRowGap = 16;
  static constexpr double kColumnGap = 20;

  // The pad takes the screen's bounds whatever frame it is given.
  static std::shared_ptr<TCDialPad> make(const platform::Rect& frame = {},
                                         std::vector<std::shared_ptr<TCPadButton>> buttons = {});
  std::string kind() const override { return "TCDialPad"; }

  // The twelve standard keys: 1 to 9, ✳︎, 0 (with "+" under it) and ＃.
  static std::vector<std::shared_ptr<TCPadButton>> defaultButtons();

  void setButtons(std::vector<std::shared_ptr<TCPadButton>> buttons);
  const std::vector<std::shared_ptr<TCPadButton>>& buttons() const { return buttons_; }
  const std::string& rawText() const { return rawText_; }
  // Replaces the whole text with a new formatter (the delegate is not asked).
  void setRawText(const std::string& text);
  void appendText(const std::string& text);
  bool showDeleteButton() const { return showDeleteButton_; }
  void setShowDeleteButton(bool show);
  bool formatTextToPhoneNumber() const { return formatTextToPhoneNumber_; }
  void setFormatTextToPhoneNumber(bool f) { formatTextToPhoneNumber_ = f; }
  platform::Color mainColor() const { return mainColor_; }
  void setMainColor(platform::Color c) { mainColor_ = c; }
  std::shared_ptr<TCDialPadDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TCDialPadDelegate> d) { delegate_ = std::move(d); }

  const std::shared_ptr<platform::View>& contentView() const { return contentView_; }
  const std::shared_ptr<platform::Button>& deleteButton() const { return deleteButton_; }
  const std::shared_ptr<platform::TextField>& digitsTextField() const { return digitsTextField_; }
  double correctWidth() const { return contentView_->bounds().width(); }
  double correctHeight() const { return contentView_->bounds().height(); }

  void didTapButton(platform::Control& sender);
  void didTapDeleteButton();
  void didHoldDeleteButton();
  void layoutSubviews() override;

 private:
  void initializeProperties();
  void toggleDeleteButtonVisibleAnimated(bool visible, bool animated);
  void showDisplay();

  std::shared_ptr<platform::View> contentView_;
  std::unique_ptr<platform::AsYouTypePhoneNumberFormatter> numFormatter_;
  platform::Color mainColor_ = platform::Color::whiteColor();
  std::string rawText_;
  bool formatTextToPhoneNumber_ = true;
  bool showDeleteButton_ = true;
  std::vector<std::shared_ptr<TCPadButton>> buttons_;
  std::shared_ptr<platform::Button> deleteButton_;
  std::shared_ptr<platform::TextField> digitsTextField_;
  std::weak_ptr<TCDialPadDelegate> delegate_;
};
