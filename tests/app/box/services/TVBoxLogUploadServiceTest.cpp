/*
 * Takes the log upload from making the archive to judging the server's reply, using a scratch
 * folder, a local ConfServer and the real main loop. A test names and makes the archive, starts
 * uploadLocalLog, then turns the loop until the state leaves kRunning, because the outcome arrives
 * while the loop runs. The state flag, the states noted by the listener and the requests recorded
 * by the server are then compared with what was sent. The external unzip program judges the
 * archive, so it has to be installed where these tests run. The fixture's folder, server, service
 * and listener are new for each test, while the main loop is shared by the process and is reset
 * around each one.
 */
#include "app/box/services/TVBoxLogUploadService.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/box/services/TBSettingService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "platform/foundation/settings_store.h"
#include "platform/runloop/main_loop.h"
#include "tests/app/box/services/FakeRCModel.h"
#include "tests/app/box/services/LogCapture.h"
#include "tests/support/hang_deadline.h"
#include "tools/conf-server/rest_routes.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The path without its query: the server is scripted and asked for requests by this, while the
// tests add the query to the upload address themselves.
constexpr const char* kFormPath = "/log/formhandle.php";

// A status of -1 means the command could not be started or did not exit normally; it cannot be
// confused with an exit code, which is never negative.
struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs the command through the shell with its error output merged in, so a failed check can print
// what unzip complained about. Callers must quote paths themselves.
CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return result;
    }
    char buffer[4096];
    std::size_t n = 0;
    // Reads by byte count, since an extracted file may hold anything. The pipe is drained before
    // pclose waits for the command; otherwise a large output such as the 200000 bytes of b.TXT
    // could not be delivered in full.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    const int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// A form-handler reply that ends its connection, as the real handler does, so the server
// stops without waiting for the client's kept-alive connection.
confserver::Reply closing(confserver::Reply reply) {
    reply.headers.emplace_back("Connection", "close");
    return reply;
}

confserver::Reply text(std::string body, std::string contentType = "text/plain", int status = 200) {
    return closing(confserver::Reply::text(std::move(body), std::move(contentType), status));
}

