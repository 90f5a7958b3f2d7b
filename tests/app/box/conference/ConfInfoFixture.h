#pragma once

// The conference information over the simulated box, with the shared REST layer aimed at
// the fake conferencing service and the meetings side's details request installed as the
// application's entry installs it; dates read in the application's home zone and locale.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/box/conference/ConfInfoCell.h"
#include "app/box/conference/ConfTitleCell.h"
#include "app/box/conference/TBConfAttendeeListViewController.h"
#include "app/box/conference/TBConfInfoViewController.h"
#include "app/box/conference/TBMeetingInfoHook.h"
#include "app/infra/TCHttpUtil.h"
#include "app/meetings/MeetingService.h"
#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/uikit/TCViewUtil.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/date_format.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/box/control/BoxScreenFixture.h"
#include "tools/conf-server/conf_server.h"

namespace confinfo {

using confserver::Reply;
using nlohmann::json;
using platform::localized;

// The simulated box's conference (86000123) asked for by its own attendee (1003).
inline constexpr const char* kDetailsPath = "/rest/conference/business/getClientDate/6/86000123/1003/0/zh-cn";
inline constexpr const char* kDetailsPrefix = "/rest/conference/business/getClientDate/";
inline constexpr const char* kServerTrouble = "朗越服务器出了小问题，等等再试…";

inline json details(json result) { return json{{"status", 0}, {"result", std::move(result)}}; }

inline json weeklyMeeting() {
  return {{"conferenceTitle", "项目周会"}, {"confHostName", "张三"},  {"startTime", "2026-12-15 10:00:00"},
          {"endTime", "2026-12-16 09:30:00"}, {"pcode1", "246810"}, {"pcode2", "135790"}};
}

class ConfInfoTest : public boxscreens::BoxScreenTest {
 protected:
  void SetUp() override {
    BoxScreenTest::SetUp();
    platform::setDefaultTimeZone("Asia/Shanghai");
    platform::setDefaultLocale("zh_CN");
    auto& store = platform::SettingsStore::standard();
    store.set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue(server.baseUrl() + "/rest"));
    TCHttpUtil::sharedHttpUtil().resetServer();
    TCHttpUtil::sharedHttpUtil().setNetworkReachabilityStatus(2);
    // The entry's request, counting the answers that reach the screen.
    TBMeetingInfoHook::install([this](const std::string& confId, const std::string& userId,
                                      const std::string& isMember, const std::string& lang,
                                      TBMeetingInfoHook::OkBlock ok, TBMeetingInfoHook::NgBlock ng) {
      MeetingService::sharedMeetingService()->requestMeetingInfoWithConfIdUserIdIsMemberLangOkBlockNgBlock(
          confId, userId, isMember, lang,
          [this, ok](const json& result) {
            ok(result);
            ++answers;
          },
          [this, ng](const FailureRecord& failure) {
            ng(failure);
            ++answers;
          });
    });
  }
  void TearDown() override {
    TBMeetingInfoHook::install({});
    if (info && info->presentingViewController()) info->dismissSelf();
    names().reset();
    info.reset();
    TCHttpUtil::sharedHttpUtil().setNetworkReachabilityStatus(0);
    platform::SettingsStore::standard().remove(TCHttpUtil::kBaseUrlSetting);
    platform::setDefaultTimeZone("");
    platform::setDefaultLocale("");
    BoxScreenTest::TearDown();
  }

  // In the conference, with the box screens up (the services pass the box's events on only then).
  void enterConference() {
    enterBox();
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
  }

  // Opens the screen as the side panel does: made once, `refresh` set, presented over the
  // box screens in a navigation controller of its own.
  void open() {
    if (!info) info = std::make_shared<TBConfInfoViewController>();
    info->setRefresh(true);
    TCViewUtil::showViewControllerAndWithCurrentAndWithSubType(home, info, TCTransitionSubtype::FromLeft);
    window->layoutIfNeeded();
  }
  void close() {
    ASSERT_TRUE(driver.tap(backOf(*info)));
    advance(1);
  }
  static std::shared_ptr<platform::View> backOf(platform::ViewController& screen) {
    auto item = screen.navigationItem().leftBarButtonItem();
    return item ? std::dynamic_pointer_cast<platform::View>(item->customView()) : nullptr;
  }
  // Opens the names list from the attendees row.
  void openNames() {
    ASSERT_TRUE(driver.select(info->tableViewMain(), 1, 0));
    advance(1);
    ASSERT_NE(names(), nullptr);
    ASSERT_EQ(top(), names());
    names()->view()->layoutIfNeeded();
  }
  // The screen on top of the information's own navigation.
  std::shared_ptr<platform::ViewController> top() {
    auto* navi = info ? info->navigationController() : nullptr;
    return navi ? navi->topViewController() : nullptr;
  }
  std::shared_ptr<TBConfAttendeeListViewController> names() {
    return info ? info->confAttendeeListViewController() : nullptr;
  }

  std::size_t detailRequests() const { return server.requestsTo(kDetailsPath).size(); }
  // Waits until n details answers have reached the screen.
  bool answered(int n) { return pumpUntil([&] { return answers >= n; }); }
  // Real time for a request that should not come.
  void settle() { platform::MainLoop::shared().runUntil([] { return false; }, std::chrono::milliseconds(300)); }

  template <class Cell>
  std::shared_ptr<Cell> row(platform::TableView& table, platform::IndexPath ip) {
    table.layoutIfNeeded();
    return std::dynamic_pointer_cast<Cell>(table.cellForRowAtIndexPath(ip));
  }
  std::shared_ptr<ConfTitleCell> titleRow() { return row<ConfTitleCell>(*info->tableViewMain(), {0, 0}); }
  std::shared_ptr<ConfInfoCell> detailRow() { return row<ConfInfoCell>(*info->tableViewMain(), {0, 1}); }
  std::shared_ptr<LeftImage_LRTextCell> attendeesRow() {
    return row<LeftImage_LRTextCell>(*info->tableViewMain(), {1, 0});
  }
  // The five lines as shown: title, host, time, host passcode, attendee passcode.
  std::vector<std::string> shown() {
    auto title = titleRow();
    auto detail = detailRow();
    if (!title || !detail) return {};
    return {title->confTitleLabel()->text(), detail->confHostLabel()->text(), detail->confTimeLabel()->text(),
            detail->hostPassCodeLabel()->text(), detail->menberPassCodeLabel()->text()};
  }
  std::string alertText() {
    auto alert = driver.alert();
    return alert ? alert->message().value_or("") : std::string("(no alert)");
  }
  void dismissAlert() {
    if (auto alert = driver.alert(); alert && !alert->actions().empty()) {
      ASSERT_TRUE(driver.choose(alert->actions().front()->title()));
    }
  }

  confserver::ConfServer server;
  std::shared_ptr<TBConfInfoViewController> info;
  int answers = 0;
};

}  // namespace confinfo
