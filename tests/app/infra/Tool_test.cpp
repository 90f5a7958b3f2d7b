/*
 * Covers the helpers for screen sizes, dialled numbers, error codes, versions, asynchronous JSON
 * requests and vibration. Apart from the last two, they are pure calls checked against tables. The
 * request test runs a local server, an HTTP client and a main loop together: each case sends one
 * request, turns the loop until the completion has run, and then looks at the value, the error and
 * the thread.
 */
#include "app/infra/Tool.h"

#include <gtest/gtest.h>

#include "platform/media/system_sound.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/nested_json.h"
#include "tools/conf-server/conf_server.h"

using namespace std::chrono_literals;

namespace {

TEST(ToolTest, SizesFollowTheTwoSmallScreenTests) {
  struct Case {
    platform::Size screen;
    double navFont, ratioFont, rocker, focusWidth, margin;
  };
  // Both screens 320 points wide share the small fonts, but only the 480-point height is scaled
  // down further: the rocker by 0.9, from about 189.9 to 170.9, the focus width by 0.8, and the
  // margin from 25 to 20 parts of 1921.
  const std::vector<Case> cases = {
      {{320, 568}, 15, 10, 568.0 * 760 / 1921, 320.0 * 344 / 1080, 568.0 * 25 / 1921},
      {{320, 480}, 15, 10, 480.0 * 760 / 1921 * 0.9, 320.0 * 344 / 1080 * 0.8, 480.0 * 20 / 1921},
      {{375, 667}, 16, 16, 667.0 * 760 / 1921, 375.0 * 344 / 1080, 667.0 * 25 / 1921},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen.height);
    EXPECT_EQ(Tool::navigationButtonFontSize(c.screen), c.navFont);
    EXPECT_EQ(Tool::ratioFontSize(c.screen), c.ratioFont);
    EXPECT_DOUBLE_EQ(Tool::rockerWidth(c.screen), c.rocker);
    EXPECT_DOUBLE_EQ(Tool::focusWidth(c.screen), c.focusWidth);
    EXPECT_DOUBLE_EQ(Tool::ratioTopMargin(c.screen), c.margin);
  }
}

TEST(ToolTest, DialledNumbersAndIntegers) {
  // The result is 2 for a mobile number, 1 for a landline and 0 for neither. After the area code
  // 0755, seven digits are accepted and six are not.
  const std::vector<std::pair<const char*, int>> numbers = {
      {"13912345678", 2}, {"01012345678", 1}, {"12912345678", 0}, {"07551234567", 1}, {"0755123456", 0}, {"", 0}};
  for (const auto& [text, kind] : numbers) EXPECT_EQ(Tool::isMobileNumber(text), kind) << text;
  // Leading spaces and a sign are allowed, but a digit must follow and nothing may come after the
  // number.
  const std::vector<std::pair<const char*, bool>> ints = {
      {"123", true}, {"  -42", true}, {"12a", false}, {"", false}, {"1.5", false}, {"+", false}};
  for (const auto& [text, pure] : ints) EXPECT_EQ(Tool::isPureInt(text), pure) << text;
}

TEST(ToolTest, CommonCodesHaveKeysAndOtherCodesTheirNumber) {
  EXPECT_EQ(Tool::commonErrorKey(5), "commonCodeNetWorkError");
  EXPECT_EQ(Tool::commonErrorKey(1015), "commonCodeEnterConferenceError");
  // A code without a key is no failure: the message then falls back to the number itself.
  EXPECT_EQ(Tool::commonErrorKey(1001), std::nullopt);
  EXPECT_EQ(Tool::getCommonErrorByCode(1001), "error:1001");
  EXPECT_EQ(Tool::decodeString("%E4%B8%AD"), "中");
  // The last escape is cut short, so the whole text is refused and not decoded in part.
  EXPECT_EQ(Tool::decodeString("%E4%B"), std::nullopt);
  EXPECT_EQ(Tool::DataTOjsonString(5), std::nullopt);
  EXPECT_EQ(nlohmann::json::parse(*Tool::DataTOjsonString({{"a", 1}})), (nlohmann::json{{"a", 1}}));
}

