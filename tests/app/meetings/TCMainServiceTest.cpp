#include "app/meetings/TCMainService.h"

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/meetings/TCMeetingInvitation.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/property_list.h"
#include "tests/app/meetings/MeetingServiceFixture.h"
#include "tests/support/nested_json.h"

namespace {

using confserver::Reply;
using nlohmann::json;

constexpr const char* kHistoryPath = "/rest/conference/business/getTimelyconfList";

json entryJson(const std::string& host, const std::string& pcode2) {
  return {{"email", host + "@tvbox.example"}, {"hostName", host}, {"pcode2", pcode2}, {"selfName", "me"}};
}

class TCMainServiceTest : public MeetingServiceFixture {
 protected:
  void SetUp() override {
    MeetingServiceFixture::SetUp();
    service = std::make_shared<TCMainService>(*http, store);
    store.set("userId", platform::PlistValue(10001));
    store.set("name", platform::PlistValue("演示用户"));
    store.set("pcode1", platform::PlistValue("887766"));
  }
  void TearDown() override {
    TCMeetingInvitation::uninstall();
    MeetingServiceFixture::TearDown();
  }
  void storeHistory(const json& history) { store.set("confListHistory", platform::plistFromJson(history)); }
  json history() const {
    const auto v = store.object("confListHistory");
    return v ? platform::jsonFromPlist(*v) : json();
  }
  struct Outcome {
    std::optional<json> result;
    std::optional<FailureRecord> failure;
  };
  Outcome refresh() {
    Outcome o;
    service->initAppDataNgBlock([&o](const json& r) { o.result = r; }, [&o](const FailureRecord& f) { o.failure = f; });
    EXPECT_TRUE(runUntil([&] { return o.result || o.failure; }));
    return o;
  }
  std::shared_ptr<TCMainService> service;
};

TEST_F(TCMainServiceTest, HistoryRefreshStoresTheResultOfStatusZero) {
  const auto o = refresh();
  ASSERT_TRUE(o.result);
  EXPECT_EQ(server.requestsTo(kHistoryPath).at(0).json(), (json{{"userId", 10001}}));
  EXPECT_EQ(history(), *o.result);
  EXPECT_EQ(history().at(0)["pcode2"], "112233");
}

TEST_F(TCMainServiceTest, HistoryFailures) {
  struct Case {
    const char* name;
    std::optional<Reply> reply;  // nothing: no server
    json historyAfter;           // null: unchanged
  };
  const json old = json::array({entryJson("老王", "555")});
  const std::vector<Case> cases = {
      {"status 50101", Reply::json({{"status", 50101}}), json::array()},
      {"no status", Reply::json({{"result", json::array()}}), nullptr},
      {"result not a list", Reply::json({{"status", 0}, {"result", "x"}}), nullptr},
      // 60 KB of lists nested 30,000 deep: refused as a reply that is not JSON, never stored.
      {"result nested 30,000 deep",
       Reply::text(R"({"status":0,"result":)" + duvtest::nestedJson(30000, duvtest::Nesting::Arrays) + "}",
                   "application/json"),
       nullptr},
      {"transport failure", std::nullopt, nullptr},  // last: the layer stays aimed at nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeHistory(old);
    if (c.reply) {
      server.reply("POST", kHistoryPath, *c.reply);
    } else {
      aimAtNothing();
    }
    const auto o = refresh();
    ASSERT_TRUE(o.failure);
    EXPECT_EQ(o.failure->code, 1003);
    EXPECT_EQ(o.failure->message, "朗越服务器出了小问题，等等再试…");
    EXPECT_EQ(history(), c.historyAfter.is_null() ? old : c.historyAfter);
  }
  // An emptied history offers the own room only.
  storeHistory(json::array());
  EXPECT_EQ(service->arrConfList("").size(), 1u);
}

TEST_F(TCMainServiceTest, RecentMeetings) {
  const json six = json::array({entryJson("a", "120001"), entryJson("b", "300000"), entryJson("c", "412"), entryJson("d", "000012"),
                                entryJson("e", "9912"), entryJson("f", "121212")});
  struct Case {
    const char* name;
    json history;  // null: none stored
    std::string typed;
    std::string ownPcode;
    std::vector<std::string> pcodes;
  };
  const std::vector<Case> cases = {
      {"empty text", six, "", "887766", {"887766", "120001", "300000", "412"}},
      {"matches", six, "12", "887766", {"120001", "412", "000012", "9912"}},
      {"own room matches", six, "12", "551234", {"551234", "120001", "412", "000012"}},
      {"nothing matches", six, "777", "887766", {}},
      {"no history", nullptr, "", "887766", {"887766"}},
      {"no history, typed", nullptr, "87", "887766", {"887766"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.remove("confListHistory");
    if (!c.history.is_null()) storeHistory(c.history);
    store.set("pcode1", platform::PlistValue(c.ownPcode));
    const auto items = service->arrConfList(c.typed);
    std::vector<std::string> pcodes;
    for (const auto& item : items) {
      pcodes.push_back(item.pcode2().str());
      EXPECT_EQ(item.facadName().has_value(), !c.typed.empty());
    }
    EXPECT_EQ(pcodes, c.pcodes);
  }
  store.set("pcode1", platform::PlistValue("887766"));
  const auto own = service->arrConfList("").at(0);
  EXPECT_EQ(own.hostName().str(), "我");
  EXPECT_EQ(own.selfName().str(), "演示用户");
  EXPECT_EQ(own.email().str(), "");
}

TEST_F(TCMainServiceTest, MatchedRangeInTheMainColourFollowedByTheHost) {
  storeHistory(json::array({entryJson("老王", "901234"), 5, entryJson("x", "1")}));  // a non-object entry is skipped
  const auto items = service->arrConfList("12");
  ASSERT_EQ(items.size(), 1u);
  const auto& facade = *items[0].facadName();
  EXPECT_EQ(facade.string(), "901234(老王的会议)");
  const auto main = TCThemeHelper::sharedGTThemeHelper().getAppMainColor();
  for (std::size_t i = 0; i < facade.length(); ++i) {
    SCOPED_TRACE(i);
    const bool matched = i == 2 || i == 3;
    EXPECT_EQ(facade.styleAt(i).color == std::optional<platform::Color>(main), matched);
  }
}

TEST_F(TCMainServiceTest, TheHostsNameCannotTurnTheEntryAroundIt) {
  storeHistory(json::array({entryJson("老\u202E王", "901234")}));
  const auto items = service->arrConfList("12");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].facadName()->string(), "901234(老王的会议)");
  EXPECT_EQ(items[0].hostName().str(), "老\u202E王") << "the entry keeps the name as it came";
}

TEST_F(TCMainServiceTest, MenuRows) {
  struct Case {
    bool wx, contacts;
    std::vector<std::int64_t> ids;
  };
  const std::vector<Case> cases = {
      {false, false, {0, 6}}, {true, false, {0, 1, 6}}, {false, true, {0, 3, 6}}, {true, true, {0, 1, 3, 6}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.wx) + std::to_string(c.contacts));
    TCMeetingInvitation::Services services;
    services.isWXInstalled = [wx = c.wx] { return wx; };
    TCMeetingInvitation::install(std::move(services));
    NSUserDefaultsTCUserDefaults(store).setShowContacts(c.contacts);
    const auto rows = service->menuDataSource();
    std::vector<std::int64_t> ids;
    for (const auto& row : rows) {
      ids.push_back(row.cellId);
      EXPECT_EQ(row.badgeNum, 0);
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(rows.front().strName, "演示用户");
    EXPECT_EQ(rows.back().strName, "设置");
    if (c.wx) {
      EXPECT_EQ(rows[1].strName, "微信邀请");
    }
    if (c.contacts) {
      EXPECT_EQ(rows[rows.size() - 2].strName, "通讯录");
    }
  }
  TCMeetingInvitation::uninstall();
  EXPECT_EQ(service->menuDataSource().size(), 3u);  // contacts still on, WeChat not installed
}

}  // namespace
