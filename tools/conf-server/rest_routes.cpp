#include "tools/conf-server/rest_routes.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/foundation/current_date.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/file_util.h"
#include "tools/conf-server/folder_lock.h"
#include "tools/conf-server/identifiers_on_file.h"
#include "tools/conf-server/mail_drop.h"
#include "tools/conf-server/number_as_written.h"
#include "tools/conf-server/password_hash.h"
#include "tools/conf-server/service_store.h"
#include "tools/peer-json/peer_json.h"

namespace confserver {
namespace {

nlohmann::json ok(nlohmann::json result = nullptr) {
  nlohmann::json reply = {{"status", 0}};
  if (!result.is_null()) reply["result"] = std::move(result);
  return reply;
}

nlohmann::json failure(int status, const std::string& message) { return {{"status", status}, {"message", message}}; }

std::string member(const nlohmann::json& body, const char* key) {
  if (!body.is_object()) return {};
  const auto it = body.find(key);
  if (it == body.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return {};
}

// A time on the calendar, as the service reckons with meetings: the seconds its fields
// (year to second) would count from 1970 were they UTC. The phone writes a meeting's times
// without a zone, in its own; the service reads them, and its clock, in the zone the
// application runs in (the platform's default), and compares fields alone, so that a change
// of clocks plays no part.
using Civil = long long;

Civil civilOf(std::tm fields) { return static_cast<Civil>(timegm(&fields)); }

std::tm fieldsOf(Civil t) {
  const auto seconds = static_cast<std::time_t>(t);
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  return fields;
}

// The calendar's time at `now`.
Civil civilAt(std::chrono::system_clock::time_point now) {
  const auto c = platform::Calendar().components(now);
  std::tm fields{};
  fields.tm_year = c.year - 1900;
  fields.tm_mon = c.month - 1;
  fields.tm_mday = c.day;
  fields.tm_hour = c.hour;
  fields.tm_min = c.minute;
  fields.tm_sec = c.second;
  return civilOf(fields);
}

// The day `dayOffset` days after the one of `now`, "yyyy-MM-dd".
std::string dayOf(Civil now, int dayOffset) {
  const std::tm fields = fieldsOf(now + static_cast<Civil>(dayOffset) * 86400);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &fields);
  return buf;
}

// The latest start a meeting may be given: six calendar months after `now`, on the same day
// of the month or, where that month is shorter, its last (31 August gives the end of February).
Civil latestStart(Civil now) {
  std::tm fields = fieldsOf(now);
  const int month = fields.tm_mon + 6;
  fields.tm_year += month / 12;
  fields.tm_mon = month % 12;
  std::tm lastDay{};
  lastDay.tm_year = fields.tm_year;
  lastDay.tm_mon = fields.tm_mon + 1;
  lastDay.tm_mday = 0;  // the day before the next month's first
  const std::time_t normalised = timegm(&lastDay);
  gmtime_r(&normalised, &lastDay);
  fields.tm_mday = std::min(fields.tm_mday, lastDay.tm_mday);
  return civilOf(fields);
}

nlohmann::json meeting(const RestAccount& a, const std::string& day, const std::string& title, const char* start,
                       const char* end, long long id) {
  return {{"conferenceId", id},
          {"conferenceTitle", title},
          {"creatorAccount", a.loginId},
          {"startTime", day + " " + start},
          {"endTime", day + " " + end},
          {"isHost", 1},
          {"pcode1", a.pcode1},
          {"pcode2", a.pcode2},
          {"userName", a.selfName},
          {"attendeeList",
           nlohmann::json::array({{{"name", "张三"}, {"mobile", "13900000001"}, {"email", "zhangsan@tvbox.example"},
                                   {"countryNum", "86"}}})}};
}

// A meeting's start as the service reads it: "yyyy-MM-ddTHH:mm:ss" or "yyyy-MM-dd HH:mm:ss",
// every field a time the calendar has (no 31 February, no 24:00). Calendar arithmetic only:
// the service's zone plays no part.
std::optional<std::tm> readStart(const std::string& text) {
  static constexpr const char* kShape = "dddd-dd-dd?dd:dd:dd";
  if (text.size() != std::char_traits<char>::length(kShape)) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char want = kShape[i];
    const char got = text[i];
    if (want == 'd' ? !std::isdigit(static_cast<unsigned char>(got))
                    : want == '?' ? got != 'T' && got != ' ' : got != want) {
      return std::nullopt;
    }
  }
  const auto field = [&text](std::size_t at, std::size_t length) { return std::atoi(text.substr(at, length).c_str()); };
  std::tm tm{};
  tm.tm_year = field(0, 4) - 1900;
  tm.tm_mon = field(5, 2) - 1;
  tm.tm_mday = field(8, 2);
  tm.tm_hour = field(11, 2);
  tm.tm_min = field(14, 2);
  tm.tm_sec = field(17, 2);
  // timegm rolls fields over; a start that does not come back as written names no time.
  std::tm back = tm;
  const std::time_t t = timegm(&back);
  std::tm check{};
  gmtime_r(&t, &check);
  if (check.tm_year != tm.tm_year || check.tm_mon != tm.tm_mon || check.tm_mday != tm.tm_mday ||
      check.tm_hour != tm.tm_hour || check.tm_min != tm.tm_min || check.tm_sec != tm.tm_sec) {
    return std::nullopt;
  }
  return tm;
}

// A meeting's time: its start and its end, as texts "yyyy-MM-dd HH:mm:ss" and on the calendar.
struct Span {
  std::string start, end;
  Civil from = 0, to = 0;

  bool meets(Civil otherFrom, Civil otherTo) const { return from < otherTo && otherFrom < to; }
};
std::string textOf(const std::tm& fields) {
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &fields);
  return buf;
}
// A readable start and its end `minutes` later.
std::optional<Span> spanOf(const std::string& start, long long minutes) {
  const auto tm = readStart(start);
  if (!tm) return std::nullopt;
  const Civil from = civilOf(*tm);
  const Civil to = from + minutes * 60;
  return Span{textOf(*tm), textOf(fieldsOf(to)), from, to};
}
// A kept meeting's time; none when its times do not read (a store written by hand).
std::optional<Span> spanOfKept(const nlohmann::json& meeting) {
  const auto start = readStart(member(meeting, "startTime"));
  const auto end = readStart(member(meeting, "endTime"));
  if (!start || !end) return std::nullopt;
  return Span{textOf(*start), textOf(*end), civilOf(*start), civilOf(*end)};
}

// The longest a meeting lasts, in minutes: the scheduling form's length picker stops at 23 h
// 59 min, and the status a longer booking gets says "more than 24 hours".
constexpr long long kLongestMeeting = 24 * 60;
// What a length past the longest is answered with, at booking and at a change alike: the
// application looks a status up in the booking texts first for both, and shows "预约会议时长超过24小时".
constexpr int kTooLong = 50501;

// A meeting's length as a request gives it.
struct Length {
  enum class Kind { Minutes, Missing, NotMinutes, TooLong };
  Kind kind = Kind::Missing;
  long long minutes = 0;  // when Minutes
};
// The length a body gives: the decimal digits of a whole number of minutes from 1 to the
// longest a meeting lasts, as text or as a JSON number. A blank, a sign, a fraction, an
// exponent or nought names no length, and a number past the longest is told before any
// arithmetic is done with it, however many digits it has. A JSON number is read as `text`
// (the body as sent) writes it, as a parse keeps no digits of one too long for 64 bits.
Length lengthOf(const nlohmann::json& body, std::string_view text) {
  using Kind = Length::Kind;
  const auto it = body.is_object() ? body.find("length") : body.end();
  if (!body.is_object() || it == body.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) {
    return {Kind::Missing};
  }
  std::string digits;
  if (it->is_string()) {
    digits = it->get<std::string>();
  } else if (it->is_number()) {
    digits = quotedAsWritten(*it, text, {"length"});
  } else {
    return {Kind::NotMinutes};
  }
  const auto reading = readIdentifier(std::string_view(digits));
  if (reading.kind == IdentifierReading::Kind::Past) return {Kind::TooLong};
  if (reading.kind != IdentifierReading::Kind::Value || reading.value < 1) return {Kind::NotMinutes};
  if (reading.value > kLongestMeeting) return {Kind::TooLong};
  return {Kind::Minutes, reading.value};
}

std::string percentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A text of decimal digits alone as a number; -1 for any other text, or one past the
// largest identifier.
long long numberOf(const std::string& text) {
  const auto reading = readIdentifier(std::string_view(text));
  return reading.kind == IdentifierReading::Kind::Value ? reading.value : -1;
}

// A mobile number as the application's screens let one through: ASCII digits alone (a
// full-width digit is none), at least one. Anything else would make an account no sign-in by
// number reaches, or one whose "number" hides another account's address.
bool isMobileNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The blanks and line breaks the name screen trims from either end of a name.
bool isBlankOrLineBreak(UChar32 c) {
  const auto type = u_charType(c);
  return (c >= 0x09 && c <= 0x0d) || c == 0x85 || type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR ||
         type == U_PARAGRAPH_SEPARATOR;
}

// The characters of a name once the blanks and line breaks at either end are trimmed, as the
// name screen trims them. Bytes that are no UTF-8 become U+FFFD.
std::vector<UChar32> trimmedName(const std::string& text) {
  const icu::UnicodeString name = icu::UnicodeString::fromUTF8(text);
  std::vector<UChar32> chars;
  for (int32_t i = 0; i < name.length(); i = name.moveIndex32(i, 1)) chars.push_back(name.char32At(i));
  auto first = chars.begin(), last = chars.end();
  while (first != last && isBlankOrLineBreak(*first)) ++first;
  while (last != first && isBlankOrLineBreak(*(last - 1))) --last;
  return std::vector<UChar32>(first, last);
}

// The shortest and the longest name the name screen allows, in characters once trimmed.
constexpr std::size_t kShortestName = 2, kLongestName = 20;