// "BVIOSControl_" and the local time as yyyy_MM_dd_HH_mm_ss, then ".zip".
bool isArchiveName(const std::string& name) {
    const std::string shape = "BVIOSControl_dddd_dd_dd_dd_dd_dd.zip";
    // Equal length is settled first, which keeps name[i] in range in the loop below.
    if (name.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // The prefix fills indexes 0 to 12, so from 13 on each d in the shape stands for one digit
        // and the rest must match literally. The digits are not checked as a date: month 99 would
        // pass. The cast is there because isdigit is undefined for negative char values.
        const bool ok = shape[i] == 'd' && i >= 13 ? std::isdigit(static_cast<unsigned char>(name[i])) != 0
                                                   : name[i] == shape[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the caller goes on. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The callback carries no value, so each notification is answered by reading the state back from
// the service. The resulting list shows the order of changes and that none was reported twice.
class StateListener : public LogUploadDelegate {
public:
    // Holds a reference to the fixture's pointer, not a copy of it, so the listener follows
    // whatever service the fixture currently points to. The pointer must be set before the first
    // notification.
    explicit StateListener(const TVBoxLogUploadService*& service) : m_service(service) {}
    void uploadLogStateChangeNotify() override { states.push_back(m_service->uploadLocalLogActionStateFlag()); }
    std::vector<long> states;

private:
    const TVBoxLogUploadService*& m_service;
};

class TVBoxLogUploadServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart and the counter keeps tests within
        // one process apart.
        static std::atomic<int> counter{0};
        folder = fs::temp_directory_path() /
                 ("box-log-upload-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // A folder whose own name ends in .txt, to show that the extension alone does not get
        // something into the archive.
        fs::create_directories(folder / "d.txt");
        writeFile(folder / "a.txt", "first log\n");
        writeFile(folder / "b.TXT", std::string(200000, 'b'));
        writeFile(folder / "c.log", "not a log file of ours\n");
        writeFile(folder / "d.txt" / "inner.txt", "inside a folder\n");
        // The loop belongs to the whole process, so work left by an earlier test has to be cleared
        // before this one uses it.
        platform::MainLoop::shared().reset();
        confserver::installRestDefaults(server);
        service = makeService(server.baseUrl() + kFormPath + "?wqz_p=c");
    }
    void TearDown() override {
        // The service is let go before the loop is emptied and the folder deleted, so the files
        // disappear last. remove_all gets an error code so that a failed deletion does not throw
        // out of the teardown.
        service.reset();
        platform::MainLoop::shared().reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    std::shared_ptr<TVBoxLogUploadService> makeService(std::string url, std::string key = "TVBOXPHONELOGFORMACCESS") {
        TVBoxLogUploadService::Options options;
        options.logFolder = folder.string();
        options.uploadUrl = std::move(url);
        options.sessionKey = std::move(key);
        auto made = std::make_shared<TVBoxLogUploadService>(options);
        // Has to be in place before the listener can be called, since the listener reads the state
        // through it. Each call also makes a new listener, so its list of states starts empty for
        // the new service.
        current = made.get();
        listener = std::make_shared<StateListener>(current);
        made->setDelegate(listener);
        return made;
    }

    // Names the archive, makes it and returns its path.
    std::string makeArchive() {
        // The name comes first: without one, getZipLogFilePath returns an empty string and makes
        // nothing.
        service->createZipFileName();
        return service->getZipLogFilePath();
    }

    // The state cannot leave kRunning unless the main loop turns, so a plain sleep would not do.
    // The deadline bounds a hang; callers assert the result, so a stuck upload fails the test
    // instead of blocking it.
    bool waitWhileRunning() {
        return platform::MainLoop::shared().runUntil(
            [&] { return service->uploadLocalLogActionStateFlag() != TVBoxLogUploadService::kRunning; }, duvtest::kHangDeadline);
    }

    fs::path folder;
    confserver::ConfServer server;
    std::shared_ptr<TVBoxLogUploadService> service;
    const TVBoxLogUploadService* current = nullptr;
    std::shared_ptr<StateListener> listener;
};

TEST_F(TVBoxLogUploadServiceTest, ArchiveHoldsOnlyTheTxtFilesOfTheLogFolderAndPassesUnzipTest) {
    // Under umask 022 a file created in the ordinary way would end up as 0644, so finding 0600
    // shows that the service restricts the mode itself.
    const duvtest::UmaskScope umask(022);
    const std::string path = makeArchive();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), folder);
    EXPECT_EQ(duvtest::permissionsOf(path), 0600) << "the archive holds the logs";
    EXPECT_TRUE(isArchiveName(*service->zipfile())) << *service->zipfile();

    const auto test = run("unzip -t '" + path + "'");
    EXPECT_EQ(test.status, 0) << test.output;
    const auto listing = run("unzip -Z1 '" + path + "'");
    EXPECT_EQ(listing.status, 0) << listing.output;
    // c.log, the folder d.txt and the file inside it are absent, and b.TXT keeps the case of its
    // name. The comparison also fixes the order of the entries.
    EXPECT_EQ(listing.output, "a.txt\nb.TXT\n");
    EXPECT_EQ(run("unzip -p '" + path + "' a.txt").output, "first log\n");
    EXPECT_EQ(run("unzip -p '" + path + "' b.TXT").output, std::string(200000, 'b'));
}

TEST_F(TVBoxLogUploadServiceTest, ArchiveAlreadyOnDiskUnderTheSameNameIsReused) {
    service->setZipfile("BVIOSControl_2016_05_03_14_22_09.zip");
    // These bytes are no zip at all, so finding them unchanged afterwards proves the file was
    // neither rebuilt nor added to.
    writeFile(folder / "BVIOSControl_2016_05_03_14_22_09.zip", "made by the first action");
    EXPECT_EQ(service->getZipLogFilePath(), (folder / "BVIOSControl_2016_05_03_14_22_09.zip").string());
    EXPECT_EQ(readFile(folder / "BVIOSControl_2016_05_03_14_22_09.zip"), "made by the first action");
}

TEST_F(TVBoxLogUploadServiceTest, NoArchiveWithoutAPlainName) {
    EXPECT_EQ(service->getZipLogFilePath(), "");
    // The name ends up in a request header and inside the quoted filename of the form, besides
    // being joined to the folder. Path separators, line breaks and quotes would change the meaning
    // of those places, so such names give no path and no body.
    for (const char* name : {"../escape.zip", "a/b.zip", "x\r\nInjected: 1.zip", "q\"uote.zip", ""}) {
        service->setZipfile(std::string(name));
        EXPECT_EQ(service->getZipLogFilePath(), "") << name;
        EXPECT_EQ(service->getData(), std::nullopt) << name;
    }
    // The first name would have landed one level above the log folder.
    EXPECT_FALSE(fs::exists(folder.parent_path() / "escape.zip"));
}

TEST_F(TVBoxLogUploadServiceTest, LogFilesAreTheTxtExtensionInAnyCase) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.txt", true}, {"b.TXT", true},  {"Brivane_2026_12_14_11_05.txt", true}, {"c.Txt", true},
        {"c.log", false}, {"txt", false},  {"a.txt.zip", false}, {".txt", false}, {"a.txtx", false},
    };
    // The last extension decides, in any case of letters, and something must stand before it:
    // "a.txt.zip" is no log file, and neither are "txt" and ".txt".
    for (const auto& [name, isLog] : cases) {
        EXPECT_EQ(TVBoxLogUploadService::isLogFile(name), isLog) << name;
    }
}

