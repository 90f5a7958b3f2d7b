// Every key the code asks the string tables for is in them: a key the table lacks shows as
// itself, which for the texts keyed by a name ("MessageUpdateTip") puts code on the screen.
//
// The sources are read for the calls of the lookups (localized, localizedString, systemText).
// A call whose key is written there ("...", or a choice of such texts) is checked as it
// stands. A call that gets its key from elsewhere (a parameter, a table, a constant) must be
// named in kRoutes below with where its keys come from, so a new lookup of that kind fails
// here until someone says which keys reach it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/strings_table.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// ---- A small C++ lexer: enough to find calls and the texts written in them. ----

struct Token {
  enum Kind { Identifier, Text, Punct, Other } kind;
  std::string text;  // a Text's value, escapes decoded and neighbours joined
  int line;
};

void appendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The value of a quoted literal's body (between the quotes), escapes decoded.
std::string decodeLiteral(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out += body[i];
      continue;
    }
    const char e = body[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        unsigned value = 0;
        int n = 0;
        while (n < 3 && i < body.size() && body[i] >= '0' && body[i] <= '7') value = value * 8 + (body[i++] - '0'), ++n;
        --i;
        out += static_cast<char>(value);
        break;
      }
      case 'x': {
        unsigned value = 0;
        while (i + 1 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1]))) {
          value = value * 16 + std::stoul(std::string(1, body[++i]), nullptr, 16);
        }
        out += static_cast<char>(value);
        break;
      }
      case 'u':
      case 'U': {
        const std::size_t digits = e == 'u' ? 4 : 8;
        appendUtf8(out, std::stoul(std::string(body.substr(i + 1, digits)), nullptr, 16));
        i += digits;
        break;
      }
      default: out += e; break;  // \" \\ \' \?
    }
  }
  return out;
}

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> tokens;
  int line = 1;
  std::size_t i = 0;
  auto isIdent = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      const auto end = s.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? s.size() : end + 2;
      line += static_cast<int>(std::count(s.begin() + i, s.begin() + stop, '\n'));
      i = stop;
    } else if (c == '#' && (tokens.empty() || tokens.back().line != line)) {
      // A preprocessor line (continued lines included).
      while (i < s.size() && !(s[i] == '\n' && s[i - 1] != '\\')) i += s[i] == '\n' ? (++line, 1) : 1;
    } else if (isIdent(c) || c == '"' || c == '\'') {
      std::size_t start = i;
      while (i < s.size() && isIdent(s[i])) ++i;
      const std::string_view word = s.substr(start, i - start);
      const bool rawText = i < s.size() && s[i] == '"' && !word.empty() && word.back() == 'R' &&
                           (word == "R" || word == "u8R" || word == "LR" || word == "uR" || word == "UR");
      const bool text = i < s.size() && s[i] == '"' && (word.empty() || word == "u8" || word == "L" || rawText);
      if (rawText) {
        const auto open = s.find('(', i);
        const std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
        const auto end = s.find(close, open);
        const std::string value(s.substr(open + 1, end - open - 1));
        line += static_cast<int>(std::count(value.begin(), value.end(), '\n'));
        i = end + close.size();
        if (!tokens.empty() && tokens.back().kind == Token::Text) {
          tokens.back().text += value;
        } else {
          tokens.push_back({Token::Text, value, line});
        }
      } else if (const bool charLiteral =
                     i < s.size() && s[i] == '\'' &&
                     (word.empty() || (word.size() <= 2 && !std::isdigit(static_cast<unsigned char>(word[0]))));
                 text || charLiteral) {
        const char quote = s[i];
        std::size_t j = i + 1;
        while (j < s.size() && s[j] != quote) j += s[j] == '\\' ? 2 : 1;
        if (quote == '"') {
          const std::string value = decodeLiteral(s.substr(i + 1, j - i - 1));
          if (!tokens.empty() && tokens.back().kind == Token::Text) {
            tokens.back().text += value;  // "a" "b" is one text
          } else {
            tokens.push_back({Token::Text, value, line});
          }
        } else {
          tokens.push_back({Token::Other, std::string(s.substr(i, j + 1 - i)), line});
        }
        i = j + 1;
      } else if (std::isdigit(static_cast<unsigned char>(word[0]))) {
        // A number: digit separators (1'000) and exponents belong to it.
        while (i < s.size() && (isIdent(s[i]) || s[i] == '.' || s[i] == '\'' ||
                                ((s[i] == '+' || s[i] == '-') && std::strchr("eEpP", s[i - 1])))) {
          ++i;
        }
        tokens.push_back({Token::Other, std::string(s.substr(start, i - start)), line});
      } else {
        tokens.push_back({Token::Identifier, std::string(word), line});
      }
    } else {
      tokens.push_back({Token::Punct, std::string(1, c), line});
      ++i;
    }
  }
  return tokens;
}

