/*
 * Runs the shared picker tool through camera access, showing, cancelling and picking. A show
 * passes the access check, lets the will-pick block configure the picker, presents it, and reports
 * through the finish block once the picker has left. The tool, the camera access and the list of
 * shown configurations are shared by the whole process, so the fixture resets the latter two
 * around the tests.
 */
#include "app/account/UIImagePickerTools.h"

#include "platform/media/camera.h"
#include "tests/app/account/account_screen_fixture.h"
#include "tests/support/hang_deadline.h"

namespace accounttest {
namespace {

// An empty `info` means either a cancel or no call at all; `calls` tells the two apart.
struct Finished {
  int calls = 0;
  std::optional<platform::ImagePickerMediaInfo> info;
};

class PickerToolsTest : public AccountScreenTest {
 protected:
  void SetUp() override {
    AccountScreenTest::SetUp();
    platform::CameraAuthorization::shared().reset();
    // The list grows with each show, and the cancel test counts on exactly two entries.
    platform::ImagePickerController::clearShownConfigurations();
  }
  void TearDown() override {
    // Keeps a status set by one test, such as Denied, from reaching tests of other fixtures in
    // this process.
    platform::CameraAuthorization::shared().reset();
    AccountScreenTest::TearDown();
  }
  // The block holds `f` by reference, so the `Finished` must outlive the callback; the tests call
  // `settle` before theirs goes out of scope.
  UIImagePickerTools::FinishPickBlock recorder(Finished& f) {
    return [&f](platform::ImagePickerController&, const std::optional<platform::ImagePickerMediaInfo>& info) {
      ++f.calls;
      f.info = info;
    };
  }
  // Null when nothing is presented and also when something else is, such as an alert. The pointer
  // owns nothing, so it is fetched anew for each use.
  platform::ImagePickerController* shownPicker() const {
    return dynamic_cast<platform::ImagePickerController*>(driver.presentedController());
  }
  bool waitForPicker() {
    const bool shown =
        platform::MainLoop::shared().runUntil([&] { return shownPicker() != nullptr; }, duvtest::kHangDeadline);
    // Lets the presentation finish before the test acts on the picker. This runs after a timeout
    // too, and the caller learns of that from the result.
    advance(0.5);
    return shown;
  }
  // Lets the picker leave and the callback come on the main queue.
  void settle() {
    // The order matters: the callback follows the picker's leaving, so screen time moves first and
    // the loop then delivers what was queued.
    advance(0.5);
    platform::MainLoop::shared().runFor(std::chrono::milliseconds(20));
  }
  UIImagePickerTools& tools() { return *UIImagePickerTools::sharedInstance(); }
};

TEST_F(PickerToolsTest, RefusedCameraAccessShowsTheAlertAndNoPicker) {
  platform::CameraAuthorization::shared().setStatus(platform::CameraAuthorizationStatus::Denied);
  int willCalls = 0;
  Finished finished;
  tools().showImagePickerControllerWithWillPickBlockWithFinishPickBlock(
      *home, [&](platform::ImagePickerController&) { ++willCalls; }, recorder(finished));
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return driver.alert() != nullptr; }, duvtest::kHangDeadline));
  EXPECT_EQ(alertMessage(), "需要访问您的相机。\n请启用相机-设置/隐私/相机");
  EXPECT_EQ(alertButtons(), std::vector<std::string>{"知道了"});
  ASSERT_TRUE(driver.choose("知道了"));
  settle();
  EXPECT_EQ(shownPicker(), nullptr);
  EXPECT_EQ(willCalls, 0);
  EXPECT_EQ(finished.calls, 0);
  // A null `shownPicker` would also fit a picker that came and went; the empty list rules that
  // out.
  EXPECT_TRUE(platform::ImagePickerController::shownConfigurations().empty());
}