TEST_F(TVBoxLogUploadServiceTest, BodyIsTheFormWithTheArchiveBetweenItsTwoParts) {
    service->setZipfile("BVIOSControl_2016_05_03_14_22_09.zip");
    // The length is passed because the data contains a zero byte, at which a plain literal would
    // end: 7 bytes up to the line break and 11 of text make 18. The line break followed by two
    // dashes resembles the start of a delimiter, and the body must carry it unaltered.
    const std::string archive("PK\x03\x04\x00\r\n--zip bytes", 18);
    writeFile(folder / "BVIOSControl_2016_05_03_14_22_09.zip", archive);
    // 29 dashes are the two that introduce a delimiter line plus the 27 of the boundary itself,
    // which is checked separately below. The closing delimiter has two more at its end.
    const std::string delimiter = std::string(29, '-') + "7db4452f0e0e";
    const std::string expected =
        delimiter + "\r\n" +
        "Content-Disposition: form-data; name=\"veskLogFile\"; filename=\"BVIOSControl_2016_05_03_14_22_09.zip\"\r\n" +
        "Content-Type: application/octet-stream\r\n\r\n" + archive + "\r\n" + delimiter + "\r\n" +
        "Content-Disposition: form-data; name=\"btn01\"\r\n\r\n" + "submit\r\n" + delimiter + "--\r\n";
    EXPECT_EQ(service->getData(), expected);
    EXPECT_EQ(std::string(TVBoxLogUploadService::kBoundary), std::string(27, '-') + "7db4452f0e0e");
}

TEST_F(TVBoxLogUploadServiceTest, FormHandlerReceivesTheMultipartFormAndTheUploadEndsDone) {
    const std::string path = makeArchive();
    ASSERT_FALSE(path.empty());
    // Built before the upload starts, because the archive it reads is deleted when the upload
    // ends. Its size is what the content-length header is held against.
    const auto body = service->getData();
    ASSERT_TRUE(body);

    ASSERT_TRUE(service->uploadLocalLog());
    EXPECT_EQ(service->uploadLocalLogActionStateFlag(), TVBoxLogUploadService::kRunning);
    ASSERT_TRUE(waitWhileRunning());
    EXPECT_EQ(service->uploadLocalLogActionStateFlag(), TVBoxLogUploadService::kDone);
    // Exactly two notifications, the start and the end.
    EXPECT_EQ(listener->states, (std::vector<long>{TVBoxLogUploadService::kRunning, TVBoxLogUploadService::kDone}));
    EXPECT_FALSE(fs::exists(path));

    const auto received = server.requestsTo(kFormPath);
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received.front();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.query, "wqz_p=c");
    EXPECT_EQ(r.header("content-length"), std::to_string(body->size()));
    EXPECT_EQ(r.header("vesklogfolder"), "BrivaneBox");
    EXPECT_EQ(r.header("sessionkey"), "TVBOXPHONELOGFORMACCESS");
    EXPECT_EQ(r.header("vesklogfilename"), *service->zipfile());
    // The header names the boundary with 27 dashes; the delimiter lines in the body are longer by
    // their two leading ones.
    EXPECT_EQ(r.header("content-type"), "multipart/form-data; boundary=" + std::string(27, '-') + "7db4452f0e0e");
    EXPECT_TRUE(confserver::isValidLogForm(r, "TVBOXPHONELOGFORMACCESS"));

    // The archive the handler got is the one made on the phone, and it is sound.
    ASSERT_EQ(r.files.size(), 2u);
    const auto uploaded = folder / "received.zip";
    // The archive is picked by part name, so the check does not rest on the order of the parts;
    // the other one is the submit field.
    for (const auto& part : r.files) {
        if (part.name == "veskLogFile") {
            writeFile(uploaded, part.content);
        }
    }
    const auto test = run("unzip -t '" + uploaded.string() + "'");
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_EQ(run("unzip -Z1 '" + uploaded.string() + "'").output, "a.txt\nb.TXT\n");
}

