// The address-book file, read as the phone's contacts come from it and turned into the
// contact records the contact screens show. A file is either refused with a reason and no
// people, or read whole: every date as the number of seconds the file gives (a date the
// clock cannot hold is refused, never wrapped into another century), every preferred
// phone and e-mail one of the person's own.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "app/contacts/records/PersonCard.h"
#include "fuzz/quiet_logs.h"
#include "platform/services/address_book.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "address book: %s\n", what);
  __builtin_trap();
}

// The person's date agrees with the file's number of seconds.
void checkDate(const nlohmann::json& person, const char* key, const std::optional<platform::AddressBookPerson::Date>& date) {
  const auto it = person.find(key);
  if (it == person.end() || it->is_null()) {
    if (date) fail("a date came from nothing");
    return;
  }
  if (!date) fail("a date went missing");
  const double file = it->get<double>();
  const double read = std::chrono::duration<double>(date->time_since_epoch()).count();
  if (std::fabs(read - file) > 1e-6 + std::fabs(file) * 1e-12) fail("a date changed on reading");
}

// One of the list's values, as the record keeps it (phones without their dashes).
bool oneOf(const std::string& value, const std::vector<platform::AddressBookLabeled<std::string>>& list,
           bool dashless) {
  if (value.empty()) return true;
  for (const auto& v : list) {
    std::string kept = v.value;
    if (dashless) kept.erase(std::remove(kept.begin(), kept.end(), '-'), kept.end());
    if (kept == value) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto result = platform::JsonFileAddressBookSource::parse(text);
  if (result.error) {
    if (!result.people.empty() || result.error->reason.empty()) fail("a refusal kept people or gave no reason");
    return 0;
  }
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  const auto it = doc.find("people");
  const nlohmann::json people = it == doc.end() || it->is_null() ? nlohmann::json::array() : *it;
  if (people.size() != result.people.size()) fail("people were lost");
  constexpr std::uint64_t kEverythingButPictures = ~std::uint64_t{PersonCard::kPhoto | PersonCard::kThumbnail};
  for (std::size_t i = 0; i < result.people.size(); ++i) {
    const auto& person = result.people[i];
    checkDate(people[i], "creationDate", person.creationDate);
    checkDate(people[i], "modificationDate", person.modificationDate);
    if (!oneOf(PersonCard::prePhoneWithRecord(person), person.phones, true) ||
        !oneOf(PersonCard::preEmailWithRecord(person), person.emails, false)) {
      fail("a preferred value is not the person's own");
    }
    const PersonCard card(person, kEverythingButPictures, [] { return 7u; });
    if (card.creationDate() != person.creationDate || card.modificationDate() != person.modificationDate) {
      fail("the record changed a date");
    }
    if (const auto& name = card.compositeName()) (void)PersonCard::cnLetterFor(*name);
    (void)card.sanitizedPhones();
  }
  return 0;
}