TEST_F(PickerToolsTest, ACancelCallsBackOnceWithNothingAndTheNextShowStartsFromANewPicker) {
  // Not asked before: the person is asked and allows.
  Finished finished;
  tools().showImagePickerControllerWithWillPickBlockWithFinishPickBlock(
      *home,
      [](platform::ImagePickerController& picker) {
        picker.setSourceType(platform::ImagePickerSourceType::Camera);
        picker.setAllowsEditing(false);
      },
      recorder(finished));
  ASSERT_TRUE(waitForPicker());
  EXPECT_EQ(platform::CameraAuthorization::shared().status(), platform::CameraAuthorizationStatus::Authorized);
  // Held weakly, so that the test itself does not keep the first picker alive and spoil the
  // `expired` check.
  std::weak_ptr<platform::ViewController> first = shownPicker()->shared_from_this();
  shownPicker()->cancel();
  // Read straight after `cancel`, before any time passes, to show that the call is not made from
  // within it.
  EXPECT_EQ(finished.calls, 0) << "only after the picker has left";
  settle();
  EXPECT_EQ(shownPicker(), nullptr);
  EXPECT_EQ(finished.calls, 1);
  EXPECT_FALSE(finished.info.has_value());

  tools().showImagePickerControllerWithWillPickBlockWithFinishPickBlock(*home, nullptr, nullptr);
  ASSERT_TRUE(waitForPicker());
  EXPECT_TRUE(first.expired()) << "the first picker was dropped";
  const auto& shown = platform::ImagePickerController::shownConfigurations();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].sourceType, platform::ImagePickerSourceType::Camera);
  EXPECT_FALSE(shown[0].allowsEditing);
  platform::ImagePickerController::Configuration defaults;
  defaults.mediaTypes = {platform::kMediaTypeImage};
  defaults.allowsEditing = true;
  defaults.videoQuality = platform::ImagePickerQualityType::Medium;
  defaults.videoMaximumDuration = 60;
  // Compares whole configurations, so the camera source and the switched-off editing of the first
  // show would both be noticed here.
  EXPECT_EQ(shown[1], defaults) << "what the first show's callback changed does not carry over";
  EXPECT_EQ(shownPicker()->edgesForExtendedLayout(), 15);
  shownPicker()->cancel();
  settle();
  // Still 1 from the first show: the null block neither crashes nor falls back to the earlier
  // recorder.
  EXPECT_EQ(finished.calls, 1) << "a show without a callback calls none";
}

TEST_F(PickerToolsTest, CancelInThePickersBarCallsBackOnceWithNothing) {
  platform::CameraAuthorization::shared().setStatus(platform::CameraAuthorizationStatus::Authorized);
  for (auto source : {platform::ImagePickerSourceType::SavedPhotosAlbum, platform::ImagePickerSourceType::Camera}) {
    SCOPED_TRACE(static_cast<int>(source));
    // A new counter for each source, so both passes expect exactly 1.
    Finished finished;
    tools().showImagePickerControllerWithWillPickBlockWithFinishPickBlock(
        *home, [source](platform::ImagePickerController& picker) { picker.setSourceType(source); },
        recorder(finished));
    ASSERT_TRUE(waitForPicker());
    ASSERT_TRUE(driver.tapText("取消")) << driver.dump();
    settle();
    EXPECT_EQ(shownPicker(), nullptr) << driver.dump();
    EXPECT_EQ(finished.calls, 1);
    EXPECT_FALSE(finished.info.has_value());
    // A failed tap shows that the bar has gone; the second `settle` then leaves room for a late
    // repeat of the callback.
    EXPECT_FALSE(driver.tapText("取消")) << driver.dump();
    settle();
    EXPECT_EQ(finished.calls, 1);
  }
}

TEST_F(PickerToolsTest, TwoShowsInARowCallOnlyTheSecondCallback) {
  platform::CameraAuthorization::shared().setStatus(platform::CameraAuthorizationStatus::Authorized);
  Finished first, second;
  tools().showImagePickerControllerWithWillPickBlockWithFinishPickBlock(*home, nullptr, recorder(first));
  tools().showImagePickerControllerWithWillPickBlockWithFinishPickBlock(*home, nullptr, recorder(second));
  ASSERT_TRUE(waitForPicker());
  // Leaves time for anything still pending from the first show to turn up before the pick.
  platform::MainLoop::shared().runFor(std::chrono::milliseconds(50));
  // Two separate images, compared by pointer below, so swapping original and edited would fail.
  auto picture = std::make_shared<platform::Image>(8, 6);
  auto edited = std::make_shared<platform::Image>(4, 4);
  shownPicker()->pick(picture, edited);
  settle();
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 1);
  ASSERT_TRUE(second.info.has_value());
  EXPECT_EQ(second.info->originalImage, picture);
  EXPECT_EQ(second.info->editedImage, edited) << "editing allowed by default";
}

}  // namespace
}  // namespace accounttest
