/*
 * Runs the user defaults class against a real settings store in a temporary directory, checking
 * each accessor from both sides: what the setter leaves under the raw key and what the getter
 * makes of it. Accessors of one kind share a table of key, getter and setter. The other tests
 * follow a server reply into the settings, with its text bounds and notifications, the hook called
 * when the sign-in state is stored, and values carried from one store object to the next over the
 * same file. The fixture ties store, notification center and defaults together and counts
 * profile-change notifications.
 */
#include "app/infra/NSUserDefaultsTCUserDefaults.h"

#include <sys/stat.h>

#include <cerrno>

#include <filesystem>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "app/infra/TCLoginStatusHook.h"
#include "platform/foundation/stored_dictionary.h"
#include "tests/support/ordinary_user.h"
#include "app/infra/TCReplyTextLimits.h"
#include "tests/app/infra/test_support.h"

using platform::PlistValue;
using D = NSUserDefaultsTCUserDefaults;

namespace {

class DefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter only grows during a test, so the tests compare it before and after a call
    // instead of resetting it.
    token_ = center_.observe(kUserPropertyChangeNotification, [this](const platform::Notification&) { ++notes_; });
  }
  // The hook is installed through a static function and outlives the fixture. A callback left in
  // place would keep references to a finished test's locals and to its defaults_.
  void TearDown() override { TCLoginStatusHook::install(nullptr); }

  // Declaration order matters here: store_ needs a path from dir_, and defaults_ is built from
  // store_ and center_. Members are built from top to bottom and destroyed in reverse, so
  // defaults_ goes before the objects it was given.
  TempDir dir_;
  platform::SettingsStore store_{dir_.file("settings.plist")};
  platform::NotificationCenter center_;
  platform::NotificationCenter::Token token_;
  D defaults_{store_, center_};
  int notes_ = 0;
};

// One row for a setting that passes through as a raw property-list value. The accessors are
// wrapped in std::function so that differently named members fit one table; notifies says whether
// a set posts exactly one notification or none.
struct ObjectCase {
  const char* key;
  std::function<std::optional<PlistValue>(const D&)> get;
  std::function<void(D&, std::optional<PlistValue>)> set;
  bool notifies;
};
// The key is passed separately from the accessor names because the two can differ: requestHostURL,
// for example, is stored under kRequestHostURL.
#define OBJ(key, g, s, n) ObjectCase{key, [](const D& d) { return d.g(); }, [](D& d, std::optional<PlistValue> v) { d.s(std::move(v)); }, n}

