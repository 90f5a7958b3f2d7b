/*
 * Checks how a PersonCard is built from an address-book record: a bit mask chooses the fields to
 * read, and the preferred phone and e-mail, the display name and the search key are derived from
 * the record. Cards can also be filled by hand through setters, which the equality test uses.
 * Equality rests on three texts, and the list operations use it to find and remove people in a
 * selection. The picture tests have a fixture of their own because the default avatars are loaded
 * from the bundle's resources.
 */
#include "app/contacts/records/PersonCard.h"

#include <gtest/gtest.h>

#include "app/uikit/TCResourceImage.h"
#include "platform/foundation/bundle.h"
#include "platform/media/png_codec.h"
#include "tests/support/test_paths.h"

namespace {

using platform::AddressBookLabeled;
using platform::AddressBookPerson;
namespace Label = platform::AddressBookLabel;

// Passing std::nullopt as the label makes an unlabelled entry.
AddressBookLabeled<std::string> v(std::optional<std::string> label, std::string value) {
  return {std::move(label), std::move(value)};
}

// Names, lists, addresses and creation date are all filled, so when one of them is absent from a
// card, the mask left it out.
AddressBookPerson anna() {
  AddressBookPerson p;
  p.recordID = 12;
  p.firstName = "Anna";
  p.middleName = "B";
  p.lastName = "Maria";
  p.organization = "Example";
  p.phones = {v(Label::kHome, "1"), v(Label::kMobile, "2")};
  p.emails = {v(Label::kHome, "a@home"), v(Label::kWork, "a@work")};
  p.addresses = {{Label::kHome, {"Street 1", "City", std::nullopt, "100", "Land", "ld"}}};
  p.creationDate = AddressBookPerson::Date(std::chrono::seconds(100));
  return p;
}

TEST(PersonCardTest, PreferredPhoneAndEmailFollowTheLabelRanks) {
  struct Case {
    const char* name;
    std::vector<AddressBookLabeled<std::string>> phones, emails;
    std::string prePhone, preEmail;
  };
  // Rank goes before position: mobile "222" wins although home "111" comes first. Position settles
  // ties, so the first of two work numbers is taken. Cleaning the preferred phone removes dashes
  // but keeps brackets and blanks, and a list without entries gives an empty text, not an absent
  // one.
  const std::vector<Case> cases = {
      {"home and mobile", {v(Label::kHome, "111"), v(Label::kMobile, "222")}, {}, "222", ""},
      {"two work numbers", {v(Label::kWork, "111"), v(Label::kWork, "222")}, {}, "111", ""},
      {"dashes removed", {v(Label::kMobile, "123-4567-8901")}, {}, "12345678901", ""},
      {"brackets and blanks stay", {v(std::nullopt, "(010) 6000-0001")}, {}, "(010) 60000001", ""},
      {"iPhone before mobile and main", {v(Label::kMain, "4"), v(Label::kMobile, "3"), v(Label::kIPhone, "2")}, {}, "2", ""},
      {"custom-label e-mail", {}, {v("private", "me@x")}, "", "me@x"},
      {"work e-mail before home", {}, {v(Label::kHome, "h@x"), v(Label::kWork, "w@x")}, "", "w@x"},
      {"other e-mail before home", {}, {v(Label::kHome, "h@x"), v(Label::kOther, "o@x")}, "", "o@x"},
      {"unlabelled e-mail after home", {}, {v(std::nullopt, "n@x"), v(Label::kHome, "h@x")}, "", "h@x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AddressBookPerson p;
    p.phones = c.phones;
    p.emails = c.emails;
    const PersonCard card(p, PersonCard::kPhones | PersonCard::kEmails);
    EXPECT_EQ(card.prePhone(), c.prePhone);
    EXPECT_EQ(card.preEmail(), c.preEmail);
    ASSERT_TRUE(card.phones());
    ASSERT_EQ(card.phones()->size(), c.phones.size());
    // The list keeps its order and the texts as stored. "123-4567-8901" still has its dashes here,
    // while prePhone() has lost them.
    for (std::size_t i = 0; i < c.phones.size(); ++i) EXPECT_EQ((*card.phones())[i], c.phones[i].value);
  }
}

TEST(PersonCardTest, MaskDecidesWhichFieldsAreRead) {
  const AddressBookPerson p = anna();
  const PersonCard book(p, PersonCard::kAddressBookMask);
  EXPECT_EQ(book.firstName(), "Anna");
  EXPECT_EQ(book.lastName(), "Maria");
  EXPECT_EQ(book.company(), "Example");
  // The display name contains the "B" although middleName() is absent below, so it can't have been
  // put together from the card's own masked fields.
  EXPECT_EQ(book.compositeName(), "Anna B Maria");
  EXPECT_EQ(book.cnLetter(), "annabmaria");
  EXPECT_EQ(book.recordID(), 12);
  EXPECT_FALSE(book.middleName());
  EXPECT_FALSE(book.addresses());
  EXPECT_FALSE(book.creationDate());
  EXPECT_FALSE(book.photo());
  EXPECT_FALSE(book.thumbnail());

  // Asks for fields the address-book mask leaves out, and this time the first name and the phones
  // are the ones missing.
  const PersonCard rest(p, PersonCard::kMiddleName | PersonCard::kAddresses | PersonCard::kCreationDate);
  EXPECT_EQ(rest.middleName(), "B");
  ASSERT_TRUE(rest.addresses());
  EXPECT_EQ((*rest.addresses())[0].city, "City");
  EXPECT_EQ(rest.creationDate(), p.creationDate);
  EXPECT_FALSE(rest.firstName());
  EXPECT_FALSE(rest.phones());

  // Bit 0x80 reads nothing: every field as without it.
  const PersonCard with80(p, PersonCard::kAddressBookMask | 0x80);
  // isEqual() looks at name, preferred phone and preferred e-mail, so the lists and the first name
  // need checks of their own.
  EXPECT_TRUE(with80.isEqual(book));
  EXPECT_EQ(with80.phones(), book.phones());
  EXPECT_EQ(with80.emails(), book.emails());
  EXPECT_EQ(with80.firstName(), book.firstName());
  EXPECT_FALSE(with80.photo());
}

TEST(PersonCardTest, NoPhonesGiveAnEmptyListWithTheBitAndNothingWithout) {
  AddressBookPerson p;
  p.firstName = "X";
  // The two cards show the difference a caller has to respect: an empty list or text means the
  // field was read and nothing was there, an absent value means it was not read.
  const PersonCard with(p, PersonCard::kPhones | PersonCard::kEmails);
  ASSERT_TRUE(with.phones());
  EXPECT_TRUE(with.phones()->empty());
  EXPECT_EQ(with.prePhone(), "");
  EXPECT_EQ(with.preEmail(), "");
  const PersonCard without(p, PersonCard::kFirstName);
  EXPECT_FALSE(without.phones());
  EXPECT_FALSE(without.prePhone());
  EXPECT_FALSE(without.sanitizedPhones());
}

TEST(PersonCardTest, SearchKeyIsTheNameInLatinLettersTogether) {
  EXPECT_EQ(PersonCard::cnLetterFor("张晓明"), "zhangxiaoming");
  EXPECT_EQ(PersonCard::cnLetterFor("Anna Maria"), "annamaria");
  EXPECT_EQ(PersonCard::cnLetterFor("Éclair"), "eclair");
  // Unlike the phones, a display name that was asked for but can't be formed stays absent, and so
  // does the search key made from it.
  AddressBookPerson none;
  const PersonCard card(none, PersonCard::kCompositeName);
  EXPECT_FALSE(card.compositeName());
  EXPECT_FALSE(card.cnLetter());
}

TEST(PersonCardTest, DerivedKeysFallBackToTheDisplayName) {
  AddressBookPerson p;
  p.organization = "Org";
  p.phones = {v(Label::kWork, "+1 (415) 555-01"), v(std::nullopt, "x")};
  const PersonCard card(p, PersonCard::kAddressBookMask);
  // The record has no personal name, so the organisation becomes the display name, and the first
  // and last name keys fall back to that.
  EXPECT_EQ(card.compositeName(), "Org");
  EXPECT_EQ(card.lastNameOrCompositeName(), "Org");
  EXPECT_EQ(card.firstNameOrCompositeName(), "Org");
  // Sanitizing keeps the digits alone: "+1 (415) 555-01" becomes "141555501". The "x" turns into
  // an empty text and is not dropped, so each entry keeps the same index as its phone.
  EXPECT_EQ(card.sanitizedPhones(), (std::vector<std::string>{"141555501", ""}));
}

TEST(PersonCardTest, EqualityComparesTheThreeTextsAbsentEqualToAbsent) {
  // Takes optionals so that a case can leave a text absent, which differs from setting it to "".
  auto make = [](std::optional<std::string> name, std::optional<std::string> phone, std::optional<std::string> email) {
    auto c = std::make_shared<PersonCard>();
    c->setCompositeName(std::move(name));
    c->setPrePhone(std::move(phone));
    c->setPreEmail(std::move(email));
    return c;
  };
  struct Case {
    const char* name;
    PersonCardPtr a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"same texts", make("A", "1", "e"), make("A", "1", "e"), true},
      {"case differs", make("A", "1", "e"), make("a", "1", "e"), false},
      {"phone differs", make("A", "1", "e"), make("A", "2", "e"), false},
      {"absent e-mail both", make("A", "1", std::nullopt), make("A", "1", std::nullopt), true},
      {"absent against empty", make("A", "1", std::nullopt), make("A", "1", ""), false},
      {"all absent", make(std::nullopt, std::nullopt, std::nullopt), std::make_shared<PersonCard>(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared in both directions and with itself, since list lookups may have either card on the
    // left.
    EXPECT_EQ(c.a->isEqual(*c.b), c.equal);
    EXPECT_EQ(c.b->isEqual(*c.a), c.equal);
    EXPECT_TRUE(c.a->isEqual(*c.a));
  }
  // An address-book record equals a hand-made one with the same three texts.
  AddressBookPerson p;
  p.firstName = "Li";
  p.phones = {v(Label::kMobile, "1-2")};
  p.emails = {v(Label::kWork, "li@x")};
  // The cleaned phone is what counts: "1-2" in the record matches "12" set by hand.
  EXPECT_TRUE(PersonCard(p, PersonCard::kAddressBookMask).isEqual(*make("Li", "12", "li@x")));

  // A record with an absent e-mail can be found in and removed from a selection.
  PersonCardList selection = {make("A", "1", "e"), make("B", "2", std::nullopt)};
  // A separate object with the same texts, so finding it shows that the lookup goes by value and
  // not by pointer.
  const auto again = make("B", "2", std::nullopt);
  EXPECT_EQ(PersonCardListOps::indexOf(selection, *again), 1);
  EXPECT_TRUE(PersonCardListOps::removeObject(selection, *again));
  EXPECT_FALSE(PersonCardListOps::contains(selection, *again));
  EXPECT_EQ(selection.size(), 1u);
}

class PersonCardPictureTest : public ::testing::Test {
 protected:
  // The resource path is set on the shared bundle, so each test sets it again and does not depend
  // on which test ran before.
  void SetUp() override { platform::Bundle::main().setResourcePath(std::string(duvtest::sourceDir()) + "/resources"); }
};

TEST_F(PersonCardPictureTest, WithoutAPictureTheDrawnNumberPicksADefaultAvatar) {
  // The name carries the drawn number modulo 21, plus 1, in two digits. So 20 gives 21, and 21
  // wraps round to 01.
  EXPECT_EQ(PersonCard::defaultAvatarName(0), "avatar_01");
  EXPECT_EQ(PersonCard::defaultAvatarName(20), "avatar_21");
  EXPECT_EQ(PersonCard::defaultAvatarName(21), "avatar_01");
  EXPECT_EQ(PersonCard::defaultAvatarName(0xFFFFFFFFu), "avatar_04");  // 4294967295 % 21 == 3

  AddressBookPerson p = anna();
  p.imageData = std::vector<std::uint8_t>{1, 2, 3};  // not a picture
  // A fixed number replaces the draw: 27 % 21 is 6, which gives avatar_07. Bytes that can't be
  // decoded are treated like a missing picture, and photo and thumbnail get the same avatar.
  const PersonCard card(p, PersonCard::kPhoto | PersonCard::kThumbnail, [] { return 27u; });
  const auto expected = TCResourceImage::imageNamed("avatar_07");
  ASSERT_TRUE(expected);
  EXPECT_EQ(card.photo(), expected);
  EXPECT_EQ(card.thumbnail(), expected);
  // Goes through all remainders of 21, so a missing image file shows up here and not as an absent
  // photo for some draws.
  for (std::uint32_t n = 0; n < 21; ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(TCResourceImage::imageNamed(PersonCard::defaultAvatarName(n)));
  }
  // The address-book mask never asks for pictures.
  EXPECT_FALSE(PersonCard(p, PersonCard::kAddressBookMask).photo());
}

TEST_F(PersonCardPictureTest, AStoredPictureIsDecoded) {
  platform::Image red(4, 2);
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 2; ++y) red.setPixel(x, y, {255, 0, 0, 255});
  }
  AddressBookPerson p;
  // PNG keeps pixels exactly, so the red value can be compared without a tolerance. The width of 4
  // and the red pixel show that the stored picture was used and not the avatar that draw 0 would
  // pick.
  p.imageData = platform::png::encode(red);
  const PersonCard card(p, PersonCard::kPhoto, [] { return 0u; });
  ASSERT_TRUE(card.photo());
  EXPECT_EQ(card.photo()->pixelWidth(), 4);
  EXPECT_EQ(card.photo()->pixel(1, 1).r, 255);
}

}  // namespace
