/*
 * Checks the server chooser: which row carries the checkmark for a stored index, and that choosing
 * a row stores its index and sends the next sign-in to that row's server. Three fake services
 * stand behind the three rows, so the request counts tell which one a sign-in reached.
 */
#include "app/account/TCChoseServerViewController.h"

#include "app/account/TCLoginService.h"
#include "platform/ui/table_view_cell.h"
#include "tests/app/account/account_screen_fixture.h"
#include "tests/support/hang_deadline.h"

namespace accounttest {
namespace {

// Each environment of the chooser with a fake service of its own.
class ServerChooserTest : public AccountScreenTest {
 protected:
  void SetUp() override {
    AccountScreenTest::SetUp();
    for (auto& s : others) {
      s = std::make_unique<confserver::ConfServer>();
      confserver::installRestDefaults(*s, account);
    }
    platform::PlistValue::Array urls;
    // The order here is the order of the rows: server is index 0, others[0] index 1 and others[1]
    // index 2.
    for (const auto* s : {server.get(), others[0].get(), others[1].get()}) urls.emplace_back(s->baseUrl() + "/rest");
    // With no single base URL stored, the address has to come from the list and the chosen index.
    // The client is reset after both settings are in place, so that it starts from them.
    store().remove(TCHttpUtil::kBaseUrlSetting);
    store().set(TCHttpUtil::kServerUrlsSetting, platform::PlistValue(urls));
    http().resetServer();
  }
  std::shared_ptr<TCChoseServerViewController> open() {
    auto chooser = std::make_shared<TCChoseServerViewController>();
    nav->pushViewController(chooser, false);
    window->layoutIfNeeded();
    return chooser;
  }
  // Asks the chooser for each row's cell, whether or not the row is on screen, and returns all
  // checked titles, so a second checkmark would fail the comparison.
  std::vector<std::string> checked(TCChoseServerViewController& chooser) {
    std::vector<std::string> titles;
    auto table = chooser.tableViewMain();
    for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
      auto cell = chooser.tableViewCellForRowAtIndexPath(*table, {0, row});
      if (cell->accessoryType() == platform::TableViewCellAccessoryType::Checkmark) {
        titles.push_back(cell->textLabel()->text());
      }
    }
    return titles;
  }
  std::unique_ptr<confserver::ConfServer> others[2];
};

// The index is stored as text. "1" marks the second row, while "7" and "-1" lie outside the three
// rows and fall back to the first. The bad value stays stored, as the "-1" left by the last case
// shows.
TEST_F(ServerChooserTest, TheStoredEnvironmentIsCheckedAndAnIndexOutsideTheListMarksTheFirst) {
  struct Case {
    std::optional<std::string> stored;
    std::string checkedTitle;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "线上E环境"}, {"1", "线下D单套部署"}, {"7", "线上E环境"}, {"-1", "线上E环境"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("nothing stored"));
    if (c.stored) {
      store().set("indexOfChoseServer", platform::PlistValue(*c.stored));
    } else {
      store().remove("indexOfChoseServer");
    }
    auto chooser = open();
    EXPECT_EQ(checked(*chooser), std::vector<std::string>{c.checkedTitle});
    nav->popToRootViewController(false);
  }
  EXPECT_EQ(store().string("indexOfChoseServer"), "-1") << "opening stores nothing";
}

// Row 2 leads to others[1], so that service gets the single sign-in request and the other two
// together get none.
TEST_F(ServerChooserTest, ChoosingAnEnvironmentStoresItAndTheNextSignInGoesThere) {
  auto chooser = open();
  ASSERT_TRUE(driver.select(chooser->tableViewMain(), 0, 2));
  EXPECT_EQ(store().string("indexOfChoseServer"), "2");
  EXPECT_EQ(checked(*chooser), std::vector<std::string>{"平台测试环境"});
  std::optional<bool> done;
  TCLoginService::sharedLoginService()->loginUserNamePasswordCountryCodeOkBlockNgBlock(
      account.mobile, account.password, "86", [&](const nlohmann::json&) { done = true; },
      [&](const FailureRecord&) { done = false; });
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return done.has_value(); }, duvtest::kHangDeadline));
  EXPECT_EQ(others[1]->requestCount(), 1u);
  EXPECT_EQ(server->requestCount() + others[0]->requestCount(), 0u);
  EXPECT_EQ(driver.navigationStack().back().get(), chooser.get()) << "the chooser stays open";
}

}  // namespace
}  // namespace accounttest
