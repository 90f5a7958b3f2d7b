// REST replies through the services that read them. The first byte picks one operation of the
// account, profile, meeting, schedule, directory or invitation service; the rest is the body
// the server answered, handed over by a transport of our own the way the HTTP client hands it
// (a JSON reply, or the unreadable-reply failure for a body that is not JSON).
//
// Every operation must end in exactly one callback, whatever the body. What a reply leaves in
// the settings (a signed-in user's record, the meeting history) must survive the settings file
// being written and read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/account/TCLoginService.h"
#include "app/account/UserCenterService.h"
#include "app/contacts/TCContactService.h"
#include "app/infra/TCHttpUtil.h"
#include "app/invite/TCInviteService.h"
#include "app/meetings/MeetingService.h"
#include "app/meetings/TCArrangeService.h"
#include "app/meetings/TCMainService.h"
#include "app/meetings/TCMeetingInfo.h"
#include "fuzz/fixed_clock.h"
#include "fuzz/quiet_logs.h"
#include "platform/foundation/current_date.h"
#include "platform/foundation/json_util.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/settings_store.h"
#include "platform/runloop/main_loop.h"
#include "platform/services/address_book.h"
#include "tests/support/scratch_home.h"

namespace {

// Answers every GET and JSON POST at once with the reply under test.
class ReplyTransport : public HttpUtil {
 public:
  ReplyTransport() : HttpUtil(WithoutTransport{}) {}
  void setBody(std::string_view body) { reply_ = platform::parseJson(body); }

  void requestUrlOkBlockNgBlock(const std::string&, OkBlock ok, NgBlock ng) override { answer(ok, ng); }
  void postRequestUrlParaOkBlockNgBlock(const std::string&, const nlohmann::json&, OkBlock ok, NgBlock ng) override {
    answer(ok, ng);
  }

 private:
  void answer(const OkBlock& ok, const NgBlock& ng) const {
    if (reply_) return ok(*reply_);
    FailureRecord unreadable;
    unreadable.domain = NSURLErrorDomain;
    unreadable.code = platform::HttpError::CannotParseResponse;
    ng(unreadable);
  }
  std::optional<nlohmann::json> reply_;
};

// The settings stay in memory: a file rewritten after every input would be most of the
// work, and what the file would hold is checked below without it.
const bool kScratchHome = [] {
  if (!platform::SettingsStore::useInMemoryStandard()) {
    std::fprintf(stderr, "the settings store was opened on its file before the fuzzer began\n");
    std::abort();
  }
  return duvtest::useScratchHome("fuzz-rest");
}();

struct Services {
  platform::MainLoop loop;
  platform::Reachability reachability{loop};
  ReplyTransport transport;
  platform::SettingsStore& store = platform::SettingsStore::standard();
  TCHttpUtil http{transport, reachability, store};
  std::shared_ptr<TCLoginService> login = std::make_shared<TCLoginService>(http);
  std::shared_ptr<UserCenterService> userCenter = std::make_shared<UserCenterService>(http);
  std::shared_ptr<MeetingService> meeting = std::make_shared<MeetingService>(http);
  std::shared_ptr<TCMainService> main = std::make_shared<TCMainService>(http, store);
  std::shared_ptr<TCArrangeService> arrange = std::make_shared<TCArrangeService>(http);
  std::shared_ptr<TCContactService> contacts =
      std::make_shared<TCContactService>(http, platform::AddressBook::shared(), store);
  std::shared_ptr<TCInviteService> invite = std::make_shared<TCInviteService>(http);

