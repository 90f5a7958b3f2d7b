/*
 * Keeps the typed characters beside libphonenumber's as-you-type formatter, so that the last one
 * can be taken back by replaying the others.
 */
#include "platform/services/phone_number_formatter.h"

#include <phonenumbers/asyoutypeformatter.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/unistr.h>

namespace platform {

AsYouTypePhoneNumberFormatter::AsYouTypePhoneNumberFormatter(std::string regionCode)
    : region_(std::move(regionCode)),
      formatter_(i18n::phonenumbers::PhoneNumberUtil::GetInstance()->GetAsYouTypeFormatter(region_)) {}

// Defined here, where AsYouTypeFormatter is a complete type, as unique_ptr needs to delete it.
AsYouTypePhoneNumberFormatter::~AsYouTypePhoneNumberFormatter() = default;

void AsYouTypePhoneNumberFormatter::feed(char32_t c) {
  formatter_->InputDigit(static_cast<i18n::phonenumbers::char32>(c), &formatted_);
}

const std::string& AsYouTypePhoneNumberFormatter::inputDigit(std::string_view character) {
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(character.data(), static_cast<int32_t>(character.size())));
  // Empty input is not recorded, so it cannot use up a later removal.
  if (u.isEmpty()) return formatted_;
  const char32_t c = static_cast<char32_t>(u.char32At(0));
  inputs_.push_back(c);
  feed(c);
  return formatted_;
}

const std::string& AsYouTypePhoneNumberFormatter::removeLastDigit() {
  if (inputs_.empty()) return formatted_;
  inputs_.pop_back();
  formatter_->Clear();
  // With no input left the loop feeds nothing, so the old text has to be emptied here.
  formatted_.clear();
  for (char32_t c : inputs_) feed(c);
  return formatted_;
}

void AsYouTypePhoneNumberFormatter::clear() {
  inputs_.clear();
  formatter_->Clear();
  formatted_.clear();
}

}  // namespace platform
