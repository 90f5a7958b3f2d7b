/*
 * Checks the upgrade check against a local HTTP server, from the version request through the alert
 * to the address that gets opened. A temporary bundle supplies the installed version and the
 * alert's texts, the server supplies the version document, and the opener records addresses. The
 * cached version has to be refreshed whenever the bundle changes, which setBundleVersion does.
 * Most tests send the request through runCheck(), which feeds the answer to the check's own
 * handler, while one goes through the launch entry point.
 */
#include "app/box/services/TBAppVersionCheck.h"

#include "app/infra/TCReplyBounds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/box/services/TCTVBoxCache.h"
#include "engine/base/duv_logging.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/json_util.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/alert_controller.h"
#include "tests/app/box/services/LogCapture.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/headless_screen_test.h"
#include "tests/support/nested_json.h"
#include "tools/conf-server/rest_routes.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kVersionPath = "/rest/rs/boxs/getVersion/app/ios";
constexpr const char* kLink = "https://download.tvbox.example/ios/manifest.plist?build=2&ch=beta";
// This is kLink percent-encoded as the value of the outer address's url parameter. Its ampersand
// becomes %26 and its question mark %3F; left as they are, the part after the ampersand would read
// as another parameter of the outer address.
constexpr const char* kInstall =
    "itms-services://?action=download-manifest&url="
    "https%3A%2F%2Fdownload.tvbox.example%2Fios%2Fmanifest.plist%3Fbuild%3D2%26ch%3Dbeta";

// A bundle of the test's own: its build version and the texts of the upgrade alert.
class VersionBundleScope {
public:
    VersionBundleScope()
        : m_previous(platform::Bundle::main().resourcePath()),
          m_dir(fs::temp_directory_path() / ("box-version-" + std::to_string(::getpid()))) {
        fs::create_directories(m_dir);
        std::ofstream(m_dir / "Localizable.strings") << "\"MessageUpdateTip\" = \"A new version is ready\";\n"
                                                        "\"MessageImmediateUpdates\" = \"Update now\";\n"
                                                        "\"serverHaveAProblem\" = \"Server trouble\";\n";
        platform::Bundle::main().setResourcePath(m_dir.string());
    }
    // The former path goes back first, so the setup that follows reads the original bundle again;
    // the directory is deleted last, when nothing points to it any more.
    ~VersionBundleScope() {
        platform::Bundle::main().setResourcePath(m_previous);
        TCTVBoxCache::sharedVideoCache().setup();
        fs::remove_all(m_dir);
    }
    VersionBundleScope(const VersionBundleScope&) = delete;
    VersionBundleScope& operator=(const VersionBundleScope&) = delete;

    // Writes a complete property list with the given build version. The temporary stream is closed
    // by the end of the statement, so the setup call after it reads a finished file.
    void setBundleVersion(const std::string& version) {
        std::ofstream(m_dir / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>"
            << version << "</string></dict></plist>\n";
        TCTVBoxCache::sharedVideoCache().setup();
    }

private:
    std::string m_previous;
    fs::path m_dir;
};

class TBAppVersionCheckTest : public HeadlessScreenTest {
protected:
    // Prepares version 2.0 as the server's default answer, and gives the check a recording opener
    // so that no real address is opened.
    void SetUp() override {
        HeadlessScreenTest::SetUp();
        confserver::RestAccount account;
        account.iosVersionNumber = "2.0";
        confserver::installRestDefaults(server, account);
        check = std::make_shared<TBAppVersionCheck>(server.baseUrl() + kVersionPath, nullptr, opener);
    }
    void TearDown() override {
        // The check goes first, ahead of the screen's teardown and while the opener and the server
        // it was given still exist.
        check.reset();
        HeadlessScreenTest::TearDown();
    }

