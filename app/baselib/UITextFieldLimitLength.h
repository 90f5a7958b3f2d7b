#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {
class TextField;
}  // namespace platform

namespace UITextFieldLimitLength {
constexpr const char* kLimitTextLengthKey = "kLimitTextLengthKey";
// Keeps the field's text to `limit` UTF-16 units on every editing change; a later call
// replaces the limit.
void limitTextLength(platform::TextField& field, int limit);
// Cuts the text when it is longer than the attached limit.
void textFieldTextLengthLimit(platform::TextField& field);
// The first `limit` UTF-16 units of UTF-8 text, never splitting a character.
std::string prefixOfUtf16Units(const std::string& text, size_t limit);
}  // namespace UITextFieldLimitLength

namespace UITextFieldAddition {
// A rounded-border field for constraint layout, with the placeholder.
std::shared_ptr<platform::TextField> textFieldWithPlaceholder(const std::string& placeholder);
}  // namespace UITextFieldAddition
