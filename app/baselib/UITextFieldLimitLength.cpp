/*
 * Holds text fields to a maximum length by cutting their text after an edit. limitTextLength
 * records the limit in a table keyed by the field's address and hooks the editing event; the
 * handler then looks the limit up, measures the text in UTF-16 units and shortens it if needed.
 * The table is shared and has no lock, so the calls belong on one thread.
 */
#include "app/baselib/UITextFieldLimitLength.h"

#include <iterator>
#include <map>

#include "platform/ui/text_field.h"

namespace UITextFieldLimitLength {

namespace {
// The limit attached to each field, as the platform attaches a value to an object; an
// entry whose field is gone is dropped on the next lookup.
struct Attached {
  std::weak_ptr<platform::View> field;
  int limit = 0;
};
std::map<const platform::TextField*, Attached>& attachments() {
  static std::map<const platform::TextField*, Attached> table;
  return table;
}
// Expired entries are swept before the search, because a new field may be created at a dead one's
// address and would otherwise inherit its limit.
Attached* attachedTo(const platform::TextField& field) {
  auto& table = attachments();
  for (auto it = table.begin(); it != table.end();) {
    it = it->second.field.expired() ? table.erase(it) : std::next(it);
  }
  auto it = table.find(&field);
  return it == table.end() ? nullptr : &it->second;
}
}  // namespace

std::string prefixOfUtf16Units(const std::string& text, size_t limit) {
  size_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence broken off at the end of the text is shortened to the bytes present, so i never
    // passes the end.
    if (i + len > text.size()) len = text.size() - i;
    size_t charUnits = len == 4 ? 2 : 1;
    // Four-byte characters take two units. With "a", an emoji and limit 2, the emoji would make 3,
    // so only "a" is kept.
    if (units + charUnits > limit) break;
    units += charUnits;
    i += len;
  }
  return text.substr(0, i);
}

namespace {
size_t utf16Length(const std::string& text) {
  size_t units = 0;
  for (unsigned char c : text) {
    // Continuation bytes add nothing; a character is counted at its lead byte.
    if ((c & 0xC0) == 0x80) continue;
    units += (c >> 3) == 0x1E ? 2 : 1;
  }
  return units;
}
}  // namespace

void limitTextLength(platform::TextField& field, int limit) {
  // A field already in the table only gets the new number, since adding the action again would run
  // the handler twice per edit.
  if (Attached* a = attachedTo(field)) {
    a->limit = limit;
    return;
  }
  attachments()[&field] = Attached{field.weak_from_this(), limit};
  field.addTargetActionForControlEvents(
      [](platform::Control& c) { textFieldTextLengthLimit(static_cast<platform::TextField&>(c)); },
      platform::ControlEvent::EditingChanged);
}

void textFieldTextLengthLimit(platform::TextField& field) {
  Attached* a = attachedTo(field);
  // A negative limit turns cutting off; 0 empties the text.
  if (!a || a->limit < 0) return;
  const size_t limit = static_cast<size_t>(a->limit);
  if (utf16Length(field.text()) > limit) field.setText(prefixOfUtf16Units(field.text(), limit));
}

}  // namespace UITextFieldLimitLength

namespace UITextFieldAddition {

std::shared_ptr<platform::TextField> textFieldWithPlaceholder(const std::string& placeholder) {
  auto f = std::make_shared<platform::TextField>();
  f->setTranslatesAutoresizingMaskIntoConstraints(false);
  f->setBorderStyle(platform::TextBorderStyle::RoundedRect);
  f->setPlaceholder(placeholder);
  return f;
}

}  // namespace UITextFieldAddition