    // One request with the check's own reply handler; the failure, when there was one.
    std::optional<FailureRecord> runCheck() {
        bool done = false;
        std::optional<FailureRecord> failure;
        check->requestAppVersionOkBlockNgBlock(
            [&](const nlohmann::json& result) {
                check->handleVersionResult(result);
                done = true;
            },
            [&](const FailureRecord& f) {
                failure = f;
                done = true;
            });
        EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return done; }, duvtest::kHangDeadline));
        return failure;
    }

    // Declared first and therefore destroyed last of these members, so the temporary bundle is
    // still in place while the others are taken down.
    VersionBundleScope bundle;
    confserver::ConfServer server;
    platform::SystemUrlOpener opener;
    std::shared_ptr<TBAppVersionCheck> check;
};

TEST_F(TBAppVersionCheckTest, OffersTheUpgradeOnlyWhenTheServersBuildIsNewer) {
    // Takes raw JSON values instead of strings, so that a case can also send a number as the
    // version or null as the link.
    auto document = [](nlohmann::json version, nlohmann::json link) {
        return confserver::Reply::json({{"status", 0}, {"result", {{"version_number", version}, {"downloadpackageurl", link}}}});
    };
    struct Case {
        std::string bundleVersion;
        confserver::Reply reply;
        bool offered;
    };
    // Versions are compared part by part: 2.0 is newer than 1.9.9 because 2 exceeds 1, and 1.2.1
    // is newer than 1.2 because of its extra part. Equal or older versions offer nothing, and
    // neither does the text "1201700E", even against 1.0. The version must be text, so the number
    // 2 is not accepted, and an empty or null link stops the offer although the version is newer.
    const std::vector<Case> cases = {
        {"1.0", document("1201700E", kLink), false},
        {"9.9", document("1201700E", kLink), false},
        {"1.9.9", document("2.0", kLink), true},
        {"1.2", document("1.2", kLink), false},
        {"1.3", document("1.2", kLink), false},
        {"1.2", document("1.2.1", kLink), true},
        {"1.0", document("2.0", ""), false},
        {"1.0", document("2.0", nullptr), false},
        {"1.0", document("", kLink), false},
        {"1.0", document(2, kLink), false},
        // Only an absolute https manifest address is offered.
        {"1.0", document("2.0", "http://download.tvbox.example/manifest.plist"), false},
        {"1.0", document("2.0", "javascript:alert(1)"), false},
        {"1.0", document("2.0", "https:///manifest.plist"), false},
        {"1.0", confserver::Reply::json({{"status", 0}, {"result", "2.0"}}), false},
        {"1.0", confserver::Reply::json({{"status", 0}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleVersion + " against " + c.reply.body);
        bundle.setBundleVersion(c.bundleVersion);
        server.reply("GET", kVersionPath, c.reply);
        // The opener is shared by all the cases, so it is emptied to let the later comparison
        // expect exactly one address.
        opener.clear();
        // A document that offers nothing is still a successful request, even when its result is
        // missing or is not an object.
        EXPECT_EQ(runCheck(), std::nullopt);
        const auto alert = driver.alert();
        ASSERT_EQ(alert != nullptr, c.offered);
        if (!alert) {
            continue;
        }
        EXPECT_TRUE(alert->alertTitle().value_or("").empty());
        EXPECT_EQ(alert->message(), "A new version is ready");
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions().front()->title(), "Update now");
        ASSERT_TRUE(driver.choose("Update now"));
        advance(1);
        EXPECT_EQ(opener.openedUrls(), std::vector<std::string>{kInstall});
        // The alert has to be gone as well, or the next case would find this one instead of its
        // own.
        EXPECT_EQ(driver.alert(), nullptr);
    }
}

TEST_F(TBAppVersionCheckTest, AFailedRequestShowsNothing) {
    // With 1.0 installed, the 2.0 in the first reply would be offered if it were accepted, so the
    // status 500 alone must be what stops it.
    bundle.setBundleVersion("1.0");
    // The replies cover a good document with an error status, an empty body, unreadable text,
    // valid JSON that is not an object, and a connection closed without an answer.
    const std::vector<confserver::Reply> replies = {
        confserver::Reply::json({{"status", 0}, {"result", {{"version_number", "2.0"}, {"downloadpackageurl", kLink}}}},
                                500),
        confserver::Reply::text(""),
        confserver::Reply::garbage(),
        confserver::Reply::json(nlohmann::json::array({1, 2})),
        confserver::Reply::closeWithoutReply(),
    };
    for (const auto& reply : replies) {
        server.reply("GET", kVersionPath, reply);
        const auto failure = runCheck();
        ASSERT_TRUE(failure) << reply.body;
        EXPECT_EQ(failure->code, FailureRecord::kAlert);
        EXPECT_EQ(failure->message, "Server trouble");
        EXPECT_EQ(driver.alert(), nullptr);
    }

    // No server at all.
    check = std::make_shared<TBAppVersionCheck>("http://127.0.0.1:1/rest/rs/boxs/getVersion/app/ios", nullptr, opener);
    // Only the existence of a failure is checked here, not its code or message.
    EXPECT_TRUE(runCheck());
    EXPECT_EQ(driver.alert(), nullptr);
    EXPECT_TRUE(opener.openedUrls().empty());
}

TEST_F(TBAppVersionCheckTest, LaunchCheckAsksTheVersionDocumentAndInstallsFromTheAlert) {
    // No reply is set in this test: the document is the server's default one with version 2.0,
    // which is newer than 1.9.9.
    bundle.setBundleVersion("1.9.9");
    check->checkAppNeedUpgrade();
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return driver.alert() != nullptr; }, duvtest::kHangDeadline));
    const auto asked = server.requestsTo(kVersionPath);
    // Exactly one request, so a launch does not ask twice.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().method, "GET");
    EXPECT_TRUE(asked.front().body.empty());

    ASSERT_TRUE(driver.choose("Update now"));
    advance(1);
    // The default document's manifest address has no query, so only its colon and slashes are
    // escaped.
    EXPECT_EQ(opener.openedUrls(),
              std::vector<std::string>{"itms-services://?action=download-manifest&url="
                                       "https%3A%2F%2Fdownload.tvbox.example%2Fios%2Fmanifest.plist"});
}

