/*
 * Drives the main service against a fake conference server and a settings store, and checks the
 * recent-meeting history, the passcode list built from it and the menu rows. A refresh sends the
 * stored user id, reduces the reply to what the list needs, writes that under confListHistory and
 * hands the same value to the success block. arrConfList later combines that key with the user's
 * own room from pcode1. The store is the shared state, so each test seeds its keys before asking
 * the service. The bounds in TCReplyTextLimits decide how much of a reply, or of a list already
 * stored, is kept.
 */
#include "app/meetings/TCMainService.h"

#include <filesystem>

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCReplyTextLimits.h"
#include "app/meetings/TCMeetingInvitation.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/property_list.h"
#include "tests/app/meetings/MeetingServiceFixture.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/nested_json.h"

namespace {

using confserver::Reply;
using nlohmann::json;

constexpr const char* kHistoryPath = "/rest/conference/business/getTimelyconfList";

// Typed text is matched against pcode2. The email and selfName fields let the trimming tests show
// that the history drops them.
json entryJson(const std::string& host, const std::string& pcode2) {
  return {{"email", host + "@tvbox.example"}, {"hostName", host}, {"pcode2", pcode2}, {"selfName", "me"}};
}

class TCMainServiceTest : public MeetingServiceFixture {
 protected:
  void SetUp() override {
    MeetingServiceFixture::SetUp();
    service = std::make_shared<TCMainService>(*http, store);
    // Stored as a number, and expected as a number in the request body of the first test.
    store.set("userId", platform::PlistValue(10001));
    store.set("name", platform::PlistValue("演示用户"));
    // The own room's passcode. It contains neither "12" nor "777", so searches for those find
    // history entries only, unless a test changes it.
    store.set("pcode1", platform::PlistValue("887766"));
  }
  void TearDown() override {
    // The invitation services are installed statically, so a test that stops at a failed assertion
    // would otherwise hand its WeChat setting to the next one.
    TCMeetingInvitation::uninstall();
    MeetingServiceFixture::TearDown();
  }
  void storeHistory(const json& history) { store.set("confListHistory", platform::plistFromJson(history)); }
  // Gives null when the key is absent, which tells "nothing stored" from an empty list.
  json history() const {
    const auto v = store.object("confListHistory");
    return v ? platform::jsonFromPlist(*v) : json();
  }
  struct Outcome {
    std::optional<json> result;
    std::optional<FailureRecord> failure;
  };
  // `deadline` is for a hang only.
  Outcome refresh(std::chrono::seconds deadline = duvtest::kHangDeadline) {
    Outcome o;
    // Either block ends the wait below, which turns the callback call into a plain return value.
    // Callers then assert the field they expect.
    service->initAppDataNgBlock([&o](const json& r) { o.result = r; }, [&o](const FailureRecord& f) { o.failure = f; });
    EXPECT_TRUE(loop.runUntil([&] { return o.result || o.failure; }, deadline));
    return o;
  }
  std::shared_ptr<TCMainService> service;
};

TEST_F(TCMainServiceTest, HistoryRefreshStoresTheResultOfStatusZero) {
  const auto o = refresh();
  ASSERT_TRUE(o.result);
  EXPECT_EQ(server.requestsTo(kHistoryPath).at(0).json(), (json{{"userId", 10001}}));
  // The block receives exactly what was stored, not the raw reply.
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
  // A reply with a status other than zero empties the history. The other four cases leave the old
  // list alone, so a malformed reply or a lost connection does not cost the user the recent
  // meetings.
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
    // Seeded again for every case, because the first one leaves the list empty.
    storeHistory(old);
    if (c.reply) {
      server.reply("POST", kHistoryPath, *c.reply);
    } else {
      aimAtNothing();
    }
    const auto o = refresh();
    ASSERT_TRUE(o.failure);
    // All five causes are reported alike, so a caller cannot tell a refused reply from a lost
    // connection by code or message.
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
  // The list holds at most four items, the own room first and then the history in its order. With
  // "12" typed, five of the six entries match and 121212 falls off the end. When the own room
  // 551234 matches too, it takes a place and 9912 falls off as well. Empty text matches
  // everything, which leaves room for three entries after the own room.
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
    // Removed first, so that "none stored" means a missing key and not the list of the case
    // before.
    store.remove("confListHistory");
    if (!c.history.is_null()) storeHistory(c.history);
    store.set("pcode1", platform::PlistValue(c.ownPcode));
    const auto items = service->arrConfList(c.typed);
    std::vector<std::string> pcodes;
    for (const auto& item : items) {
      pcodes.push_back(item.pcode2().str());
      // The styled text exists only to show where typed text matched, so an empty search leaves it
      // unset.
      EXPECT_EQ(item.facadName().has_value(), !c.typed.empty());
    }
    EXPECT_EQ(pcodes, c.pcodes);
  }
  store.set("pcode1", platform::PlistValue("887766"));
  // The own room is not a history entry: its host name is a fixed word, its selfName comes from
  // the stored "name", and it has no email.
  const auto own = service->arrConfList("").at(0);
  EXPECT_EQ(own.hostName().str(), "我");
  EXPECT_EQ(own.selfName().str(), "演示用户");
  EXPECT_EQ(own.email().str(), "");
}

