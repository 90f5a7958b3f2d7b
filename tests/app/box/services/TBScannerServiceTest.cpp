/*
 * Follows the pairing with a box from the scanned QR text to the conference. The text yields a
 * serial, the serial goes to the model in a bind command, a bound status passed through the hub
 * causes the enter request, and its answer comes back to the screen. Calls to the screen are
 * queued on the main loop, so tests run that loop through heard() before they compare. The
 * connection itself is played by hand with the fake model's started, bound and accept flags, and
 * its recorded commands show what was asked for.
 */
#include "app/box/services/TBScannerService.h"

#include <gtest/gtest.h>

#include "app/box/services/TBRemoteCltService.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/rcmodel/RCJSONFields.h"
#include "engine/base/duv_logging.h"
#include "tests/app/box/services/BoxServiceFixture.h"

namespace {

// Turns each call into one line of text, so a single comparison covers the method, its argument
// and the order.
class PairingScreen : public TBScannerServiceDelegete {
public:
    std::vector<std::string> calls;
    void onInvalidNetwork() override { calls.push_back("invalid network"); }
    void onShowErrorMessage(const std::string& text) override { calls.push_back("error " + text); }
    void onEnterConference() override { calls.push_back("entered"); }
    void onShowEnterConferenceFailed(std::int64_t code) override { calls.push_back("failed " + std::to_string(code)); }
};

class TBScannerServiceTest : public BoxServiceTest {
protected:
    // The scanner is both the hub's partner for enter requests and a possible listener. Only the
    // first is set up here; a test that wants answers passed on to the scanner has to subscribe
    // it.
    TBScannerServiceTest() {
        m_scanner->setDelegate(m_screen);
        m_hub->setScannerService(m_scanner);
        TCRemoteCltHub::install(m_hub);
        NSUserDefaultsTCUserDefaults defaults(m_settings.store());
        // The account goes into the store shared with the scanner. The enter requests are expected
        // to carry it, and the log test searches for this password.
        defaults.setLoginId("ann@example.com");
        defaults.setPassword("s3cret-pw");
    }

    // What the screen heard once the main loop has run.
    std::vector<std::string> heard() {
        runMainLoop();
        auto calls = m_screen->calls;
        // Emptied after each look, so the next call reports only what is new.
        m_screen->calls.clear();
        return calls;
    }