// ---- Calls and the keys written in them. ----

struct SourceFile {
  std::string path;  // from the top of the tree
  std::vector<Token> tokens;
};

// One argument of a call: tokens [begin, end).
struct Argument {
  std::size_t begin;
  std::size_t end;
};

// The arguments of the call whose "(" is at `open`; empty when the parenthesis is not closed.
std::vector<Argument> argumentsAt(const std::vector<Token>& t, std::size_t open) {
  std::vector<Argument> out;
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t i = open; i < t.size(); ++i) {
    if (t[i].kind != Token::Punct) continue;
    const char c = t[i].text[0];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) {
        if (i > start) out.push_back({start, i});
        return out;
      }
    } else if (c == ',' && depth == 1) {
      out.push_back({start, i});
      start = i + 1;
    }
  }
  return {};
}

std::string spelled(const std::vector<Token>& t, Argument a) {
  std::string out;
  for (std::size_t i = a.begin; i < a.end; ++i) out += t[i].kind == Token::Text ? "\"" + t[i].text + "\"" : t[i].text;
  return out;
}

// The texts an argument can be when it is written as a text or a choice of texts
// (`c ? "a" : d ? "b" : "c"`); nullopt when some value of it is not written there.
std::optional<std::vector<std::string>> writtenTexts(const std::vector<Token>& t, Argument a) {
  // Split at the top level into the pieces between '?' and ':'; the pieces after a '?' or
  // a ':' are values, a piece followed by '?' is a condition.
  std::vector<Argument> pieces;
  std::vector<char> after;  // the punctuation that ends each piece ('\0' for the last)
  int depth = 0;
  std::size_t start = a.begin;
  for (std::size_t i = a.begin; i < a.end; ++i) {
    if (t[i].kind != Token::Punct) continue;
    const char c = t[i].text[0];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    // "::" is a scope, not a choice.
    const bool scope = c == ':' && ((i + 1 < a.end && t[i + 1].text == ":") || (i > a.begin && t[i - 1].text == ":"));
    if (depth == 0 && (c == '?' || (c == ':' && !scope))) {
      pieces.push_back({start, i});
      after.push_back(c);
      start = i + 1;
    }
  }
  pieces.push_back({start, a.end});
  after.push_back('\0');
  std::vector<std::string> texts;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    if (after[p] == '?') continue;  // a condition
    const Argument v = pieces[p];
    if (v.end - v.begin != 1 || t[v.begin].kind != Token::Text) return std::nullopt;
    texts.push_back(t[v.begin].text);
  }
  return texts;
}

struct Asked {
  std::string table;  // "Localizable" or "System"
  std::string key;
  std::string where;  // file:line
  bool operator<(const Asked& o) const { return std::tie(table, key, where) < std::tie(o.table, o.key, o.where); }
};

// Where the keys of a lookup that does not write its key come from.
struct From {
  enum Kind {
    Keys,      // these keys (a table or a switch the sources spell in another form)
    Calls,     // the texts written as argument `index` of the calls of `name` (a function, a
               // lambda or a braced record type handing its argument on to the lookup)
    Constant,  // the texts given to the constant `name` (`kName = "..."`, `kName[] = {"...", ...}`,
               // `kName = {{1, "..."}, ...}`) in `file`, or in the lookup's file and its header
    Resource,  // the text member `keys[0]` of the property-list resource `name`
    Assigned,  // the texts assigned to the variable `name` in the lookup's own file
    NotAKey,   // a value no table holds, shown as it stands (`why`)
  } kind;
  std::string name;
  std::size_t index = 0;
  bool anyFile = false;    // Calls: from other files too
  bool everyText = false;  // Calls: every text inside the argument (a braced list of records)
  std::vector<std::string> keys;
  std::string file;
};