// A name as the name screen allows one: trimmed of blanks and line breaks at either end, then
// 2 to 20 characters, each a Latin letter, a digit, an ideograph from U+4E00 to U+9FA5, "_" or
// "-". The trimmed name, or none when it breaks the rule.
std::optional<std::string> ruledName(const std::string& text) {
  const auto chars = trimmedName(text);
  if (chars.size() < kShortestName || chars.size() > kLongestName) return std::nullopt;
  const bool allowed = std::all_of(chars.begin(), chars.end(), [](UChar32 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           (c >= 0x4e00 && c <= 0x9fa5);
  });
  if (!allowed) return std::nullopt;
  std::string out;
  icu::UnicodeString::fromUTF32(chars.data(), static_cast<int32_t>(chars.size())).toUTF8String(out);
  return out;
}

// Whether a title is empty once the blanks and line breaks at either end are trimmed, as the
// application trims one before it sends it.
bool isBlankTitle(const std::string& text) {
  const icu::UnicodeString title = icu::UnicodeString::fromUTF8(text);
  for (int32_t i = 0; i < title.length(); i = title.moveIndex32(i, 1)) {
    if (!isBlankOrLineBreak(title.char32At(i))) return false;
  }
  return true;
}

// Whether a text holds what no name holds: a control character (a NUL, a line break, an
// escape), a line or paragraph separator, or a direction control (embeddings, overrides,
// isolates, marks), which would break the greeting that shows the name or turn it around.
// The name screen's rule refuses them all, and a name is shown and mailed as text.
bool holdsWhatNoNameHolds(const std::string& text) {
  const icu::UnicodeString name = icu::UnicodeString::fromUTF8(text);
  for (int32_t i = 0; i < name.length(); i = name.moveIndex32(i, 1)) {
    const UChar32 c = name.char32At(i);
    const auto type = u_charType(c);
    if (type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
        u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) {
      return true;
    }
  }
  return false;
}