TEST_F(TBAppVersionCheckTest, LogsTheReplysCompactTextAndOnlyABoundedStartOfAHugeOne) {
    // 9.9 is newer than the 2.0 in the reply, so no alert comes up and only the logging is tested.
    bundle.setBundleVersion("9.9");
    const auto logged = [this](confserver::Reply reply) {
        // Closed after the reply, so the server stops without waiting for a kept-alive connection.
        reply.headers.emplace_back("Connection", "close");
        server.reply("GET", kVersionPath, reply);
        // Starts after the reply is in place and ends with the lambda, so each call sees only the
        // lines of its own request.
        const LogCapture log;
        EXPECT_EQ(runCheck(), std::nullopt);
        std::vector<std::string> found;
        for (const auto& line : log.lines()) {
            if (line.find("mainclt::requestAppVersionOkBlock:") != std::string::npos) {
                found.push_back(line);
            }
        }
        // One line per reply. The check does not end the lambda, so an empty list still has to be
        // handled in the return below.
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::string() : found.front();
    };

    const std::string small = logged(confserver::Reply::json(
        {{"status", 0}, {"result", {{"version_number", "2.0"}, {"downloadpackageurl", kLink}}}}));
    // Only the result object is logged, without the status and without blanks. Its keys are in
    // alphabetical order, which is why the link comes before the version although the document
    // names the version first.
    EXPECT_NE(small.find(std::string(R"(requestAppVersionOkBlock:{"downloadpackageurl":")") + kLink +
                         R"(","version_number":"2.0"})"),
              std::string::npos)
        << small;

    // Zeros in lists 63 levels deep (within the depth a reply may have), as many as the
    // check's reply may hold.
    const std::size_t most = TCReplyBounds::forRequest(TCReplyBounds::kVersionCheck);
    std::string zeros = "0";
    // Each pass adds two bytes and the loop stops about 256 bytes short of the limit. The text
    // around the zeros takes 21 bytes in front, 62 brackets on each side and one closing brace,
    // 146 in all, so the body stays within what a reply may hold.
    while (zeros.size() + 256 < most) {
        zeros += ",0";
    }
    const std::string body = R"({"status":0,"result":)" +
                             duvtest::nestedJson(62, duvtest::Nesting::Arrays, zeros) + "}";
    const std::string huge = logged(confserver::Reply::text(body, "application/json"));
    // The extra 256 bytes leave room for what surrounds the excerpt, such as the line's prefix and
    // the note that it was cut.
    EXPECT_LT(huge.size(), duv::kLogExcerptBytes + 256);
    const auto start = huge.find("requestAppVersionOkBlock:");
    ASSERT_NE(start, std::string::npos);
    // 25 is the length of the searched label including its colon, so the comparison starts at the
    // logged text. 70 characters are the 62 opening brackets plus the eight characters of
    // "0,0,0,0,".
    EXPECT_EQ(huge.compare(start + 25, 70, std::string(62, '[') + "0,0,0,0,"), 0) << huge.substr(0, 200);
    EXPECT_NE(huge.find("... (more than 1024 bytes)"), std::string::npos) << huge.substr(huge.size() - 100);
}