From keys(std::vector<std::string> k) { return {From::Keys, {}, 0, false, false, std::move(k), {}}; }
From calls(std::string function, std::size_t index) {
  return {From::Calls, std::move(function), index, false, false, {}, {}};
}
From callsFromAnyFile(std::string function, std::size_t index) {
  return {From::Calls, std::move(function), index, true, false, {}, {}};
}
From everyTextIn(std::string function, std::size_t index) {
  return {From::Calls, std::move(function), index, false, true, {}, {}};
}
From constant(std::string name, std::string file = {}) {
  return {From::Constant, std::move(name), 0, false, false, {}, std::move(file)};
}
From assigned(std::string name) { return {From::Assigned, std::move(name), 0, false, false, {}, {}}; }
From resourceText(std::string resource, std::string member) {
  return {From::Resource, std::move(resource), 0, false, false, {std::move(member)}, {}};
}
From notAKey(std::string why) { return {From::NotAKey, std::move(why), 0, false, false, {}, {}}; }

struct Route {
  std::string file;      // the file of the lookup (from the top of the tree)
  std::string argument;  // its key argument, spelled without blanks
  std::vector<From> from;
};

const std::string kTable = "Localizable";

const std::vector<Route> kRoutes = {
    // app/infra
    {"app/infra/Tool.cpp", "*key",
     {keys({"commonCodeNoneError", "commonCodeUnknowError", "commonCodeVersionError", "commonCodeParamError",
            "commonCodeLogicError", "commonCodeNetWorkError", "commonCodeStatusError", "commonCodeLoginError",
            "commonCodeGetCallStringError", "commonCodeEnterConferenceError"})}},
    {"app/infra/TCBaseService.cpp", "kStatusTypeComplaint", {constant("kStatusTypeComplaint")}},
    // app/meetings
    {"app/meetings/TCMeetingInfoViewController.cpp", "title", {calls("add", 0)}},
    {"app/meetings/TCArrangeService.cpp", "kRefreshFailure", {constant("kRefreshFailure")}},
    {"app/meetings/TCArrangeService.cpp", "label", {calls("row", 0)}},
    {"app/meetings/MeetingService.cpp", "kServerTrouble", {constant("kServerTrouble")}},
    // app/account
    {"app/account/TCLoginViewController.cpp", "title", {calls("link", 0)}},
    {"app/account/TCAccountActions.cpp", "TCServiceSettings::serviceHotline()",
     {notAKey("the service's hotline number")}},
    {"app/account/TCUserProfileViewController.cpp", "label", {assigned("label")}},
    {"app/account/TCUserProfileViewController.cpp", "TCLoginService::kServerTrouble",
     {constant("kServerTrouble", "app/account/TCLoginService.h")}},
    {"app/account/TCLoginService.cpp", "TCLoginService::kServerTrouble", {constant("kServerTrouble")}},
    {"app/account/TCLoginService.cpp", "w.text", {everyTextIn("judgeWithWords", 1)}},
    {"app/account/TCLoginService.cpp", "otherwise", {calls("judgeWithWords", 2)}},
    {"app/account/TCLoginService.cpp", "problem", {assigned("problem")}},
    {"app/account/TCMailVerifyViewController.cpp", "text", {calls("settle", 0)}},
    {"app/account/UserCenterService.cpp", "TCLoginService::kServerTrouble",
     {constant("kServerTrouble", "app/account/TCLoginService.h")}},
    // The common status text of status -1.
    {"app/account/UserCenterService.cpp", "networkTrouble()", {keys({"你的网络连接有问题，检查后再重连…"})}},
    {"app/account/TCEnterpriseLoginViewController.cpp", "placeholder", {calls("makeField", 0)}},
    {"app/account/TCEnterpriseLoginViewController.cpp", "TCServiceSettings::enterpriseDomainSuffix()",
     {notAKey("the service's sign-in domain")}},
    {"app/account/TCResetPWDViewController.cpp", "title", {assigned("title")}},
    {"app/account/TCChangePwdViewController.cpp", "placeholder", {calls("secureField", 0)}},
    // app/shell
    {"app/shell/TCSettingViewController.cpp", "kRowTexts[ip.section]", {constant("kRowTexts")}},
    // app/contacts
    {"app/contacts/TCContactDetailViewController.cpp", "labelKey", {callsFromAnyFile("addField", 0)}},
    {"app/contacts/TCEnterpriseContactViewController.cpp", "addField(label)", {calls("add", 0)}},
    // The firm's title of the enterprise directory's header, from a resource a build may replace.
    {"app/contacts/TCUnshowContactSearchViewController.cpp", "entry(\"title\")",
     {resourceText("default.bundle/files/FirmHeader.plist", "title")}},
    {"app/contacts/TCContactService.cpp", "kFailureText", {constant("kFailureText")}},
    // app/invite
    {"app/invite/TCInviteMainViewController.cpp", "key", {calls("text", 0)}},
    {"app/invite/TCInviteMainViewController.cpp", "text(t.title)", {calls("Tile", 0)}},
    {"app/invite/TCContactInviteViewController.cpp", "text", {calls("showProgress", 0)}},
    {"app/invite/TCContactInviteViewController.cpp", "title", {calls("headerRow", 0)}},
    {"app/invite/TCWXQQMailInvite.cpp", "title", {assigned("title")}},
    {"app/invite/TCInviteSettings.cpp", "missing", {callsFromAnyFile("installedOrReport", 1)}},
    {"app/invite/TCInviteService.cpp", "text", {calls("defaultFailure", 0)}},
    {"app/invite/TCInviteService.cpp", "defaultFailure(fallback)", {calls("judged", 1)}},
    {"app/invite/TCInviteService.cpp", "judged(kArrangeFailure)", {constant("kArrangeFailure")}},
    {"app/invite/TCInviteService.cpp", "judged(kCancelFailure)", {constant("kCancelFailure")}},
    {"app/invite/TCInviteService.cpp", "defaultFailure(TCInviteService::kServerFailure)",
     {constant("kServerFailure", "app/invite/TCInviteService.h")}},
    {"app/invite/TCInviteService.cpp", "defaultFailure(kServerFailure)",
     {constant("kServerFailure", "app/invite/TCInviteService.h")}},
    {"app/invite/TCQRCodeViewController.cpp", "text", {calls("heading", 0)}},
    // app/box
    {"app/box/services/TBRemoteCltService.cpp", "key", {assigned("key")}},
    {"app/box/services/TBScannerService.cpp", "key", {assigned("key")}},
    {"app/box/conference/TBAttendeeListController.cpp", "item.title", {calls("Item", 1)}},
    {"app/box/conference/TBAttendeeListController.cpp", "title", {calls("makeButton", 1)}},
    {"app/box/conference/AttendeeListMgrCell.cpp", "key", {calls("command", 0)}},
    {"app/box/conference/TBConfInfoViewController.cpp", "labelKey", {calls("labelled", 0)}},
    {"app/box/pairing/TBSettingController.cpp", "titleKey", {callsFromAnyFile("addGreyButton", 0)}},
    {"app/box/pairing/TBNoDeviceView.cpp", "key", {calls("makeLabel", 0)}},
    {"app/box/pairing/TBNoDeviceView.cpp", "makeLabel(titleKey)", {callsFromAnyFile("TBNoDeviceView", 1)}},
    {"app/box/pairing/TBNoDeviceView.cpp", "makeLabel(detailKey)", {callsFromAnyFile("TBNoDeviceView", 2)}},
    {"app/box/pairing/TBBoxNetWorkInfoViewController.cpp", "row.title", {constant("kNetworkRows")}},
    // The setting rows' titles (the records also name pictures).
    {"app/box/pairing/TBSettingBaseViewController.cpp", "row->title",
     {keys({"Box", "Account", "Speaker", "Mic", "Camera", "VideoResolution", "handbook"})}},
    {"app/box/pairing/TBSettingBaseViewController.cpp", "key", {calls("showWarning", 0)}},
    {"app/box/pairing/TBSettingBoxController.cpp", "key", {assigned("key"), calls("title", 0)}},
    {"app/box/pairing/TBScannerController.cpp", "row.key", {constant("kEnterFailures")}},
    {"app/box/control/ChangeConfVoice.cpp", "key", {calls("makeLocalizedLabel", 0)}},
    {"app/box/control/ChangeConfVoice.cpp", "makeLocalizedLabel(key)", {calls("caption", 0)}},
    {"app/box/control/TBMainCltViewController.cpp", "it->second", {constant("kKeys")}},
    {"app/box/control/LoginVoiceWaiting.cpp", "text", {assigned("text")}},
    // platform
    {"platform/services/image_picker.cpp", "sourceTitle(config_.sourceType)", {keys({"Camera", "Photos"})}},
    {"platform/services/image_picker.cpp", "sourceTitle(t)", {keys({"Camera", "Photos"})}},
};

