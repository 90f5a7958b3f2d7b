/*
 * Builds a contact record from an address-book person and sets the rules by which contact screens
 * compare records. The constructor fills one group of fields per mask bit, calling helpers that
 * derive the search key, preferred phone, preferred e-mail and pictures. Display name and
 * preferred values then decide equality, on which the list operations rest.
 */
#include "app/contacts/records/PersonCard.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "app/uikit/TCResourceImage.h"
#include "platform/foundation/text_transform.h"
#include "platform/media/png_codec.h"
#include "platform/ui/screen.h"

namespace {

namespace Label = platform::AddressBookLabel;

// Lower ranks win in preferred. Absent and unlisted labels share rank 5, so such a number is taken
// only when no listed label occurs.
int phoneRank(const std::optional<std::string>& label) {
  if (!label) return 5;
  if (*label == Label::kWork) return 1;
  if (*label == Label::kIPhone) return 2;
  if (*label == Label::kMobile) return 3;
  if (*label == Label::kMain) return 4;
  return 5;
}

int emailRank(const std::optional<std::string>& label) {
  if (!label) return 4;
  if (*label == Label::kWork) return 1;
  if (*label == Label::kOther) return 2;
  if (*label == Label::kHome) return 3;
  return 4;
}

// The first value of the lowest rank; "" when there is none.
template <class Rank, class Clean>
std::string preferred(const std::vector<platform::AddressBookLabeled<std::string>>& values, Rank rank, Clean clean) {
  const platform::AddressBookLabeled<std::string>* best = nullptr;
  for (const auto& v : values) {
    // The strict comparison keeps the earliest of equal ranks: phones labelled main, work, work
    // rank 4, 1, 1, so the second is chosen and the third can't displace it.
    if (!best || rank(v.label) < rank(best->label)) best = &v;
  }
  return best ? clean(best->value) : std::string();
}

std::vector<std::string> valuesOf(const std::vector<platform::AddressBookLabeled<std::string>>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(v.value);
  return out;
}

template <class T>
std::vector<T> plainValuesOf(const std::vector<platform::AddressBookLabeled<T>>& values) {
  std::vector<T> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(v.value);
  return out;
}

std::uint32_t systemRandom() {
  // One engine per thread, seeded on first use, so threads making records share no generator
  // state.
  static thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<std::uint32_t>(engine());
}

}  // namespace

// A clear bit leaves its fields absent, while a set phone or e-mail bit without values gives an
// empty list and an empty preferred text. Since isEqual tells absent from empty, records of one
// person read with different masks can be unequal.
PersonCard::PersonCard(const platform::AddressBookPerson& record, std::uint64_t mask, RandomSource random)
    : fieldMask_(mask) {
  if (mask & kFirstName) firstName_ = record.firstName;
  if (mask & kMiddleName) middleName_ = record.middleName;
  if (mask & kLastName) lastName_ = record.lastName;
  if (mask & kCompositeName) {
    compositeName_ = record.compositeName();
    if (compositeName_) cnLetter_ = cnLetterFor(*compositeName_);
  }
  if (mask & kCompany) company_ = record.organization;
  if (mask & kPhones) {
    phones_ = valuesOf(record.phones);
    prePhone_ = prePhoneWithRecord(record);
  }
  if (mask & kEmails) {
    emails_ = valuesOf(record.emails);
    preEmail_ = preEmailWithRecord(record);
  }
  if (mask & kPhoto) photo_ = imagePropertyFullSizeFromRecord(true, record, random);
  if (mask & kThumbnail) thumbnail_ = imagePropertyFullSizeFromRecord(false, record, random);
  if (mask & kAddresses) addresses_ = plainValuesOf(record.addresses);
  if (mask & kRecordID) recordID_ = record.recordID;
  if (mask & kCreationDate) creationDate_ = record.creationDate;
  if (mask & kModificationDate) modificationDate_ = record.modificationDate;
  if (mask & kSocialProfiles) socialProfiles_ = plainValuesOf(record.socialProfiles);
}

std::shared_ptr<PersonCard> PersonCard::initWithRecordRefFieldMask(const platform::AddressBookPerson& record,
                                                                   std::uint64_t fieldMask, RandomSource random) {
  return std::make_shared<PersonCard>(record, fieldMask, std::move(random));
}

