#include "tools/conf-server/rest_routes.h"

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
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include <unicode/translit.h>
#include <unicode/unistr.h>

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

nlohmann::json userRecord(const RestAccount& a) {
  return {{"userStatus", 1},      {"userId", std::to_string(a.userId)},
          {"selfName", a.selfName}, {"password", a.password},
          {"pcode1", a.pcode1},   {"pcode2", a.pcode2},
          {"mobile", a.mobile},   {"email", a.loginId},
          {"icon_url", a.iconUrl},  {"productType", 1},
          {"showContacts", 1},    {"organizationId", a.organizationId},
          {"deployment", a.deployment}, {"identity", "1"}};
}

std::string today(int dayOffset) {
  const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(dayOffset) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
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

// A readable start and its end `minutes` later, both "yyyy-MM-dd HH:mm:ss".
struct Span {
  std::string start, end;
};
std::optional<Span> spanOf(const std::string& start, long long minutes) {
  auto tm = readStart(start);
  if (!tm) return std::nullopt;
  auto text = [](const std::tm& t) {
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
    return std::string(buf);
  };
  const std::time_t t = timegm(&*tm) + static_cast<std::time_t>(minutes) * 60;
  std::tm end{};
  gmtime_r(&t, &end);
  return Span{text(*tm), text(end)};
}

// Scheduled meetings by user id and conference id. Shared by the routes, which run on the
// server's worker threads: guarded by mutex.
struct MeetingStore {
  std::mutex mutex;
  std::map<std::string, std::map<long long, nlohmann::json>> byUser;
  long long nextConference = 6000;
  long long nextPcode = 300000;

  // The meetings of `user` whose day lies in [from, to] ("yyyy-MM-dd"; empty: unbounded), by day.
  nlohmann::json days(const std::string& user, const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> lock(mutex);
    nlohmann::json out = nlohmann::json::object();
    const auto it = byUser.find(user);
    if (it == byUser.end()) return out;
    for (const auto& [id, m] : it->second) {
      const std::string day = m.value("startTime", std::string()).substr(0, 10);
      if (day.size() != 10 || (!from.empty() && day < from) || (!to.empty() && day > to)) continue;
      if (!out.contains(day)) out[day] = nlohmann::json::array();
      out[day].push_back(m);
    }
    return out;
  }
  std::optional<nlohmann::json> find(const std::string& conference) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [user, meetings] : byUser) {
      for (const auto& [id, m] : meetings) {
        if (std::to_string(id) == conference) return m;
      }
    }
    for (const auto& [id, m] : others) {
      if (std::to_string(id) == conference) return m;
    }
    return std::nullopt;
  }
  // Conferences of nobody's schedule, by conference id.
  std::map<long long, nlohmann::json> others;
};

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