// The lookups and the table each reads.
const std::map<std::string, std::string> kLookups = {
    {"localized", kTable}, {"localizedString", kTable}, {"systemText", "System"}};

std::vector<SourceFile> readSources(const fs::path& root) {
  std::vector<SourceFile> files;
  for (const char* top : {"app", "platform"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      files.push_back({fs::relative(entry.path(), root).generic_string(), tokenize(text.str())});
    }
  }
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

// What the sources ask the tables for, and what does not add up.
struct Survey {
  std::set<Asked> asked;
  std::set<std::string> unwritten;  // lookups whose keys come from no route
  std::vector<std::string> faults;     // routes that find nothing in the sources
  std::set<std::size_t> routesTaken;   // indices into kRoutes
};

bool isPunct(const Token& t, char c) { return t.kind == Token::Punct && t.text[0] == c; }

// The end of the expression starting at `i`: the first ';' or ',' outside brackets.
std::size_t expressionEnd(const std::vector<Token>& t, std::size_t i) {
  int depth = 0;
  for (; i < t.size(); ++i) {
    if (t[i].kind != Token::Punct) continue;
    const char c = t[i].text[0];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      if (depth-- == 0) return i;
    }
    if (depth == 0 && (c == ';' || c == ',')) return i;
  }
  return i;
}