    std::shared_ptr<TBRemoteCltService> m_hub = std::make_shared<TBRemoteCltService>(m_model, m_settings.store());
    std::shared_ptr<TBScannerService> m_scanner = std::make_shared<TBScannerService>(m_model, m_settings.store());
    std::shared_ptr<PairingScreen> m_screen = std::make_shared<PairingScreen>();
};

TEST_F(TBScannerServiceTest, ReadsTheBoxSerialFromTheQrText) {
    struct Case {
        const char* text;
        std::optional<std::string> serial;  // none: rejected
    };
    // A serial of exactly the maximum length is accepted and one character more is refused, so
    // both sides of the limit are covered.
    const std::string longSerial(TBScannerService::kMaxBoxIDLength, 'A');
    const std::string tooLong = "http://d.example/app?boxid=" + std::string(TBScannerService::kMaxBoxIDLength + 1, 'A') + "&v=1";
    // Case holds a bare pointer to the text, so these strings have to outlive the table.
    const std::string longest = "http://d.example/app?boxid=" + longSerial + "&v=1";
    // The text is percent-decoded, and the serial is what stands between "boxid=" and the next
    // "&". The key may end a longer name, and the value may hold "=", so "xyzboxid=SN=7&v=1" gives
    // "SN=7". Refused are a serial with no "&" after it, a second "?", a key in capitals, an empty
    // value, a broken escape such as "%2", the byte %FF, and blanks or control characters, written
    // plainly or escaped.
    const std::vector<Case> cases = {
        {"http://d.example/app?boxid=SIMBOX0001&v=1", "SIMBOX0001"},
        {"http://d.example/app?xyzboxid=SN=7&v=1&w=2", "SN=7"},
        {"http://d.example/app?boxid%3DSN42&v=1", "SN42"},
        {"http://d.example/app%3Fboxid=SN1%26v=1", "SN1"},
        {longest.c_str(), longSerial},
        {"http://d.example/app?boxid=SN1", std::nullopt},
        {"http://d.example/app", std::nullopt},
        {"http://d.example/app?boxid=SN1&v=1?x", std::nullopt},
        {"http://d.example/app?v=1&boxid=SN1", std::nullopt},
        {"http://d.example/app?BOXID=SN1&v=1", std::nullopt},
        {"http://d.example/app?boxid=&v=1", std::nullopt},
        {"http://d.example/app?boxid=SN%FF&v=1", std::nullopt},
        {"http://d.example/app?boxid=SN%2&v=1", std::nullopt},
        {"http://d.example/app?boxid=SN 1&v=1", std::nullopt},
        {"http://d.example/app?boxid=SN%0A1&v=1", std::nullopt},
        {"http://d.example/app?boxid=SN%091&v=1", std::nullopt},
        {"http://d.example/app?boxid=SN%7F&v=1", std::nullopt},
        {tooLong.c_str(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The cache is shared and a scanner keeps its last serial, so both start fresh; otherwise
        // a refused text could show the result of the case before.
        resetCache();
        TBScannerService scanner(m_model, m_settings.store());
        EXPECT_EQ(scanner.analyzeStr(c.text), c.serial.has_value());
        EXPECT_EQ(scanner.boxID(), c.serial);
        // A rejected text leaves the remembered address alone.
        EXPECT_EQ(TCTVBoxCache::sharedVideoCache().qtCodeUrl().has_value(), c.serial.has_value());
    }
    EXPECT_TRUE(m_scanner->analyzeStr("http://d.example/app?boxid=SN1&v=1"));
    // A refused text from another host must change neither the serial nor the address kept from
    // the accepted one. The address is the part before the "?".
    EXPECT_FALSE(m_scanner->analyzeStr("http://other.example/x?boxid=&v=1"));
    EXPECT_EQ(m_scanner->boxID(), "SN1");
    EXPECT_EQ(TCTVBoxCache::sharedVideoCache().qtCodeUrl(), "http://d.example/app");
}

TEST_F(TBScannerServiceTest, AcceptedCodeBindsItsBoxAndRejectedCodesTellTheScreen) {
    m_model->started = true;
    // One call parses the text, keeps the enter type and sends the bind. The screen hears nothing
    // yet, as the outcome comes later as a status.
    m_scanner->connectBoxEnterType("http://d.example/app?boxid=SIMBOX0001&v=1", 1);
    EXPECT_EQ(m_model->commands, std::vector<std::string>{"bindToBox SIMBOX0001"});
    EXPECT_EQ(m_scanner->lEnterType(), 1);
    EXPECT_TRUE(heard().empty());

    m_model->commands.clear();
    // Without a usable serial no bind may go out. The last text has a raw tab inside the serial.
    for (const char* text : {"not a code", "http://d.example/app?boxid=&v=1", "http://d.example/app?boxid=A\tB&v=1"}) {
        SCOPED_TRACE(text);
        m_scanner->connectBoxEnterType(text, 0);
        EXPECT_EQ(heard(), std::vector<std::string>{"error MessageIllegalQTcode"});
    }
    EXPECT_TRUE(m_model->commands.empty());
    // The refused calls passed 0, so the 1 still here shows that the enter type is taken over only
    // with an accepted code.
    EXPECT_EQ(m_scanner->lEnterType(), 1);
}

TEST_F(TBScannerServiceTest, PairingProblemsReachTheScreen) {
    const std::string code = "http://d.example/app?boxid=SIMBOX0001&v=1";
    // Not started: no status will ever come, so the screen hears it now.
    m_scanner->connectBoxEnterType(code, 0);
    EXPECT_EQ(heard(), std::vector<std::string>{"error call bindToBox falied"});

    m_model->started = true;
    // Started but refusing: the screen gets the same text as for a model that was not started.
    m_model->accept = false;
    m_scanner->connectBoxEnterType(code, 0);
    EXPECT_EQ(heard(), std::vector<std::string>{"error call bindToBox falied"});

    TBScannerService modelless(nullptr, m_settings.store());
    modelless.setDelegate(m_screen);
    auto shared = std::make_shared<TBScannerService>(nullptr, m_settings.store());
    shared->setDelegate(m_screen);
    shared->connectBoxEnterType(code, 0);
    // Binding directly and binding through a scanned code both meet the absent model, which
    // accounts for the two equal messages.
    modelless.bindBox();
    EXPECT_EQ(heard(), std::vector<std::string>(2, "error LoadReomteControllerModelInvalid"));
    // Unbinding has nothing to say: the pairing screen unbinds on each error it shows.
    shared->unBindFromBox();
    EXPECT_TRUE(heard().empty());
}

TEST_F(TBScannerServiceTest, ReconnectEntersAgainWhileBoundAndBindsOtherwise) {
    m_model->started = true;
    // Parsing alone stores the serial without sending anything, so the commands below come from
    // the reconnect calls only. The enter type is set by hand for the same reason.
    ASSERT_TRUE(m_scanner->analyzeStr("http://d.example/app?boxid=SN7&v=1"));
    m_scanner->setLEnterType(1);
    // The model's binding decides: bound, the conference is entered again with the kept type;
    // unbound, the kept serial is bound first.
    m_model->bound = true;
    EXPECT_TRUE(m_scanner->reconnectBox());
    EXPECT_EQ(m_model->commands, std::vector<std::string>{"enterConference"});
    ASSERT_NE(m_model->lastLogin, nullptr);
    EXPECT_EQ(m_model->lastLogin->EnterType(), 1) << "the kept enter type";
    m_model->commands.clear();
    m_model->bound = false;
    EXPECT_TRUE(m_scanner->reconnectBox());
    EXPECT_EQ(m_model->commands, std::vector<std::string>{"bindToBox SN7"});
    EXPECT_TRUE(heard().empty());
}

TEST_F(TBScannerServiceTest, UnbindingLeavesTheBoxInItsConference) {
    // Without a binding there is nothing to undo, and no command goes out.
    m_scanner->unBindFromBox();
    EXPECT_TRUE(m_model->commands.empty());
    m_model->started = m_model->bound = true;
    m_scanner->unBindFromBox();
    // The 0 is the argument handed to the model with the unbind command.
    EXPECT_EQ(m_model->commands, std::vector<std::string>{"unBindFromBox 0"});
}

TEST_F(TBScannerServiceTest, EnterRequestCarriesTheAccountAndPasscodeByProductType) {
    m_model->started = m_model->bound = true;
    m_scanner->setSelectedPcode("123456");
    // With no product type stored, the request has login type 0 and carries user, password and
    // passcode.
    m_scanner->enterConference(0);
    ASSERT_TRUE(m_model->lastLogin);
    const auto direct = m_model->lastLogin->serializeToDictionary();
    EXPECT_EQ(direct.value("User", ""), "ann@example.com");
    EXPECT_EQ(direct.value("Pwd", ""), "s3cret-pw");
    EXPECT_EQ(direct.value("ConfCode", ""), "123456");
    EXPECT_EQ(rcjson::readInt32(direct, "LoginType"), 0);

    // Written after the scanner was made, so the product type must be read from the store at each
    // request. Type 1 turns the login type into 2 and drops the password, while the passcode
    // stays.
    NSUserDefaultsTCUserDefaults(m_settings.store()).setProductType(platform::PlistValue(1));
    m_scanner->enterConference(0);
    const auto product = m_model->lastLogin->serializeToDictionary();
    EXPECT_EQ(rcjson::readInt32(product, "LoginType"), 2);
    EXPECT_FALSE(product.contains("Pwd"));
    EXPECT_EQ(product.value("ConfCode", ""), "123456");

    m_scanner->enterConference(1);  // taking over carries no account
    // Entering also replaces the kept enter type, which a later reconnect would use.
    EXPECT_EQ(m_scanner->lEnterType(), 1);
    const auto takeOver = m_model->lastLogin->serializeToDictionary();
    EXPECT_EQ(rcjson::readInt32(takeOver, "EnterType"), 1);
    EXPECT_FALSE(takeOver.contains("User"));

    // An unbound model refuses the request. No status follows from that, so the screen has to be
    // told here.
    m_model->bound = false;
    m_scanner->enterConference(1);
    EXPECT_EQ(heard(), std::vector<std::string>{"error call enterConference falied"});
}

TEST_F(TBScannerServiceTest, PasscodeAndPasswordNeverReachTheLog) {
    std::vector<std::string> lines;
    duv::SetLogSeams({[&](std::string_view line) { lines.emplace_back(line); }, {}, {}});
    m_model->started = m_model->bound = true;
    m_scanner->setSelectedPcode("735519");
    m_scanner->enterConference(0);
    // The answer is included because the hub handles the passcode again when it stores it after a
    // success.
    m_hub->onEnterConferenceCommandRltWith(0, m_model->lastLogin);
    duv::SetLogSeams({});
    // With nothing captured the loop below would pass without checking a line.
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("735519"), std::string::npos) << line;
        EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
    }
}

TEST_F(TBScannerServiceTest, ScanBindEnterAndOnlyTheFirstSuccessReachesTheScreen) {
    m_model->started = true;
    m_scanner->setSelectedPcode("123456");
    // Needed for the answers: being the hub's scanner service lets the hub ask for the entry, but
    // enter results go to subscribed listeners.
    m_scanner->addDelegateToRemoteCltService();
    m_scanner->connectBoxEnterType("http://d.example/app?boxid=SIMBOX0001&v=1", 0);

    m_model->bound = true;  // the model reports bound before its delegates hear status 4
    m_hub->onConnectStatusNotify(4);
    // The scanner was given only a code and a passcode; the enter request comes from the hub's
    // reaction to status 4.
    ASSERT_EQ(m_model->commands, (std::vector<std::string>{"bindToBox SIMBOX0001", "enterConference"}));
    const auto sent = m_model->lastLogin->serializeToDictionary();
    EXPECT_EQ(sent.value("User", ""), "ann@example.com");
    EXPECT_EQ(sent.value("Pwd", ""), "s3cret-pw");
    EXPECT_EQ(sent.value("ConfCode", ""), "123456");

    m_hub->onEnterConferenceCommandRltWith(0, m_model->lastLogin);
    // The hub drops this repeat because the entered flag is already set, so the screen is told
    // "entered" once.
    m_hub->onEnterConferenceCommandRltWith(0, m_model->lastLogin);
    EXPECT_EQ(heard(), std::vector<std::string>{"entered"});
    EXPECT_EQ(NSUserDefaultsTCUserDefaults(m_settings.store()).recentEnterConferecePcode(),
              platform::PlistValue(std::string("123456")));

    // A failure is passed on even after a success.
    m_hub->onEnterConferenceCommandRltWith(12, m_model->lastLogin);
    EXPECT_EQ(heard(), std::vector<std::string>{"failed 12"});
}

TEST_F(TBScannerServiceTest, ConnectionTroubleTextsWhileThePairingScreenIsUp) {
    struct Case {
        std::int64_t code;
        bool bound;
        std::vector<std::string> heard;
    };
    // Status 0 says nothing. Status 4 is silent while bound, since the enter request follows, but
    // counts as network trouble when the binding is missing, with the same text as status 2. Codes
    // 3, 5, 6 and 7 share the reconnect text.
    const std::vector<Case> cases = {
        {0, false, {}},
        {4, true, {}},
        {4, false, {"error MessageCheckTheBoxNetwork"}},
        {1, false, {"error MessageNotFoundedBox"}},
        {2, false, {"error MessageCheckTheBoxNetwork"}},
        {3, false, {"error MessageReConnectTip"}},
        {5, false, {"error MessageReConnectTip"}},
        {6, false, {"error MessageReConnectTip"}},
        {7, false, {"error MessageReConnectTip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        m_model->bound = c.bound;
        // Called directly, not through the hub, so no enter request mixes with the texts.
        m_scanner->onConnectStatusNotify(c.code);
        EXPECT_EQ(heard(), c.heard);
    }
    // While the box control screens are up the pairing service stays silent.
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
    m_scanner->onConnectStatusNotify(6);
    // Outside the box control screens, a success and a failure like these two would each give the
    // screen a line.
    m_scanner->onEnterConferenceCommandRltWith(0, nullptr);
    m_scanner->onEnterConferenceCommandRltWith(3, nullptr);
    EXPECT_TRUE(heard().empty());
}

TEST_F(TBScannerServiceTest, AScreenGoneBeforeTheQueuedCallIsNeverCalled) {
    m_scanner->onShowErrorMessageDelegate("late");
    // Drops the last owner while the call is still queued. The scanner does not keep its screen
    // alive.
    m_screen.reset();
    EXPECT_EQ(runMainLoop(), 1u);  // the queued call runs and finds no screen
}

TEST_F(TBScannerServiceTest, BindBoxAnswersWhetherTheBindWasAsked) {
    // The serial is set first, so the answers below depend on the connection alone.
    ASSERT_TRUE(m_scanner->analyzeStr("http://d.example/app?boxid=SIMBOX0001&v=1"));
    struct Case {
        bool started, bound, accept, asked;
    };
    // True needs all three: a started model, no binding yet, and a model that accepts. An existing
    // binding also answers false, as no new bind is sent.
    for (const Case c : {Case{false, false, true, false}, Case{true, true, true, false}, Case{true, false, false, false},
                         Case{true, false, true, true}}) {
        m_model->started = c.started;
        m_model->bound = c.bound;
        m_model->accept = c.accept;
        EXPECT_EQ(m_scanner->bindBox(), c.asked) << c.started << c.bound << c.accept;
    }
    EXPECT_FALSE(TBScannerService(nullptr, m_settings.store()).bindBox());
}

}  // namespace
