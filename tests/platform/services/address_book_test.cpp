/*
 * Drives an address book through its callback and checks which people or which error come out.
 * Most tests start a load through the fixture, which runs the shared main loop until the
 * completion has delivered its result; the two that feed malformed text and extreme dates call the
 * JSON source's parser directly. The main loop is shared by the whole process, so it is reset
 * around every test to keep work queued by one from reaching the next.
 */
#include "platform/services/address_book.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/foundation/json_util.h"
#include "platform/runloop/main_loop.h"
#include "tests/platform/foundation/temp_dir.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/nested_json.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The `done` flag tells a completion that has not run yet from one that delivered no people and no
// error, which is what a refused permission yields.
struct Loaded {
  bool done = false;
  std::vector<AddressBookPerson> people;
  std::optional<AddressBookError> error;
};

class AddressBookTest : public ::testing::Test {
 protected:
  void SetUp() override { MainLoop::shared().reset(); }
  void TearDown() override { MainLoop::shared().reset(); }

  Loaded load(AddressBook& book) {
    Loaded l;
    // The completion writes into the local result through a reference, so the loop has to run it
    // before this function returns.
    book.loadPeople([&](std::vector<AddressBookPerson> people, std::optional<AddressBookError> error) {
      EXPECT_TRUE(MainLoop::shared().isMainThread());
      l = {true, std::move(people), std::move(error)};
    });
    EXPECT_FALSE(l.done);  // never synchronous
    // This thread is the main one, so nobody else can run the completion; without pumping the loop
    // here it would never arrive.
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return l.done; }, duvtest::kHangDeadline));
    return l;
  }

  // Only the two names are set; the other properties keep their defaults.
  static AddressBookPerson person(const char* first, const char* last) {
    AddressBookPerson p;
    p.firstName = first;
    p.lastName = last;
    return p;
  }
};

