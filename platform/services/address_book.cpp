/*
 * Turns a JSON text into a list of people and hands it to the main loop, subject to a permission
 * state. loadPeople() settles the permission on the calling thread, then gives the source's read()
 * to the worker queue, which posts the result to MainLoop::shared(); the completion thus runs
 * later, from that loop, and not inside loadPeople(). Parsing is all or nothing: the first fault
 * found discards the people read before it and yields one reason. The in-memory source takes the
 * same route, with its data behind a mutex because read() runs on the worker.
 */
#include "platform/services/address_book.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/foundation/bundle.h"
#include "platform/foundation/json_util.h"
#include "platform/foundation/system_folders.h"
#include "platform/foundation/text_transform.h"
#include "platform/runloop/main_loop.h"

// The file holds one object:
//   {"people": [{"recordID": 7, "firstName": "晓明", "middleName": "…", "lastName": "张",
//                "organization": "…",
//                "phones": [{"label": "mobile", "value": "139 0000 0001"}],
//                "emails": [{"label": "work", "value": "a@b.example"}],
//                "addresses": [{"label": "home", "street": "…", "city": "…", "state": "…",
//                               "zip": "…", "country": "…", "countryCode": "cn"}],
//                "socialProfiles": [{"label": "…", "service": "…", "username": "…",
//                                    "userIdentifier": "…", "url": "…"}],
//                "creationDate": 1600000000, "modificationDate": 1600000000}]}
// Every member but "people" may be left out; a label may be null or left out.

namespace platform {
namespace {

// kMalformed is for content that was read but does not fit the format, kUnreadable for a file that
// exists but could not be opened or read.
constexpr int kMalformed = 2;
constexpr int kUnreadable = 1;

// Reads the JSON members into a person; the first member of the wrong type ends it with a
// reason naming the member.
class PersonReader {
 public:
  // The index counts from zero, so a fault in the first entry is reported as "person 0", whatever
  // its recordID.
  explicit PersonReader(std::size_t index) : where_("person " + std::to_string(index)) {}

  // Once set it stays. Later calls may go on reading, but the first reason is kept, so the caller
  // can read a whole person and check once at the end.
  std::optional<std::string> error;

  // A missing member and a null both leave out as it was; an empty string is stored as a present
  // value.
  void text(const nlohmann::json& o, const char* key, std::optional<std::string>& out) {
    const auto it = o.find(key);
    if (it == o.end() || it->is_null()) return;
    if (!it->is_string()) return fail(key, "is not text");
    out = it->get<std::string>();
  }

  template <class T, class Fill>
  void labeled(const nlohmann::json& o, const char* key, std::vector<AddressBookLabeled<T>>& out, Fill fill) {
    const auto it = o.find(key);
    if (it == o.end() || it->is_null()) return;
    if (!it->is_array()) return fail(key, "is not a list");
    for (const auto& e : *it) {
      if (!e.is_object()) return fail(key, "holds an entry that is not an object");
      AddressBookLabeled<T> v;
      text(e, "label", v.label);
      fill(e, v.value);
      // The label and the value's members report through the same error, so a half-read entry is
      // never appended. An error left by an earlier member also ends the list at its first entry.
      if (error) return;
      out.push_back(std::move(v));
    }
  }

  // Takes whole and fractional seconds. On a clock that counts nanoseconds in 64 bits the limit
  // comes to 9223372036 seconds, about 292 years either side of the epoch.
  void date(const nlohmann::json& o, const char* key, std::optional<AddressBookPerson::Date>& out) {
    const auto it = o.find(key);
    if (it == o.end() || it->is_null()) return;
    if (!it->is_number()) return fail(key, "is not a number of seconds");
    const double seconds = it->get<double>();
    // Only what the clock can hold: a conversion beyond it is undefined and, as it
    // happens, wraps into another century.
    if (!(seconds >= -kLimitSeconds && seconds <= kLimitSeconds)) return fail(key, "is out of range");
    out = AddressBookPerson::Date(std::chrono::duration_cast<AddressBookPerson::Date::duration>(
        std::chrono::duration<double>(seconds)));
  }