TEST_F(TBAppVersionCheckTest, InstallationAddressTakesOnlyAbsoluteHttpsLinksEscaped) {
    EXPECT_TRUE(check->upgradeNewestVersion(kLink));
    // The refused links are, in order: empty, relative, plain http, without a host, with a user
    // name, with a line break, with a blank, and one that is already an installation address.
    for (const char* bad : {"", "manifest.plist", "http://x.example/m.plist", "https://", "https://user@x.example/m",
                            "https://x.example/a\nb", "https://x.example/a b", "itms-services://?action=download-manifest&url=x"}) {
        EXPECT_FALSE(check->upgradeNewestVersion(bad)) << bad;
    }
    // Still just the first link: a refused one returns false and opens nothing.
    EXPECT_EQ(opener.openedUrls(), std::vector<std::string>{kInstall});
    // The scheme is accepted in any letter case, and a port after the host is allowed.
    EXPECT_TRUE(TBAppVersionCheck::isAcceptableManifestLink("HTTPS://x.example:8443/m.plist"));
}

TEST_F(TBAppVersionCheckTest, VersionDocumentLivesOnTheOnlineServerWhateverTheServerChoice) {
    const auto path = fs::temp_directory_path() / ("box-version-settings-" + std::to_string(::getpid()) + ".plist");
    {
        platform::SettingsStore store(path.string());
        // Another server is chosen in the settings, yet the address expected below stays that of
        // the online server.
        store.set("indexOfChoseServer", platform::PlistValue(2));
        // The environment variable can change the base address, so the default is only checked
        // when it is not set.
        if (!std::getenv("TVBOX_REST_BASE_URL")) {
            EXPECT_EQ(TBAppVersionCheck::versionUrl(store), "https://rest.tvbox-online.example/rest/rs/boxs/getVersion/app/ios");
        }
        // A base address in the settings does take effect. It ends in a slash, and the result has
        // just one slash at the joint.
        store.set("restBaseURL", platform::PlistValue("http://127.0.0.1:8080/rest/"));
        EXPECT_EQ(TBAppVersionCheck::versionUrl(store), "http://127.0.0.1:8080/rest/rs/boxs/getVersion/app/ios");
    }
    // The inner block has ended by now, so the store is gone before its file is removed.
    fs::remove(path);
}

}  // namespace
