// Roads back into the account and a search answered out of order, each a command file of
// tools/app-launcher/flows run from a fresh data folder against the embedded back ends.

#include <string>
#include <vector>

#include "tests/tools/app-launcher/launcher_fixture.h"

namespace {

using launchertest::AppLauncherTest;
using launchertest::AppRun;
using nlohmann::json;

constexpr const char* kSearch = "/rest/contacts/organization/searchContacts";

// A user registered by SMS code signs out, finds the number without a password on the phone
// form, resets the password by phone, signs out and signs in with the form as it was left.
TEST_F(AppLauncherTest, SmsUserSignsInAgainWithTheFormAsLeft) {
  const AppRun run = runFlow("sms-user-signs-in-again.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto received = records()["received"];
  std::vector<std::string> order;
  for (const auto& r : received) {
    const std::string path = r["path"];
    const auto body = r.value("body", json());
    if (path.ends_with("/account/mobile/validRegistActiveCode")) {
      order.push_back("activate");
    } else if (path.ends_with("/account/mobile/resetPassword")) {
      EXPECT_EQ(body["mobile"], "13955558888") << r.dump();
      order.push_back("reset");
    } else if (path.ends_with("/user/login/loginAccount")) {
      EXPECT_EQ(body["userName"], "13955558888") << r.dump();
      EXPECT_EQ(body["countryCode"], "86") << r.dump();
      order.push_back("sign-in");
    }
  }
  // One sign-in only, the one that succeeded: the placeholder was never tried.
  EXPECT_EQ(order, (std::vector<std::string>{"activate", "reset", "sign-in"})) << received.dump();
  // Neither the placeholder nor the new password is ever printed.
  const auto session = run.out.substr(run.out.find("\n> "));
  EXPECT_EQ(session.find("730264"), std::string::npos);
  EXPECT_EQ(session.find("fresh-pass7"), std::string::npos);
}

// The earlier text's directory reply, held back, leaves after the later text's, and the
// later text's people stay on screen.
TEST_F(AppLauncherTest, ContactSearchRepliesInReverseOrderShowTheLaterText) {
  const AppRun run = runFlow("contact-search-reversed.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  // The first request for each text, in the order they came, and the order their replies left.
  struct Seen {
    std::size_t asked = 0, answered = 0;
  };
  Seen zhang, lisi;
  std::size_t index = 0;
  for (const auto& r : requestsTo(kSearch)) {
    ++index;
    const std::string keyword = r["params"].value("keyword", "");
    Seen* seen = keyword == "'zhang'" ? &zhang : keyword == "'lisi'" ? &lisi : nullptr;
    if (!seen || seen->asked) continue;
    seen->asked = index;
    seen->answered = r["answerOrder"];
  }
  ASSERT_TRUE(zhang.asked && lisi.asked && zhang.answered && lisi.answered) << records()["received"].dump();
  EXPECT_LT(zhang.asked, lisi.asked);
  EXPECT_GT(zhang.answered, lisi.answered) << "the replies came back in reverse order";
}

}  // namespace