TEST_F(AddressBookTest, PermissionStatesDecideWhatALoadYields) {
  // `firstAnswer` matters only while the permission is undetermined: the row "refused earlier"
  // sets it to true and still ends Denied with no request made.
  struct Case {
    const char* name;
    AddressBookAuthorization start;
    bool firstAnswer;
    bool requestFails;
    std::size_t people;
    bool error;
    AddressBookAuthorization after;
    int requests;
  };
  // A refusal is not an error: it gives no people, no error and the status Denied. A request that
  // fails does give an error, and leaves the status NotDetermined although the prepared answer was
  // true.
  const std::vector<Case> cases = {
      {"granted", AddressBookAuthorization::Authorized, false, false, 1, false, AddressBookAuthorization::Authorized, 0},
      {"first request granted", AddressBookAuthorization::NotDetermined, true, false, 1, false,
       AddressBookAuthorization::Authorized, 1},
      {"first request refused", AddressBookAuthorization::NotDetermined, false, false, 0, false,
       AddressBookAuthorization::Denied, 1},
      {"refused earlier", AddressBookAuthorization::Denied, true, false, 0, false, AddressBookAuthorization::Denied, 0},
      {"request fails", AddressBookAuthorization::NotDetermined, true, true, 0, true,
       AddressBookAuthorization::NotDetermined, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Source and book are new for each row, so the read and request counts checked below start
    // from zero.
    auto source = std::make_shared<InMemoryAddressBookSource>(std::vector{person("Anna", "Maria")});
    AddressBook book(source, c.start);
    book.setFirstRequestAnswer(c.firstAnswer);
    if (c.requestFails) book.setRequestFailure(AddressBookError{5, "no access service"});
    const auto l = load(book);
    EXPECT_EQ(l.people.size(), c.people);
    EXPECT_EQ(l.error.has_value(), c.error);
    EXPECT_EQ(book.authorizationStatus(), c.after);
    EXPECT_EQ(book.accessRequestCount(), c.requests);
    EXPECT_EQ(source->readCount(), c.people > 0 ? 1 : 0);  // a refusal reads nothing
  }
}

TEST_F(AddressBookTest, ReadRunsOnTheWorkerAndAFailingSourceIsAnError) {
  class ThreadSource : public AddressBookSource {
   public:
    AddressBookReadResult read() const override {
      thread = std::this_thread::get_id();
      return {{}, AddressBookError{9, "disk gone"}};
    }
    // Mutable because read() is const. The test looks at it only after load() has returned, when
    // the read is over.
    mutable std::thread::id thread;
  };
  auto source = std::make_shared<ThreadSource>();
  AddressBook book(source);
  const auto l = load(book);
  // A source that was never read would leave a default id, which also differs from this thread's,
  // so the reason checked below is needed to prove that read() ran.
  EXPECT_NE(source->thread, std::this_thread::get_id());
  ASSERT_TRUE(l.error);
  EXPECT_EQ(l.error->reason, "disk gone");
}

TEST_F(AddressBookTest, JsonFileReadsEveryPropertyAndAMissingFileIsEmpty) {
  platform_test::TempDir dir;
  const std::string path = dir.file("AddressBook.json");
  // These two reads must come before the file is written: the path lies in a new directory and
  // names nothing yet, which has to count as an empty book and not as an error.
  EXPECT_TRUE(JsonFileAddressBookSource(path).read().people.empty());
  EXPECT_FALSE(JsonFileAddressBookSource(path).read().error);
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before the book reads it.
  std::ofstream(path) << R"({"people": [
    {"recordID": 7, "firstName": "晓明", "middleName": null, "lastName": "张", "organization": "示例",
     "phones": [{"label": "home", "value": "1"}, {"value": "2"}],
     "emails": [{"label": "custom", "value": "a@b.example"}],
     "addresses": [{"label": "home", "city": "北京", "zip": "100000"}],
     "socialProfiles": [{"service": "web", "username": "zxm"}],
     "creationDate": 1600000000, "modificationDate": 1600000001.5}]})";
  AddressBook book(std::make_shared<JsonFileAddressBookSource>(path));
  const auto l = load(book);
  ASSERT_FALSE(l.error);
  ASSERT_EQ(l.people.size(), 1u);
  const auto& p = l.people[0];
  EXPECT_EQ(p.recordID, 7);
  EXPECT_EQ(p.firstName, "晓明");
  // An explicit null counts as absent, while a value of the wrong type, such as a number, is
  // refused.
  EXPECT_FALSE(p.middleName);
  EXPECT_EQ(p.organization, "示例");
  ASSERT_EQ(p.phones.size(), 2u);
  EXPECT_EQ(p.phones[0].label, "home");
  // An entry may lack its label but not its value; the malformed cases hold the opposite example.
  EXPECT_FALSE(p.phones[1].label);
  EXPECT_EQ(p.phones[1].value, "2");
  EXPECT_EQ(p.emails[0].label, "custom");
  ASSERT_EQ(p.addresses.size(), 1u);
  EXPECT_EQ(p.addresses[0].value.city, "北京");
  EXPECT_EQ(p.socialProfiles[0].value.username, "zxm");
  EXPECT_EQ(p.creationDate->time_since_epoch(), std::chrono::seconds(1600000000));
  // The fraction survives: 1600000001.5 seconds become 1600000001500 milliseconds.
  EXPECT_EQ(p.modificationDate->time_since_epoch(), std::chrono::milliseconds(1600000001500));
  EXPECT_EQ(p.compositeName(), "张晓明");
}