  // Whole seconds of the date's clock, either side of its epoch.
  static constexpr double kLimitSeconds = static_cast<double>(
      std::chrono::duration_cast<std::chrono::seconds>(AddressBookPerson::Date::duration::max()).count());

  // A nested member is named without the list it sits in: a bad city in the fourth person reads:
  // person 3: "city" is not text.
  void fail(const char* key, const char* what) {
    if (!error) error = where_ + ": \"" + key + "\" " + what;
  }

 private:
  std::string where_;
};

}  // namespace

// Empty parts count as absent, so first "A", an empty middle and last "B" give "A B" with a single
// blank. One part in an East Asian script switches the whole name, Latin parts included.
std::optional<std::string> AddressBookPerson::compositeName() const {
  bool eastern = false;
  for (const auto* p : {&firstName, &middleName, &lastName}) {
    if (*p && !(*p)->empty()) eastern = eastern || TextTransform::hasEastAsianScript(**p);
  }
  const std::optional<std::string>* ordered[3] = {&firstName, &middleName, &lastName};
  // Only the outer two change places; the middle name stays in the middle.
  if (eastern) std::swap(ordered[0], ordered[2]);
  std::string name;
  for (const auto* p : ordered) {
    if (!*p || (*p)->empty()) continue;
    if (!name.empty() && !eastern) name += ' ';
    name += **p;
  }
  if (!name.empty()) return name;
  if (organization && !organization->empty()) return organization;
  return std::nullopt;
}

AddressBookReadResult JsonFileAddressBookSource::parse(const std::string& text) {
  AddressBookReadResult result;
  const auto parsed = parseJson(text);
  if (!parsed) {
    result.error = AddressBookError{
        kMalformed, "the address book is not JSON, or nests deeper than " + std::to_string(kJsonMostDepth) + " levels"};
    return result;
  }
  const nlohmann::json& doc = *parsed;
  if (!doc.is_object()) {
    result.error = AddressBookError{kMalformed, "the address book is not a JSON object"};
    return result;
  }
  const auto people = doc.find("people");
  // An object without people is an empty address book, not an error.
  if (people == doc.end() || people->is_null()) return result;
  if (!people->is_array()) {
    result.error = AddressBookError{kMalformed, "\"people\" is not a list"};
    return result;
  }
  for (std::size_t i = 0; i < people->size(); ++i) {
    const auto& o = (*people)[i];
    PersonReader r(i);
    if (!o.is_object()) {
      // Drops the people gathered so far, so that an error never comes with a partial list.
      result = {};
      result.error = AddressBookError{kMalformed, "person " + std::to_string(i) + " is not an object"};
      return result;
    }
    AddressBookPerson p;
    // Without a recordID the person is numbered by place, from 1: the second entry gets 2. A null
    // recordID is refused, unlike a null name or date.
    p.recordID = static_cast<std::int32_t>(i + 1);
    if (const auto id = o.find("recordID"); id != o.end()) {
      if (!id->is_number_integer()) {
        r.fail("recordID", "is not an integer");
      } else {
        p.recordID = static_cast<std::int32_t>(id->get<std::int64_t>());
      }
    }
    r.text(o, "firstName", p.firstName);
    r.text(o, "middleName", p.middleName);
    r.text(o, "lastName", p.lastName);
    r.text(o, "organization", p.organization);
    // Phones and emails need their value: missing or null is an error, while an empty string
    // passes.
    auto value = [&r](const nlohmann::json& e, std::string& v) {
      std::optional<std::string> s;
      r.text(e, "value", s);
      if (!s && !r.error) r.fail("value", "is missing");
      v = s.value_or("");
    };
    r.labeled(o, "phones", p.phones, value);
    r.labeled(o, "emails", p.emails, value);
    // No member of an address is required, so an empty object is kept as an address with nothing
    // set.
    r.labeled(o, "addresses", p.addresses, [&r](const nlohmann::json& e, AddressBookPostalAddress& a) {
      r.text(e, "street", a.street);
      r.text(e, "city", a.city);
      r.text(e, "state", a.state);
      r.text(e, "zip", a.zip);
      r.text(e, "country", a.country);
      r.text(e, "countryCode", a.countryCode);
    });
    r.labeled(o, "socialProfiles", p.socialProfiles, [&r](const nlohmann::json& e, AddressBookSocialProfile& s) {
      r.text(e, "service", s.service);
      r.text(e, "username", s.username);
      r.text(e, "userIdentifier", s.userIdentifier);
      r.text(e, "url", s.url);
    });
    r.date(o, "creationDate", p.creationDate);
    r.date(o, "modificationDate", p.modificationDate);
    if (r.error) {
      result = {};
      result.error = AddressBookError{kMalformed, *r.error};
      return result;
    }
    result.people.push_back(std::move(p));
  }
  return result;
}

AddressBookReadResult JsonFileAddressBookSource::read() const {
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // Asked only after the open has failed. Checking first would report a file that vanished
    // between the check and the open as an error instead of as an empty address book.
    if (!std::filesystem::exists(path_, ec)) return {};
    return {{}, AddressBookError{kUnreadable, "cannot open " + path_}};
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {{}, AddressBookError{kUnreadable, "cannot read " + path_}};
  return parse(text.str());
}

AddressBookReadResult InMemoryAddressBookSource::read() const {
  std::lock_guard lock(mutex_);
  // Counts reads that then fail, too. A failure hides the people without dropping them; they are
  // returned again once it is cleared.
  ++reads_;
  if (failure_) return {{}, failure_};
  return {people_, std::nullopt};
}

void InMemoryAddressBookSource::setPeople(std::vector<AddressBookPerson> people) {
  std::lock_guard lock(mutex_);
  people_ = std::move(people);
}

void InMemoryAddressBookSource::setFailure(std::optional<AddressBookError> failure) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(failure);
}

