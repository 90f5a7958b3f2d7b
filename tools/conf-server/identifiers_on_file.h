#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace confserver {

// The largest identifier the service hands out: the application reads user ids, conference
// ids and passcodes as 64-bit signed integers, and the box takes user ids as such.
inline constexpr long long kLargestIdentifier = std::numeric_limits<long long>::max();

// A number on file read as an identifier or a counter.
struct IdentifierReading {
  enum class Kind {
    None,   // no number
    Past,   // a number no identifier can be: negative, or past kLargestIdentifier
    Value,  // a whole number from 0 to kLargestIdentifier (a fraction rounded up)
  };
  Kind kind = Kind::None;
  long long value = 0;
};
// A JSON number, or a text of decimal digits alone.
IdentifierReading readIdentifier(const nlohmann::json& value);
IdentifierReading readIdentifier(std::string_view digits);

// The identifiers the files of the service's folder show handed out, in whatever state the
// files are: the least each counter may go on from. Counters past what an identifier can be
// are noted, not counted. A value.
class IdentifiersOnFile {
 public:
  // As the store and the mark name their counters: the next user id, and the last conference
  // id and passcode handed out (0: none on file).
  long long nextUserId() const { return nextUserId_; }
  long long nextConference() const { return nextConference_; }
  long long nextPcode() const { return nextPcode_; }

  // Counts a document of the store's shape, or the mark's: its counters, its accounts' ids and
  // passcodes, its meetings' ids and passcodes. `source` names it in what past() says, and
  // `text`, the text it was parsed from when there is one, gives the counter's digits as
  // written there.
  void countDocument(const nlohmann::json& document, const std::string& source, std::string_view text = {});
  // A user id handed out (a picture kept for it).
  void countUser(long long id);
  // A conference id the service knows (one it answers for besides the schedules).
  void countConference(long long id);

  // Where a counter past what identifiers can take was found, and what it holds; empty when
  // none was.
  const std::string& past() const { return past_; }
  // Whether every counter was read as such from some file (a store or a mark, whole or in
  // part): identifiers alone do not tell where a counter stood.
  bool holdsEveryCounter() const { return countersRead_ == 0b111; }

  // Counts what a text of the store's or the mark's shape still shows where it no longer
  // parses as JSON (cut short, or damaged in places): the number after each key the store and
  // the mark give an identifier under, and the ids that key an object (the meetings by user and
  // by conference, read as both). Reading more than the file held (a key of one kind taken for
  // another) skips identifiers, which is harmless; reading less would hand them out again. A
  // number that runs to the end of the text was cut there and shows less than it held: it is
  // no counter's value (an identifier's digits still are a floor, and a counter already past
  // the largest is past all the same).
  // Takes the text in pieces of any size; the work grows with the text's size alone.
  class TextCount {
   public:
    TextCount(IdentifiersOnFile& onFile, std::string source) : onFile_(onFile), source_(std::move(source)) {}
    void feed(std::string_view piece);
    // Counts the end of the text, which feed() keeps back in case a key runs on past it.
    void finish();

   private:
    // Counts the keys that start in text_ before `end`; drops the text before that.
    void countUpTo(std::size_t end);
    // Counts the key that starts at `at` (a quote), when it is one that names an identifier.
    void countKeyAt(std::size_t at);

    IdentifiersOnFile& onFile_;
    const std::string source_;
    std::string text_;  // the text fed and not yet counted
  };
  void countText(std::string_view text, const std::string& source);

 private:
  enum class Counter { User, Conference, Pcode };
  // An identifier handed out: its counter goes on past it.
  void countIdentifier(Counter counter, const IdentifierReading& reading);
  // A counter's value on file: it goes on from there.
  void countCounter(Counter counter, const IdentifierReading& reading, const std::string& name,
                    const std::string& source, const std::string& shown);

  long long nextUserId_ = 0, nextConference_ = 0, nextPcode_ = 0;
  std::string past_;
  unsigned countersRead_ = 0;  // a bit for each counter read as such
};

}  // namespace confserver