  Services() { http.setNetworkReachabilityStatus(2); }
};

Services& services() {
  static Services* s = new Services();  // kept to the end of the process, like the shared ones
  return *s;
}

// Counts the callbacks of one operation; the success value goes to `check`.
struct Calls {
  int count = 0;
  std::function<void(const nlohmann::json&)> check;
  HttpUtil::OkBlock ok() {
    return [this](const nlohmann::json& value) {
      ++count;
      if (check) check(value);
    };
  }
  HttpUtil::NgBlock ng() {
    return [this](const FailureRecord&) { ++count; };
  }
};

using Operation = std::function<void(Services&, Calls&)>;

const std::vector<Operation>& operations() {
  static const std::vector<Operation> ops = {
      [](Services& s, Calls& c) { s.login->loginUserNamePasswordCountryCodeOkBlockNgBlock("a@b.cn", "pw", "86", c.ok(), c.ng()); },
      [](Services& s, Calls& c) {
        s.login->siteLoginUserNamePasswordCountryCodeAppkeyOtherFromSiteUrlOkBlockNgBlock(
            "a@b.cn", "pw", "86", "key", "other", "site", "https://site.example", c.ok(), c.ng());
      },
      [](Services& s, Calls& c) { s.login->registerUserNameMobileCountryCodeOkBlockNgBlock("n", "13800000000", "86", c.ok(), c.ng()); },
      [](Services& s, Calls& c) { s.login->verifyPhoneCodeMobileCountryCodeOkBlockNgBlock("1234", "13800000000", "86", c.ok(), c.ng()); },
      [](Services& s, Calls& c) { s.login->sendResetByPhoneCountryCodeOkBlockNgBlock("13800000000", "86", c.ok(), c.ng()); },
      [](Services& s, Calls& c) { s.login->sendResetByMailOkBlockNgBlock("a@b.cn", c.ok(), c.ng()); },
      [](Services& s, Calls& c) {
        s.login->resendActiveCodeCountryCodeUserIdOkBlockNgBlock("13800000000", "86", std::nullopt, c.ok(), c.ng());
      },
      [](Services& s, Calls& c) {
        s.login->resetValidActiveCodeMobileCountryCodeOkBlockNgBlock("1234", "13800000000", "86", c.ok(), c.ng());
      },
      [](Services& s, Calls& c) {
        s.login->resetPasswordByPhoneCountryCodePasswordOkBlockNgBlock("13800000000", "86", "pw", c.ok(), c.ng());
      },
      [](Services& s, Calls& c) { s.userCenter->uploadAvatorUserIdFilenameOkBlockNgBlock("AAAA", "7", "a.png", c.ok(), c.ng()); },
      [](Services& s, Calls& c) { s.userCenter->changeUserNameUserIdOkBlockNgBlock("n", "7", c.ok(), c.ng()); },
      [](Services& s, Calls& c) { s.userCenter->uploadLogsDescriptionOkBlockNgBlock("text", c.ok(), c.ng()); },
      [](Services& s, Calls& c) { s.userCenter->modifyPhoneCountryCodeOkBlockNgBlock("13800000000", "86", c.ok(), c.ng()); },
      [](Services& s, Calls& c) {
        s.userCenter->verifyCodeMobileCountryCodeOkBlockNgBlock("1234", "13800000000", "86", c.ok(), c.ng());
      },
      [](Services& s, Calls& c) { s.userCenter->modifyEmailOkBlockNgBlock("a@b.cn", c.ok(), c.ng()); },
      [](Services& s, Calls& c) { s.userCenter->modifyPWDNewPwdOkBlockNgBlock("old", "new", c.ok(), c.ng()); },
      [](Services& s, Calls& c) {
        c.check = [](const nlohmann::json& result) { (void)TCMeetingInfo::fromDictionary(result); };
        s.meeting->requestMeetingInfoWithConfIdUserIdIsMemberLangOkBlockNgBlock("100", "7", "1", "zh", c.ok(), c.ng());
      },
      [](Services& s, Calls& c) {
        s.main->initAppDataNgBlock(c.ok(), c.ng());
        // The passcode field reads back what the refresh stored.
        (void)s.main->arrConfList("");
        (void)s.main->arrConfList("1");
      },
      [](Services& s, Calls& c) {
        c.check = [](const nlohmann::json& days) {
          if (!days.is_object()) __builtin_trap();
          for (const auto& [day, meetings] : days.items()) {
            for (const auto& info : TCMeetingInfo::listFromArray(meetings)) {
              (void)TCArrangeService::meetingInfoDataSource(info);
            }
          }
        };
        const auto now = platform::currentDate();
        s.arrange->requestMeetingArrangeUserIdStartTimeEndTimeOkBlockNgBlock("7", now, now, c.ok(), c.ng());
      },
      [](Services& s, Calls& c) {
        c.check = [](const nlohmann::json& result) { (void)TCContactService::unitFromResult(result); };
        s.contacts->getEnterpriseContactsByNodeIdUserIdOkBlockNgBlock("0", "7", c.ok(), c.ng());
      },
      [](Services& s, Calls& c) {
        c.check = [](const nlohmann::json& result) { (void)TCContactService::contactsFromResult(result); };
        s.contacts->searchFromEnterpriseContactsByUserIdKeywordLimitOkBlockNgBlock("7", "wang", "20", c.ok(), c.ng());
      },
      [](Services& s, Calls& c) {
        s.contacts->checkHasEnterprise([&c](bool has, NodesPtr root) {
          ++c.count;
          if (has != (root != nullptr)) __builtin_trap();
        });
      },
      [](Services& s, Calls& c) {
        s.invite->startArrangeTitleLengthStarttimeLocationSetingInviteeListInviteeGroupListUserIdActionJoinTypeConferenceIdArrangeTypeOkBlockNgBlock(
            "t", "60", "2026-12-15 10:00:00", "", nullptr, {}, nullptr, "7", "add", "0", 0, 0, c.ok(), c.ng());
      },
      [](Services& s, Calls& c) {
        s.invite->startArrangeTitleLengthStarttimeLocationSetingInviteeListInviteeGroupListUserIdActionJoinTypeConferenceIdArrangeTypeOkBlockNgBlock(
            "t", "60", "2026-12-15 10:00:00", "", nullptr, {}, nullptr, "7", "edit", "0", 100, 1, c.ok(), c.ng());
      },
      [](Services& s, Calls& c) {
        s.invite->cancelConferenceUserIdConferenceIdEndDateOkBlockNgBlock("7", "100", "2026-12-15 11:00:00", c.ok(), c.ng());
      },
      [](Services& s, Calls& c) {
        // The link is shared as it is: only a non-empty text may come out.
        c.check = [](const nlohmann::json& link) {
          if (!link.is_string() || link.get_ref<const std::string&>().empty()) __builtin_trap();
        };
        s.invite->getConfLinkNamePcodeConferenceIdTempUserIdOkBlockNgBlock("n", "123456", "100", "7", c.ok(), c.ng());
      },
  };
  return ops;
}

// Values equal as the settings file can keep them: a text up to its first NUL (the file's
// strings end there).
bool sameSetting(const platform::PlistValue& kept, const platform::PlistValue& read) {
  if (const auto* text = kept.string()) {
    const auto* back = read.string();
    return back && *back == text->substr(0, text->find('\0'));
  }
  if (const auto* list = kept.array()) {
    const auto* back = read.array();
    if (!back || back->size() != list->size()) return false;
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (!sameSetting((*list)[i], (*back)[i])) return false;
    }
    return true;
  }
  if (const auto* dict = kept.dictionary()) {
    const auto* back = read.dictionary();
    if (!back || back->size() != dict->size()) return false;
    for (const auto& [key, value] : *dict) {
      const auto it = back->find(key);
      if (it == back->end() || !sameSetting(value, it->second)) return false;
    }
    return true;
  }
  return kept == read;
}