TEST_F(DefaultsTest, ObjectSettingsStoreValuesUnchangedUnderTheirKeysAndNotifyOnlyForProfileFields) {
  // The userId key appears here through userId and setUserId as a raw value, and again in the text
  // table through userID and setUserID. The two pairs share one stored entry and differ only in
  // the type they hand out.
  const std::vector<ObjectCase> cases = {
      OBJ("userStatus", userStatus, setUserStatus, false), OBJ("tempUserId", tempUserId, setTempUserId, false),
      OBJ("userId", userId, setUserId, false), OBJ("organizationId", organizationId, setOrganizationId, false),
      OBJ("deployment", deployment, setDeployment, false), OBJ("name", name, setName, true),
      OBJ("pcode1", pcode1, setPcode1, false), OBJ("pcode2", pcode2, setPcode2, false),
      OBJ("phoneNumber", phoneNumber, setPhoneNumber, true), OBJ("icon_url", icon_url, setIcon_url, true),
      OBJ("productType", productType, setProductType, false), OBJ("newMail", newMail, setNewMail, true),
      OBJ("identity", identity, setIdentity, false), OBJ("billingCode", billingCode, setBillingCode, false),
      OBJ("confListHistory", confListHistory, setConfListHistory, false),
      OBJ("kRequestHostURL", requestHostURL, setRequestHostURL, false),
      OBJ("callHistory", callHistory, setCallHistory, false),
      OBJ("indexOfChoseServer", indexOfChoseServer, setIndexOfChoseServer, false),
      OBJ("updateUrl", updateUrl, setUpdateUrl, false), OBJ("shareBaseUrl", shareBaseUrl, setShareBaseUrl, false),
      OBJ("userLoginSite", userLoginSite, setUserLoginSite, false),
      OBJ("recentEnterConferecePcode", recentEnterConferecePcode, setRecentEnterConferecePcode, false),
  };
#undef OBJ
  // A number, a text and a mixed list show that the setters convert nothing: 42 has to come back
  // as the number 42, and the list with both of its element types.
  const std::vector<PlistValue> values = {PlistValue(42), PlistValue("text"),
                                          PlistValue(PlistValue::Array{PlistValue("a"), PlistValue(1)})};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_FALSE(c.get(defaults_).has_value());
    for (const auto& v : values) {
      // Taken anew for each value, so three writes to a notifying field must give one notification
      // each, not three at the end or one for the first change only.
      const int before = notes_;
      c.set(defaults_, v);
      EXPECT_EQ(store_.object(c.key), v);
      EXPECT_EQ(c.get(defaults_), v);
      EXPECT_EQ(notes_ - before, c.notifies ? 1 : 0);
    }
    // Setting nullopt removes the key itself. The store is asked directly, because the getter
    // alone would not show whether an entry was left behind.
    c.set(defaults_, std::nullopt);
    EXPECT_FALSE(store_.object(c.key).has_value());
  }
}

// The getter returns a plain bool, so through it a missing key and a stored false look alike. That
// is why the test also reads the store.
struct FlagCase {
  const char* key;
  std::function<bool(const D&)> get;
  std::function<void(D&, bool)> set;
};
#define FLAG(key, g, s) FlagCase{key, [](const D& d) { return d.g(); }, [](D& d, bool v) { d.s(v); }}

TEST_F(DefaultsTest, TruthValuesReadFalseWhenMissingAndAreStoredAsBooleans) {
  const std::vector<FlagCase> cases = {
      FLAG("isLogin", isLogin, setIsLogin), FLAG("isNeedResetPassword", isNeedResetPassword, setIsNeedResetPassword),
      FLAG("networkNoticeConfig", networkNoticeConfig, setNetworkNoticeConfig),
      FLAG("showContacts", showContacts, setShowContacts),
      // boxed truth values of the class library
      FLAG("isHaveSound", isHaveSound, setIsHaveSound), FLAG("everLaunched", everLaunched, setEverLaunched),
      FLAG("firstLaunched", firstLaunched, setFirstLaunched)};
#undef FLAG
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_FALSE(c.get(defaults_));
    c.set(defaults_, true);
    EXPECT_EQ(store_.object(c.key), PlistValue(true));
    EXPECT_TRUE(c.get(defaults_));
    c.set(defaults_, false);
    // Storing false must leave an entry behind, unlike clearing an object setting, which removes
    // the key.
    EXPECT_EQ(store_.object(c.key), PlistValue(false));
    EXPECT_FALSE(c.get(defaults_));
  }
  // Covers every write made in the loop above, since the counter starts at zero with the fixture.
  EXPECT_EQ(notes_, 0);
}

struct IntCase {
  const char* key;
  std::function<std::int64_t(const D&)> get;
  std::function<void(D&, std::int64_t)> set;
};
#define INT(key, g, s) IntCase{key, [](const D& d) { return d.g(); }, [](D& d, std::int64_t v) { d.s(v); }}

