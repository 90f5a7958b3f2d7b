/*
 * Checks the page with the log upload button and the version rows, from its display rule up to a
 * complete upload. The button's state is worked out from two flags in the shared upload service,
 * one for the box's log and one for the phone's. Command 28 asks the box about its state, command
 * 23 starts its part, and the phone's archive goes by HTTP to a local server that is started once
 * for the whole run. Service and server outlive the single test, so the fixture resets the flags
 * around each one, and the test that changes the server's reply restores it.
 */
#include "app/box/pairing/TBSettingBoxController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/app/box/pairing/settings_fixture.h"

#include "app/uikit/LeftImage_LRTextCell.h"
#include "app/box/pairing/TBBoxNetWorkInfoViewController.h"
#include "app/box/pairing/TBMakeQtCodeController.h"
#include "app/infra/Tool.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/rest_routes.h"

namespace {

using platform::localized;
using S = TVBoxLogUploadService;

// The phone-log form handler of the fake conferencing service, up before any test: the
// shared upload service takes its target from the settings when it is first made.
class LogFormServer : public ::testing::Environment {
 public:
  void SetUp() override {
    server = std::make_unique<confserver::ConfServer>();
    confserver::installRestDefaults(*server);
    platform::SettingsStore::standard().set(S::kBaseUrlSetting, platform::PlistValue(server->baseUrl()));
  }
  // Takes the address out of the settings again, so that it does not outlast the server it points
  // to.
  void TearDown() override {
    platform::SettingsStore::standard().remove(S::kBaseUrlSetting);
    server.reset();
  }
  std::unique_ptr<confserver::ConfServer> server;
};
// GoogleTest owns the registered environment and deletes it, so this pointer is only for reaching
// the server and must not be freed. Registering during static initialisation puts its SetUp ahead
// of the first test.
auto* const logForm = static_cast<LogFormServer*>(::testing::AddGlobalTestEnvironment(new LogFormServer));

class TBSettingBoxControllerTest : public SettingsPageTest {
 protected:
  void SetUp() override {
    SettingsPageTest::SetUp();
    // The service is one shared instance, so flags left by an earlier upload would otherwise
    // decide the button's first state here.
    TVBoxLogUploadService::sharedInstance()->resetUploadLogState();
    sim().setCommandResult(28, 0);
  }
  void TearDown() override {
    sim().setCommandResult(28, 0);
    TVBoxLogUploadService::sharedInstance()->resetUploadLogState();
    TVBoxLogUploadService::sharedInstance()->setDelegate({});
    SettingsPageTest::TearDown();
  }
  // Joins the title and the enabled state in one string, so that a single comparison covers both
  // and a wait cannot end on the right title with the wrong state.
  std::string button(const std::shared_ptr<TBSettingBoxController>& page) {
    auto b = page->uploadLog();
    return b->titleForState(platform::ControlState::Normal).value_or("") + (b->isEnabled() ? "" : " (disabled)");
  }
};

TEST_F(TBSettingBoxControllerTest, DisplayRuleOverBothFlags) {
  struct Case {
    long box, local;
    int state;
  };
  // A running part outranks everything, a failed part comes next, and success needs both parts
  // done. So failed with running gives 0, done with failed gives 2, done with done gives 1, and
  // done with idle gives 3, as if nothing had been uploaded.
  const std::vector<Case> cases = {
      {S::kRunning, S::kIdle, 0},   {S::kDone, S::kRunning, 0},   {S::kFailed, S::kRunning, 0},
      {S::kDone, S::kDone, 1},      {S::kIdle, S::kIdle, 3},      {S::kFailed, S::kIdle, 2},
      {S::kDone, S::kFailed, 2},    {S::kFailed, S::kFailed, 2},  {S::kDone, S::kIdle, 3},
      {S::kIdle, S::kDone, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TBSettingBoxController::displayStateFor(c.box, c.local), c.state) << c.box << "/" << c.local;
  }
  auto page = push<TBSettingBoxController>();
  // State 0 is the only one that disables the button; after a success or a failure the user can
  // start again.
  const std::vector<std::pair<int, std::string>> shown = {{0, localized("MessageUploading") + " (disabled)"},
                                                          {1, localized("MessageUploadSuccess")},
                                                          {2, localized("MessageUploadFailed")},
                                                          {3, localized("MessageImmediatelyUpload")}};
  for (const auto& [state, text] : shown) {
    page->updateUploadLogState(state);
    EXPECT_EQ(button(page), text);
  }
  // A state outside 0 to 3 must end with the upload on offer and the button enabled.
  page->updateUploadLogState(7);
  EXPECT_EQ(button(page), localized("MessageImmediatelyUpload"));
}

// With no box to ask, the page relies on the flags alone. The fixture has just reset them, which
// gives state 3 without any waiting.
TEST_F(TBSettingBoxControllerTest, WithoutABoxTheButtonShowsTheFlagsAtOnceAndTheRowsLead) {
  auto page = push<TBSettingBoxController>();
  EXPECT_EQ(button(page), localized("MessageImmediatelyUpload"));
  // Row 3 holds the phone application's version; the box's own version is in row 2 of the same
  // section.
  auto version = shownRow<LeftImage_LRTextCell>(*page->settingTableView(), {1, 3});
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->rightLabel()->text(), Tool::versionString());
  EXPECT_EQ(version->rightLabel()->text().substr(0, 1), "V");
  auto upload = shownRow<LeftImage_LRTextCell>(*page->settingTableView(), {1, 1});
  ASSERT_NE(upload, nullptr);
  // The button is the accessory of this row, so it is on the screen only once the table has made
  // the row.
  EXPECT_EQ(upload->accessoryView(), page->uploadLog());
  auto qr = shownRow<LeftImage_LRTextCell>(*page->settingTableView(), {0, 0});
  ASSERT_NE(qr, nullptr);
  EXPECT_NE(qr->alertView()->image(), nullptr);