long long numberOf(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(text);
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

// The accounts the fake service knows: the demo account and those registered by SMS code.
// Handlers run on the server's worker threads: everything here is guarded by `mutex`.
struct Accounts {
  struct User {
    long long userId = 0;
    std::string mobile, email, name;
    std::optional<std::string> password;  // none until one is set
  };
  std::mutex mutex;
  std::vector<User> users;
  long long nextUserId = 0;
  std::map<long long, std::string> avatars;  // user id -> picture bytes
  std::string folder;                        // where avatars outlive the service; "" none
  std::map<std::string, std::string> pendingNames;  // mobile -> the name it was registered with

  std::string avatarFile(long long userId) const { return folder + "/avatar-" + std::to_string(userId); }
  void keepAvatar(long long userId, std::string bytes) {
    if (!folder.empty()) std::ofstream(avatarFile(userId), std::ios::binary | std::ios::trunc) << bytes;
    avatars[userId] = std::move(bytes);
  }
  std::optional<std::string> avatar(long long userId) const {
    if (const auto it = avatars.find(userId); it != avatars.end()) return it->second;
    if (folder.empty()) return std::nullopt;
    std::ifstream in(avatarFile(userId), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  User* byLogin(const std::string& login) {
    for (auto& u : users) {
      if (!login.empty() && (u.mobile == login || u.email == login)) return &u;
    }
    return nullptr;
  }
  User* byId(const std::string& id) {
    for (auto& u : users) {
      if (std::to_string(u.userId) == id) return &u;
    }
    return nullptr;
  }
  bool taken(std::string User::*field, const std::string& value, const User* except) const {
    for (const auto& u : users) {
      if (&u != except && u.*field == value) return true;
    }
    return false;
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

// A user's record as the service sends it. The picture is the one the user uploaded (served
// at `host`), else the demo picture drawn for the user's own id, so that neither a registered
// user nor a picture uploaded before a later sign-in shows the demo account's.
nlohmann::json recordOf(const RestAccount& a, const Accounts& accounts, const Accounts::User& u,
                        const std::string& host) {
  nlohmann::json r = userRecord(a);
  r["userId"] = std::to_string(u.userId);
  if (const auto picture = accounts.avatar(u.userId)) {
    r["icon_url"] = uploadedAvatarUrl(host, u.userId, *picture);
  } else if (!a.iconUrl.empty()) {
    r["icon_url"] = a.iconUrl.substr(0, a.iconUrl.rfind('/') + 1) + std::to_string(u.userId) + ".png";
  }
  r["mobile"] = u.mobile;
  r["email"] = u.email;
  r["selfName"] = u.name;
  if (u.password) {
    r["password"] = *u.password;
  } else {
    r.erase("password");
  }
  return r;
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

void installRestDefaults(ConfServer& server, const RestAccount& account, const std::string& base) {
  const RestAccount a = account;
  auto post = [&](const std::string& path, Handler h) { server.route("POST", base + path, std::move(h)); };

  auto accounts = std::make_shared<Accounts>();
  accounts->users.push_back({a.userId, a.mobile, a.loginId, a.selfName, a.password});
  accounts->nextUserId = a.userId + 1;
  accounts->folder = a.storeFolder;

  post("/user/login/loginAccount", [a, accounts](const RecordedRequest& r) {
    const auto body = r.json();
    std::lock_guard lock(accounts->mutex);
    // An enterprise site signs in the demo account.
    auto* user = member(body, "siteUrl").empty() ? accounts->byLogin(member(body, "userName")) : &accounts->users[0];
    if (!user || !user->password || member(body, "password") != *user->password) {
      return Reply::json(failure(50402, "account and password do not match"));
    }
    return Reply::json(ok(recordOf(a, *accounts, *user, r.header("host"))));
  });
  post("/account/mobile/sendRegistActiveCode", [accounts](const RecordedRequest& r) {
    std::lock_guard lock(accounts->mutex);
    const auto body = r.json();
    if (accounts->byLogin(member(body, "mobile"))) return Reply::json(failure(52009, "already registered"));
    accounts->pendingNames[member(body, "mobile")] = member(body, "name");
    return Reply::json(ok());
  });
  post("/account/mobile/sendResetRequest", [accounts](const RecordedRequest& r) {
    const auto body = r.json();
    std::lock_guard lock(accounts->mutex);
    if (body.is_object() && body.contains("email") && !accounts->byLogin(member(body, "email"))) {
      return Reply::json(failure(52006, "unknown e-mail address"));
    }
    return Reply::json(ok());
  });
  post("/account/mobile/sendPCUrl", [](const RecordedRequest&) { return Reply::json(ok()); });
  post("/account/mobile/validRegistActiveCode", [a, accounts](const RecordedRequest& r) {
    const auto body = r.json();
    if (member(body, "activeCode") != a.smsCode) return Reply::json(failure(52008, "wrong code"));
    std::lock_guard lock(accounts->mutex);
    const auto mobile = member(body, "mobile");
    if (accounts->byLogin(mobile)) return Reply::json(failure(52009, "already active"));
    // The new user keeps the name the code was asked for with.
    const auto pending = accounts->pendingNames.find(mobile);
    const std::string name = pending == accounts->pendingNames.end() ? std::string() : pending->second;
    accounts->users.push_back({accounts->nextUserId++, mobile, "", name, std::nullopt});
    return Reply::json(ok(recordOf(a, *accounts, accounts->users.back(), r.header("host"))));
  });
  post("/account/mobile/validActiveCode", [a](const RecordedRequest& r) {
    const auto body = r.json();
    const auto code = member(body, "activeCode").empty() ? member(body, "code") : member(body, "activeCode");
    if (code != a.smsCode) return Reply::json(failure(50401, "wrong code"));
    return Reply::json(ok(userRecord(a)));
  });
  post("/account/mobile/resetPassword", [a, accounts](const RecordedRequest& r) {
    const auto body = r.json();
    std::lock_guard lock(accounts->mutex);
    auto* user = accounts->byLogin(member(body, "mobile"));
    if (!user) return Reply::json(failure(52006, "unknown mobile number"));
    user->password = member(body, "password");
    auto record = recordOf(a, *accounts, *user, r.header("host"));
    record.erase("password");
    return Reply::json(ok(record));
  });
  // Profile changes, told apart by the body's keys.
  post("/user/setting/userInfo", [a, accounts](const RecordedRequest& r) {
    const auto body = r.json();
    std::lock_guard lock(accounts->mutex);
    auto* user = accounts->byId(member(body, "userId"));
    if (!user) return Reply::json(failure(50102, "unknown user"));
    const auto has = [&](const char* key) { return body.is_object() && body.contains(key); };
    if (has("phone")) {
      const auto& phone = body["phone"];
      const auto mobile = member(phone, "mobile");
      if (phone.is_object() && phone.contains("autoCode")) {
        if (member(phone, "autoCode") != a.smsCode) return Reply::json(ok({{"result", "activeCodeError"}}));
        user->mobile = mobile;
        return Reply::json(ok({{"status", 1}}));
      }
      if (accounts->taken(&Accounts::User::mobile, mobile, user)) return Reply::json(ok({{"result", "mobileExist"}}));
      return Reply::json(ok({{"status", 1}}));
    }
    if (has("email")) {
      if (accounts->taken(&Accounts::User::email, member(body, "email"), user)) {
        return Reply::json(ok({{"result", "emailExist"}}));
      }
      return Reply::json(ok({{"status", 1}}));
    }
    if (has("oldPass")) {
      if (!user->password || member(body, "oldPass") != *user->password) {
        return Reply::json(ok({{"status", 0}, {"result", "wrong old password"}}));
      }
      user->password = member(body, "newPass");
      return Reply::json(ok({{"status", 1}}));
    }
    if (has("name")) {
      user->name = member(body, "name");
      return Reply::json(ok({{"status", 1}}));
    }
    if (has("filedata")) {
      accounts->keepAvatar(user->userId, decodeBase64(member(body, "filedata")));
      return Reply::json(ok({{"url", uploadedAvatarUrl(r.header("host"), user->userId, *accounts->avatar(user->userId))}}));
    }
    return Reply::json(ok(recordOf(a, *accounts, *user, r.header("host"))));
  });
  server.routePrefix("GET", "/avatar/", [accounts](const RecordedRequest& r) {
    std::lock_guard lock(accounts->mutex);
    const auto picture = accounts->avatar(std::atoll(r.path.substr(r.path.rfind('/') + 1).c_str()));
    if (!picture) return Reply::text("no such picture", "text/plain", 404);
    return Reply::text(*picture, "image/jpeg");
  });
  post("/user/logout/logoutAccount", [](const RecordedRequest&) { return Reply::json(ok()); });
  post("/account/mobile/uploadBugFiles", [](const RecordedRequest&) { return Reply::json(ok(nlohmann::json::object())); });

  post("/conference/business/getTimelyconfList", [a](const RecordedRequest&) {
    return Reply::json(ok(nlohmann::json::array(
        {{{"email", a.loginId}, {"hostName", a.selfName}, {"pcode2", a.pcode2}, {"selfName", a.selfName}}})));
  });
  auto store = std::make_shared<MeetingStore>();
  {
    auto& own = store->byUser[std::to_string(a.userId)];
    const auto seed = a.meetings ? *a.meetings
                                 : std::vector<nlohmann::json>{
                                       meeting(a, today(0), "项目周会", "10:00:00", "11:00:00", 5001),
                                       meeting(a, today(1), "产品评审", "14:30:00", "15:30:00", 5002)};
    for (const auto& m : seed) {
      const auto id = m.find("conferenceId");
      const long long key = id != m.end() && id->is_number_integer() ? id->get<long long>() : numberOf(member(m, "conferenceId"));
      own[key] = m;
    }
    for (const auto& c : a.otherConferences) {
      auto details = meeting(a, today(0), c.title, "09:00:00", "18:00:00", c.conferenceId);
      details["userName"] = c.hostName;
      details["isHost"] = 0;
      store->others[c.conferenceId] = details;
    }
  }
  post("/conference/business/getConferenceList", [store](const RecordedRequest& r) {
    const auto body = r.json();
    const auto days = store->days(member(body, "userId"), member(body, "startDate").substr(0, 10),
                                  member(body, "endDate").substr(0, 10));
    return Reply::json(ok({{"list", days}}));
  });
  // ".../getClientDate/6/<conference>/<user>/<member flag>/<language>"
  server.routePrefix("GET", base + "/conference/business/getClientDate/", [store](const RecordedRequest& r) {
    // Pieces of the path as sent, so an escaped "/" stays inside its piece.
    const std::string target = r.target.substr(0, r.target.find('?'));
    const std::string rest = target.substr(target.find("/getClientDate/") + 15);
    const auto first = rest.find('/');
    const auto second = first == std::string::npos ? first : rest.find('/', first + 1);
    const std::string conference =
        second == std::string::npos ? std::string() : percentDecode(rest.substr(first + 1, second - first - 1));
    const auto m = store->find(conference);
    if (!m) return Reply::json(failure(50101, "no such conference"));
    nlohmann::json details = *m;
    details["confHostName"] = member(*m, "userName");
    return Reply::json(ok(details));
  });

  // The session's user is the one the body's "userId" names (the sign-in handed it out); the
  // meeting is filed under that user, with that user as its host.
  post("/conference/conference/reservConference", [store, accounts](const RecordedRequest& r) {
    const auto body = r.json();
    std::string host, hostName;
    {
      std::lock_guard lock(accounts->mutex);
      const auto* user = accounts->byId(member(body, "userId"));
      if (!user) return Reply::json(failure(50102, "unknown user"));
      host = user->email.empty() ? user->mobile : user->email;
      hostName = user->name;
    }
    const std::string starttime = member(body, "starttime");
    if (starttime.empty()) return Reply::json(failure(50102, "no start time"));
    const long long minutes = numberOf(member(body, "length"));
    const auto span = spanOf(starttime, minutes < 0 ? 60 : minutes);
    // Nothing is filed for a start the service cannot read, and the caller hears so.
    if (!span) return Reply::json(failure(50503, "unreadable start time"));
    std::lock_guard<std::mutex> lock(store->mutex);
    const long long id = ++store->nextConference;
    const std::string pcode2 = std::to_string(++store->nextPcode);
    store->byUser[member(body, "userId")][id] = {
        {"conferenceId", id},         {"conferenceTitle", member(body, "title")},
        {"creatorAccount", host},     {"startTime", span->start},
        {"endTime", span->end},       {"isHost", 1},
        {"pcode1", std::to_string(++store->nextPcode)}, {"pcode2", pcode2},
        {"userName", hostName},       {"attendeeList", invitees(body)}};
    return Reply::json(ok({{"conferenceId", id}, {"pcode2", pcode2}, {"title", member(body, "title")}}));
  });
  post("/conference/conference/updateReservConference", [store](const RecordedRequest& r) {
    const auto body = r.json();
    std::lock_guard<std::mutex> lock(store->mutex);
    auto& meetings = store->byUser[member(body, "userId")];
    const auto it = meetings.find(numberOf(member(body, "conferenceId")));
    if (it == meetings.end()) return Reply::json(failure(50805, "no such conference"));
    const long long minutes = numberOf(member(body, "length"));
    const auto span = spanOf(member(body, "starttime"), minutes < 0 ? 60 : minutes);
    // A change whose start cannot be read changes nothing.
    if (!span) return Reply::json(failure(50801, "unreadable start time"));
    it->second["startTime"] = span->start;
    it->second["endTime"] = span->end;
    it->second["conferenceTitle"] = member(body, "title");
    it->second["attendeeList"] = invitees(body);
    return Reply::json(ok({{"conferenceId", it->first}}));
  });
  post("/conference/conference/cancelReservConference", [store](const RecordedRequest& r) {
    const auto body = r.json();
    std::lock_guard<std::mutex> lock(store->mutex);
    auto& meetings = store->byUser[member(body, "userId")];
    if (meetings.erase(numberOf(member(body, "conferenceId"))) == 0) {
      return Reply::json(failure(50902, "no such conference"));
    }
    return Reply::json(ok());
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
}

}  // namespace confserver
