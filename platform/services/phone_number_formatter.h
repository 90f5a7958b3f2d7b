#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace i18n::phonenumbers {
class AsYouTypeFormatter;
}

namespace platform {

// Formats a phone number while it is typed, for one region ("US", "CN", ...): one input
// character at a time, with the last input removable. What it makes of characters other
// than digits ("*", "#", "+") is the phone-number library's business.
// Main thread only (one instance is not shared between threads).
class AsYouTypePhoneNumberFormatter {
 public:
  explicit AsYouTypePhoneNumberFormatter(std::string regionCode);
  ~AsYouTypePhoneNumberFormatter();
  AsYouTypePhoneNumberFormatter(const AsYouTypePhoneNumberFormatter&) = delete;
  AsYouTypePhoneNumberFormatter& operator=(const AsYouTypePhoneNumberFormatter&) = delete;

  const std::string& regionCode() const { return region_; }
  // Feeds one character (the first code point of `character`); answers the formatted text.
  const std::string& inputDigit(std::string_view character);
  // Forgets the last input (the library cannot: the kept inputs are fed again).
  const std::string& removeLastDigit();
  void clear();
  const std::string& formattedText() const { return formatted_; }

 private:
  void feed(char32_t c);

  std::string region_;
  std::unique_ptr<i18n::phonenumbers::AsYouTypeFormatter> formatter_;
  std::vector<char32_t> inputs_;
  std::string formatted_;
};

}  // namespace platform