  ASSERT_TRUE(driver.select(page->settingTableView(), 1, 0));
  EXPECT_NE(std::dynamic_pointer_cast<TBBoxNetWorkInfoViewController>(navigation->topViewController()), nullptr);
  navigation->popViewController(false);
  ASSERT_TRUE(driver.select(page->settingTableView(), 0, 0));
  EXPECT_NE(std::dynamic_pointer_cast<TBMakeQtCodeController>(navigation->topViewController()), nullptr);
}

// Each row's background and the line under a section's last row span the screen's width.
TEST_F(TBSettingBoxControllerTest, RowsAndTheirLinesSpanTheScreen) {
  auto page = push<TBSettingBoxController>();
  window->layoutIfNeeded();
  auto last = shownRow<LeftImage_LRTextCell>(*page->settingTableView(), {1, 3});
  ASSERT_NE(last, nullptr);
  const platform::Rect row = last->frameInWindow();
  const platform::Image shot = platform::render(*window, 2);
  // Along the line at the row's bottom edge, and just above it inside the row.
  const int lineY = static_cast<int>(row.maxY() * 2) - 1, insideY = static_cast<int>(row.maxY() * 2) - 6;
  // The pixels at x = 10 serve as reference colours. They must differ, or both counts below would
  // measure the same colour and a missing line would go unnoticed.
  const auto line = shot.pixel(10, lineY), inside = shot.pixel(10, insideY);
  ASSERT_NE(line, inside) << "the line shows at the row's left";
  int lineWidth = 0, rowWidth = 0;
  for (int x = 0; x < shot.pixelWidth(); ++x) {
    lineWidth += shot.pixel(x, lineY) == line ? 1 : 0;
    rowWidth += shot.pixel(x, insideY) == inside ? 1 : 0;
  }
  // For a window 375 points wide the picture has 750 pixels across, so the line must match in at
  // least 746 of them and the background in at least 630, which leaves room for the row's texts.
  EXPECT_GE(lineWidth, shot.pixelWidth() - 4);
  EXPECT_GE(rowWidth, shot.pixelWidth() - 120) << "the row's background (its value and label aside)";
}