TEST_F(TCMainServiceTest, MatchedRangeInTheMainColourFollowedByTheHost) {
  storeHistory(json::array({entryJson("老王", "901234"), 5, entryJson("x", "1")}));  // a non-object entry is skipped
  // Only 901234 contains "12". The passcode "1" is too short to match, and the own room 887766
  // does not match either.
  const auto items = service->arrConfList("12");
  ASSERT_EQ(items.size(), 1u);
  const auto& facade = *items[0].facadName();
  EXPECT_EQ(facade.string(), "901234(老王的会议)");
  const auto main = TCThemeHelper::sharedGTThemeHelper().getAppMainColor();
  for (std::size_t i = 0; i < facade.length(); ++i) {
    SCOPED_TRACE(i);
    // In 901234 the typed "12" sits at indexes 2 and 3. Everything else, the host's name included,
    // must have another colour or none.
    const bool matched = i == 2 || i == 3;
    EXPECT_EQ(facade.styleAt(i).color == std::optional<platform::Color>(main), matched);
  }
}

TEST_F(TCMainServiceTest, TheHostsNameCannotTurnTheEntryAroundIt) {
  // U+202E makes the text after it display right to left, which would also turn the closing words
  // and bracket that follow the name. It is therefore dropped from the composed text only.
  storeHistory(json::array({entryJson("老\u202E王", "901234")}));
  const auto items = service->arrConfList("12");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].facadName()->string(), "901234(老王的会议)");
  EXPECT_EQ(items[0].hostName().str(), "老\u202E王") << "the entry keeps the name as it came";
}