TEST_F(TVBoxLogUploadServiceTest, OnlyTheWholeReplyMoveFileSuccessInAnyCaseIsSuccess) {
    struct Case {
        confserver::Reply reply;
        long state;
    };
    // The body alone decides. The right text with status 500 still counts as done, while status
    // 200 with a leading space or a trailing line break fails. The last case is 17 matching
    // characters plus one byte that is not valid UTF-8, hence the explicit length of 18.
    const std::vector<Case> cases = {
        {text("move_file_success"), TVBoxLogUploadService::kDone},
        {text("Move_File_Success", "text/html", 500), TVBoxLogUploadService::kDone},
        {text("MOVE_FILE_SUCCESS\n"), TVBoxLogUploadService::kFailed},
        {text(" MOVE_FILE_SUCCESS"), TVBoxLogUploadService::kFailed},
        {text("MOVE_FILE_FAILED"), TVBoxLogUploadService::kFailed},
        {text(""), TVBoxLogUploadService::kFailed},
        {text(std::string("MOVE_FILE_SUCCESS\xff", 18)), TVBoxLogUploadService::kFailed},
    };
    for (const auto& c : cases) {
        server.reply("POST", kFormPath, c.reply);
        // Needed in each round, as the previous upload removed its archive whether it succeeded or
        // failed.
        const std::string path = makeArchive();
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(service->uploadLocalLog());
        ASSERT_TRUE(waitWhileRunning());
        EXPECT_EQ(service->uploadLocalLogActionStateFlag(), c.state) << c.reply.body;
        // The reply is kept as received, without trimming, even when it was judged a failure.
        EXPECT_EQ(service->data(), c.reply.body);
        EXPECT_FALSE(fs::exists(path)) << c.reply.body;
    }
}

TEST_F(TVBoxLogUploadServiceTest, ReplyIsLoggedOnOneLineAndALongOneCutAtAWholeCharacterWithItsSize) {
    // 1023 bytes, then characters of three bytes: the bound falls inside the first of them.
    const std::string han = "\xe4\xb8\xad";
    // With a bound of 1024 bytes only the first byte of the first three-byte character would fit,
    // so the whole character is dropped and 1023 bytes remain. The size logged is that of the full
    // reply: 1023 + 3 + 3 + 20000 = 21029.
    const std::string longReply = std::string(1023, 'x') + han + han + std::string(20000, 'y');  // within the upload reply's bound
    struct Case {
        std::string reply;
        std::string logged;
    };
    // A line break in the reply is logged as a backslash and an n, so one reply cannot spread over
    // several log lines.
    const std::vector<Case> cases = {
        {"MOVE_FILE_FAILED", " upload local result:MOVE_FILE_FAILED"},
        {"line one\nline two", " upload local result:line one\\nline two"},
        {longReply, " upload local result:" + std::string(1023, 'x') + "... (" + std::to_string(longReply.size()) + " bytes)"},
    };
    for (const auto& c : cases) {
        server.reply("POST", kFormPath, text(c.reply));
        makeArchive();
        const LogCapture log;
        ASSERT_TRUE(service->uploadLocalLog());
        ASSERT_TRUE(waitWhileRunning());
        EXPECT_EQ(service->uploadLocalLogActionStateFlag(), TVBoxLogUploadService::kFailed);
        std::vector<std::string> lines;
        for (const auto& line : log.lines()) {
            const auto at = line.find(" upload local result:");
            if (at != std::string::npos) {
                // Cuts away whatever the logger puts before the marker and the line end after it,
                // leaving text that can be compared exactly.
                lines.push_back(line.substr(at, line.find_last_not_of('\n') + 1 - at));
            }
        }
        EXPECT_EQ(lines, std::vector<std::string>{c.logged});
    }
}