TEST_F(TBSettingBoxControllerTest, BoxStillUploadingDisablesTheButton) {
  enterWithConfiguration();
  // With this result for command 28 the page must treat the box's part as running, which outranks
  // the phone's idle flag and gives state 0.
  sim().setCommandResult(28, 2001);
  auto page = push<TBSettingBoxController>();
  EXPECT_FALSE(boxReceives(28).is_null());
  EXPECT_TRUE(pumpUntil([&] { return button(page) == localized("MessageUploading") + " (disabled)"; }));
  auto version = shownRow<LeftImage_LRTextCell>(*page->settingTableView(), {1, 2});
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->rightLabel()->text(), "V" + sim().script().config.appVersion);
}

TEST_F(TBSettingBoxControllerTest, EndToEndUploadSendsTheBoxCommandAndPostsThePhonesArchive) {
  // A log file of the phone's own, to find in the archive.
  auto upload = TVBoxLogUploadService::sharedInstance();
  std::filesystem::create_directories(upload->getLogPath());
  const std::string logName = "Brivane_upload_probe.txt";
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before the upload packs the folder.
  std::ofstream(upload->getLogPath() + "/" + logName) << "a line of the phone's log\n";
  auto& server = *logForm->server;
  // Forgets earlier requests, so that the count of exactly one post further down belongs to this
  // upload.
  server.clearRequests();
  enterWithConfiguration();
  auto page = push<TBSettingBoxController>();
  ASSERT_FALSE(boxReceives(28).is_null());
  // The answer to command 28 also sets the button, so the tap waits until that answer has left it
  // enabled.
  ASSERT_TRUE(pumpUntil([&] { return button(page) == localized("MessageImmediatelyUpload"); })) << button(page);
  window->layoutIfNeeded();  // the rows, with the button, are made as the table lays out
  ASSERT_TRUE(driver.tap(page->uploadLog()));
  // The button is disabled at the tap itself, before either part has replied, so a second tap
  // cannot start another upload.
  EXPECT_EQ(button(page), localized("MessageUploading") + " (disabled)");
  EXPECT_FALSE(boxReceives(23).is_null());
  ASSERT_TRUE(pumpUntil([&] { return button(page) == localized("MessageUploadSuccess"); })) << button(page);
  EXPECT_EQ(upload->uploadBoxLogActionStateFlag(), S::kDone);
  EXPECT_EQ(upload->uploadLocalLogActionStateFlag(), S::kDone);

  const auto posts = server.requestsTo("/log/formhandle.php");
  ASSERT_EQ(posts.size(), 1u);
  ASSERT_TRUE(confserver::isValidLogForm(posts[0], confserver::RestAccount{}.logSessionKey));
  // The form may hold its files in either order, so the archive is picked by its field name.
  const auto& archive = posts[0].files.front().name == "veskLogFile" ? posts[0].files.front() : posts[0].files.back();
  // A zip archive with entries starts with these four bytes. Entry names are stored uncompressed
  // in the format, so the file's name can be searched for without unpacking.
  EXPECT_EQ(archive.content.substr(0, 4), std::string("PK\x03\x04", 4)) << "a zip archive";
  EXPECT_NE(archive.content.find(logName), std::string::npos) << "the phone's log file is in it";
  EXPECT_FALSE(std::filesystem::exists(upload->getZipFileNamePath())) << "the archive goes after the reply";

  // A log server that drops the connection: the phone's part fails, and so the whole.
  server.reply("POST", "/log/formhandle.php", confserver::Reply::closeWithoutReply());
  // The box still accepts its command here; the phone's failed post alone is enough to turn the
  // whole upload to failed.
  ASSERT_TRUE(driver.tap(page->uploadLog()));
  ASSERT_TRUE(pumpUntil([&] { return button(page) == localized("MessageUploadFailed"); })) << button(page);
  EXPECT_EQ(upload->uploadLocalLogActionStateFlag(), S::kFailed);
  EXPECT_TRUE(page->uploadLog()->isEnabled());
  std::filesystem::remove(upload->getLogPath() + "/" + logName);
  confserver::installRestDefaults(server);  // the handler as it was
}

}  // namespace
