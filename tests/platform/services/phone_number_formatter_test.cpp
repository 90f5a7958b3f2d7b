/*
 * Types digits one by one into the as-you-type formatter and checks the text it gives after
 * typing, removing and clearing.
 */
#include "platform/services/phone_number_formatter.h"

#include <gtest/gtest.h>

namespace {

using platform::AsYouTypePhoneNumberFormatter;

// The formatter keeps its state between calls, so a second call goes on from the digits already
// typed.
std::string typeAll(AsYouTypePhoneNumberFormatter& f, const std::string& digits) {
  for (char c : digits) f.inputDigit(std::string(1, c));
  return f.formattedText();
}

TEST(PhoneNumberFormatterTest, FormatsAsTypedAndForgetsTheLastInput) {
  AsYouTypePhoneNumberFormatter us("US");
  EXPECT_EQ(typeAll(us, "415"), "415");
  EXPECT_EQ(typeAll(us, "5551234"), "(415) 555-1234");
  us.removeLastDigit();
  EXPECT_EQ(us.inputDigit("4"), "(415) 555-1234");
  us.clear();
  EXPECT_EQ(us.formattedText(), "");
  EXPECT_EQ(us.removeLastDigit(), "");  // nothing to remove
  EXPECT_EQ(us.inputDigit(""), "");     // no character, no input
  EXPECT_EQ(typeAll(us, "415"), "415");
}

TEST(PhoneNumberFormatterTest, RemovingMatchesTypingTheKeptInputsAgain) {
  const std::string digits = "861390000123";
  AsYouTypePhoneNumberFormatter cn("CN");
  typeAll(cn, digits);
  // The test of keep comes before the decrement, so for 12 digits the body sees 11 down to 0.
  for (std::size_t keep = digits.size(); keep-- > 0;) {
    AsYouTypePhoneNumberFormatter fresh("CN");
    EXPECT_EQ(cn.removeLastDigit(), typeAll(fresh, digits.substr(0, keep))) << keep;
  }
}

}  // namespace
