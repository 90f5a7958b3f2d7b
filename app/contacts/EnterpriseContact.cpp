#include "app/contacts/EnterpriseContact.h"

std::optional<std::string> EnterpriseContact::textMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return std::nullopt;
}

std::shared_ptr<EnterpriseContact> EnterpriseContact::initWithDictionary(const nlohmann::json& person) {
  if (!person.is_object()) return nullptr;
  auto c = std::make_shared<EnterpriseContact>();
  // The identifier and the phone each have a second key and a fallback of "" when neither
  // key is there; a key that is there decides, even when it holds null.
  auto either = [&](const char* first, const char* second) -> std::optional<std::string> {
    if (person.contains(first)) return textMember(person, first);
    if (person.contains(second)) return textMember(person, second);
    return std::string();
  };
  c->recordId_ = either("id", "user_id");
  c->phone_ = either("phone", "mobile");
  c->name_ = textMember(person, "name");
  c->email_ = textMember(person, "email");
  c->avatar_ = textMember(person, "avatar");
  c->organization_ = textMember(person, "organization");
  c->position_ = textMember(person, "position");
  return c;
}

PersonCardPtr EnterpriseContact::contactObjectValue() const {
  auto card = std::make_shared<PersonCard>();
  card->setCompositeName(name_);
  card->setPrePhone(phone_);
  card->setPreEmail(email_);
  return card;
}