// What the history keeps of a reply: the entries the passcode list can show, each its host's
// name and its passcode, within their bounds. A reply of 1.5 MB nested 61 deep, or of a
// million entries, leaves a settings file of a few kilobytes, and a sign-out after it is kept
// across a restart.
TEST_F(TCMainServiceTest, HistoryKeepsWhatThePasscodeListReads) {
  // Makes `count` entries numbered from `from`: number 0 is host "h0" with passcode 100000.
  auto meetings = [](int from, int count) {
    json out = json::array();
    for (int i = from; i < from + count; ++i) out.push_back(entryJson("h" + std::to_string(i), std::to_string(100000 + i)));
    return out;
  };
  // The expected form of an entry: hostName and pcode2 survive, email and selfName do not.
  auto kept = [](const json& entries) {
    json out = json::array();
    for (const auto& e : entries) out.push_back({{"hostName", e["hostName"]}, {"pcode2", e["pcode2"]}});
    return out;
  };
  std::string zeros = "0";
  while (zeros.size() < 1'500'000) zeros += ",0";
  // Ten real meetings with the closing bracket cut off, then 999,990 zeros. The result is a list
  // of a million entries of which only the first ten are objects.
  std::string million = meetings(0, 10).dump();
  million.pop_back();
  for (int i = 10; i < 1'000'000; ++i) million += ",0";
  million += "]";
  // Each of these characters takes three bytes in UTF-8, so the long name is 30,000 bytes and the
  // cut one 255. The cut falls between characters and leaves valid text.
  std::string han, cutHan;
  for (int i = 0; i < 10'000; ++i) han += "演";
  for (int i = 0; i < 85; ++i) cutHan += "演";
  // The rules, in order: an entry that is not an object is dropped, and so is one whose name or
  // passcode has the wrong type. A passcode one byte over the bound drops its entry, since a
  // shortened passcode would be a different one, while a passcode exactly at the bound stays. A
  // name that is too long is cut. A null name loses only that field, a numeric passcode stays a
  // number, and an empty object stays.
  const json shapes = json::array({
      5, "text", nullptr, json::array({1}),
      {{"hostName", json::array({"x"})}, {"pcode2", "1"}},
      {{"hostName", "a"}, {"pcode2", {{"x", 1}}}},
      {{"hostName", "a"}, {"pcode2", std::string(TCReplyTextLimits::kCodeBytes + 1, '1')}},
      {{"hostName", "a"}, {"pcode2", std::string(TCReplyTextLimits::kCodeBytes, '1')}},
      {{"hostName", han}, {"pcode2", "2"}},
      {{"hostName", nullptr}, {"pcode2", 123456}, {"email", "e"}, {"selfName", "s"}, {"x", json::array({json::array()})}},
      json::object(),
  });
  struct Case {
    const char* name;
    std::string result;
    json kept;
  };
  const std::vector<Case> cases = {
      {"1.5 MB of zeros 61 levels deep", duvtest::nestedJson(60, duvtest::Nesting::Arrays, zeros), json::array()},
      {"a million entries", million, kept(meetings(0, 10))},
      {"a thousand meetings", meetings(0, 1000).dump(), kept(meetings(0, TCReplyTextLimits::kRecentMeetings))},
      {"entries of other shapes", shapes.dump(),
       json::array({{{"hostName", "a"}, {"pcode2", std::string(TCReplyTextLimits::kCodeBytes, '1')}},
                    {{"hostName", cutHan}, {"pcode2", "2"}},
                    {{"pcode2", 123456}},
                    json::object()})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NSUserDefaultsTCUserDefaults defaults(store);
    // Signed in first, so that the sign-out further down is a real change that has to reach the
    // disk.
    defaults.setIsLogin(true);
    server.reply("POST", kHistoryPath,
                 Reply::text(R"({"status":0,"result":)" + c.result + "}", "application/json"));
    // Megabytes are read in seconds in a sanitizer's build at load.
    const auto o = refresh(std::chrono::seconds(120));
    ASSERT_TRUE(o.result);
    EXPECT_EQ(*o.result, c.kept);
    EXPECT_EQ(history(), c.kept);
    defaults.setIsLogin(false);
    ASSERT_TRUE(store.synchronize());
    EXPECT_LT(std::filesystem::file_size(store.path()), 64u * 1024);
    // A second store opened on the same path reads what was written to disk, as the application
    // would after a restart.
    platform::SettingsStore restarted(store.path());
    EXPECT_FALSE(NSUserDefaultsTCUserDefaults(restarted).isLogin());
    const auto stored = restarted.object("confListHistory");
    ASSERT_TRUE(stored);
    EXPECT_EQ(platform::jsonFromPlist(*stored), c.kept);
  }
}

// A list stored whole by an earlier version reads as the history keeps it, and is stored so:
// the passcode list offers the kept entries, and the settings file shrinks.
TEST_F(TCMainServiceTest, AHistoryStoredWholeIsReadAndStoredAsTheHistoryKeepsIt) {
  json whole = json::array();
  for (int i = 0; i < 20'000; ++i) whole.push_back(entryJson("h" + std::to_string(i), std::to_string(100000 + i)));
  json firstKept = json::array();
  for (std::size_t i = 0; i < TCReplyTextLimits::kRecentMeetings; ++i) {
    firstKept.push_back({{"hostName", "h" + std::to_string(i)}, {"pcode2", std::to_string(100000 + i)}});
  }
  struct Case {
    const char* name;
    platform::PlistValue stored;
    json kept;
    std::vector<std::string> offered;  // for the empty text
  };
  // The second case drops the text and the entry whose name is a list, and strips the email from
  // the third. The passcode 42 stays a number in the store but is offered as the text "42". A
  // value that is no list at all becomes an empty one, which leaves the own room alone on offer.
  const std::vector<Case> cases = {
      {"20,000 meetings", platform::plistFromJson(whole), firstKept, {"887766", "100000", "100001", "100002"}},
      {"entries of other shapes",
       platform::PlistValue(platform::PlistValue::Array{
           platform::PlistValue("text"),
           platform::PlistValue(platform::PlistValue::Dictionary{
               {"hostName", platform::PlistValue(platform::PlistValue::Array{platform::PlistValue(1)})},
               {"pcode2", platform::PlistValue("1")}}),
           platform::PlistValue(platform::PlistValue::Dictionary{{"hostName", platform::PlistValue("b")},
                                                                 {"pcode2", platform::PlistValue(42)},
                                                                 {"email", platform::PlistValue("e")}})}),
       json::array({{{"hostName", "b"}, {"pcode2", 42}}}),
       {"887766", "42"}},
      {"not a list", platform::PlistValue("a list it is not"), json::array(), {"887766"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.set("confListHistory", c.stored);
    ASSERT_TRUE(store.synchronize());
    // The service reads through a fresh store opened from disk, so `store` keeps the whole list
    // and the reduced one has to show up in `restarted`.
    platform::SettingsStore restarted(store.path());
    TCMainService reader(*http, restarted);
    std::vector<std::string> offered;
    for (const auto& item : reader.arrConfList("")) offered.push_back(item.pcode2().str());
    EXPECT_EQ(offered, c.offered);
    const auto stored = restarted.object("confListHistory");
    ASSERT_TRUE(stored);
    EXPECT_EQ(platform::jsonFromPlist(*stored), c.kept);
    // The reduced list is in memory until this write, so the file size can only be checked after
    // it.
    ASSERT_TRUE(restarted.synchronize());
    EXPECT_LT(std::filesystem::file_size(restarted.path()), 64u * 1024);
  }
  // The kept meetings are all searched; those past them are gone.
  TCMainService reader(*http, store);
  // Set after the reader was constructed, so the reduction has to happen when the list is read and
  // not just at construction.
  store.set("confListHistory", platform::plistFromJson(whole));
  // 100049 is the fiftieth entry and the last one kept, while 100050 is the first one past the
  // bound.
  EXPECT_EQ(reader.arrConfList("100049").size(), 1u);
  EXPECT_TRUE(reader.arrConfList("100050").empty());
}

TEST_F(TCMainServiceTest, MenuRows) {
  struct Case {
    bool wx, contacts;
    std::vector<std::int64_t> ids;
  };
  // Row 0 is the user and row 6 the settings, and both are there in every case. Row 1 needs WeChat
  // installed and row 3 needs the contacts setting. The ids stay fixed when a row is missing, so
  // positions and ids differ.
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
      // Counted from the end, because the WeChat row moves the contacts row down by one when
      // present.
      EXPECT_EQ(rows[rows.size() - 2].strName, "通讯录");
    }
  }
  TCMeetingInvitation::uninstall();
  EXPECT_EQ(service->menuDataSource().size(), 3u);  // contacts still on, WeChat not installed
}

}  // namespace
