#pragma once

#include "tests/support/scratch_home.h"
#include "tests/support/test_paths.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/baselib/HttpUtil.h"
#include "app/infra/TCHttpUtil.h"
#include "app/meetings/TCMeetingInvitation.h"
#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/settings_store.h"
#include "platform/foundation/system_folders.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/rest_routes.h"

namespace meetingtest {

// The settings home of this test process, made before the store is first used.
inline void useScratchHome() { (void)duvtest::useScratchHome("meeting-tests"); }

// A contact picker screen that records how it was opened; the test ticks and commits for it.
class PickerScreen : public TCBaseViewController {
 public:
  std::vector<MeetingContact> seed;
  TCMeetingInvitation::ContactsBlock commit, changed;
};

// The fake service behind the shared REST layer, with the repository's resources and theme,
// and the invitation side stood in for by the test: shares are recorded, the cancel and
// update requests go to the fake as the invitation service posts them.
class MeetingBackend {
 public:
  // The body the invitation service posts for a meeting sent from the scheduling form: the
  // values given, and what every such request carries (the fixed settings, both notices,
  // join type "1", no group, no place). An update adds its "conferenceId".
  static nlohmann::json arrangeBody(const std::string& title, const std::string& length, const std::string& start,
                                    const nlohmann::json& invitees, const std::string& userId,
                                    const std::string& action) {
    return {{"title", title},
            {"length", length},
            {"starttime", start},
            {"location", ""},
            {"seting", {{"isShowInfo", "true"}, {"isShowVideo", "true"}, {"isAllowUnmute", "true"}, {"isOnly", "false"}}},
            {"inviteeList", invitees},
            {"inviteeGroupList", ""},
            {"email_notify", "true"},
            {"sms_notify", "true"},
            {"userId", userId},
            {"appId", "6"},
            {"action", action},
            {"joinType", "1"}};
  }

  void start(const confserver::RestAccount& account) {
    useScratchHome();
    platform::Bundle::main().setResourcePath(std::string(duvtest::sourceDir()) + "/resources");
    store().removeAll();
    store().set("userId", platform::PlistValue(std::to_string(account.userId)));
    TCThemeHelper::sharedGTThemeHelper().initTheme();
    server = std::make_unique<confserver::ConfServer>();
    confserver::installRestDefaults(*server, account);
    store().set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue(server->baseUrl() + "/rest"));
    http().resetServer();
    http().setNetworkReachabilityStatus(2);
    shares.clear();
    TCMeetingInvitation::install(backendServices());
  }
  void stop() {
    TCMeetingInvitation::uninstall();
    server.reset();
  }
  // The backend's services with a picker of the test's own: each opening adds a recording
  // screen to `pickers`.
  void installRecordingPicker() {
    TCMeetingInvitation::Services s = backendServices();
    s.contactPicker = [this](const std::vector<MeetingContact>& seed, auto commit, auto changed) {
      auto picker = std::make_shared<PickerScreen>();
      picker->seed = seed;
      picker->commit = std::move(commit);
      picker->changed = std::move(changed);
      pickers.push_back(picker);
      return picker;
    };
    TCMeetingInvitation::install(std::move(s));
  }

  static platform::SettingsStore& store() { return platform::SettingsStore::standard(); }
  static TCHttpUtil& http() { return TCHttpUtil::sharedHttpUtil(); }

  struct Share {
    std::string via;
    TCMeetingInvitation::MeetingShare share;
  };
  bool wxInstalled = false, qqInstalled = false;
  std::vector<Share> shares;
  std::vector<std::shared_ptr<PickerScreen>> pickers;
  std::unique_ptr<confserver::ConfServer> server;

 protected:
  // The failure of a reply as the invitation service reports it: a table status as 1002,
  // anything else as 1003.
  static HttpUtil::OkBlock judged(const std::map<long long, std::string>& table, const std::string& otherText,
                                  TCMeetingInvitation::OkBlock ok, TCMeetingInvitation::NgBlock ng) {
    return [table, otherText, ok, ng](const nlohmann::json& reply) {
      const auto status = reply.is_object() && reply.contains("status") && reply["status"].is_number()
                              ? reply["status"].get<long long>()
                              : -1;
      if (status == 0) return ok(reply.value("result", nlohmann::json()));
      const auto it = table.find(status);
      ng(it != table.end() ? FailureRecord::make(FailureRecord::kHud, it->second)
                           : FailureRecord::make(FailureRecord::kAlert, otherText));
    };
  }

  TCMeetingInvitation::Services backendServices() {
    TCMeetingInvitation::Services s;
    s.isWXInstalled = [this] { return wxInstalled; };
    s.isQQInstalled = [this] { return qqInstalled; };
    s.sendByWeixin = [this](const auto& share) { shares.push_back({"微信", share}); };
    s.sendByQQ = [this](const auto& share) { shares.push_back({"QQ", share}); };
    s.sendByMail = [this](const auto& share) { shares.push_back({"邮箱", share}); };
    s.cancelConference = [](const std::string& userId, const std::string& conferenceId, const std::string& endDate,
                            auto ok, auto ng) {
      http().postRequestUrlParaOkBlockNgBlock(
          http().cancelConference(), {{"userId", userId}, {"conferenceId", conferenceId}, {"endDate", endDate}},
          judged({{50901, "取消会议失败"}, {50902, "要取消的会议不存在"}}, "删除会议失败，请重新尝试。", ok, ng), ng);
    };
    s.startArrange = [](const TCMeetingInvitation::ArrangeRequest& r, auto ok, auto ng) {
      nlohmann::json invitees = nlohmann::json::array();
      for (const auto& c : r.inviteeList) {
        invitees.push_back({{"mobile", c.prePhone.value_or("")}, {"name", c.compositeName.value_or("")},
                            {"email", c.preEmail.value_or("")}});
      }
      nlohmann::json body = {{"title", r.title},         {"length", r.length},       {"starttime", r.starttime},
                             {"location", r.location},   {"seting", r.seting},       {"inviteeList", invitees},
                             {"inviteeGroupList", r.inviteeGroupList}, {"email_notify", "true"},
                             {"sms_notify", "true"},     {"userId", r.userId},       {"appId", "6"},
                             {"action", r.action},       {"joinType", r.joinType}};
      if (r.conferenceId != 0) body["conferenceId"] = r.conferenceId;
      http().postRequestUrlParaOkBlockNgBlock(r.arrangeType == 0 ? http().createConference() : http().updateConference(),
                                              body, judged({{50805, "要变更的会议不存在"}}, "安排会议失败，请重新尝试！", ok, ng),
                                              ng);
    };
    return s;
  }
};

}  // namespace meetingtest