int InMemoryAddressBookSource::readCount() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

AddressBook::AddressBook(std::shared_ptr<const AddressBookSource> source, AddressBookAuthorization authorization)
    : source_(std::move(source)), authorization_(authorization) {}

AddressBook::~AddressBook() = default;

AddressBook& AddressBook::shared() {
  static AddressBook* book = [] {
    // The path is chosen at the first call and kept. With neither file present it stays in the
    // home folder, which reads as empty until a file appears there.
    std::string path = SystemFolders::home() + "/AddressBook.json";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      if (auto sample = Bundle::main().pathForRelativePath("default.bundle/files/AddressBook.json")) path = *sample;
    }
    return new AddressBook(std::make_shared<JsonFileAddressBookSource>(path), AddressBookAuthorization::NotDetermined);
  }();
  return *book;
}

void AddressBook::loadPeople(LoadCompletion done) {
  if (authorization_ == AddressBookAuthorization::NotDetermined) {
    ++accessRequests_;
    if (requestFailure_) {
      // The permission stays NotDetermined on this path, so the next call asks, and counts, again.
      // The task holds its own copy of the failure, which a later setRequestFailure() does not
      // change.
      MainLoop::shared().post([done = std::move(done), failure = *requestFailure_] {
        if (done) done({}, failure);
      });
      return;
    }
    // The answer sticks: later calls skip the request unless setAuthorizationStatus() puts the
    // state back to NotDetermined.
    authorization_ = firstAnswer_ ? AddressBookAuthorization::Authorized : AddressBookAuthorization::Denied;
  }
  if (authorization_ == AddressBookAuthorization::Denied) {
    MainLoop::shared().post([done = std::move(done)] {
      if (done) done({}, std::nullopt);
    });
    return;
  }
  ++loads_;
  // Captures the source and not this, so the task needs nothing of the address book itself. It is
  // mutable so that done can be moved on into the posted task.
  worker_.async([source = source_, done = std::move(done)]() mutable {
    // Shared because a std::function must be copyable: copies of the posted task then share one
    // result instead of duplicating the list, and the task can still move the people out.
    auto result = std::make_shared<AddressBookReadResult>(source->read());
    MainLoop::shared().post([result, done = std::move(done)] {
      if (done) done(std::move(result->people), std::move(result->error));
    });
  });
}

}  // namespace platform
