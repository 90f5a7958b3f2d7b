// With the camera refused, pairing opened from the home screen or from the side menu shows the
// camera-permission page; going back from it, by its "返回" or by the console's back, lands where
// pairing began, and stays there. Opened again, the page comes again; the camera allowed on the
// page, going back leads to a pairing screen that pairs with the box.

#include <string>
#include <vector>

#include "tests/tools/app-launcher/launcher_fixture.h"

// Named, as the test programs are built in batches of files: the names stay apart from theirs.
namespace camerarefused {

using launchertest::AppLauncherTest;
using launchertest::AppRun;

constexpr const char* kSignIn = R"(type 3 demo@tvbox.cn
type 5 demo1234
tap 登录
await 演示用户,你好 60
)";

// The home screen: its greeting, and no camera-permission page over it, even a while later.
constexpr const char* kHomeStays = R"(await 演示用户,你好 60
wait 2
expect 立即入会
expect-not 去设置
)";

struct Road {
  std::string id;
  std::string open;     // from the home screen to the pairing screen
  std::string back;     // from the camera-permission page
  std::string enterType;  // the box is entered with it
};

const std::vector<Road>& roads() {
  static const std::vector<Road> all = {
      {"JoinThenPageBack", "tap 立即入会\n", "tap 返回\n", "0"},
      {"JoinThenConsoleBack", "tap 立即入会\n", "back\n", "0"},
      // The menu lies under the home screen, which slides aside at once by the bar's button.
      {"MenuRescanThenPageBack", "tap 6\ntap 扫描重新遥控\n", "tap 返回\n", "1"},
      {"MenuRescanThenConsoleBack", "tap 6\ntap 扫描重新遥控\n", "back\n", "1"},
  };
  return all;
}

void PrintTo(const Road& road, std::ostream* os) { *os << road.id; }

class CameraRefusedRoadTest : public AppLauncherTest, public ::testing::WithParamInterface<Road> {};

TEST_P(CameraRefusedRoadTest, BackFromThePermissionPageLandsWherePairingBegan) {
  const Road& road = GetParam();
  const std::string page = "await 去设置 60\n";
  const std::string script = std::string(kSignIn) + "camera deny\n" + road.open + page + road.back + kHomeStays +
                             // Opened again, still refused.
                             road.open + page +
                             // Allowed meanwhile: back is the pairing screen, which reads the box's code.
                             "camera allow\n" + road.back + "await 扫描二维码 60\nscan box-qr.png\nawait 会议遥控 60\nquit\n";
  const std::string path = writeScript("camera-refused.txt", script);
  // From inside the data folder, where the launcher leaves the box's QR picture.
  std::filesystem::create_directories(home);
  const AppRun run = launchertest::runApp("--fresh --home " + launchertest::shellQuoted(home) + " --script " +
                                              launchertest::shellQuoted(path),
                                          home, zone);
  ASSERT_EQ(run.status, 0) << run.out;
  const auto enters = boxCommandData(2);
  ASSERT_FALSE(enters.empty()) << records()["boxCommands"].dump();
  EXPECT_EQ(enters.back()["EnterType"], road.enterType);
}

INSTANTIATE_TEST_SUITE_P(Roads, CameraRefusedRoadTest, ::testing::ValuesIn(roads()),
                         [](const ::testing::TestParamInfo<Road>& info) { return info.param.id; });

}  // namespace camerarefused