class Surveyor {
 public:
  Surveyor(const std::vector<SourceFile>& files, const fs::path& resources) : files_(files), resources_(resources.string()) {}

  Survey run() {
    for (const auto& f : files_) {
      if (f.path.rfind("platform/foundation/bundle.", 0) == 0) continue;  // the lookups' own definitions
      const auto& t = f.tokens;
      for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        const auto lookup = kLookups.find(t[i].text);
        if (t[i].kind != Token::Identifier || lookup == kLookups.end() || !isPunct(t[i + 1], '(')) continue;
        const auto args = argumentsAt(t, i + 1);
        if (args.empty()) continue;
        const std::string where = f.path + ":" + std::to_string(t[i].line);
        if (const auto texts = writtenTexts(t, args[0])) {
          add(lookup->second, *texts, where);
        } else {
          route(f, spelled(t, args[0]), lookup->second, where);
        }
      }
    }
    return std::move(out_);
  }

 private:
  void add(const std::string& table, const std::vector<std::string>& keys, const std::string& where) {
    for (const auto& key : keys) {
      if (!key.empty()) out_.asked.insert({table, key, where});  // an empty key shows nothing
    }
  }

  // Follows the route of a key that is not written where it is handed on; false when none is named.
  bool route(const SourceFile& f, const std::string& argument, const std::string& table, const std::string& where) {
    const auto r = std::find_if(kRoutes.begin(), kRoutes.end(),
                                [&](const Route& x) { return x.file == f.path && x.argument == argument; });
    if (r == kRoutes.end()) {
      out_.unwritten.insert(where + " " + argument);
      return false;
    }
    const auto index = static_cast<std::size_t>(r - kRoutes.begin());
    if (!out_.routesTaken.insert(index).second && following_.count(index)) return true;  // a loop
    following_.insert(index);
    for (const auto& from : r->from) {
      std::size_t found = 0;
      switch (from.kind) {
        case From::Keys:
          add(table, from.keys, where);
          found = from.keys.size();
          break;
        case From::Calls:
          for (const auto& g : files_) {
            if (from.anyFile || g.path == f.path) found += callTexts(g, from, table);
          }
          break;
        case From::Constant: {
          std::string header = f.path.substr(0, f.path.rfind('.')) + ".h";
          for (const auto& g : files_) {
            if (from.file.empty() ? (g.path == f.path || g.path == header) : g.path == from.file) {
              found += given(g, from.name, table, /*anyText=*/true);
            }
          }
          break;
        }
        case From::Resource: {
          const platform::Bundle bundle(resources_);
          const auto plist = bundle.plistResource(from.name);
          const auto* member = plist ? plist->find(from.keys.front()) : nullptr;
          if (member && member->string()) {
            add(table, {*member->string()}, from.name);
            found = 1;
          }
          break;
        }
        case From::Assigned:
          found = given(f, from.name, table, /*anyText=*/false);
          break;
        case From::NotAKey:
          found = 1;
          break;
      }
      if (found == 0) out_.faults.push_back(where + ": nothing reaches " + argument + " from " + from.name);
    }
    following_.erase(index);
    return true;
  }

  // The texts written in the calls of `from.name` in `g`.
  std::size_t callTexts(const SourceFile& g, const From& from, const std::string& table) {
    const auto& t = g.tokens;
    std::size_t found = 0;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      if (t[i].kind != Token::Identifier || t[i].text != from.name) continue;
      if (i > 0 && (t[i - 1].text == "struct" || t[i - 1].text == "class")) continue;  // a definition
      // name(...), Record{...}, or std::make_shared<Name>(...).
      std::size_t open = i + 1;
      if (i > 0 && isPunct(t[i - 1], '<') && isPunct(t[i + 1], '>') && i + 2 < t.size()) open = i + 2;
      if (!isPunct(t[open], '(') && !isPunct(t[open], '{')) continue;
      const auto args = argumentsAt(t, open);
      if (args.size() <= from.index) continue;
      const Argument a = args[from.index];
      const std::string where = g.path + ":" + std::to_string(t[i].line) + " " + from.name;
      if (from.everyText) {
        for (std::size_t k = a.begin; k < a.end; ++k) {
          if (t[k].kind == Token::Text) add(table, {t[k].text}, where), ++found;
        }
        continue;
      }
      if (const auto texts = writtenTexts(t, a)) {
        add(table, *texts, where);
        ++found;
        continue;
      }
      // The definition names its parameter (`const char* key`); any call must write its text.
      const bool parameter = a.end - a.begin >= 2 && t[a.end - 1].kind == Token::Identifier &&
                             (t[a.end - 2].kind == Token::Identifier || isPunct(t[a.end - 2], '&') ||
                              isPunct(t[a.end - 2], '*'));
      if (!parameter && route(g, from.name + "(" + spelled(t, a) + ")", table, where)) ++found;
    }
    return found;
  }

  // The texts given to `name` in `g`: `name = <texts>` (a text or a choice of texts), and
  // with `anyText`, every text of `name[...] = {...}` too.
  std::size_t given(const SourceFile& g, const std::string& name, const std::string& table, bool anyText) {
    const auto& t = g.tokens;
    std::size_t found = 0;
    for (std::size_t i = 0; i + 2 < t.size(); ++i) {
      if (t[i].kind != Token::Identifier || t[i].text != name) continue;
      std::size_t j = i + 1;
      if (isPunct(t[j], '[')) {
        while (j < t.size() && !isPunct(t[j], ']')) ++j;
        ++j;
      }
      if (j + 1 >= t.size() || !isPunct(t[j], '=') || isPunct(t[j + 1], '=')) continue;
      const std::size_t end = expressionEnd(t, j + 1);
      const std::string where = g.path + ":" + std::to_string(t[i].line) + " " + name;
      if (const auto texts = writtenTexts(t, {j + 1, end})) {
        add(table, *texts, where);
        ++found;
      } else if (anyText && isPunct(t[j + 1], '{')) {
        for (std::size_t k = j + 1; k < end; ++k) {
          if (t[k].kind == Token::Text) add(table, {t[k].text}, where), ++found;
        }
      }
    }
    return found;
  }

  const std::vector<SourceFile>& files_;
  const std::string resources_;
  std::set<std::size_t> following_;  // routes being followed, against loops
  Survey out_;
};

