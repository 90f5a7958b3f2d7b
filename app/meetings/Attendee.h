#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/meetings/MeetingContact.h"
#include "app/meetings/RecordText.h"

// One invitee of a scheduled meeting, made from the server's dictionary key by key.
// A value type.
class Attendee {
 public:
  Attendee() = default;

  // Known keys set their field, others are ignored, null empties; nothing for a non-object.
  static std::optional<Attendee> fromDictionary(const nlohmann::json& dictionary);
  // Elements that are not objects are skipped; a value that is not a list gives none.
  static std::vector<Attendee> listFromArray(const nlohmann::json& array);

  // The invitee as a contact: name, mobile and e-mail (an absent one stays absent); the
  // calling code is not carried over.
  MeetingContact contactObjectValue() const { return {name_.text(), mobile_.text(), email_.text()}; }

  const RecordText& countryNum() const { return countryNum_; }
  void setCountryNum(RecordText v) { countryNum_ = std::move(v); }
  const RecordText& email() const { return email_; }
  void setEmail(RecordText v) { email_ = std::move(v); }
  const RecordText& mobile() const { return mobile_; }
  void setMobile(RecordText v) { mobile_ = std::move(v); }
  const RecordText& name() const { return name_; }
  void setName(RecordText v) { name_ = std::move(v); }

 private:
  RecordText countryNum_, email_, mobile_, name_;
};