TEST(ToolTest, VersionsCompareByPartsWithMissingPartsAsZero) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  // Parts compare as numbers, so 1.10 is above 1.9. Text after the digits is ignored, and a part
  // that does not start with a digit counts as 0, which places V1 below 1.
  const std::vector<Case> cases = {
      {"1.2.3", "1.2.4", -1}, {"1.10", "1.9", 1},      {"1.2", "1.2.0", 0},   {"1.2.0", "1.2", 0},
      {"1.2", "1.2.1", -1},   {"1.2.1", "1.2", 1},     {"1.2", "1.2.0.1", -1}, {"1.0.0.0.9", "1.0.0.0", 0},
      {"2.0b", "2.0", 0},     {"", "0", 0},            {"V1", "1", -1}};
  for (const auto& c : cases) EXPECT_EQ(Tool::compareWithVersionVersion(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(ToolTest, AsynchronousJsonRequestReportsStatusAndShapeOnTheGivenQueue) {
  confserver::ConfServer server;
  server.reply("GET", "/version", confserver::Reply::json({{"version", "1.2"}}));
  server.reply("GET", "/list", confserver::Reply::json(nlohmann::json::array({1})));
  server.reply("GET", "/empty", confserver::Reply::text("", "application/json"));
  server.reply("GET", "/garbage", confserver::Reply::text("{not json", "application/json"));
  // Nested past the bound of JSON read from outside: malformed as far as the caller knows.
  server.reply("GET", "/deep",
               confserver::Reply::text(duvtest::nestedJson(100000, duvtest::Nesting::Arrays), "application/json"));
  platform::MainLoop loop;
  platform::HttpClient client(loop);
  struct Case {
    const char* path;
    bool objectOnly;
    std::optional<std::string> error;
  };
  // /list appears twice because an array is valid JSON but is refused when the caller asks for an
  // object. /missing has no reply registered, so its status becomes the error text.
  const std::vector<Case> cases = {{"/version", true, std::nullopt},
                                   {"/missing", true, "404"},
                                   {"/empty", false, "No data was returned"},
                                   {"/list", false, std::nullopt},
                                   {"/list", true, "JSON Result is not object type"},
                                   {"/garbage", false, "Error creating JSON object: malformed JSON"},
                                   {"/deep", false, "Error creating JSON object: malformed JSON"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::HttpRequest req;
    req.url = server.baseUrl() + c.path;
    bool done = false, onLoop = false;
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
    // Writes to locals of this iteration by reference, so the loop below has to run until done is
    // set before they go out of scope. The thread is recorded here because it can only be observed
    // during the call.
    auto completion = [&](std::optional<nlohmann::json> v, std::optional<std::string> e) {
      done = true;
      onLoop = loop.isMainThread();
      value = std::move(v);
      error = std::move(e);
    };
    if (c.objectOnly) {
      Tool::JSONObjectFromRequestQueueCompletionHandler(req, loop, completion, client);
    } else {
      Tool::JSONWithAsyncRequestQueueCompletionHandler(req, loop, completion, client);
    }
    // The deadline turns a completion that never arrives into a failed test, not a hang.
    ASSERT_TRUE(loop.runUntil([&] { return done; }, duvtest::kHangDeadline));
    EXPECT_TRUE(onLoop);
    EXPECT_EQ(error, c.error);
    // Exactly one of value and error is set.
    EXPECT_EQ(value.has_value(), !c.error.has_value());
  }
}

}  // namespace

namespace {

TEST(ToolTest, VibrateIsTheVibrationSystemSound) {
  auto& sound = platform::SystemSound::shared();
  // The sound log is shared, so it is emptied first; the comparison below then demands one
  // vibration and nothing else.
  sound.clear();
  EXPECT_TRUE(Tool::vibrate());
  EXPECT_EQ(sound.played(), std::vector<platform::SystemSound::SoundId>{platform::SystemSound::kVibrate});
}

}  // namespace