// Whether a character shows when a name is drawn: a letter, a digit, a punctuation mark or a
// symbol, but for those a text draws nothing for (the zero-width spaces and joiners, the
// byte-order mark, the soft hyphen, the Hangul fillers: the default-ignorable characters) and
// the blank braille pattern. Blanks, marks on nothing, controls and formats show nothing.
bool shows(UChar32 c) {
  if (c == 0x2800 || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return false;
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// Why a name typed at registration is none the service keeps, or "" when it is one. The
// registration screen leaves the name to the service, which takes it as typed, but not one
// that shows nothing (the greeting would read ",你好"), one longer than the longest name the
// name screen allows, nor one holding what no name holds.
std::string registrationNameFault(const std::string& text) {
  const auto chars = trimmedName(text);
  if (std::none_of(chars.begin(), chars.end(), shows)) return "a name that shows nothing";
  if (chars.size() > kLongestName) return "a name longer than " + std::to_string(kLongestName) + " characters";
  if (holdsWhatNoNameHolds(text)) return "not a name";
  return "";
}

nlohmann::json invitees(const nlohmann::json& body) {
  nlohmann::json out = nlohmann::json::array();
  const auto it = body.is_object() ? body.find("inviteeList") : body.end();
  if (!body.is_object() || it == body.end() || !it->is_array()) return out;
  for (const auto& p : *it) {
    if (!p.is_object()) continue;
    out.push_back({{"name", member(p, "name")}, {"mobile", member(p, "mobile")}, {"email", member(p, "email")},
                   {"countryNum", "86"}});
  }
  return out;
}

// An address as the service matches it: without regard to case, as addresses are.
std::string addressKey(const std::string& address) {
  std::string key;
  icu::UnicodeString::fromUTF8(address).foldCase().toUTF8String(key);
  return key;
}

// How long a code the service sends, or accepts, serves: a registration's and a new number's
// from their request, a reset's from its check.
constexpr std::chrono::minutes kCodeLasts{10};

// Whether a code asked for at `askedAt` has lapsed at `now` (seconds since 1970, by the
// service's clock). A clock set back before the request tells nothing of how long ago that
// was: the code has lapsed too.
bool lapsed(long long askedAt, long long now) {
  return now < askedAt || now - askedAt >= std::chrono::seconds(kCodeLasts).count();
}

// One account of the service: the demo account, or one registered by SMS code.
struct User {
  long long userId = 0;
  std::string mobile, email, name;
  std::optional<PasswordHash> password;  // none until one is set
  std::string pcode1, pcode2;            // the passcodes of the user's own meeting room
  // The new number the account last asked a code for, and when (seconds since 1970); "" when
  // none waits.
  std::string numberAsked;
  long long numberAskedAt = 0;

  bool operator==(const User&) const = default;
};

// What the service was told: its accounts, their scheduled meetings and the identifiers it
// hands out next. A value: a change is made on a copy, which replaces the state once kept.
struct ServiceState {
  static constexpr int kFormat = 1;

  std::vector<User> users;
  long long nextUserId = 0;
  std::map<std::string, std::string> pendingNames;  // mobile -> the name its code was asked with
  // mobile -> when its code was last asked for (seconds since 1970); a pending name without
  // one (a store from before times were kept) was asked for long ago.
  std::map<std::string, long long> codesAsked;
  // Whether the registration code of `mobile` has lapsed at `now`.
  bool registrationCodeLapsed(const std::string& mobile, long long now) const {
    const auto it = codesAsked.find(mobile);
    return lapsed(it == codesAsked.end() ? 0 : it->second, now);
  }
  // Addresses waiting for their owner to follow the mailed link, by the digest of the
  // link's token (the token itself is only in the mail); one per user.
  struct PendingAddress {
    long long userId = 0;
    std::string email;
    bool operator==(const PendingAddress&) const = default;
  };
  std::map<std::string, PendingAddress> pendingAddresses;
  // Scheduled meetings by user id and conference id.
  std::map<std::string, std::map<long long, nlohmann::json>> meetings;
  long long nextConference = 6000;
  long long nextPcode = 300000;

  bool operator==(const ServiceState&) const = default;

  // The account a number or an address names; an empty text names none.
  const User* byMobile(const std::string& mobile) const {
    if (mobile.empty()) return nullptr;
    for (const auto& u : users) {
      if (u.mobile == mobile) return &u;
    }
    return nullptr;
  }
  User* byMobile(const std::string& mobile) { return const_cast<User*>(std::as_const(*this).byMobile(mobile)); }
  const User* byEmail(const std::string& email) const {
    if (email.empty()) return nullptr;
    const std::string key = addressKey(email);
    for (const auto& u : users) {
      if (!u.email.empty() && addressKey(u.email) == key) return &u;
    }
    return nullptr;
  }
  // A number names the account holding it; any other text an address first, so that a
  // "number" an older store took without the digits rule never hides an account's address.
  const User* byLogin(const std::string& login) const {
    if (isMobileNumber(login)) return byMobile(login);
    const User* u = byEmail(login);
    return u ? u : byMobile(login);
  }
  const User* byId(const std::string& id) const {
    for (const auto& u : users) {
      if (std::to_string(u.userId) == id) return &u;
    }
    return nullptr;
  }
  User* byId(const std::string& id) { return const_cast<User*>(std::as_const(*this).byId(id)); }
  // Whether an account other than `userId`'s holds the number or the address.
  bool mobileTaken(const std::string& mobile, long long userId) const {
    const User* u = byMobile(mobile);
    return u && u->userId != userId;
  }
  bool emailTaken(const std::string& email, long long userId) const {
    const User* u = byEmail(email);
    return u && u->userId != userId;
  }
  // `address` waits for the owner of `userId` to follow the link whose token has `digest`;
  // a link mailed to the user before no longer confirms anything.
  void awaitConfirmation(long long userId, const std::string& address, const std::string& digest) {
    std::erase_if(pendingAddresses, [userId](const auto& entry) { return entry.second.userId == userId; });
    pendingAddresses[digest] = {userId, address};
  }

  // The identifiers handed out next, as the mark and the store keep them.
  nlohmann::json counters() const {
    return {{"nextUserId", nextUserId}, {"nextConference", nextConference}, {"nextPcode", nextPcode}};
  }
  // Whether `document` holds every counter as a number, as a mark of the service does.
  static bool holdsCounters(const nlohmann::json& document) {
    if (!document.is_object()) return false;
    for (const char* key : {"nextUserId", "nextConference", "nextPcode"}) {
      const auto it = document.find(key);
      if (it == document.end() || !it->is_number()) return false;
    }
    return true;
  }

  // Goes on past every identifier the folder shows handed out.
  void raisePast(const IdentifiersOnFile& onFile) {
    nextUserId = std::max(nextUserId, onFile.nextUserId());
    nextConference = std::max(nextConference, onFile.nextConference());
    nextPcode = std::max(nextPcode, onFile.nextPcode());
  }

  // Whether identifiers are left to hand out. No counter goes past the largest identifier:
  // user ids stop one short of it, as their counter names the next one.
  bool userIdLeft() const { return nextUserId < kLargestIdentifier; }
  bool conferenceIdLeft() const { return nextConference < kLargestIdentifier; }
  bool passcodesLeft(long long count) const { return nextPcode <= kLargestIdentifier - count; }

  // The meetings of `user` whose day lies in [from, to] ("yyyy-MM-dd"; empty: unbounded), by day.
  nlohmann::json days(const std::string& user, const std::string& from, const std::string& to) const {
    nlohmann::json out = nlohmann::json::object();
    const auto it = meetings.find(user);
    if (it == meetings.end()) return out;
    for (const auto& [id, m] : it->second) {
      const std::string day = member(m, "startTime").substr(0, 10);
      if (day.size() != 10 || (!from.empty() && day < from) || (!to.empty() && day > to)) continue;
      if (!out.contains(day)) out[day] = nlohmann::json::array();
      out[day].push_back(m);
    }
    return out;
  }
  // Whether a meeting of `user`'s, other than `except`, takes some of `span`'s time: a host
  // holds one meeting at a time.
  bool meetsAnother(const std::string& user, long long except, const Span& span) const {
    const auto it = meetings.find(user);
    if (it == meetings.end()) return false;
    for (const auto& [id, m] : it->second) {
      if (id == except) continue;
      if (const auto kept = spanOfKept(m); kept && kept->meets(span.from, span.to)) return true;
    }
    return false;
  }
  std::optional<nlohmann::json> find(const std::string& conference) const {
    for (const auto& [user, own] : meetings) {
      for (const auto& [id, m] : own) {
        if (std::to_string(id) == conference) return m;
      }
    }
    return std::nullopt;
  }

  // The recent meetings the passcode field offers `u`: those of the user's own schedule, one
  // entry per passcode, the latest start first.
  nlohmann::json recentOf(const User& u) const {
    static constexpr std::size_t kMost = 10;
    std::vector<const nlohmann::json*> own;
    if (const auto it = meetings.find(std::to_string(u.userId)); it != meetings.end()) {
      for (const auto& [id, m] : it->second) own.push_back(&m);
    }
    std::stable_sort(own.begin(), own.end(), [](const nlohmann::json* x, const nlohmann::json* y) {
      return member(*x, "startTime") > member(*y, "startTime");
    });
    nlohmann::json out = nlohmann::json::array();
    std::set<std::string> listed;
    for (const auto* m : own) {
      const std::string pcode2 = member(*m, "pcode2");
      if (pcode2.empty() || !listed.insert(pcode2).second) continue;
      out.push_back({{"email", u.email}, {"hostName", member(*m, "userName")}, {"pcode2", pcode2}, {"selfName", u.name}});
      if (out.size() == kMost) break;
    }
    return out;
  }

  nlohmann::json toJson() const {
    nlohmann::json j = {{"format", kFormat},           {"nextUserId", nextUserId},
                        {"nextConference", nextConference}, {"nextPcode", nextPcode},
                        {"pendingNames", pendingNames},   {"codesAsked", codesAsked},
                        {"users", nlohmann::json::array()},
                        {"meetings", nlohmann::json::object()}, {"pendingAddresses", nlohmann::json::object()}};
    for (const auto& [digest, pending] : pendingAddresses) {
      j["pendingAddresses"][digest] = {{"userId", pending.userId}, {"email", pending.email}};
    }
    for (const auto& u : users) {
      nlohmann::json user = {{"userId", u.userId}, {"mobile", u.mobile}, {"email", u.email},
                             {"name", u.name},     {"pcode1", u.pcode1}, {"pcode2", u.pcode2}};
      if (u.password) user["password"] = u.password->text();
      if (!u.numberAsked.empty()) user["numberAsked"] = {{"mobile", u.numberAsked}, {"askedAt", u.numberAskedAt}};
      j["users"].push_back(std::move(user));
    }
    for (const auto& [user, own] : meetings) {
      auto& out = j["meetings"][user] = nlohmann::json::object();
      for (const auto& [id, m] : own) out[std::to_string(id)] = m;
    }
    return j;
  }

  // The state a stored document holds; false with `why` for a document of another shape, or
  // one that gives a number or an address to two accounts. Identifiers handed out already are
  // never handed out again, whatever the counters say. `written`, the document as the file
  // holds it, gives the numbers `why` quotes as they are written there.
  static bool fromJson(const nlohmann::json& j, ServiceState& out, std::string& why, std::string_view written = {}) {
    const auto number = [&j](const char* key) -> std::optional<long long> {
      const auto it = j.find(key);
      if (it == j.end() || !it->is_number_integer()) return std::nullopt;
      return it->get<long long>();
    };
    const auto text = [](const nlohmann::json& object, const char* key, std::string& to) {
      const auto it = object.find(key);
      if (it == object.end() || !it->is_string()) return false;
      to = it->get<std::string>();
      return true;
    };
    if (!j.is_object() || number("format") != kFormat) {
      why = "not a store of this service";
      return false;
    }
    // Counters no identifier can take would hand out negative ones.
    IdentifiersOnFile onFile;
    onFile.countDocument(j, "the store", written);
    if (!onFile.past().empty()) {
      why = onFile.past();
      return false;
    }
    ServiceState s;
    const auto nextUser = number("nextUserId"), nextConf = number("nextConference"), nextPcode = number("nextPcode");
    const auto users = j.find("users");
    const auto pending = j.find("pendingNames");
    const auto meetings = j.find("meetings");
    if (!nextUser || !nextConf || !nextPcode || users == j.end() || !users->is_array() || pending == j.end() ||
        !pending->is_object() || meetings == j.end() || !meetings->is_object()) {
      why = "a part of it is missing";
      return false;
    }
    std::set<long long> ids;
    std::set<std::string> mobiles, addresses;
    for (std::size_t index = 0; index < users->size(); ++index) {
      const auto& u = (*users)[index];
      User user;
      const auto id = u.is_object() ? u.find("userId") : u.end();
      if (!u.is_object() || id == u.end()) {
        why = "an account has no id";
        return false;
      }
      // A number too long for an integer reads as a real: it is told as out of range, not as
      // something missing.
      const auto userId = readIdentifier(*id);
      const std::string quoted = quotedAsWritten(*id, written, {"users", std::to_string(index), "userId"});
      if (userId.kind == IdentifierReading::Kind::Past) {
        why = "the id " + quoted + " of an account is out of range (ids are whole numbers from 0 to " +
              std::to_string(kLargestIdentifier) + ")";
        return false;
      }
      if (!id->is_number_integer() || userId.kind != IdentifierReading::Kind::Value) {
        why = "the id " + quoted + " of an account is not a valid id (a whole number from 0 to " +
              std::to_string(kLargestIdentifier) + ")";
        return false;
      }
      if (!text(u, "mobile", user.mobile) || !text(u, "email", user.email) || !text(u, "name", user.name) ||
          !text(u, "pcode1", user.pcode1) || !text(u, "pcode2", user.pcode2)) {
        why = "account " + std::to_string(userId.value) + " is incomplete";
        return false;
      }
      user.userId = userId.value;
      if (!ids.insert(user.userId).second) {
        why = "two accounts share the id " + std::to_string(user.userId);
        return false;
      }
      // A number or an address names one account, or no sign-in could tell whose it is.
      if (!user.mobile.empty() && !mobiles.insert(user.mobile).second) {
        why = "two accounts share the number " + user.mobile;
        return false;
      }
      if (!user.email.empty() && !addresses.insert(addressKey(user.email)).second) {
        why = "two accounts share the address " + user.email;
        return false;
      }
      if (u.contains("password")) {
        std::string stored;
        if (!text(u, "password", stored) || !(user.password = PasswordHash::parse(stored))) {
          why = "the password of account " + std::to_string(user.userId) + " is not a password hash";
          return false;
        }
      }
      // Older stores kept no number waiting for its code.
      if (const auto asked = u.find("numberAsked"); asked != u.end()) {
        const auto at = asked->is_object() ? asked->find("askedAt") : asked->end();
        if (!asked->is_object() || !text(*asked, "mobile", user.numberAsked) || at == asked->end() ||
            !at->is_number_integer()) {
          why = "the number account " + std::to_string(user.userId) + " asked a code for is not a number and a time";
          return false;
        }
        user.numberAskedAt = at->get<long long>();
      }
      s.users.push_back(std::move(user));
    }
    for (const auto& [mobile, name] : pending->items()) {
      if (!name.is_string()) {
        why = "a pending registration is not a name";
        return false;
      }
      s.pendingNames[mobile] = name.get<std::string>();
    }
    // Older stores kept no times: their codes were asked for long ago.
    if (const auto asked = j.find("codesAsked"); asked != j.end()) {
      if (!asked->is_object()) {
        why = "the times codes were asked for are not a list by number";
        return false;
      }
      for (const auto& [mobile, at] : asked->items()) {
        if (!at.is_number_integer()) {
          why = "the time a code was asked for " + mobile + " is not a time";
          return false;
        }
        if (s.pendingNames.count(mobile)) s.codesAsked[mobile] = at.get<long long>();
      }
    }
    for (const auto& [user, own] : meetings->items()) {
      if (!own.is_object()) {
        why = "the meetings of " + user + " are not a list by conference";
        return false;
      }
      for (const auto& [key, m] : own.items()) {
        const long long id = numberOf(key);
        if (id < 0 || !m.is_object()) {
          why = "meeting " + key + " of " + user + " is not a meeting";
          return false;
        }
        s.meetings[user][id] = m;
      }
    }
    // Older stores kept no pending addresses.
    if (const auto waiting = j.find("pendingAddresses"); waiting != j.end()) {
      if (!waiting->is_object()) {
        why = "the addresses waiting for confirmation are not a list by token";
        return false;
      }
      for (const auto& [digest, p] : waiting->items()) {
        PendingAddress pending;
        const auto id = p.is_object() ? p.find("userId") : p.end();
        if (id == p.end() || !id->is_number_integer() || !text(p, "email", pending.email) ||
            !ids.contains(id->get<long long>())) {
          why = "an address waiting for confirmation names no account";
          return false;
        }
        pending.userId = id->get<long long>();
        s.pendingAddresses[digest] = std::move(pending);
      }
    }
    s.raisePast(onFile);
    out = std::move(s);
    return true;
  }
};

// A short name for a picture's bytes (FNV-1a, hexadecimal).
std::string pictureVersion(const std::string& bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Where the service serves a user's uploaded picture: a new address for each new picture
// (its bytes name it), as a service that stores each upload apart gives.
std::string uploadedAvatarUrl(const std::string& host, long long userId, const std::string& picture) {
  return "http://" + host + "/avatar/" + std::to_string(userId) + "?v=" + pictureVersion(picture);
}

// The pictures users uploaded, by user id. Used from the server's worker threads: guarded by
// `mutex_`.
class Avatars {
 public:
  explicit Avatars(std::string folder) : folder_(std::move(folder)) {}

  // False when the picture could not be kept in the folder (nothing changes then).
  bool keep(long long userId, std::string bytes) {
    std::lock_guard lock(mutex_);
    if (!folder_.empty() && !platform::writeFileAtomically(fileOf(userId), bytes, 0600)) return false;
    pictures_[userId] = std::move(bytes);
    return true;
  }
  std::optional<std::string> of(long long userId) const {
    std::lock_guard lock(mutex_);
    if (const auto it = pictures_.find(userId); it != pictures_.end()) return it->second;
    if (folder_.empty()) return std::nullopt;
    return platform::readFile(fileOf(userId));
  }
  // The user ids pictures in the folder are kept for, in order.
  std::vector<long long> keptFor() const {
    std::vector<long long> ids;
    DIR* dir = folder_.empty() ? nullptr : ::opendir(folder_.c_str());
    if (!dir) return ids;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (!name.starts_with(kPrefix)) continue;
      const auto id = readIdentifier(std::string_view(name).substr(kPrefix.size()));
      if (id.kind == IdentifierReading::Kind::Value) ids.push_back(id.value);
    }
    ::closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static std::string fileName(long long userId) { return std::string(kPrefix) + std::to_string(userId); }

 private:
  static constexpr std::string_view kPrefix = "avatar-";
  std::string fileOf(long long userId) const { return folder_ + "/" + fileName(userId); }

  const std::string folder_;  // where pictures outlive the service; "" none
  mutable std::mutex mutex_;
  std::map<long long, std::string> pictures_;
};

// The numbers whose reset code the service has just accepted: each may have its password
// reset once, while the code serves. Used from the server's worker threads: guarded by
// `mutex_`.
class ResetGrants {
 public:
  explicit ResetGrants(std::function<std::chrono::steady_clock::time_point()> clock) : clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  }

  void grant(const std::string& mobile) {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    std::erase_if(until_, [now](const auto& entry) { return entry.second <= now; });
    until_[mobile] = now + kCodeLasts;
  }
  // Uses up the grant of `mobile`; false when it holds none (or it has run out).
  bool take(const std::string& mobile) {
    std::lock_guard lock(mutex_);
    const auto it = until_.find(mobile);
    if (it == until_.end()) return false;
    const bool live = clock_() < it->second;
    until_.erase(it);
    return live;
  }

 private:
  std::function<std::chrono::steady_clock::time_point()> clock_;
  std::mutex mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> until_;
};

// The service's state, what it was told kept in its folder before the reply that confirms
// it leaves. Used from the server's worker threads: the state is guarded by `mutex_`, and a
// change is kept while it is held, so changes reach the store in the order they were made.
class Service {
 public:
  explicit Service(const RestAccount& a)
      : avatars(a.storeFolder),
        resets(a.clock),
        now_(a.now ? a.now : [] { return platform::currentDate(); }),
        folder_(a.storeFolder) {
    User demo{a.userId, a.mobile, a.loginId, a.selfName, PasswordHash::of(a.password), a.pcode1, a.pcode2, "", 0};
    state_.users.push_back(std::move(demo));
    state_.nextUserId = a.userId + 1;
    auto& own = state_.meetings[std::to_string(a.userId)];
    const Civil today = now();
    const auto seed = a.meetings ? *a.meetings
                                 : std::vector<nlohmann::json>{
                                       meeting(a, dayOf(today, 0), "项目周会", "10:00:00", "11:00:00", 5001),
                                       meeting(a, dayOf(today, 1), "产品评审", "14:30:00", "15:30:00", 5002)};
    for (const auto& m : seed) {
      const auto id = m.find("conferenceId");
      const long long key = id != m.end() && id->is_number_integer() ? id->get<long long>() : numberOf(member(m, "conferenceId"));
      own[key] = m;
    }
    for (const auto& c : a.otherConferences) {
      auto details = meeting(a, dayOf(today, 0), c.title, "09:00:00", "18:00:00", c.conferenceId);
      details["userName"] = c.hostName;
      details["isHost"] = 0;
      others_[c.conferenceId] = details;
    }
    // Nothing handed out is an identifier the service holds of its own: the demo account's (its
    // passcodes above all) and every conference it knows (the box's, whose details it gives).
    known_.countDocument(state_.toJson(), "the demo account");
    for (const auto& c : a.otherConferences) known_.countConference(c.conferenceId);
    state_.raisePast(known_);
    if (!a.storeFolder.empty()) {
      store_.emplace(a.storeFolder);
      mark_.emplace(a.storeFolder);
    }
  }

  // Takes the folder, and what its store holds in place of the fresh state. Identifiers go on
  // past every one the folder shows handed out (see readFolder()). A store or mark that does
  // not parse, or is not taken, is set aside, never written over. A file the service may not
  // open, or a counter past what identifiers can take, stops the service and leaves the folder
  // as it was.
  RestStart open() {
    if (!store_) return {};
    std::lock_guard lock(mutex_);
    auto taken = FolderLock::take(folder_);
    if (taken.inUse) return {false, "the folder " + folder_ + " is in use by another service"};
    const auto stop = [this](const std::string& why) {
      return RestStart{false, why + ": the service does not start, and leaves " + folder_ + " as it is"};
    };
    // A folder the service may not open may hold all it handed out, as a file it may not open
    // may. One that cannot be opened otherwise (not there) keeps nothing either: each change
    // is refused.
    if (!taken.lock && taken.denied) return stop(taken.error);
    if (!taken.lock) return {true, taken.error};
    folderLock_ = std::move(taken.lock);

    auto found = readFolder();
    if (!found.stop.empty()) {
      folderLock_.reset();
      auto stopped = stop(found.stop);
      stopped.countersLost = found.countersLost;
      if (found.countersLost) stopped.problem += std::string(". ") + kAfreshOnlyWithThePhones;
      return stopped;
    }
    using State = ServiceFile::Found::State;
    store_->removeLeftovers();
    mark_->removeLeftovers();
    std::string problems;
    const auto say = [&problems](const std::string& problem) { problems += (problems.empty() ? "" : "; ") + problem; };
    if (found.stored) {
      state_ = std::move(*found.stored);
    } else if (found.store != State::Missing) {
      say(store_->setAside(found.storeWhy, ServiceStore::kAfterSetAside, ServiceStore::kAfterStuck));
    }
    if (found.marked) {
      marked_ = std::move(*found.marked);
    } else if (found.mark != State::Missing) {
      say(mark_->setAside(found.markWhy, IdentifierMark::kAfterSetAside, IdentifierMark::kAfterStuck));
    }
    state_.raisePast(found.onFile);
    state_.raisePast(known_);
    // A store from before the mark, or a mark lost, is marked now: should the store be lost
    // next, what it showed handed out is still known.
    std::string error;
    if (!markCounters(state_, error)) std::fprintf(stderr, "conf-server: %s\n", error.c_str());
    return {true, problems};
  }

  // Runs `look` over the state.
  template <class Look>
  auto read(Look&& look) const {
    std::lock_guard lock(mutex_);
    return look(static_cast<const ServiceState&>(state_));
  }

  // Runs `change` on a copy of the state; a copy that differs is kept, then replaces the
  // state. One that cannot be kept changes nothing, and the caller hears so instead.
  Reply change(const std::function<Reply(ServiceState&)>& change) {
    std::lock_guard lock(mutex_);
    ServiceState next = state_;
    Reply reply = change(next);
    if (next == state_) return reply;
    std::string error;
    // The mark first: an identifier is out once the reply leaves, whatever becomes of the store.
    if (store_ && (!markCounters(next, error) || !store_->save(next.toJson(), error))) {
      std::fprintf(stderr, "conf-server: %s\n", error.c_str());
      return Reply::json(failure(kNotKept, "the service could not keep the change"));
    }
    state_ = std::move(next);
    return reply;
  }

  // The meeting with this conference id: one of a schedule, or one the service knows besides.
  std::optional<nlohmann::json> conference(const std::string& id) const {
    if (auto m = read([&id](const ServiceState& s) { return s.find(id); })) return m;
    for (const auto& [key, m] : others_) {
      if (std::to_string(key) == id) return m;
    }
    return std::nullopt;
  }

  // The calendar's time now, by the service's clock.
  Civil now() const { return civilAt(now_()); }
  // Seconds since 1970 now, by the service's clock: when a code was asked for.
  long long secondsNow() const {
    return std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
  }

  Avatars avatars;
  ResetGrants resets;

  // What a change that could not be kept is answered with: a status the application has no
  // text of its own for, so each request shows its general failure.
  static constexpr int kNotKept = 50000;
  // What a request that would hand out an identifier past the largest is told, with kNotKept.
  static constexpr const char* kNoneLeft = "no identifier is left to hand out";
  // The way out of a folder that no longer tells where the identifiers stood.
  static constexpr const char* kAfreshOnlyWithThePhones =
      "Counting afresh is safe only with all of those files gone and, with them, the data of every phone signed in "
      "to the service, which may still hold one of the identifiers they show";

 private:
  // What the folder holds, read before anything in it changes.
  struct FolderFound {
    ServiceFile::Found::State store = ServiceFile::Found::State::Missing, mark = ServiceFile::Found::State::Missing;
    std::optional<ServiceState> stored;    // the store, when it is taken
    std::optional<nlohmann::json> marked;  // the mark, when it holds every counter
    std::string storeWhy, markWhy;         // why the store or the mark is not
    IdentifiersOnFile onFile;
    std::string stop;  // why the service may not start; empty when it may
    bool countersLost = false;  // it may not, because no file tells where the counters stood
  };
  // Reads the store, the mark, every file set aside from them (as text, which a file no longer
  // JSON still is) and the names of the pictures accounts left, and counts the identifiers
  // they show handed out. Under mutex_.
  FolderFound readFolder() const {
    using State = ServiceFile::Found::State;
    FolderFound out;
    const auto denied = [&out](State state, const std::string& why) {
      if (state == State::Denied && out.stop.empty()) out.stop = why;
    };
    // A file read in pieces: one set aside may be larger than a store is read whole.
    const auto countFile = [&](const std::string& path) {
      IdentifiersOnFile::TextCount count(out.onFile, path);
      std::string why;
      const State state = readInPieces(path, [&count](std::string_view piece) { count.feed(piece); }, why);
      count.finish();
      denied(state, why);
    };
    // The store, or the mark: read, parsed and taken by `take`, else counted as text.
    const auto readOne = [&](const ServiceFile& file, State& state, std::string& why,
                             const std::function<bool(const nlohmann::json&, std::string_view, std::string&)>& take) {
      const auto found = file.read();
      state = found.state;
      why = found.why;
      denied(found.state, found.why);
      if (found.state == State::Unusable) countFile(file.path());
      if (found.state != State::Read) return;
      const auto document = peerjson::parse(found.bytes);
      bool taken = false;
      if (!document.ok()) {
        why = "it is " + peerjson::refusal(document.outcome);
      } else {
        out.onFile.countDocument(document.value, file.path(), found.bytes);
        taken = take(document.value, found.bytes, why);
      }
      if (!taken) out.onFile.countText(found.bytes, file.path());
    };
    readOne(*store_, out.store, out.storeWhy, [&out](const nlohmann::json& document, std::string_view text, std::string& why) {
      ServiceState s;
      if (!ServiceState::fromJson(document, s, why, text)) return false;
      out.stored = std::move(s);
      return true;
    });
    readOne(*mark_, out.mark, out.markWhy, [&out](const nlohmann::json& counters, std::string_view, std::string& why) {
      if (!ServiceState::holdsCounters(counters)) {
        why = "it does not hold every counter";
        return false;
      }
      out.marked = counters;
      return true;
    });
    // The files of the service in the folder, by name: each shows identifiers handed out.
    std::vector<std::string> files;
    const auto nameOf = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    if (out.store != State::Missing) files.push_back(nameOf(store_->path()));
    if (out.mark != State::Missing) files.push_back(nameOf(mark_->path()));
    for (const auto* file : {static_cast<const ServiceFile*>(&*store_), static_cast<const ServiceFile*>(&*mark_)}) {
      for (const auto& path : file->setAsidePaths()) {
        countFile(path);
        files.push_back(nameOf(path));
      }
    }
    for (const long long picture : avatars.keptFor()) {
      out.onFile.countUser(picture);
      files.push_back(Avatars::fileName(picture));
    }
    if (out.stop.empty()) out.stop = out.onFile.past();
    // Where the service's files are but none tells where the counters stood (the store and the
    // mark lost or damaged past reading), going on from what they do show could hand out again
    // what the lost counters had. Removing those files alone would not do either: a phone still
    // signed in under an id handed out would take over whoever gets that id next. Counting
    // starts afresh only in an empty folder, the phones' data gone with it.
    if (out.stop.empty() && !files.empty() && !out.stored && !out.marked && !out.onFile.holdsEveryCounter()) {
      out.countersLost = true;
      out.stop = "no file of " + folder_ +
                 " tells where its identifiers go on from (the store and the mark are missing or damaged past "
                 "reading), though files of the service that show identifiers handed out are there (" +
                 listed(files) + ")";
    }
    return out;
  }

  // Names, the first few of them when they are many.
  static std::string listed(const std::vector<std::string>& names) {
    static constexpr std::size_t kShown = 6;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) text += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > kShown) text += " and " + std::to_string(names.size() - kShown) + " more";
    return text;
  }

  // Keeps `state`'s counters in the mark when they have gone past it; false with `error` when
  // they could not be kept. Under mutex_.
  bool markCounters(const ServiceState& state, std::string& error) {
    auto counters = state.counters();
    if (!mark_ || counters == marked_) return true;
    if (!mark_->write(counters, error)) return false;
    marked_ = std::move(counters);
    return true;
  }

  const std::function<std::chrono::system_clock::time_point()> now_;
  const std::string folder_;
  mutable std::mutex mutex_;
  ServiceState state_;
  std::optional<FolderLock> folderLock_;  // held from open() on, while the folder is in use
  std::optional<ServiceStore> store_;
  std::optional<IdentifierMark> mark_;
  nlohmann::json marked_;  // the counters the mark holds, as last read or written
  std::map<long long, nlohmann::json> others_;  // conferences of nobody's schedule; not stored
  IdentifiersOnFile known_;  // the identifiers the service holds of its own, never handed out
};

