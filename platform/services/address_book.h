#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop/dispatch_queue.h"

namespace platform {

// The standard labels of labelled values; any other text is a custom label.
namespace AddressBookLabel {
inline constexpr const char* kWork = "work";
inline constexpr const char* kHome = "home";
inline constexpr const char* kOther = "other";
inline constexpr const char* kIPhone = "iPhone";
inline constexpr const char* kMobile = "mobile";
inline constexpr const char* kMain = "main";
}  // namespace AddressBookLabel

// One value of a multi-value property with its label (absent: no label).
template <class T>
struct AddressBookLabeled {
  std::optional<std::string> label;
  T value;
};

struct AddressBookPostalAddress {
  std::optional<std::string> street, city, state, zip, country, countryCode;
};

struct AddressBookSocialProfile {
  std::optional<std::string> service, username, userIdentifier, url;
};

// One person of the address book, as the phone stores it.
struct AddressBookPerson {
  using Date = std::chrono::system_clock::time_point;

  std::int32_t recordID = 0;
  std::optional<std::string> firstName, middleName, lastName, organization;
  std::vector<AddressBookLabeled<std::string>> phones, emails;
  std::vector<AddressBookLabeled<AddressBookPostalAddress>> addresses;
  std::vector<AddressBookLabeled<AddressBookSocialProfile>> socialProfiles;
  std::optional<Date> creationDate, modificationDate;
  std::optional<std::vector<std::uint8_t>> imageData;  // encoded picture (PNG)

  // The name as the address book composes it: the name parts joined (family name first and
  // no blanks when a part is written in a non-Latin script, else given name first with
  // blanks), or the organisation when the person has no name part; absent without either.
  std::optional<std::string> compositeName() const;
};

struct AddressBookError {
  int code = 0;
  std::string reason;
};

// What a reader yields: every person, or the reason it could not read.
struct AddressBookReadResult {
  std::vector<AddressBookPerson> people;
  std::optional<AddressBookError> error;
};

// Where the people come from. read() runs on the address book's worker queue.
class AddressBookSource {
 public:
  virtual ~AddressBookSource() = default;
  virtual AddressBookReadResult read() const = 0;
};

// People from a JSON file (see address_book.cpp for its shape). A missing file is an empty
// address book; a file that cannot be read or is malformed is an error with its reason.
class JsonFileAddressBookSource : public AddressBookSource {
 public:
  explicit JsonFileAddressBookSource(std::string path) : path_(std::move(path)) {}
  AddressBookReadResult read() const override;
  const std::string& path() const { return path_; }

  // Parses the file's text; exposed for tests of the format.
  static AddressBookReadResult parse(const std::string& text);

 private:
  const std::string path_;
};

// People held in memory; tests set them or a failure.
// Any thread: guarded by mutex_.
class InMemoryAddressBookSource : public AddressBookSource {
 public:
  explicit InMemoryAddressBookSource(std::vector<AddressBookPerson> people = {}) : people_(std::move(people)) {}
  AddressBookReadResult read() const override;
  void setPeople(std::vector<AddressBookPerson> people);
  void setFailure(std::optional<AddressBookError> failure);
  int readCount() const;

 private:
  mutable std::mutex mutex_;
  std::vector<AddressBookPerson> people_;
  std::optional<AddressBookError> failure_;
  mutable int reads_ = 0;
};

enum class AddressBookAuthorization { NotDetermined, Authorized, Denied };

// The stand-in for the phone's address book: the user's permission and a reader that runs on
// a worker queue of its own and hands its result to the main loop. A refused permission is
// reported as an empty list without error, as the phone does; a permission request that
// fails, or a read that fails, is an error.
// Main thread only; only the source's read() runs on the worker ("address-book").
class AddressBook {
 public:
  using LoadCompletion = std::function<void(std::vector<AddressBookPerson> people, std::optional<AddressBookError>)>;

  explicit AddressBook(std::shared_ptr<const AddressBookSource> source,
                       AddressBookAuthorization authorization = AddressBookAuthorization::Authorized);
  ~AddressBook();
  AddressBook(const AddressBook&) = delete;
  AddressBook& operator=(const AddressBook&) = delete;

  // The application's address book: "AddressBook.json" in the data folder, else the sample
  // "default.bundle/files/AddressBook.json" of the resources; permission not yet asked, the
  // first request granted.
  static AddressBook& shared();

  AddressBookAuthorization authorizationStatus() const { return authorization_; }
  void setAuthorizationStatus(AddressBookAuthorization status) { authorization_ = status; }
  // The user's answer to the first request (while not yet determined).
  void setFirstRequestAnswer(bool grant) { firstAnswer_ = grant; }
  // Makes permission requests fail with this error (none: they succeed).
  void setRequestFailure(std::optional<AddressBookError> failure) { requestFailure_ = std::move(failure); }
  // How often the user was asked, and how often people were loaded.
  int accessRequestCount() const { return accessRequests_; }
  int loadCount() const { return loads_; }

  // Asks for permission when not yet determined, then reads every person on the worker and
  // calls `done` on the main loop.
  void loadPeople(LoadCompletion done);

 private:
  std::shared_ptr<const AddressBookSource> source_;
  AddressBookAuthorization authorization_;
  bool firstAnswer_ = true;
  std::optional<AddressBookError> requestFailure_;
  int accessRequests_ = 0;
  int loads_ = 0;
  DispatchQueue worker_{"address-book"};  // last: joined before the rest goes
};

}  // namespace platform