// The keys asked for that the bundle's tables lack.
std::vector<std::string> missingFrom(const platform::Bundle& bundle, const std::set<Asked>& asked) {
  const std::string absent = "\x01 absent";
  std::vector<std::string> missing;
  for (const auto& a : asked) {
    if (bundle.localizedString(a.key, absent, a.table) == absent) missing.push_back(a.table + ": \"" + a.key + "\" (" + a.where + ")");
  }
  return missing;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + l + "\n";
  return out;
}

class LocalizableStringsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(duvtest::sourceDir());
    survey_ = new Survey(Surveyor(readSources(*root_), *root_ / "resources").run());
  }
  static void TearDownTestSuite() {
    delete survey_;
    delete root_;
  }
  static fs::path* root_;
  static Survey* survey_;
};
fs::path* LocalizableStringsTest::root_ = nullptr;
Survey* LocalizableStringsTest::survey_ = nullptr;

TEST_F(LocalizableStringsTest, TablesAreWellFormed) {
  for (const char* table : {"Localizable", "System"}) {
    std::ifstream in(*root_ / "resources" / "zh-Hans.lproj" / (std::string(table) + ".strings"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(platform::parseStringsTable(text.str()).has_value()) << table;
  }
}

TEST_F(LocalizableStringsTest, EveryLookupsKeysAreKnown) {
  EXPECT_TRUE(survey_->unwritten.empty()) << "lookups whose keys are not written at the call; name them in kRoutes:\n"
                               << joined({survey_->unwritten.begin(), survey_->unwritten.end()});
  EXPECT_TRUE(survey_->faults.empty()) << joined(survey_->faults);
  // Every route is still taken: one the sources no longer hold is dropped from the list.
  std::vector<std::string> stale;
  for (std::size_t r = 0; r < kRoutes.size(); ++r) {
    if (!survey_->routesTaken.count(r)) stale.push_back(kRoutes[r].file + " " + kRoutes[r].argument);
  }
  EXPECT_TRUE(stale.empty()) << "routes of lookups the sources no longer hold:\n" << joined(stale);
  // Many lookups, and the alert of a new version's among them.
  EXPECT_GT(survey_->asked.size(), 400u);
}

TEST_F(LocalizableStringsTest, EveryKeyAskedForIsInItsTable) {
  const platform::Bundle bundle((*root_ / "resources").string(), "zh-Hans");
  const auto missing = missingFrom(bundle, survey_->asked);
  EXPECT_TRUE(missing.empty()) << missing.size() << " keys are missing from the string tables:\n" << joined(missing);
}

TEST_F(LocalizableStringsTest, AKeyTakenOutOfTheTableIsMissed) {
  // A copy of the resources' table without one entry: the check names exactly that key.
  const fs::path copy = fs::temp_directory_path() / ("strings-" + std::to_string(::getpid()));
  fs::create_directories(copy / "zh-Hans.lproj");
  for (const char* name : {"Localizable.strings", "System.strings"}) {
    std::ifstream in(*root_ / "resources" / "zh-Hans.lproj" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    if (std::string(name) == "Localizable.strings") {
      const auto at = body.find("\"MessageUpdateTip\"");
      ASSERT_NE(at, std::string::npos);
      body.erase(at, body.find('\n', at) + 1 - at);
    }
    std::ofstream(copy / "zh-Hans.lproj" / name, std::ios::binary) << body;
  }
  const platform::Bundle bundle(copy.string(), "zh-Hans");
  const auto missing = missingFrom(bundle, survey_->asked);
  fs::remove_all(copy);
  ASSERT_EQ(missing.size(), 1u) << joined(missing);
  EXPECT_EQ(missing.front().rfind("Localizable: \"MessageUpdateTip\" (app/box/services/TBAppVersionCheck.cpp:", 0), 0u)
      << missing.front();
}

TEST_F(LocalizableStringsTest, TheUpgradeAlertAndTheVersionChecksFailureShowTexts) {
  const platform::Bundle bundle((*root_ / "resources").string(), "zh-Hans");
  for (const char* key : {"MessageUpdateTip", "MessageImmediateUpdates", "serverHaveAProblem"}) {
    const std::string text = bundle.localizedString(key);
    EXPECT_NE(text, key);
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        << key << " = " << text;
  }
}

}  // namespace
