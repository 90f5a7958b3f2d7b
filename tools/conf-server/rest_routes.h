#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/conf-server/conf_server.h"

namespace confserver {

// The demo account and data the default REST replies are built from.
struct RestAccount {
  std::string loginId = "demo@tvbox.cn";
  std::string mobile = "13800000000";
  std::string password = "demo1234";
  std::string smsCode = "123456";
  long long userId = 10001;
  std::string selfName = "演示用户";
  // The avatar address of the user record ("icon_url"); a demo picture is served at
  // "/static/avatar/<user>.png".
  std::string iconUrl;
  std::string pcode1 = "887766";
  std::string pcode2 = "112233";
  std::string organizationId = "1";
  int deployment = 2;
  std::string latestVersion = "1.0.0";
  // The phone application's version document; "1201700E" never offers an upgrade.
  std::string iosVersionNumber = "1201700E";
  std::string iosPackageUrl = "https://download.tvbox.example/ios/manifest.plist";
  // The access value the log form handler expects.
  std::string logSessionKey = "TVBOXPHONELOGFORMACCESS";
  // The user's scheduled meetings, each with the keys of a day-list entry (`conferenceId` a
  // number, `startTime`/`endTime` "yyyy-MM-dd HH:mm:ss"); absent: two demo meetings, today
  // (10:00 to 11:00) and tomorrow (14:30 to 15:30) by `now`.
  std::optional<std::vector<nlohmann::json>> meetings;
  // Conferences the service knows besides the user's schedule (the one a box sits in): the
  // meeting-details request answers for them (today 09:00 to 18:00, the account's passcodes);
  // the day lists leave them out, and no new meeting is given their ids.
  struct KnownConference {
    long long conferenceId = 0;
    std::string title;
    std::string hostName;
  };
  std::vector<KnownConference> otherConferences;
  // Where the service keeps what it is told (accounts, passwords as salted hashes, profile
  // changes, scheduled meetings, the identifiers handed out, uploaded avatars), so that a
  // service started again over the same folder goes on from there; empty: in memory only.
  // An empty folder starts from this account alone. The service holds the folder while it
  // runs: a second service over it is refused.
  std::string storeFolder;
  // Where the service's mails go (the links that confirm a new e-mail address), one ".eml"
  // file each, as a mail program reads them; empty: nowhere.
  std::string mailFolder;
  // The clock that times how long a reset code the service accepted lasts; the steady
  // clock when empty.
  std::function<std::chrono::steady_clock::time_point()> clock;
  // The wall clock the meeting rules read (a start gone by, six months ahead, a meeting begun
  // or over), the codes asked for are timed by (a registration's and a new number's, kept with
  // their time in the store) and the demo meetings' days are taken from, read on the calendar
  // of the platform's default time zone, as the application reads its own; when empty, the
  // application's own "now" (platform::currentDate), so that a service beside the
  // application, and a test that pins that "now", keep one time.
  std::function<std::chrono::system_clock::time_point()> now;
};

// How the service started over its folder.
struct RestStart {
  // False when another service holds `storeFolder`: nothing was installed, the folder is
  // left as it is, and `problem` says so.
  bool serving = true;
  // What went wrong with the folder or its store (a store set aside: the service starts
  // afresh), or "" when nothing did.
  std::string problem;
  // Not serving because files of the service are in the folder but none tells where its
  // identifiers go on from: only a start from an empty folder, together with emptied data of
  // the phones signed in to the service, goes on safely. `problem` names the files.
  bool countersLost = false;
};

// The title of the handbook the help site serves at "/help/box/user/index.html".
inline constexpr const char* kHelpPageTitle = "盒子使用手册";

// A small PNG picture (64 x 64, a colour of the user's own on a light ring) written
// with this tool's own encoder.
std::string demoAvatarPng(const std::string& user, int side = 64);

// The bytes of a Base64 text; line breaks, padding and other characters are skipped.
std::string decodeBase64(const std::string& text);

// The log form handler's verdicts.
inline constexpr const char* kLogFormSuccess = "MOVE_FILE_SUCCESS";
inline constexpr const char* kLogFormFailure = "MOVE_FILE_FAILED";
// True when the request is the phone-log form as the application posts it: the query, the
// fixed header fields, the archive part named as the file-name header and the submit field,
// and a length that matches that form exactly.
bool isValidLogForm(const RecordedRequest& request, const std::string& sessionKey);

// Teaches the server the REST paths under `base` ("/rest") with plausible replies: sign-in
// (an account the service does not hold 50411, a wrong password 50402; the record carries the
// password the request proved, as no other reply does; an address matches in any case),
// registration by SMS code (the account's own mobile 52009, a wrong code 52008, and so is the
// check of a number whose code request was not taken; a code checked ten minutes or more after
// its request (or a request sent again) 52007; a new user without a password, named as the
// code request named it, on success), password reset (an unknown e-mail 52006; a new password
// only for the number whose reset code was accepted in the last ten minutes, once, else
// 50401), profile changes by body key (a number or an address another account holds, checked
// again inside the change; the code of a new number, taken only for the number the account
// last asked a code for ("activeCodeError" for another) within ten minutes of that request
// ("ativieCodeOverdue" after); the old password; the name, by the name screen's rule, else
// 52002 (a name at registration is taken as typed, but for one that shows nothing once
// trimmed, one longer than 20 characters, or one holding a control character, a line or
// paragraph separator or a direction control, 52002 too); the
// avatar picture, then served at GET "/avatar/<userId>"; a new address waits until the link
// mailed to it, GET "/mail/confirm?token=...", is followed, and the next
// sign-in's record carries it), meetings of a day range from a meeting store per user
// (reserving, editing and cancelling change it; a meeting is reserved for, and hosted by, the
// user the body's "userId" names, an unknown one 50102; the rules a meeting server keeps, each
// refusal changing nothing: a title not blank once trimmed, else 50102; a start that is a
// calendar time in "yyyy-MM-ddTHH:mm:ss", else 50102 without one and 50503 for an unreadable
// one at a reservation, 50801 at a change; a length of whole minutes from 1 to a day, 1440,
// as decimal digits, else 50102 without one and 50503 at a reservation, 50801 at a change,
// and 50501 at either past a day; a start neither before `now` (50502, at a change 50803)
// nor more than six calendar months after it (50505); no other meeting of the host's at the
// same time (50504, at a change 50807); a change of a meeting that is over 50806, and of the
// time of one that has begun 50804; the deletion of one that has begun or is over 50903),
// the recent meetings, meeting
// details, directory units and search, reserving, editing and cancelling conferences and their
// links, the version, push sign-in (GET <base>/message/message/signMessage answers
// "cb({...})") and log upload. Each user gets their own meeting room's passcodes, and their
// recent meetings are the passcodes of their own schedule, the latest start first.
// Wherever a mobile number is asked for (registration and its code, the reset request and its
// code, a new number and its code), what is not ASCII digits is refused (52001; the reset
// code's check 50401, as for a number nobody holds; the check of a new number's code answers
// "mobileInvalid") and changes nothing.
// Accounts live as long as the server, or in `account.storeFolder` beyond it; scripted
// routes registered later replace any of these. A small help site answers under "/help".
// The directory search matches a keyword the way the phone's own contact search does: every
// blank-separated term in the name, its Mandarin reading in Latin letters, the e-mail or,
// for a number, the phone's digits.
RestStart installRestDefaults(ConfServer& server, const RestAccount& account = {}, const std::string& base = "/rest");

}  // namespace confserver
