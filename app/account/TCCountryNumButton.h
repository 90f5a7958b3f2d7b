#pragma once

#include <memory>
#include <string>

#include "platform/ui/button.h"

// The calling-code button at the left of a mobile-number field: shows the code ("+86") with a
// divider on its right. The caller adds its own tap action (usually the country list).
// Main thread only.
class TCCountryNumButton : public platform::Button {
 public:
  TCCountryNumButton() : platform::Button(platform::ButtonType::Custom) {}
  std::string kind() const override { return "TCCountryNumButton"; }

  // 70 x 44, clear, the code as title (18 pt, the theme's black) left of centre.
  static std::shared_ptr<TCCountryNumButton> initWithNum(const std::string& code);

  const std::string& countryNum() const { return countryNum_; }
  // Stores the code and shows it; setting a title directly changes neither.
  void setCountryNum(const std::string& code);
  // The code without its leading "+" as the servers take it ("86"); "" for an empty code.
  std::string cCode() const;

  std::shared_ptr<platform::View> divider() const { return divider_; }

 private:
  std::string countryNum_;
  std::shared_ptr<platform::View> divider_;
};