// A user's record as the service sends it, without a password: the service keeps none it
// could give back. The picture is the one the user uploaded (served at `host`), else the
// demo picture drawn for the user's own id, so that neither a registered user nor a picture
// uploaded before a later sign-in shows the demo account's.
nlohmann::json recordOf(const RestAccount& a, const Avatars& avatars, const User& u, const std::string& host) {
  std::string icon = a.iconUrl;
  if (const auto picture = avatars.of(u.userId)) {
    icon = uploadedAvatarUrl(host, u.userId, *picture);
  } else if (!a.iconUrl.empty()) {
    icon = a.iconUrl.substr(0, a.iconUrl.rfind('/') + 1) + std::to_string(u.userId) + ".png";
  }
  return {{"userStatus", 1},       {"userId", std::to_string(u.userId)},
          {"selfName", u.name},    {"pcode1", u.pcode1},
          {"pcode2", u.pcode2},    {"mobile", u.mobile},
          {"email", u.email},      {"icon_url", icon},
          {"productType", 1},      {"showContacts", 1},
          {"organizationId", a.organizationId}, {"deployment", a.deployment},
          {"identity", "1"}};
}

// Case-folded, so that containment ignores case.
icu::UnicodeString folded(const std::string& text) {
  return icu::UnicodeString::fromUTF8(text).foldCase();
}