TEST_F(AddressBookTest, MalformedFileIsAnErrorWithItsReason) {
  struct Case {
    const char* text;
    const char* reasonPart;
  };
  // Persons are counted from zero, so in the row with `{}` first the bad one is person 1. The
  // empty object before it is acceptable by itself, since the reason names only the second.
  const std::vector<Case> cases = {
      {"{\"people\": [", "not JSON"},
      {"[1, 2]", "not a JSON object"},
      {R"({"people": {}})", "\"people\" is not a list"},
      {R"({"people": [3]})", "person 0 is not an object"},
      {R"({"people": [{"firstName": 5}]})", "\"firstName\" is not text"},
      {R"({"people": [{}, {"phones": {}}]})", "person 1: \"phones\" is not a list"},
      {R"({"people": [{"phones": ["1"]}]})", "\"phones\" holds an entry"},
      {R"({"people": [{"emails": [{"label": "work"}]}]})", "\"value\" is missing"},
      {R"({"people": [{"recordID": "x"}]})", "\"recordID\" is not an integer"},
      {R"({"people": [{"creationDate": "today"}]})", "\"creationDate\" is not a number"},
      {R"({"people": [{"creationDate": 1e300}]})", "out of range"},
      // Beyond what the clock holds (about 292 years either side of 1970).
      {R"({"people": [{"creationDate": 1e10}]})", "\"creationDate\" is out of range"},
      {R"({"people": [{"modificationDate": -9223372037}]})", "\"modificationDate\" is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = JsonFileAddressBookSource::parse(c.text);
    // One bad person costs the whole file: even the row whose first person is fine must return
    // nobody.
    EXPECT_TRUE(r.people.empty());
    ASSERT_TRUE(r.error);
    EXPECT_NE(r.error->reason.find(c.reasonPart), std::string::npos) << r.error->reason;
  }
}

// A file nested past the bound of what is read from outside is refused whole, with its
// reason; one at the bound is read.
TEST_F(AddressBookTest, AFileNestedPastTheBoundIsAnError) {
  struct Case {
    int levels;
    bool read;
  };
  // The first two rows pin the exact edge, and the others check that depths far beyond it still
  // end in an ordinary error.
  const std::vector<Case> cases = {
      {kJsonMostDepth, true}, {kJsonMostDepth + 1, false}, {30000, false}, {100000, false}};
  platform_test::TempDir dir;
  const std::string path = dir.file("AddressBook.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    // The file, the list and the person are three levels; a member of the person the rest.
    std::ofstream(path, std::ios::trunc) << R"({"people": [{"firstName": "晓明", "notes": )"
                                         << duvtest::nestedJson(c.levels - 3, duvtest::Nesting::Objects) << "}]}";
    AddressBook book(std::make_shared<JsonFileAddressBookSource>(path));
    const auto l = load(book);
    EXPECT_EQ(l.people.size(), c.read ? 1u : 0u);
    ASSERT_EQ(l.error.has_value(), !c.read);
    if (l.error) {
      // The number is spelled out in this text, so a change of kJsonMostDepth needs a change here
      // too.
      EXPECT_NE(l.error->reason.find("deeper than 64 levels"), std::string::npos) << l.error->reason;
    }
  }
}

TEST_F(AddressBookTest, DatesUpToTheClocksLimitAreKept) {
  // The whole seconds nearest the limit on either side: 9223372036 s is 9.223372036e18 ns, just
  // under the 64-bit maximum of about 9.223372037e18. One second further, -9223372037, is refused
  // in the malformed cases. The last value checks a fraction before 1970.
  for (const double seconds : {9223372036.0, -9223372036.0, -1.5}) {
    SCOPED_TRACE(seconds);
    const auto r = JsonFileAddressBookSource::parse(R"({"people": [{"creationDate": )" +
                                                    std::to_string(seconds) + "}]}");
    // The message is evaluated only when the assertion fails, so the error is dereferenced only
    // when there is one.
    ASSERT_FALSE(r.error) << r.error->reason;
    ASSERT_EQ(r.people.size(), 1u);
    EXPECT_DOUBLE_EQ(std::chrono::duration<double>(r.people[0].creationDate->time_since_epoch()).count(), seconds);
  }
}

TEST_F(AddressBookTest, CompositeNameJoinsPartsByScript) {
  struct Case {
    std::optional<std::string> first, middle, last, organization;
    std::optional<std::string> composed;
  };
  // Latin parts are joined by spaces in the order first, middle, last; Chinese ones put the family
  // name first with no space. The organization stands in only when no name part has text, and an
  // empty string counts as no text. With nothing at all the result is nullopt, not an empty
  // string.
  const std::vector<Case> cases = {
      {"Anna", std::nullopt, "Maria", std::nullopt, "Anna Maria"},
      {"John", "Q", "Public", std::nullopt, "John Q Public"},
      {"晓明", std::nullopt, "张", std::nullopt, "张晓明"},
      {std::nullopt, std::nullopt, "张", "示例", "张"},
      {"", std::nullopt, "", "示例", "示例"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    AddressBookPerson p;
    p.firstName = c.first;
    p.middleName = c.middle;
    p.lastName = c.last;
    p.organization = c.organization;
    EXPECT_EQ(p.compositeName(), c.composed);
  }
}

}  // namespace
}  // namespace platform