TEST_F(TVBoxLogUploadServiceTest, TransportFailureOrTimeOutFailsTheUploadAndRemovesTheArchive) {
    struct Case {
        const char* what;
        confserver::Reply reply;
        std::chrono::milliseconds timeout;
    };
    // The dropped connection gets a generous limit, so its failure cannot be a time-out. The late
    // answer would have meant success after 5 s, but the limit of 300 ms ends the upload first.
    const std::vector<Case> cases = {
        {"connection dropped", confserver::Reply::closeWithoutReply(), 60s},
        {"no answer in time", confserver::Reply::delayed(5s, text("MOVE_FILE_SUCCESS")), 300ms},
    };
    for (const auto& c : cases) {
        server.reply("POST", kFormPath, c.reply);
        TVBoxLogUploadService::Options options;
        options.logFolder = folder.string();
        options.uploadUrl = server.baseUrl() + kFormPath + "?wqz_p=c";
        options.sessionKey = "TVBOXPHONELOGFORMACCESS";
        options.timeout = c.timeout;
        // Built here because makeService has no parameter for the time limit. This service gets no
        // delegate, so the fixture's listener says nothing about it and only the flag is checked.
        service = std::make_shared<TVBoxLogUploadService>(options);
        const std::string path = makeArchive();
        ASSERT_TRUE(service->uploadLocalLog()) << c.what;
        ASSERT_TRUE(waitWhileRunning()) << c.what;
        EXPECT_EQ(service->uploadLocalLogActionStateFlag(), TVBoxLogUploadService::kFailed) << c.what;
        EXPECT_FALSE(fs::exists(path)) << c.what;
    }
}

TEST_F(TVBoxLogUploadServiceTest, SecondStartWhileAnUploadRunsIsRefused) {
    // The delay keeps the first upload under way while the second start is tried.
    server.reply("POST", kFormPath, confserver::Reply::delayed(500ms, text("MOVE_FILE_SUCCESS")));
    makeArchive();
    ASSERT_TRUE(service->uploadLocalLog());
    EXPECT_FALSE(service->uploadLocalLog());
    // A refused second start leaves the state at kRunning, unlike a start that fails for its own
    // reasons, which sets kFailed. The running upload goes on to its normal end, and the server
    // sees one request.
    EXPECT_EQ(service->uploadLocalLogActionStateFlag(), TVBoxLogUploadService::kRunning);
    ASSERT_TRUE(waitWhileRunning());
    EXPECT_EQ(service->uploadLocalLogActionStateFlag(), TVBoxLogUploadService::kDone);
    EXPECT_EQ(server.requestsTo(kFormPath).size(), 1u);

    // Once it has ended, a new action may start.
    makeArchive();
    EXPECT_TRUE(service->uploadLocalLog());
    ASSERT_TRUE(waitWhileRunning());
}

TEST_F(TVBoxLogUploadServiceTest, UploadThatCannotStartFailsAtOnceAndKeepsTheArchive) {
    // No archive on disk.
    service->createZipFileName();
    // The archive has a name but getZipLogFilePath was not called, so there is no file to send.
    EXPECT_FALSE(service->uploadLocalLog());
    EXPECT_EQ(service->uploadLocalLogActionStateFlag(), TVBoxLogUploadService::kFailed);

    // A target that is no web address.
    service = makeService("ftp://127.0.0.1/log/formhandle.php?wqz_p=c");
    const std::string path = makeArchive();
    EXPECT_FALSE(service->uploadLocalLog());
    EXPECT_EQ(service->uploadLocalLogActionStateFlag(), TVBoxLogUploadService::kFailed);
    // The state goes straight to kFailed without passing through kRunning. The failure of the
    // first service is not in this list, since makeService installed a new listener.
    EXPECT_EQ(listener->states, std::vector<long>{TVBoxLogUploadService::kFailed});
    // An upload that never started leaves its archive in place, whereas one that ran removes it
    // even after a transport failure.
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(server.requestsTo(kFormPath).size(), 0u);
}

