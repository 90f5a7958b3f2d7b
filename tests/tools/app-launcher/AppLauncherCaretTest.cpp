// A text mended where it is wrong: a tap puts the caret there and `insert` types at it.

#include <string>

#include "tests/tools/app-launcher/launcher_fixture.h"

namespace {

using launchertest::AppLauncherTest;
using launchertest::AppRun;

// A long address and a password, each typed without its first letter, mended by a tap at the
// start of the field and a letter typed there: the service receives the whole address, and
// nothing of the password is printed.
TEST_F(AppLauncherTest, ATapAtTheStartOfALongFieldPutsTheCaretThereForWhatIsTyped) {
  const AppRun run = runFlow("caret-at-start.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto signIns = bodiesAt("/rest/user/login/loginAccount");
  ASSERT_EQ(signIns.size(), 1u) << records()["received"].dump();
  EXPECT_EQ(signIns[0]["userName"], "conference.room.remote.control.of.the.head.office@tvbox.cn");
  EXPECT_NE(run.out.find("caret=0"), std::string::npos) << "the caret stood at the start";
  EXPECT_NE(run.out.find("> insert 5 •\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ecret99"), std::string::npos) << run.out;
}

}  // namespace
