#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/image.h"
#include "platform/services/address_book.h"

// The one contact record of the application: address-book people, directory people once
// chosen, invitees and participants. Texts may be absent, which is not the same as empty.
// Only the display name, preferred phone and preferred e-mail change after creation.
// Made on any thread; shared on the main thread only.
class PersonCard {
 public:
  using Date = platform::AddressBookPerson::Date;
  using PostalAddress = platform::AddressBookPostalAddress;
  using SocialProfile = platform::AddressBookSocialProfile;
  using Image = std::shared_ptr<const platform::Image>;
  // Numbers for the default pictures (any 32-bit value; reduced to the 21 pictures).
  using RandomSource = std::function<std::uint32_t()>;

  // Field-mask bits: which groups of fields the reading constructor fills.
  enum FieldMask : std::uint64_t {
    kFirstName = 0x1,
    kLastName = 0x2,
    kCompany = 0x4,
    kPhones = 0x8,
    kEmails = 0x10,
    kPhoto = 0x20,
    kThumbnail = 0x40,
    kCompositeName = 0x100,
    kAddresses = 0x200,
    kRecordID = 0x400,
    kCreationDate = 0x800,
    kModificationDate = 0x1000,
    kMiddleName = 0x2000,
    kSocialProfiles = 0x4000,
  };
  // What the address-book load reads: names, company, phones, e-mails, display name, id.
  static constexpr std::uint64_t kAddressBookMask = 0x51F;

  // An empty record: every field absent, mask 0.
  PersonCard() = default;
  // Reads the groups of `fieldMask` from one address-book person.
  PersonCard(const platform::AddressBookPerson& record, std::uint64_t fieldMask, RandomSource random = {});
  static std::shared_ptr<PersonCard> initWithRecordRefFieldMask(const platform::AddressBookPerson& record,
                                                                std::uint64_t fieldMask, RandomSource random = {});

  std::uint64_t fieldMask() const { return fieldMask_; }
  const std::optional<std::string>& firstName() const { return firstName_; }
  const std::optional<std::string>& middleName() const { return middleName_; }
  const std::optional<std::string>& lastName() const { return lastName_; }
  const std::optional<std::string>& compositeName() const { return compositeName_; }
  const std::optional<std::string>& cnLetter() const { return cnLetter_; }
  const std::optional<std::string>& company() const { return company_; }
  const std::optional<std::vector<std::string>>& phones() const { return phones_; }
  const std::optional<std::string>& prePhone() const { return prePhone_; }
  const std::optional<std::string>& preEmail() const { return preEmail_; }
  const std::optional<std::vector<std::string>>& emails() const { return emails_; }
  const std::optional<std::vector<PostalAddress>>& addresses() const { return addresses_; }
  const Image& photo() const { return photo_; }
  const Image& thumbnail() const { return thumbnail_; }
  const std::optional<std::int64_t>& recordID() const { return recordID_; }
  const std::optional<Date>& creationDate() const { return creationDate_; }
  const std::optional<Date>& modificationDate() const { return modificationDate_; }
  const std::optional<std::vector<SocialProfile>>& socialProfiles() const { return socialProfiles_; }

  void setCompositeName(std::optional<std::string> v) { compositeName_ = std::move(v); }
  void setPrePhone(std::optional<std::string> v) { prePhone_ = std::move(v); }
  void setPreEmail(std::optional<std::string> v) { preEmail_ = std::move(v); }

  // Same display name, preferred phone and preferred e-mail, an absent text equal only to
  // an absent one. (The rule where an absent text equals nothing made such a record unequal
  // to itself: it could never be found in, or removed from, a selection.)
  bool isEqual(const PersonCard& other) const;
  bool operator==(const PersonCard& other) const { return isEqual(other); }

  const std::optional<std::string>& lastNameOrCompositeName() const { return lastName_ ? lastName_ : compositeName_; }
  const std::optional<std::string>& firstNameOrCompositeName() const {
    return firstName_ ? firstName_ : compositeName_;
  }
  // The phones with everything but the digits 0-9 removed, same order (absent with phones).
  std::optional<std::vector<std::string>> sanitizedPhones() const;

  // The search key: the display name in Latin letters, without tone marks or blanks, lower
  // case ("张晓明" -> "zhangxiaoming", "Anna Maria" -> "annamaria").
  static std::string cnLetterFor(const std::string& compositeName);
  // The preferred value of a labelled list: the first of the best rank ("" for none).
  static std::string prePhoneWithRecord(const platform::AddressBookPerson& record);
  static std::string preEmailWithRecord(const platform::AddressBookPerson& record);
  // The default picture's name for a drawn number: "avatar_01" to "avatar_21".
  static std::string defaultAvatarName(std::uint32_t number);

 private:
  Image imagePropertyFullSizeFromRecord(bool fullSize, const platform::AddressBookPerson& record,
                                        const RandomSource& random) const;

  std::uint64_t fieldMask_ = 0;
  std::optional<std::string> firstName_, middleName_, lastName_, compositeName_, cnLetter_, company_;
  std::optional<std::vector<std::string>> phones_;
  std::optional<std::string> prePhone_, preEmail_;
  std::optional<std::vector<std::string>> emails_;
  std::optional<std::vector<PostalAddress>> addresses_;
  Image photo_, thumbnail_;
  std::optional<std::int64_t> recordID_;
  std::optional<Date> creationDate_, modificationDate_;
  std::optional<std::vector<SocialProfile>> socialProfiles_;
};

using PersonCardPtr = std::shared_ptr<PersonCard>;
using PersonCardList = std::vector<PersonCardPtr>;

// List operations by record equality, as the selections of the contact screens use them.
namespace PersonCardListOps {
// Index of the first equal record, or -1.
int indexOf(const PersonCardList& list, const PersonCard& card);
bool contains(const PersonCardList& list, const PersonCard& card);
// Removes every equal record; true when one was removed.
bool removeObject(PersonCardList& list, const PersonCard& card);
}  // namespace PersonCardListOps