TEST_F(DefaultsTest, IntegersReadZeroWhenMissingAndKeepSixtyFourBits) {
  const std::vector<IntCase> cases = {INT("inviteType", inviteType, setInviteType),
                                      INT("ConfUIType", confUIType, setConfUIType),
                                      INT("confUIVideoMax", confUIVideoMax, setConfUIVideoMax),
                                      INT("MeetSpeakMethod", speakMethod, setSpeakMethod),
                                      INT("loginType", loginType, setLoginType)};
#undef INT
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.get(defaults_), 0);
    // 5,000,000,000 does not fit in 32 bits: cut to its low 32 bits it would read back as
    // 705,032,704. A narrowing anywhere between setter, store and getter therefore shows up.
    c.set(defaults_, 5'000'000'000LL);
    EXPECT_EQ(store_.object(c.key), PlistValue(5'000'000'000LL));
    EXPECT_EQ(c.get(defaults_), 5'000'000'000LL);
  }
}

struct TextCase {
  const char* key;
  std::function<std::optional<std::string>(const D&)> get;
  std::function<void(D&, std::optional<std::string>)> set;
};
#define TEXT(key, g, s) \
  TextCase{key, [](const D& d) { return d.g(); }, [](D& d, std::optional<std::string> v) { d.s(std::move(v)); }}

TEST_F(DefaultsTest, TextsReadNumbersAsDecimalTextAndOtherValuesAsNothing) {
  // These keys are what a settings file on disk holds, so odd spellings such as divicetoken and
  // the lower-case loginid have to stay as they are. A changed key would leave values saved
  // earlier unread.
  const std::vector<TextCase> cases = {
      TEXT("userName", userName, setUserName),         TEXT("password", password, setPassword),
      TEXT("loginid", loginId, setLoginId),            TEXT("divicetoken", devicetoken, setDevicetoken),
      TEXT("userId", userID, setUserID),               TEXT("dataHolder", dataHolder, setDataHolder),
      TEXT("token", token, setToken),                  TEXT("userInputName", userInputName, setUserInputName),
      TEXT("CityId", cityCd, setCityCd),               TEXT("cCode", cCode, setCCode),
      TEXT("email", email, setEmail)};
#undef TEXT
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_FALSE(c.get(defaults_).has_value());
    c.set(defaults_, "v 1");
    EXPECT_EQ(store_.object(c.key), PlistValue("v 1"));
    EXPECT_EQ(c.get(defaults_), "v 1");
    // Written past the setter, to put a number where the accessor expects text, as a reply with a
    // numeric id does. The getter converts on reading, so 1234 becomes "1234" while the store
    // keeps the number.
    store_.set(c.key, PlistValue(1234));
    EXPECT_EQ(c.get(defaults_), "1234");
    // A list has no text form, so the getter reports nothing although the key is present.
    store_.set(c.key, PlistValue(PlistValue::Array{}));
    EXPECT_FALSE(c.get(defaults_).has_value());
    c.set(defaults_, std::nullopt);
    EXPECT_FALSE(store_.object(c.key).has_value());
  }
}

TEST_F(DefaultsTest, StoringTheSignInStateCallsTheNavigationEveryTimeAfterStoring) {
  std::vector<bool> seen;
  // The callback reads the setting back rather than being handed it, so each recorded value proves
  // that the store was updated before the call. Two sets to true and one to false give three
  // entries: an unchanged value still calls the hook.
  TCLoginStatusHook::install([&] { seen.push_back(defaults_.isLogin()); });
  defaults_.setIsLogin(true);
  defaults_.setIsLogin(true);
  defaults_.setIsLogin(false);
  EXPECT_EQ(seen, (std::vector<bool>{true, true, false}));
  TCLoginStatusHook::install(nullptr);
  defaults_.setIsLogin(true);  // nothing installed: stored, nothing called
  EXPECT_TRUE(defaults_.isLogin());
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(DefaultsTest, SigningOutKeepsIdentityProfileAndPassCodes) {
  // The reply's selfName is stored as name. Signing out afterwards changes the flag alone, so the
  // id, name, pass code and password saved here must all still be readable.
  defaults_.saveUserinfo({{"userId", 7}, {"selfName", "Li"}, {"pcode1", "111"}, {"password", "pw"}});
  defaults_.setIsLogin(true);
  defaults_.setIsLogin(false);
  EXPECT_FALSE(defaults_.isLogin());
  EXPECT_EQ(defaults_.userId(), PlistValue(7));
  EXPECT_EQ(defaults_.name(), PlistValue("Li"));
  EXPECT_EQ(defaults_.pcode1(), PlistValue("111"));
  EXPECT_EQ(defaults_.password(), "pw");
}

TEST_F(DefaultsTest, SaveUserinfoCopiesOnlyPresentKeysAndAlwaysEmptiesNewMail) {
  // A row lists in expect only the keys it is about, and in notes the total number of
  // notifications the whole save may post.
  struct Case {
    const char* name;
    nlohmann::json reply;
    std::vector<std::pair<const char*, std::optional<PlistValue>>> expect;
    int notes;
  };
  // The full reply gives 4 notifications, one each for name, phoneNumber, icon_url and the emptied
  // newMail, the fields whose setters notify. Its selfName and mobile land under name and
  // phoneNumber. The partial objects give 1, for newMail alone. For showContacts, the number 1 and
  // the text "1" count as true and 2 as false. A reply that is not an object stops before newMail
  // is touched, hence 0.
  const std::vector<Case> cases = {
      {"full reply",
       {{"userStatus", 1}, {"userId", 9001}, {"selfName", "王"}, {"password", "s3"}, {"pcode1", "1"},
        {"pcode2", "2"}, {"mobile", "13800000000"}, {"email", "a@b.c"}, {"icon_url", "http://i"},
        {"productType", 3}, {"showContacts", 1}, {"organizationId", "org"}, {"deployment", "dep"},
        {"identity", "id"}},
       {{"userStatus", PlistValue(1)}, {"userId", PlistValue(9001)}, {"name", PlistValue("王")},
        {"password", PlistValue("s3")}, {"pcode1", PlistValue("1")}, {"pcode2", PlistValue("2")},
        {"phoneNumber", PlistValue("13800000000")}, {"email", PlistValue("a@b.c")},
        {"icon_url", PlistValue("http://i")}, {"productType", PlistValue(3)}, {"showContacts", PlistValue(true)},
        {"organizationId", PlistValue("org")}, {"deployment", PlistValue("dep")}, {"newMail", PlistValue("")},
        {"identity", PlistValue("id")}},
       4},
      {"no email keeps the stored one", {{"userId", 1}},
       {{"email", PlistValue("old@x")}, {"newMail", PlistValue("")}, {"name", PlistValue("old")}}, 1},
      {"showContacts 2 is false", {{"showContacts", 2}}, {{"showContacts", PlistValue(false)}}, 1},
      {"showContacts text 1 is true", {{"showContacts", "1"}}, {{"showContacts", PlistValue(true)}}, 1},
      {"null members are skipped", {{"selfName", nullptr}, {"email", nullptr}},
       {{"name", PlistValue("old")}, {"email", PlistValue("old@x")}}, 1},
      {"not an object changes nothing", nlohmann::json::array({1, 2}),
       {{"newMail", PlistValue("pending@x")}, {"name", PlistValue("old")}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_.removeAll();
    // The old values are seeded so that a key left alone can be told from one that was overwritten
    // or removed, and the pending newMail so that emptying it is visible.
    store_.set("email", PlistValue("old@x"));
    store_.set("name", PlistValue("old"));
    store_.set("newMail", PlistValue("pending@x"));
    const int before = notes_;
    defaults_.saveUserinfo(c.reply);
    for (const auto& [key, value] : c.expect) {
      SCOPED_TRACE(key);
      EXPECT_EQ(store_.object(key), value);
    }
    EXPECT_EQ(notes_ - before, c.notes);
  }
}

// A name of ten million characters is cut to its bound at a whole character; the settings
// file stays as small as a plain record's. A member past its bound stores nothing at all.
TEST_F(DefaultsTest, SaveUserinfoKeepsNoTextPastItsBound) {
  std::string han;
  for (int i = 0; i < 10'000'000; ++i) han += "演";
  std::string cutHan;
  // This character takes three bytes in UTF-8, so 85 of them make 255 bytes. The expected cut
  // therefore places the name bound between 255 and 257 bytes, since an 86th character would need
  // 258.
  for (int i = 0; i < 85; ++i) cutHan += "演";
  struct Case {
    const char* name;
    nlohmann::json record;
    bool saved;
    std::optional<PlistValue> name_;  // the stored name
  };
  // Only the name is shortened. An over-long pass code or icon address refuses the whole record,
  // so even the valid selfName beside it is not stored and name stays "old". A number is accepted
  // as a name unchanged, while a list is refused.
  const std::vector<Case> cases = {
      {"ten million Chinese characters", {{"userId", 1}, {"selfName", han}}, true, PlistValue(cutHan)},
      {"ten million Latin characters", {{"userId", 1}, {"selfName", std::string(10'000'000, 'n')}}, true,
       PlistValue(std::string(TCReplyTextLimits::kNameBytes, 'n'))},
      {"a name at its bound", {{"userId", 1}, {"selfName", std::string(TCReplyTextLimits::kNameBytes, 'n')}}, true,
       PlistValue(std::string(TCReplyTextLimits::kNameBytes, 'n'))},
      {"a name as a number", {{"userId", 1}, {"selfName", 42}}, true, PlistValue(42)},
      {"a name as a list", {{"userId", 1}, {"selfName", {"x"}}}, false, PlistValue("old")},
      {"a passcode of ten million digits", {{"userId", 1}, {"selfName", "王"}, {"pcode1", std::string(10'000'000, '1')}},
       false, PlistValue("old")},
      {"an address of ten million bytes", {{"selfName", "王"}, {"icon_url", std::string(10'000'000, 'u')}}, false,
       PlistValue("old")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_.removeAll();
    store_.set("name", PlistValue("old"));
    const auto before = store_.dictionaryRepresentation();
    EXPECT_EQ(defaults_.saveUserinfo(c.record), c.saved);
    EXPECT_EQ(store_.object("name"), c.name_);
    if (!c.saved) {
      // Comparing the whole dictionary catches a partial save, for instance a userId written
      // before the over-long pcode1 was noticed.
      EXPECT_EQ(store_.dictionaryRepresentation(), before);
    }
    // The size below is taken from the file on disk, so the store has to be written out first.
    ASSERT_TRUE(store_.synchronize());
    EXPECT_LT(std::filesystem::file_size(store_.path()), 4096u);
  }
}

TEST(ReplyTextLimitsTest, TextsAreCutAtTheEndOfAWholeCharacter) {
  struct Case {
    std::string text;
    // Counted in bytes, not characters.
    std::size_t most;
    std::string cut;
  };
  // "演示" is six bytes: a limit of 5 leaves the first character, 3 fits it exactly, and 2 leaves
  // nothing. In the four-byte rows the literal is split before "b" because b is a hex digit and
  // would otherwise be read as part of the \x80 escape.
  const std::vector<Case> cases = {
      {"abcdef", 4, "abcd"},
      {"abc", 4, "abc"},
      {"", 0, ""},
      {"é", 1, ""},                // two bytes
      {"aé", 2, "a"},
      {"aé", 3, "aé"},
      {"演示", 5, "演"},           // three bytes each
      {"演示", 3, "演"},
      {"演示", 2, ""},
      {"a\xF0\x9F\x98\x80" "b", 4, "a"},  // a four-byte character
      {"a\xF0\x9F\x98\x80" "b", 5, "a\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " to " + std::to_string(c.most));
    EXPECT_EQ(TCReplyTextLimits::cutAtWholeCharacter(c.text, c.most), c.cut);
  }
}

TEST_F(DefaultsTest, NumericUserIdReadsAsNumberAndAsDecimalText) {
  // The id is larger than 32 bits can hold, so neither the number nor its decimal text may pass
  // through a narrower integer.
  defaults_.saveUserinfo({{"userId", 12345678901LL}});
  EXPECT_EQ(defaults_.userId(), PlistValue(12345678901LL));
  EXPECT_EQ(defaults_.userID(), "12345678901");
}

TEST_F(DefaultsTest, FreshInstallationReadsFalseZeroAndNothing) {
  EXPECT_FALSE(defaults_.isLogin());
  EXPECT_FALSE(defaults_.networkNoticeConfig());
  EXPECT_EQ(defaults_.inviteType(), 0);
  EXPECT_FALSE(defaults_.indexOfChoseServer().has_value());
  EXPECT_FALSE(defaults_.everLaunched());
}

// A start that met its settings file with no descriptor left (the file is left where it is,
// the store empty) and then signed in and turned the sound on: once the file reads again, the
// save writes the sign-in and the sound over it, and the next start finds them beside what the
// file held (the server chosen, the meeting type). The run once never wrote, and the next
// start was signed out.
TEST(DefaultsAcrossStartsTest, ASignInMadeWhileTheFileCouldNotBeReadHoldsAtTheNextStart) {
  TempDir dir;
  const std::string path = dir.file("settings.plist");
  platform::NotificationCenter center;
  {
    // The inner block ends this store's life before the next one opens the same path, so each
    // store object plays one start of the application.
    platform::SettingsStore store(path);
    D defaults(store, center);
    defaults.setIndexOfChoseServer(PlistValue("1"));
    defaults.setInviteType(2);
    defaults.saveUserinfo({{"userId", 7}, {"selfName", "Li"}});
    defaults.setIsLogin(false);
    ASSERT_TRUE(store.synchronize());
  }
  {
    duvtest::StderrCapture quiet;
    // The fault answers with an errno for this one path and 0, meaning no fault, for the rest. It
    // is lifted as soon as the store is constructed, so only the initial load fails and the later
    // save can reach the file.
    platform::setStoredFileOpenFaultForTesting([&](const std::string& p) { return p == path ? EMFILE : 0; });
    platform::SettingsStore store(path);
    platform::setStoredFileOpenFaultForTesting(nullptr);
    D defaults(store, center);
    // Both reads show that the fault took effect; had the file been loaded after all, the server
    // index would be there.
    EXPECT_FALSE(defaults.isLogin());
    EXPECT_FALSE(defaults.indexOfChoseServer().has_value());
    defaults.saveUserinfo({{"userId", 9}, {"selfName", "Wang"}, {"password", "pw"}});
    defaults.setIsLogin(true);
    defaults.setIsHaveSound(true);
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(defaults.inviteType(), 2);  // the file's, read again
  }
  platform::SettingsStore store(path);
  D next(store, center);
  // Settings made in the second run win over the file: the id goes from 7 to 9, the name from Li
  // to Wang, the sign-in from false to true. The server index and the meeting type were not set in
  // that run, so they can only come from the first one.
  EXPECT_TRUE(next.isLogin());
  EXPECT_EQ(next.userId(), PlistValue(9));
  EXPECT_EQ(next.name(), PlistValue("Wang"));
  EXPECT_EQ(next.password(), "pw");
  EXPECT_TRUE(next.isHaveSound());
  EXPECT_EQ(next.indexOfChoseServer(), PlistValue("1"));
  EXPECT_EQ(next.inviteType(), 2);
}

TEST_F(DefaultsTest, PasswordLivesOnlyInAUserOnlyFile) {
  defaults_.setPassword("secret-pw");
  ASSERT_TRUE(store_.synchronize());
  // The struct keyword is required because stat is also the name of the function called below.
  struct stat st {};
  ASSERT_EQ(::stat(store_.path().c_str(), &st), 0);
  // The mask drops the file-type bits and leaves the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