bool PersonCard::isEqual(const PersonCard& other) const {
  return compositeName_ == other.compositeName_ && prePhone_ == other.prePhone_ && preEmail_ == other.preEmail_;
}

std::optional<std::vector<std::string>> PersonCard::sanitizedPhones() const {
  if (!phones_) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(phones_->size());
  // A phone without digits stays as an empty string, keeping positions in step with phones(). The
  // plus sign goes too: "+1 (20) 3" becomes "1203".
  for (const auto& p : *phones_) {
    std::string digits;
    std::copy_if(p.begin(), p.end(), std::back_inserter(digits), [](char c) { return c >= '0' && c <= '9'; });
    out.push_back(std::move(digits));
  }
  return out;
}

std::string PersonCard::cnLetterFor(const std::string& compositeName) {
  std::string key = compositeName;
  // Tone marks are stripped only after a successful transliteration; otherwise the name goes
  // unchanged to blank removal and lower-casing.
  if (auto latin = platform::TextTransform::mandarinToLatin(key)) {
    key = std::move(*latin);
    if (auto plain = platform::TextTransform::stripDiacritics(key)) key = std::move(*plain);
  }
  key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
  return platform::TextTransform::lowercase(key);
}

std::string PersonCard::prePhoneWithRecord(const platform::AddressBookPerson& record) {
  // Only hyphens go: "010-12 34" becomes "01012 34", whereas sanitizedPhones would drop the blank
  // as well.
  return preferred(record.phones, phoneRank, [](std::string v) {
    v.erase(std::remove(v.begin(), v.end(), '-'), v.end());
    return v;
  });
}

std::string PersonCard::preEmailWithRecord(const platform::AddressBookPerson& record) {
  return preferred(record.emails, emailRank, [](const std::string& v) { return v; });
}

std::string PersonCard::defaultAvatarName(std::uint32_t number) {
  char name[16];
  // The remainder, 0 to 20, is shifted up by one: 20 gives "avatar_21" and 21 wraps round to
  // "avatar_01".
  std::snprintf(name, sizeof name, "avatar_%.2u", static_cast<unsigned>(number % 21 + 1));
  return name;
}

PersonCard::Image PersonCard::imagePropertyFullSizeFromRecord(bool fullSize, const platform::AddressBookPerson& record,
                                                              const RandomSource& random) const {
  if (record.imageData) {
    if (auto decoded = platform::png::decode(*record.imageData)) {
      decoded->setScale(platform::Screen::mainScreen().scale());
      if (!fullSize) {
        // The thumbnail is the picture at most 80 points wide.
        const double side = 80 * decoded->scale();
        // At scale 2 the limit is 160 pixels, so 640 x 480 shrinks to 160 x 120. Narrower pictures
        // keep their size, however tall. The minimum of 1 covers very flat pictures, whose height
        // would truncate to 0.
        if (decoded->pixelWidth() > side) {
          const int h = static_cast<int>(decoded->pixelHeight() * side / decoded->pixelWidth());
          auto small = platform::image_ops::scaled(*decoded, static_cast<int>(side), std::max(1, h));
          small.setScale(decoded->scale());
          return std::make_shared<const platform::Image>(std::move(small));
        }
      }
      return std::make_shared<const platform::Image>(std::move(*decoded));
    }
  }
  // Reached when the record has no picture data and also when decoding fails.
  return TCResourceImage::imageNamed(defaultAvatarName(random ? random() : systemRandom()));
}

namespace PersonCardListOps {

int indexOf(const PersonCardList& list, const PersonCard& card) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Null entries never match but still count towards the index.
    if (list[i] && list[i]->isEqual(card)) return static_cast<int>(i);
  }
  return -1;
}

bool contains(const PersonCardList& list, const PersonCard& card) { return indexOf(list, card) >= 0; }

bool removeObject(PersonCardList& list, const PersonCard& card) {
  const auto before = list.size();
  // Null entries stay in the list. The caller must keep `card` alive throughout, as it is compared
  // with later entries after earlier ones are dropped.
  std::erase_if(list, [&](const PersonCardPtr& p) { return p && p->isEqual(card); });
  return list.size() != before;
}

}  // namespace PersonCardListOps
