#pragma once

#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/label.h"

// One round key of the dial pad: a big main character with a letter line under it (or an
// icon instead), a ring, and a soft fill while touched. Make keys with the two factories.
// Main thread only.
class TCPadButton : public platform::Button {
 public:
  // Points of letter spacing in the letter line under the main character.
  static constexpr double kSubLabelKern = 2;

  TCPadButton();
  std::string kind() const override { return "TCPadButton"; }
  std::string displayText() const override { return mainLabel_->text(); }

  // A key that types its main text.
  static std::shared_ptr<TCPadButton> initWithMainLabelSubLabel(const std::string& main, const std::string& sub);
  // A key showing `icon` that types `input`; touches on the icon reach the key.
  static std::shared_ptr<TCPadButton> initWithInputIconViewSubLabel(const std::string& input,
                                                                    std::shared_ptr<platform::View> icon,
                                                                    const std::string& sub);
  static std::shared_ptr<platform::Label> standardLabel();
  // The key's side: two ninths of the screen's width.
  static double keySize();

  void prepareApperance();
  void performLayout();
  void layoutSubviews() override;
  void setHighlighted(bool highlighted);

  void touchesBegan(const platform::Touch& t) override;
  void touchesEnded(const platform::Touch& t) override;
  void touchesCancelled(const platform::Touch& t) override;

  const std::shared_ptr<platform::View>& selectedView() const { return selectedView_; }
  const std::string& input() const { return input_; }
  void setInput(std::string input) { input_ = std::move(input); }
  const std::shared_ptr<platform::View>& iconView() const { return iconView_; }
  const std::shared_ptr<platform::Label>& mainLabel() const { return mainLabel_; }
  const std::shared_ptr<platform::Label>& subLabel() const { return subLabel_; }
  platform::Color borderColor() const { return borderColor_; }
  void setBorderColor(platform::Color c) { borderColor_ = c; }
  platform::Color selectedColor() const { return selectedColor_; }
  void setSelectedColor(platform::Color c) { selectedColor_ = c; }
  platform::Color textColor() const { return textColor_; }
  void setTextColor(platform::Color c) { textColor_ = c; }
  platform::Color hightlightedTextColor() const { return hightlightedTextColor_; }
  void setHightlightedTextColor(platform::Color c) { hightlightedTextColor_ = c; }

 private:
  void animateSelection(bool on);

  std::shared_ptr<platform::View> selectedView_;
  std::string input_;
  std::shared_ptr<platform::View> iconView_;
  std::shared_ptr<platform::Label> mainLabel_;
  std::shared_ptr<platform::Label> subLabel_;
  platform::Color borderColor_ = platform::Color::whiteColor();
  platform::Color selectedColor_ = platform::Color::white(1, 0.6);
  platform::Color textColor_ = platform::Color::whiteColor();
  platform::Color hightlightedTextColor_ = platform::Color::whiteColor();
  platform::Font mainLabelFont_ = platform::Font::fontWithNameSize("HelveticaNeue-Thin", 32);
  platform::Font subLabelFont_ = platform::Font::fontWithNameSize("HelveticaNeue", 10);
};
