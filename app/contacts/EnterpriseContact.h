#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/contacts/records/PersonCard.h"

// One person of the enterprise directory, read from a person object of a directory reply.
// A member that is missing or null leaves its field absent; a number stands as its decimal
// text. Read-only after creation; main thread.
class EnterpriseContact {
 public:
  // Nothing when `person` is not a JSON object.
  static std::shared_ptr<EnterpriseContact> initWithDictionary(const nlohmann::json& person);

  // `id`, else `user_id`, else "".
  const std::optional<std::string>& recordId() const { return recordId_; }
  const std::optional<std::string>& name() const { return name_; }
  // `phone`, else `mobile`, else "".
  const std::optional<std::string>& phone() const { return phone_; }
  const std::optional<std::string>& email() const { return email_; }
  const std::optional<std::string>& avatar() const { return avatar_; }
  const std::optional<std::string>& organization() const { return organization_; }
  const std::optional<std::string>& position() const { return position_; }

  // A new contact with display name, preferred phone and preferred e-mail of this person.
  PersonCardPtr contactObjectValue() const;

  // A text member of a directory object: text as it is, a number as its decimal text;
  // nothing when missing, null or of another kind.
  static std::optional<std::string> textMember(const nlohmann::json& object, const char* key);

 private:
  std::optional<std::string> recordId_, name_, phone_, email_, avatar_, organization_, position_;
};

using EnterpriseContactPtr = std::shared_ptr<EnterpriseContact>;