TEST_F(TVBoxLogUploadServiceTest, AccessValueComesFromTheSettingsAndIsNeverLogged) {
    const auto storePath = folder / "settings.plist";
    {
        platform::SettingsStore store(storePath.string());
        // Nothing has been stored yet, so these are the built-in values.
        const auto options = TVBoxLogUploadService::defaultOptions(store);
        EXPECT_EQ(options.sessionKey, "TVBOXPHONELOGFORMACCESS");
        EXPECT_EQ(options.timeout, std::chrono::seconds(60));
        EXPECT_EQ(options.uploadUrl, "http://meeting.tvbox-online.example/log/formhandle.php?wqz_p=c");

        store.set(TVBoxLogUploadService::kSessionKeySetting, platform::PlistValue(std::string("OTHERKEY")));
        // The stored address ends in a slash and the path begins with one; the expected result has
        // a single slash between them.
        store.set(TVBoxLogUploadService::kBaseUrlSetting, platform::PlistValue(server.baseUrl() + "/"));
        const auto changed = TVBoxLogUploadService::defaultOptions(store);
        EXPECT_EQ(changed.sessionKey, "OTHERKEY");
        EXPECT_EQ(changed.uploadUrl, server.baseUrl() + "/log/formhandle.php?wqz_p=c");
    }

    // The form handler turns a wrong value away; the value shows in no log line.
    const LogCapture log;
    // No reply is scripted, so the server's default form handler makes the decision from the key
    // it receives.
    service = makeService(server.baseUrl() + kFormPath + "?wqz_p=c", "WRONGACCESSVALUEFORFORM");
    makeArchive();
    ASSERT_TRUE(service->uploadLocalLog());
    ASSERT_TRUE(waitWhileRunning());
    EXPECT_EQ(service->uploadLocalLogActionStateFlag(), TVBoxLogUploadService::kFailed);
    // Finding the failure line shows that the capture really covered this upload, which gives the
    // absence of the value in the next check its weight.
    EXPECT_TRUE(log.contains(" upload local log Failed"));
    EXPECT_FALSE(log.contains("WRONGACCESSVALUEFORFORM"));
}

TEST_F(TVBoxLogUploadServiceTest, BoxLogCommandSetsRunningWhenHandedOnAndFailedWhenRefused) {
    auto model = std::make_shared<FakeRCModel>();
    // The two objects need each other: the settings service takes the upload service when
    // constructed, so the link back has to be set afterwards.
    auto settings = std::make_shared<TBSettingService>(model, service);
    service->setSettingService(settings);

    // The model is not bound yet, so the command is refused and the state goes to kFailed at once,
    // with no box answer involved.
    EXPECT_FALSE(service->uploadBoxLog());
    EXPECT_EQ(service->uploadBoxLogActionStateFlag(), TVBoxLogUploadService::kFailed);

    model->bound = true;
    // An earlier failure does not block a new attempt. The state now says that the command was
    // handed on, not that the box has finished.
    EXPECT_TRUE(service->uploadBoxLog());
    EXPECT_EQ(service->uploadBoxLogActionStateFlag(), TVBoxLogUploadService::kRunning);
    // The query leaves the state to the box's answer.
    EXPECT_TRUE(service->queryRecentUploadBoxLog());
    EXPECT_EQ(service->uploadBoxLogActionStateFlag(), TVBoxLogUploadService::kRunning);
    // The refused attempt is recorded as well, which is why uploadBoxLog appears twice: it reached
    // the model, and the refusal came from there.
    EXPECT_EQ(model->commands, (std::vector<std::string>{"uploadBoxLog", "uploadBoxLog", "queryRecentUploadBoxLog"}));
    // The phone log is a separate upload.
    EXPECT_EQ(service->uploadLocalLogActionStateFlag(), TVBoxLogUploadService::kIdle);
}

}  // namespace