// What the services stored must read back from the file a store on disk would write.
void settingsSurviveWriting(platform::PlistValue::Dictionary values) {
  const platform::PlistValue all(std::move(values));
  const std::string file = platform::writePlist(all);
  const auto back = platform::parsePlist(file);
  if (!back || !sameSetting(all, *back)) {
    std::fprintf(stderr, "settings changed on their way through the file:\n%s\n", file.c_str());
    __builtin_trap();
  }
}

// The settings every input starts with, through the file once: an input that leaves them as
// they were has nothing new to write.
const platform::PlistValue::Dictionary& startingSettings(const platform::SettingsStore& store) {
  static const auto* start = [&store] {
    auto* values = new platform::PlistValue::Dictionary(store.dictionaryRepresentation());
    settingsSurviveWriting(*values);
    return values;
  }();
  return *start;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!kScratchHome || !fuzzinput::fixedClock() || size < 1) return 0;
  auto& s = services();
  s.store.removeAll();
  s.store.set("userId", platform::PlistValue("7"));
  const auto& start = startingSettings(s.store);
  // The schedule keeps the days of earlier replies; each input starts without them.
  if (!s.arrange->eventDate().empty()) s.arrange = std::make_shared<TCArrangeService>(s.http);
  s.transport.setBody(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const auto& ops = operations();
  Calls calls;
  ops[data[0] % ops.size()](s, calls);
  if (calls.count != 1) {
    std::fprintf(stderr, "operation %zu ended in %d callbacks\n", data[0] % ops.size(), calls.count);
    __builtin_trap();
  }
  auto after = s.store.dictionaryRepresentation();
  if (after != start) settingsSurviveWriting(std::move(after));
  return 0;
}