// A name's Mandarin reading in Latin letters without tones or blanks ("张三" -> "zhangsan").
// Handlers run on the server's worker threads: each keeps its own transliterator.
icu::UnicodeString reading(const std::string& name) {
  thread_local const std::unique_ptr<icu::Transliterator> transliterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
        "Han-Latin; NFD; [:Nonspacing Mark:] Remove; NFC; [:White_Space:] Remove", UTRANS_FORWARD, status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  if (!transliterator) return {};
  transliterator->transliterate(text);
  return text.foldCase();
}

std::string digitsOf(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

// Whether a directory person matches the keyword: every blank-separated term is found in the
// name, its reading, the e-mail or, for a term of digits, the phone's digits.
bool directoryMatch(const nlohmann::json& person, const std::string& keyword) {
  const auto text = [&person](const char* key) { return member(person, key); };
  std::istringstream terms(keyword);
  std::string term;
  while (std::getline(terms, term, ' ')) {
    if (term.empty()) continue;
    const icu::UnicodeString t = folded(term);
    bool hit = folded(text("name")).indexOf(t) >= 0 || reading(text("name")).indexOf(t) >= 0 ||
               folded(text("email")).indexOf(t) >= 0;
    if (!hit && digitsOf(term) == term) {
      hit = digitsOf(text("mobile")).find(term) != std::string::npos ||
            digitsOf(text("phone")).find(term) != std::string::npos;
    }
    if (!hit) return false;
  }
  return true;
}

const RecordedRequest::FilePart* part(const RecordedRequest& r, const std::string& name) {
  for (const auto& f : r.files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// One page of the help site: its title as the heading, then the body.
std::string handbookPage(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head>\n<body><h1>" +
         title + "</h1>\n" + body + "</body></html>\n";
}

// A reply's body as JSON; a discarded value for another body.
nlohmann::json jsonOf(const Reply& reply) { return peerjson::parseOrDiscarded(reply.body); }
// The "status" of a JSON reply; 0 for another.
int statusOf(const Reply& reply) {
  const auto body = jsonOf(reply);
  return body.is_object() ? body.value("status", 0) : 0;
}

// Where a confirmation link leads, on the service's own address.
constexpr const char* kConfirmPath = "/mail/confirm";
constexpr const char* kPlainText = "text/plain; charset=utf-8";
// What is no mobile number where one is asked for, and what is no name where one is set:
// statuses the application has no text of its own for, so each request shows its general
// failure (its screens let neither through).
constexpr int kNotANumber = 52001;
constexpr int kNotAName = 52002;
// A registration's code checked after it has lapsed: "激活码已过期" in the application.
constexpr int kCodeLapsed = 52007;
// The code check of a new number has a word for each failure; the application shows its
// general one for this.
constexpr const char* kNotANumberWord = "mobileInvalid";

// The mail that asks the owner of `address` to confirm it, as a real service sends it. It
// greets by a name the name rule allows only, never by text that could pass for a link.
Mail confirmationMail(const User& user, const std::string& address, const std::string& link) {
  const auto name = ruledName(user.name);
  return {address, "请确认你的邮箱地址",
          (name ? *name + "，你好" : std::string("你好")) + "：\n\n" + "你的帐号要使用这个邮箱：" + address +
              "\n请打开下面的链接确认：\n\n" + link + "\n\n" +
              "确认后，下次登录时帐号就使用这个邮箱。链接只能使用一次；如果这不是你本人的操作，"
              "请忽略这封邮件。\n",
          link};
}

}  // namespace

std::string decodeBase64(const std::string& text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else continue;  // line breaks and padding
    value = (value << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return out;
}

bool isValidLogForm(const RecordedRequest& r, const std::string& sessionKey) {
  static const std::string boundary = "---------------------------7db4452f0e0e";
  const auto query = r.params.find("wqz_p");
  if (r.method != "POST" || query == r.params.end() || query->second != "c") return false;
  if (r.header("sessionkey") != sessionKey || r.header("vesklogfolder") != "BrivaneBox") return false;
  const std::string fileName = r.header("vesklogfilename");
  if (fileName.empty() || r.header("content-type") != "multipart/form-data; boundary=" + boundary) return false;
  const auto* file = part(r, "veskLogFile");
  const auto* submit = part(r, "btn01");
  if (r.files.size() != 2 || !file || !submit) return false;
  if (file->filename != fileName || file->contentType != "application/octet-stream") return false;
  if (!submit->filename.empty() || submit->content != "submit") return false;
  // The parts as the form writes them; any other framing would change the length.
  const std::string expected = "--" + boundary + "\r\n" +
                               "Content-Disposition: form-data; name=\"veskLogFile\"; filename=\"" + fileName +
                               "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file->content + "\r\n--" +
                               boundary + "\r\nContent-Disposition: form-data; name=\"btn01\"\r\n\r\nsubmit\r\n--" +
                               boundary + "--\r\n";
  return r.header("content-length") == std::to_string(expected.size());
}

RestStart installRestDefaults(ConfServer& server, const RestAccount& account, const std::string& base) {
  const RestAccount a = account;
  auto post = [&](const std::string& path, Handler h) { server.route("POST", base + path, std::move(h)); };

  auto service = std::make_shared<Service>(a);
  const RestStart start = service->open();
  if (!start.serving) return start;
  const auto recordFor = [a, service](const User& u, const RecordedRequest& r) {
    return recordOf(a, service->avatars, u, r.header("host"));
  };
  // A copy of the user `find` picks, or none.
  const auto userWhere = [service](auto find) {
    return service->read([&find](const ServiceState& s) -> std::optional<User> {
      const User* u = find(s);
      return u ? std::optional<User>(*u) : std::nullopt;
    });
  };

  post("/user/login/loginAccount", [a, recordFor, userWhere](const RecordedRequest& r) {
    const auto body = r.json();
    // An enterprise site signs in the demo account.
    const auto user = userWhere([&](const ServiceState& s) {
      return member(body, "siteUrl").empty() ? s.byLogin(member(body, "userName")) : s.byId(std::to_string(a.userId));
    });
    if (!user) return Reply::json(failure(50411, "no account of that name"));
    const std::string password = member(body, "password");
    if (!user->password || !user->password->matches(password)) {
      return Reply::json(failure(50402, "account and password do not match"));
    }
    // The record carries the password the request proved: the service keeps none to give.
    auto record = recordFor(*user, r);
    record["password"] = password;
    return Reply::json(ok(record));
  });
  post("/account/mobile/sendRegistActiveCode", [service](const RecordedRequest& r) {
    const auto body = r.json();
    const auto mobile = member(body, "mobile");
    if (!isMobileNumber(mobile)) return Reply::json(failure(kNotANumber, "not a mobile number"));
    if (const auto fault = registrationNameFault(member(body, "name")); !fault.empty()) {
      return Reply::json(failure(kNotAName, fault));
    }
    const long long now = service->secondsNow();
    return service->change([&](ServiceState& s) {
      if (s.byMobile(mobile)) return Reply::json(failure(52009, "already registered"));
      s.pendingNames[mobile] = member(body, "name");
      s.codesAsked[mobile] = now;
      return Reply::json(ok());
    });
  });
  post("/account/mobile/sendResetRequest", [userWhere](const RecordedRequest& r) {
    const auto body = r.json();
    if (body.is_object() && body.contains("mobile") && !isMobileNumber(member(body, "mobile"))) {
      return Reply::json(failure(kNotANumber, "not a mobile number"));
    }
    if (body.is_object() && body.contains("email") &&
        !userWhere([&](const ServiceState& s) { return s.byEmail(member(body, "email")); })) {
      return Reply::json(failure(52006, "unknown e-mail address"));
    }
    return Reply::json(ok());
  });
  post("/account/mobile/sendPCUrl", [](const RecordedRequest&) { return Reply::json(ok()); });
  post("/account/mobile/validRegistActiveCode", [a, service, recordFor](const RecordedRequest& r) {
    const auto body = r.json();
    if (member(body, "activeCode") != a.smsCode) return Reply::json(failure(52008, "wrong code"));
    const auto mobile = member(body, "mobile");
    if (!isMobileNumber(mobile)) return Reply::json(failure(kNotANumber, "not a mobile number"));
    const long long now = service->secondsNow();
    return service->change([&](ServiceState& s) {
      if (s.byMobile(mobile)) return Reply::json(failure(52009, "already active"));
      // Only a number whose code request was taken was sent a code: for any other, no code
      // is right. A code serves for a while from its request, as a reset's does.
      const auto pending = s.pendingNames.find(mobile);
      if (pending == s.pendingNames.end()) return Reply::json(failure(52008, "no code was sent to the number"));
      if (s.registrationCodeLapsed(mobile, now)) return Reply::json(failure(kCodeLapsed, "the code has lapsed"));
      if (!s.userIdLeft() || !s.passcodesLeft(2)) return Reply::json(failure(Service::kNotKept, Service::kNoneLeft));
      // The new user keeps the name the code was asked for with, and has a meeting room of
      // their own.
      User user{s.nextUserId++, mobile, "", pending->second, std::nullopt, "", "", "", 0};
      s.pendingNames.erase(pending);
      s.codesAsked.erase(mobile);
      user.pcode1 = std::to_string(++s.nextPcode);
      user.pcode2 = std::to_string(++s.nextPcode);
      s.users.push_back(user);
      return Reply::json(ok(recordFor(user, r)));
    });
  });
  // The check of a reset code: only a number the service holds was sent one. A code
  // accepted lets that number, and no other, have its password reset, once, soon.
  post("/account/mobile/validActiveCode", [a, service, recordFor, userWhere](const RecordedRequest& r) {
    const auto body = r.json();
    const auto code = member(body, "activeCode").empty() ? member(body, "code") : member(body, "activeCode");
    const auto mobile = member(body, "mobile");
    const auto user = userWhere([&](const ServiceState& s) { return s.byMobile(mobile); });
    // No code is sent to what is no number.
    if (code != a.smsCode || !isMobileNumber(mobile) || !user) return Reply::json(failure(50401, "wrong code"));
    service->resets.grant(user->mobile);
    return Reply::json(ok(recordFor(*user, r)));
  });
  post("/account/mobile/resetPassword", [service, recordFor](const RecordedRequest& r) {
    const auto body = r.json();
    const auto mobile = member(body, "mobile");
    const auto hash = PasswordHash::of(member(body, "password"));
    if (!hash) return Reply::json(failure(Service::kNotKept, "no password could be made"));
    if (!service->resets.take(mobile)) return Reply::json(failure(50401, "no reset code was accepted for the number"));
    Reply reply = service->change([&](ServiceState& s) {
      auto* user = s.byMobile(mobile);
      if (!user) return Reply::json(failure(52006, "unknown mobile number"));
      user->password = hash;
      return Reply::json(ok(recordFor(*user, r)));
    });
    // A reset the service could not keep may be tried again without a new code.
    if (statusOf(reply) == Service::kNotKept) service->resets.grant(mobile);
    return reply;
  });
  // Profile changes, told apart by the body's keys.
  // A new address waits for its owner: the mail to it carries a link with a token of its own
  // (only its digest is kept), and following the link makes the address the account's. The
  // address is checked against the other accounts' here and again when the link is followed.
  const auto mail = a.mailFolder.empty() ? nullptr : std::make_shared<MailDrop>(a.mailFolder);
  const std::string confirmBase = server.baseUrl() + kConfirmPath + "?token=";
  const auto changeEmail = [service, mail, confirmBase](const User& user, const std::string& address) {
    if (!isPlausibleAddress(address)) return Reply::json(ok({{"status", 0}, {"result", "emailInvalid"}}));
    const auto token = newLinkToken();
    if (!token) return Reply::json(ok({{"status", 0}}));
    const nlohmann::json accepted = ok({{"status", 1}});
    Reply reply = service->change([&](ServiceState& s) {
      if (s.emailTaken(address, user.userId)) return Reply::json(ok({{"result", "emailExist"}}));
      s.awaitConfirmation(user.userId, address, linkTokenDigest(*token));
      return Reply::json(accepted);
    });
    // Without a mail folder the mail goes nowhere; a mail that could not be written is no
    // mail sent, and the user hears so (the address waits all the same, for a mail sent again).
    std::string error;
    if (jsonOf(reply) == accepted && mail && !mail->send(confirmationMail(user, address, confirmBase + *token), error)) {
      std::fprintf(stderr, "conf-server: the mail to %s was not sent: %s\n", address.c_str(), error.c_str());
      return Reply::json(ok({{"status", 0}}));
    }
    return reply;
  };
  server.route("GET", kConfirmPath, [service](const RecordedRequest& r) {
    const auto token = r.params.find("token");
    const std::string digest = token == r.params.end() ? std::string() : linkTokenDigest(token->second);
    return service->change([&](ServiceState& s) {
      const auto pending = s.pendingAddresses.find(digest);
      if (pending == s.pendingAddresses.end()) {
        return Reply::text("这个链接已经失效：它已用过，或已有更新的确认邮件。\n", kPlainText, 404);
      }
      const std::string address = pending->second.email;
      const long long userId = pending->second.userId;
      s.pendingAddresses.erase(pending);
      if (s.emailTaken(address, userId)) {
        return Reply::text(address + " 已绑定其他帐号，请在手机上换一个邮箱。\n", kPlainText, 409);
      }
      if (auto* u = s.byId(std::to_string(userId))) u->email = address;
      return Reply::text("邮箱 " + address + " 已确认。下次登录后，帐号就使用这个邮箱。\n", kPlainText);
    });
  });
  post("/user/setting/userInfo", [a, service, recordFor, userWhere, changeEmail](const RecordedRequest& r) {
    const auto body = r.json();
    const std::string userId = member(body, "userId");
    const auto has = [&](const char* key) { return body.is_object() && body.contains(key); };
    const auto done = [] { return Reply::json(ok({{"status", 1}})); };
    const auto user = userWhere([&](const ServiceState& s) { return s.byId(userId); });
    if (!user) {
      // The code screen asks for a code again with whatever its opener named the user by
      // (a registration's name, a reset's empty address): the number says whose code it is,
      // one waiting for its activation (the code sent again serves from now on) or one that
      // names an account.
      const auto unknown = [] { return Reply::json(failure(50102, "unknown user")); };
      if (has("phone") && !body["phone"].contains("autoCode")) {
        const auto mobile = member(body["phone"], "mobile");
        if (!isMobileNumber(mobile)) return unknown();
        const long long now = service->secondsNow();
        return service->change([&](ServiceState& s) {
          if (s.pendingNames.count(mobile) != 0) {
            s.codesAsked[mobile] = now;
            return done();
          }
          return s.byMobile(mobile) ? done() : unknown();
        });
      }
      return unknown();
    }
    const auto mobileExist = [] { return Reply::json(ok({{"result", "mobileExist"}})); };
    if (has("phone")) {
      const auto& phone = body["phone"];
      const auto mobile = member(phone, "mobile");
      const bool check = phone.is_object() && phone.contains("autoCode");
      // The screens send digits alone; anything else would leave the account without a number
      // a sign-in reaches.
      if (!isMobileNumber(mobile)) {
        return Reply::json(check ? ok({{"result", kNotANumberWord}}) : failure(kNotANumber, "not a mobile number"));
      }
      const long long now = service->secondsNow();
      if (check) {
        const auto wrongCode = [] { return Reply::json(ok({{"result", "activeCodeError"}})); };
        if (member(phone, "autoCode") != a.smsCode) return wrongCode();
        // Whose the number is is decided under the change's lock: of two claims on one free
        // number, the second finds it taken. A code was sent only to the number the account
        // last asked one for, and serves for a while, as a registration's does.
        return service->change([&](ServiceState& s) {
          auto* u = s.byId(userId);
          if (!u || u->numberAsked != mobile) return wrongCode();
          if (lapsed(u->numberAskedAt, now)) return Reply::json(ok({{"result", "ativieCodeOverdue"}}));
          if (s.mobileTaken(mobile, user->userId)) return mobileExist();
          u->mobile = mobile;
          u->numberAsked.clear();
          u->numberAskedAt = 0;
          return done();
        });
      }
      // The code goes to the number, which the account's next check names.
      return service->change([&](ServiceState& s) {
        auto* u = s.byId(userId);
        if (!u) return Reply::json(failure(50102, "unknown user"));
        if (s.mobileTaken(mobile, user->userId)) return mobileExist();
        u->numberAsked = mobile;
        u->numberAskedAt = now;
        return done();
      });
    }
    if (has("email")) return changeEmail(*user, member(body, "email"));
    if (has("oldPass")) {
      const auto wrongOld = [] { return Reply::json(ok({{"status", 0}, {"result", "wrong old password"}})); };
      if (!user->password || !user->password->matches(member(body, "oldPass"))) return wrongOld();
      const auto hash = PasswordHash::of(member(body, "newPass"));
      if (!hash) return Reply::json(ok({{"status", 0}}));
      return service->change([&](ServiceState& s) {
        auto* u = s.byId(userId);
        // Only over the password the old one was checked against.
        if (!u || u->password != user->password) return wrongOld();
        u->password = hash;
        return done();
      });
    }
    if (has("name")) {
      // The name screen's rule, for whatever sends the request.
      const auto name = ruledName(member(body, "name"));
      if (!name) return Reply::json(failure(kNotAName, "not a name the name rule allows"));
      return service->change([&](ServiceState& s) {
        if (auto* u = s.byId(userId)) u->name = *name;
        return done();
      });
    }
    if (has("filedata")) {
      auto picture = decodeBase64(member(body, "filedata"));
      const std::string url = uploadedAvatarUrl(r.header("host"), user->userId, picture);
      if (!service->avatars.keep(user->userId, std::move(picture))) {
        return Reply::json(failure(Service::kNotKept, "the picture could not be kept"));
      }
      return Reply::json(ok({{"url", url}}));
    }
    return Reply::json(ok(recordFor(*user, r)));
  });
  server.routePrefix("GET", "/avatar/", [service](const RecordedRequest& r) {
    const auto picture = service->avatars.of(std::atoll(r.path.substr(r.path.rfind('/') + 1).c_str()));
    if (!picture) return Reply::text("no such picture", "text/plain", 404);
    return Reply::text(*picture, "image/jpeg");
  });
  post("/user/logout/logoutAccount", [](const RecordedRequest&) { return Reply::json(ok()); });
  post("/account/mobile/uploadBugFiles", [](const RecordedRequest&) { return Reply::json(ok(nlohmann::json::object())); });

  // Each user's own recent meetings.
  post("/conference/business/getTimelyconfList", [service](const RecordedRequest& r) {
    const auto userId = member(r.json(), "userId");
    auto recent = service->read([&](const ServiceState& s) -> std::optional<nlohmann::json> {
      const User* u = s.byId(userId);
      return u ? std::optional<nlohmann::json>(s.recentOf(*u)) : std::nullopt;
    });
    if (!recent) return Reply::json(failure(50102, "unknown user"));
    return Reply::json(ok(std::move(*recent)));
  });
  post("/conference/business/getConferenceList", [service](const RecordedRequest& r) {
    const auto body = r.json();
    const auto days = service->read([&](const ServiceState& s) {
      return s.days(member(body, "userId"), member(body, "startDate").substr(0, 10),
                    member(body, "endDate").substr(0, 10));
    });
    return Reply::json(ok({{"list", days}}));
  });
  // ".../getClientDate/6/<conference>/<user>/<member flag>/<language>"
  server.routePrefix("GET", base + "/conference/business/getClientDate/", [service](const RecordedRequest& r) {
    // Pieces of the path as sent, so an escaped "/" stays inside its piece.
    const std::string target = r.target.substr(0, r.target.find('?'));
    const std::string rest = target.substr(target.find("/getClientDate/") + 15);
    const auto first = rest.find('/');
    const auto second = first == std::string::npos ? first : rest.find('/', first + 1);
    const std::string conference =
        second == std::string::npos ? std::string() : percentDecode(rest.substr(first + 1, second - first - 1));
    const auto m = service->conference(conference);
    if (!m) return Reply::json(failure(50101, "no such conference"));
    nlohmann::json details = *m;
    details["confHostName"] = member(*m, "userName");
    return Reply::json(ok(details));
  });

  // The session's user is the one the body's "userId" names (the sign-in handed it out); the
  // meeting is filed under that user, with that user as its host.
  // A booking and a change are held to the rules a meeting server keeps, each refusal with the
  // status whose text the application shows (it looks a status up among the booking texts
  // first, then among the change's), and a refusal files or changes nothing: a title, a
  // start it can read, a length of whole minutes up to a day, a start neither gone by nor more
  // than six months ahead, and no other meeting of the host's at the same time. A change
  // leaves a meeting that is over as it was, and the time of one that has begun.
  post("/conference/conference/reservConference", [service](const RecordedRequest& r) {
    const auto body = r.json();
    const std::string userId = member(body, "userId");
    const std::string starttime = member(body, "starttime");
    const auto length = lengthOf(body, r.body);
    const auto span = length.kind == Length::Kind::Minutes ? spanOf(starttime, length.minutes) : std::nullopt;
    const Civil now = service->now();
    return service->change([&](ServiceState& s) {
      const auto* user = s.byId(userId);
      if (!user) return Reply::json(failure(50102, "unknown user"));
      if (isBlankTitle(member(body, "title"))) return Reply::json(failure(50102, "no title"));
      if (starttime.empty()) return Reply::json(failure(50102, "no start time"));
      switch (length.kind) {
        case Length::Kind::Missing: return Reply::json(failure(50102, "no length"));
        case Length::Kind::NotMinutes: return Reply::json(failure(50503, "a length is whole minutes"));
        case Length::Kind::TooLong: return Reply::json(failure(kTooLong, "longer than a meeting lasts"));
        case Length::Kind::Minutes: break;
      }
      // Nothing is filed for a start the service cannot read, and the caller hears so.
      if (!span) return Reply::json(failure(50503, "unreadable start time"));
      if (span->from < now) return Reply::json(failure(50502, "a start gone by"));
      if (span->from > latestStart(now)) return Reply::json(failure(50505, "a start more than six months ahead"));
      if (s.meetsAnother(userId, -1, *span)) return Reply::json(failure(50504, "the host has a meeting then"));
      if (!s.conferenceIdLeft() || !s.passcodesLeft(2)) return Reply::json(failure(Service::kNotKept, Service::kNoneLeft));
      const long long id = ++s.nextConference;
      const std::string pcode1 = std::to_string(++s.nextPcode);
      const std::string pcode2 = std::to_string(++s.nextPcode);
      s.meetings[userId][id] = {
          {"conferenceId", id},       {"conferenceTitle", member(body, "title")},
          {"creatorAccount", user->email.empty() ? user->mobile : user->email},
          {"startTime", span->start}, {"endTime", span->end},
          {"isHost", 1},              {"pcode1", pcode1},
          {"pcode2", pcode2},         {"userName", user->name},
          {"attendeeList", invitees(body)}};
      return Reply::json(ok({{"conferenceId", id}, {"pcode2", pcode2}, {"title", member(body, "title")}}));
    });
  });
  post("/conference/conference/updateReservConference", [service](const RecordedRequest& r) {
    const auto body = r.json();
    const auto length = lengthOf(body, r.body);
    const auto span =
        length.kind == Length::Kind::Minutes ? spanOf(member(body, "starttime"), length.minutes) : std::nullopt;
    const Civil now = service->now();
    return service->change([&](ServiceState& s) {
      const std::string userId = member(body, "userId");
      const auto own = s.meetings.find(userId);
      if (own == s.meetings.end()) return Reply::json(failure(50805, "no such conference"));
      const auto it = own->second.find(numberOf(member(body, "conferenceId")));
      if (it == own->second.end()) return Reply::json(failure(50805, "no such conference"));
      const auto was = spanOfKept(it->second);
      if (was && was->to <= now) return Reply::json(failure(50806, "the meeting is over"));
      if (isBlankTitle(member(body, "title"))) return Reply::json(failure(50102, "no title"));
      if (length.kind == Length::Kind::TooLong) return Reply::json(failure(kTooLong, "longer than a meeting lasts"));
      if (length.kind != Length::Kind::Minutes) return Reply::json(failure(50801, "a length is whole minutes"));
      // A change whose start cannot be read changes nothing.
      if (!span) return Reply::json(failure(50801, "unreadable start time"));
      // Its title and invitees may change whenever; its time only before it begins, to a time
      // a booking could take.
      if (!was || was->from != span->from || was->to != span->to) {
        if (was && was->from <= now) return Reply::json(failure(50804, "the meeting has begun: its time stays"));
        if (span->from < now) return Reply::json(failure(50803, "a start gone by"));
        if (span->from > latestStart(now)) return Reply::json(failure(50505, "a start more than six months ahead"));
        if (s.meetsAnother(userId, it->first, *span)) return Reply::json(failure(50807, "the host has a meeting then"));
      }
      it->second["startTime"] = span->start;
      it->second["endTime"] = span->end;
      it->second["conferenceTitle"] = member(body, "title");
      it->second["attendeeList"] = invitees(body);
      return Reply::json(ok({{"conferenceId", it->first}}));
    });
  });
  // A meeting is deleted only before it begins: once its start has gone by, running or over,
  // it stays.
  post("/conference/conference/cancelReservConference", [service](const RecordedRequest& r) {
    const auto body = r.json();
    const Civil now = service->now();
    return service->change([&](ServiceState& s) {
      const auto own = s.meetings.find(member(body, "userId"));
      if (own == s.meetings.end()) return Reply::json(failure(50902, "no such conference"));
      const auto it = own->second.find(numberOf(member(body, "conferenceId")));
      if (it == own->second.end()) return Reply::json(failure(50902, "no such conference"));
      if (const auto span = spanOfKept(it->second); span && span->from <= now) {
        return Reply::json(failure(50903, "会议已召开，不允许删除日志"));
      }
      own->second.erase(it);
      return Reply::json(ok());
    });
  });
  server.routePrefix("POST", base + "/conference/conference/getConfLinkToUC", [](const RecordedRequest& r) {
    // The link is the result itself, as text.
    return Reply::json(ok("https://meet.tvbox.example/j/" + member(r.json(), "conferenceId")));
  });

  // A small directory: the root holds two units; people sit in the units. Among them one
  // without e-mail (null) and one whose phone and e-mail are both empty.
  struct DirectoryPerson {
    const char* unit;
    nlohmann::json object;
  };
  static const std::vector<DirectoryPerson> kDirectory = {
      {"10", {{"user_id", 1001}, {"name", "张三"}, {"mobile", "13900000001"}, {"email", "zhangsan@tvbox.example"},
              {"avatar", ""}, {"organization", "研发部"}, {"position", "工程师"}}},
      {"10", {{"user_id", 1002}, {"name", "李四"}, {"mobile", "13900000002"}, {"email", nullptr},
              {"avatar", ""}, {"organization", "研发部"}, {"position", "测试工程师"}}},
      {"20", {{"user_id", 1003}, {"name", "王五"}, {"mobile", "13900000003"}, {"email", "wangwu@tvbox.example"},
              {"avatar", ""}, {"organization", "市场部"}, {"position", "经理"}}},
      {"20", {{"user_id", 1004}, {"name", "赵六"}, {"phone", ""}, {"email", ""},
              {"avatar", ""}, {"organization", "市场部"}, {"position", ""}}},
  };
  server.routePrefix("GET", base + "/contacts/organization/getNodeInfoById/", [](const RecordedRequest& r) {
    const auto node = r.path.substr(r.path.rfind('/') + 1);
    nlohmann::json units = nlohmann::json::array();
    nlohmann::json people = nlohmann::json::array();
    if (node == "0") {
      units.push_back({{"name", "研发部"}, {"node_id", "10"}, {"number", 2}});
      units.push_back({{"name", "市场部"}, {"node_id", "20"}, {"number", 2}});
    }
    for (const auto& p : kDirectory) {
      if (node == p.unit) people.push_back(p.object);
    }
    return Reply::json(ok({{"nodes", {{"nodes", units}, {"contacts", people}}}}));
  });
  server.routePrefix("GET", base + "/contacts/organization/searchContacts", [](const RecordedRequest& r) {
    const auto param = [&r](const char* key) {
      const auto it = r.params.find(key);
      return it == r.params.end() ? std::string() : it->second;
    };
    // The keyword arrives between single quotes.
    std::string keyword = param("keyword");
    if (keyword.size() >= 2 && keyword.front() == '\'' && keyword.back() == '\'') {
      keyword = keyword.substr(1, keyword.size() - 2);
    }
    const long long limit = std::atoll(param("limit").c_str());
    nlohmann::json people = nlohmann::json::array();
    for (const auto& p : kDirectory) {
      if (limit > 0 && static_cast<long long>(people.size()) >= limit) break;
      if (directoryMatch(p.object, keyword)) people.push_back(p.object);
    }
    return Reply::json(ok({{"contacts", people}}));
  });
  post("/contacts/contacts/getContactsList", [](const RecordedRequest&) { return Reply::json(ok(nlohmann::json::array())); });

  auto version = [a](const RecordedRequest&) {
    return Reply::json(ok({{"version", a.latestVersion},
                           {"updateUrl", "https://download.tvbox.example/app"},
                           {"shareBaseUrl", "https://share.tvbox.example/"}}));
  };
  post("/user/setting/getVersion", version);
  server.routePrefix("POST", base + "/account/mobile/getVersion/", version);
  server.routePrefix("GET", base + "/account/mobile/getVersion/", version);

  // Push-server sign-in and the phone log upload, as the shell and box services send them.
  post("/push/login", [](const RecordedRequest&) { return Reply::json(ok({{"token", "push-demo"}})); });
  // The message server's sign-in: a script call "cb({...})" naming the user's channel.
  server.route("GET", base + "/message/message/signMessage", [](const RecordedRequest& r) {
    std::string cname;
    if (const auto it = r.params.find("cname"); it != r.params.end()) cname = it->second;
    const nlohmann::json channel = {{"sub_url", "http://" + r.header("host") + "/message/sub"},
                                    {"cname", cname},
                                    {"token", "push-" + std::to_string(std::hash<std::string>{}(cname) % 1000000)}};
    return Reply::text("cb(" + channel.dump() + ")", "text/javascript");
  });
  server.route("POST", "/log/upload", [](const RecordedRequest& r) {
    return Reply::json(ok({{"files", static_cast<int>(r.files.size())}}));
  });
  server.route("POST", "/log/formhandle.php", [a](const RecordedRequest& r) {
    Reply reply = Reply::text(isValidLogForm(r, a.logSessionKey) ? kLogFormSuccess : kLogFormFailure, "text/html");
    reply.headers.emplace_back("Connection", "close");  // the form handler keeps no connection open
    return reply;
  });

  // The phone application's version document, on the online environment's REST base.
  // A demo avatar per user, drawn by our own encoder (the application's decoder reads it).
  server.routePrefix("GET", "/static/avatar/", [](const RecordedRequest& r) {
    const std::string file = r.path.substr(std::string("/static/avatar/").size());
    const auto dot = file.rfind(".png");
    if (file.empty() || dot == std::string::npos || dot + 4 != file.size() || file.find('/') != std::string::npos) {
      return Reply::text("not found", "text/plain", 404);
    }
    return Reply::text(demoAvatarPng(file.substr(0, dot)), "image/png");
  });
  // The help site's handbook, pages of our own: what the box does, step by step.
  server.route("GET", "/help/box/user/index.html", [](const RecordedRequest&) {
    return Reply::text(handbookPage(kHelpPageTitle,
                                    "<p>用手机遥控会议室里的盒子：入会、调节音量、转动摄像头、安排电视显示的参会人。"
                                    "遇到问题请先看<a href=\"faq.html\">常见问题</a>。</p>\n"
                                    "<h2>一、连接盒子</h2>\n<ol>\n"
                                    "<li>确认手机已连接网络，盒子已开机并连接电视。</li>\n"
                                    "<li>在首页点“立即入会”，扫描电视上显示的二维码。</li>\n"
                                    "<li>盒子入会后，手机显示“会议遥控”，选择会议语音方式即可开始。</li>\n</ol>\n"
                                    "<h2>二、会议中的操作</h2>\n<ul>\n"
                                    "<li><b>音量</b>：点按或拖动滑块，调节盒子扬声器的音量。</li>\n"
                                    "<li><b>摄像头</b>：按方向键转动摄像头，按 + 或 − 变焦。</li>\n"
                                    "<li><b>静音</b>：关闭或打开盒子的麦克风。</li>\n"
                                    "<li><b>退出</b>：盒子离开会议，手机回到首页。</li>\n</ul>\n"
                                    "<h2>三、侧栏与设置</h2>\n"
                                    "<p>从左侧打开侧栏，拖动参会人安排电视画面，点“发布”后电视按新的布局显示；"
                                    "点“设置”查看盒子的版本、网络、摄像头、扬声器和麦克风。</p>\n"),
                       "text/html; charset=utf-8");
  });
  server.route("GET", "/help/box/user/faq.html", [](const RecordedRequest&) {
    return Reply::text(handbookPage("常见问题",
                                    "<h3>扫描二维码后没有反应？</h3>\n"
                                    "<p>请确认手机和盒子都能连接网络，然后在侧栏点“重新扫描”。</p>\n"
                                    "<h3>电视上看不到某位参会人？</h3>\n"
                                    "<p>在侧栏的电视布局中把他拖入画面，再点“发布”。</p>\n"
                                    "<p><a href=\"index.html\">返回使用手册</a></p>\n"),
                       "text/html; charset=utf-8");
  });
  server.route("GET", base + "/rs/boxs/getVersion/app/ios", [a](const RecordedRequest&) {
    return Reply::json(ok({{"version_number", a.iosVersionNumber}, {"downloadpackageurl", a.iosPackageUrl}}));
  });
  return start;
}

}  // namespace confserver
