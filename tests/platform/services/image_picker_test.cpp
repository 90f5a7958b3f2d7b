/*
 * Exercises the picture picker from two sides: the console commands that answer it with a file or
 * a cancel, and the screen a person sees. Pickers go up on `page` without animation and usually
 * report to a Chooser, which records the answer and dismisses the picker at once, so checks can
 * follow the command directly. A refused command is expected to leave the picker up and the
 * Chooser untouched, after which the test takes the picker down itself. The screen cases present,
 * lay out and only then measure frames in window coordinates.
 */
#include "platform/services/image_picker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/media/jpeg_codec.h"
#include "platform/media/png_codec.h"
#include "platform/ui/button.h"
#include "platform/ui/console.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "tests/platform/services/system_texts_fixture.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/clear_of_bar.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/scratch.h"
#include "tests/support/text_seen.h"

namespace platform {
namespace {

// Hears the picker and dismisses it, as a screen would.
class Chooser : public ImagePickerControllerDelegate {
 public:
  // Holds a share of each picture, so it can still be examined after the picker that delivered it
  // has been dismissed.
  std::vector<std::shared_ptr<const Image>> picked;
  int cancelled = 0;
  void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                          const ImagePickerMediaInfo& info) override {
    picked.push_back(info.originalImage);
    // No animation, so presentedController() is already null when the console run returns and the
    // tests need not move time on.
    picker.dismissViewController(false);
  }
  void imagePickerControllerDidCancel(ImagePickerController& picker) override {
    ++cancelled;
    picker.dismissViewController(false);
  }
};

// Should a read of the FIFO ever block again, a writer end opened (and closed) after a while
// lets it end with nothing read, so the case fails instead of hanging the suite.
class FifoUnblocker {
 public:
  // The wait starts at construction, so the deadline covers everything from that point until this
  // object goes out of scope, not one single read. The path is moved into the closure, which gives
  // the thread its own string.
  explicit FifoUnblocker(std::string path)
      : thread_([this, path = std::move(path)] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate is checked before sleeping as well as on waking, so a destructor that
          // sets done_ before the thread gets here is not missed. The FIFO is touched only when
          // the deadline passes with done_ still false.
          if (done_changed_.wait_for(lock, duvtest::kHangDeadline, [this] { return done_; })) return;
          // On Linux, opening a FIFO for both reading and writing succeeds without waiting for a
          // peer. A reader stuck in open() then has its writer, and the close that follows gives a
          // reader stuck in read() its end of file.
          const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        }) {}
  ~FifoUnblocker() {
    {
      // The lock is held only for the write. Joining while still holding it would deadlock, since
      // wait_for must take the mutex back before the thread can return.
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  // Declared last because members are built in declaration order: the thread starts inside the
  // constructor and may use the mutex, the condition variable and done_ straight away.
  std::thread thread_;
};

class ImagePickerConsoleTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    page = std::make_shared<ViewController>();
    window->setRootViewController(page);
  }
  void present() {
    auto picker = std::make_shared<ImagePickerController>();
    picker->setDelegate(chooser);
    page->presentViewController(picker, false);
  }
  // Feeds the script to a fresh Console that knows the picker commands and returns how many lines
  // failed: 0 when each line worked, 1 for a single refused line. The output is copied to `said`
  // only when a caller passes it.
  int run(const std::string& script, std::string* said = nullptr) {
    std::istringstream in(script);
    std::ostringstream out;
    Console console(in, out);
    addImagePickerCommands(console);
    const int failures = console.run();
    if (said) *said = out.str();
    return failures;
  }
  std::shared_ptr<ViewController> page;
  // The picker does not keep its delegate alive, so the fixture has to hold it for the length of
  // the test.
  std::shared_ptr<Chooser> chooser = std::make_shared<Chooser>();
  duvtest::ScratchDir scratch{"picker"};
};

TEST_F(ImagePickerConsoleTest, PickHandsThePictureOfAPngOrJpegFileToThePickerOnScreen) {
  // Width and height differ so that swapped dimensions would show, and the strong red would expose
  // swapped colour channels.
  const Image photo = image_ops::imageWithColor({200, 40, 30, 255}, 24, 16);
  const std::string pngFile = scratch.file("photo.png");
  ASSERT_TRUE(png::writeFile(photo, pngFile));
  const std::string jpegFile = scratch.file("photo.jpg");
  const auto jpeg = jpeg::encode(photo, 0.9);
  std::ofstream(jpegFile, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                  static_cast<std::streamsize>(jpeg.size()));

  for (const std::string& file : {pngFile, jpegFile}) {
    SCOPED_TRACE(file);
    present();
    std::string said;
    EXPECT_EQ(run("pick " + file + "\n", &said), 0) << said;
    // Must stop here when nothing was delivered, because back() on an empty vector is undefined.
    ASSERT_FALSE(chooser->picked.empty());
    const auto& picture = *chooser->picked.back();
    EXPECT_EQ(picture.pixelWidth(), 24);
    EXPECT_EQ(picture.pixelHeight(), 16);
    // Half of 24 by 16, well away from the edges. The tolerance of 6 per channel is there for
    // JPEG, which is lossy; the PNG pass shares the same check.
    const auto centre = picture.pixel(12, 8);
    EXPECT_NEAR(centre.r, 200, 6);
    EXPECT_NEAR(centre.g, 40, 6);
    EXPECT_NEAR(centre.b, 30, 6);
    EXPECT_EQ(driver.presentedController(), nullptr) << "the picker has left the screen";
  }
  EXPECT_EQ(chooser->picked.size(), 2u);

  // A cancel takes the other delegate call, so the number of pictures stays at the 2 from the
  // loop.
  present();
  EXPECT_EQ(run("pick cancel\n"), 0);
  EXPECT_EQ(chooser->cancelled, 1);
  EXPECT_EQ(chooser->picked.size(), 2u);
}

TEST_F(ImagePickerConsoleTest, PickFailsWithAReasonAndLeavesThePickerOpen) {
  const std::string text = scratch.file("notes.txt");
  std::ofstream(text) << "not a picture\n";
  const std::string png = scratch.file("ok.png");
  ASSERT_TRUE(png::writeFile(image_ops::imageWithColor({1, 2, 3, 255}, 4, 4), png));
  const std::string folder = scratch.file("album");
  std::filesystem::create_directory(folder);
  // Nobody ever writes to it: reading it the plain way would wait for ever.
  const std::string fifo = scratch.file("camera.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Has to come after mkfifo, since the helper opens this path, and lives through the cases below.
  // When nothing blocks, its destructor ends the wait early.
  const FifoUnblocker unblocker(fifo);
  // Sparse, so they cost no disk: one byte over the limit, and exactly at it.
  const std::string huge = scratch.file("huge.png");
  // resize_file works on an existing file, so an empty one is created first.
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, kMaxPickedFileBytes + 1);
  const std::string atLimit = scratch.file("at-limit.png");
  std::ofstream(atLimit).close();
  std::filesystem::resize_file(atLimit, kMaxPickedFileBytes);
  struct Case {
    std::string line;
    bool pickerOpen;
    std::string says;
  };
  // The two lines that expect no picker come first, before anything has been presented. From then
  // on each case opens its own picker, so the message is about the argument and not about a
  // missing picker.
  const Case cases[] = {
      {"pick " + png, false, "no picture picker is open"},
      {"pick cancel", false, "no picture picker is open"},
      {"pick", true, "pick needs"},
      {"pick " + scratch.file("missing.png"), true, "cannot read " + scratch.file("missing.png") + ": No such file"},
      {"pick " + text, true, "neither PNG nor JPEG"},
      {"pick " + folder, true, "is a directory, not a picture file"},
      {"pick " + fifo, true, "is a pipe, not a picture file"},
      {"pick " + huge, true, "is larger than a picture the phone would hand over"},
      {"pick " + atLimit, true, "neither PNG nor JPEG"},  // read, not refused for its size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.pickerOpen) present();
    std::string said;
    // One line per script, so exactly one failure is counted.
    EXPECT_EQ(run(c.line + "\n", &said), 1);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_TRUE(chooser->picked.empty());
    EXPECT_EQ(chooser->cancelled, 0);
    if (c.pickerOpen) {
      EXPECT_NE(dynamic_cast<ImagePickerController*>(driver.presentedController()), nullptr);
      // The refused command left the picker up. It is taken down here so that the next case
      // presents onto an empty page.
      page->dismissViewController(false);
    }
  }
}

TEST_F(ImagePickerConsoleTest, PickFailsWhenThePickerOnScreenHasNoDelegateToHearIt) {
  const std::string png = scratch.file("ok.png");
  ASSERT_TRUE(png::writeFile(image_ops::imageWithColor({1, 2, 3, 255}, 4, 4), png));
  struct Case {
    const char* why;
    bool delegateGone;  // set, then released with the screen that was it; else never set
    std::string line;
    const char* says;
  };
  const Case cases[] = {
      {"never set", false, "pick " + png, "nothing took the picture"},
      {"gone", true, "pick " + png, "nothing took the picture"},
      {"never set", false, "pick cancel", "nothing heard the cancel"},
      {"gone", true, "pick cancel", "nothing heard the cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.line);
    auto picker = std::make_shared<ImagePickerController>();
    // The Chooser belongs to this block alone and is destroyed at the closing brace, so the picker
    // goes on screen with a delegate that was set but no longer exists.
    if (c.delegateGone) {
      auto screen = std::make_shared<Chooser>();
      picker->setDelegate(screen);
    }
    page->presentViewController(picker, false);
    std::string said;
    EXPECT_EQ(run(c.line + "\n", &said), 1) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(driver.presentedController(), picker.get()) << "the picker stays for a real answer";
    page->dismissViewController(false);
  }
}

// The picker as a person sees it.
class ImagePickerScreenTest : public testing::SystemTextsUiTest {
 protected:
  // An empty source leaves the picker's own default in place, which the "album by default" case
  // relies on. Layout runs before returning so that frames can be measured, and the picker is
  // handed back for cases that change the source while it shows.
  std::shared_ptr<ImagePickerController> present(std::optional<ImagePickerSourceType> source) {
    auto picker = std::make_shared<ImagePickerController>();
    if (source) picker->setSourceType(*source);
    picker->setDelegate(chooser);
    page->presentViewController(picker, false);
    window->layoutIfNeeded();
    return picker;
  }
  std::shared_ptr<Chooser> chooser = std::make_shared<Chooser>();
};

TEST_F(ImagePickerScreenTest, TheBarShowsTheSourcesTitleAndCancelBelowTheStatusBar) {
  struct Case {
    const char* name;
    std::optional<ImagePickerSourceType> before;  // set before the picker shows
    std::optional<ImagePickerSourceType> after;   // set while it shows
    const char* title;
    // The texts read in the window's picture. Each reading draws the whole window four times
    // or more (every text in every case took most of a minute under a sanitizer): the title is
    // read as each is first shown and after a change on screen; the cancel and the line below
    // the bar, the same for every source, after a change.
    enum Reading { kNone, kTitle, kEveryText } reading;
  };
  const Case cases[] = {
      {"album by default", std::nullopt, std::nullopt, "照片", Case::kTitle},
      {"photo library", ImagePickerSourceType::PhotoLibrary, std::nullopt, "照片", Case::kNone},
      {"saved photos", ImagePickerSourceType::SavedPhotosAlbum, std::nullopt, "照片", Case::kNone},
      {"camera", ImagePickerSourceType::Camera, std::nullopt, "相机", Case::kTitle},
      {"album, then camera on screen", std::nullopt, ImagePickerSourceType::Camera, "相机", Case::kEveryText},
      {"camera, then album on screen", ImagePickerSourceType::Camera, ImagePickerSourceType::SavedPhotosAlbum, "照片",
       Case::kEveryText},
  };
  const double width = Screen::mainScreen().bounds().width();
  // Containment by intersection: when inner sticks out, the overlap is smaller than inner and the
  // comparison fails. An outer span of 0 to 44 and an inner one of 40 to 50 overlap in 40 to 44,
  // which is not 40 to 50.
  const auto inside = [](const Rect& outer, const Rect& inner) { return outer.intersection(inner) == inner; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto picker = present(c.before);
    if (c.after) picker->setSourceType(*c.after);
    // A source changed on screen changes the title's text, so layout runs again before its frame
    // is read.
    window->layoutIfNeeded();
    // Taken once per case and attached to the checks, so a failure prints the view tree it was
    // measured on.
    const std::string outline = driver.dump();
    auto bar = driver.find<NavigationBar>();
    ASSERT_NE(bar, nullptr) << outline;
    const Rect barFrame = bar->frameInWindow();
    EXPECT_EQ(barFrame, Rect(0, Screen::kStatusBarHeight, width, NavigationBar::kHeight)) << outline;

    // The title: the only such text, centred in the bar below the status bar, drawn so it reads.
    const auto titles = driver.findAllByText(c.title);
    ASSERT_EQ(titles.size(), 1u) << outline;
    auto title = std::dynamic_pointer_cast<Label>(titles[0]);
    ASSERT_NE(title, nullptr) << outline;
    EXPECT_EQ(title->superview(), bar.get()) << outline;
    const Rect t = title->frameInWindow();
    EXPECT_NEAR(t.midX(), width / 2, 1) << outline;
    EXPECT_TRUE(inside(barFrame, t)) << outline;
    if (c.reading != Case::kNone) {
      EXPECT_TRUE(duvtest::readsOnScreen(*window, *title));
    }

    // "取消" at the bar's right end, where the phone's picker has it.
    auto cancel = std::dynamic_pointer_cast<Button>(driver.findByText("取消"));
    ASSERT_NE(cancel, nullptr) << outline;
    const Rect b = cancel->frameInWindow();
    EXPECT_TRUE(inside(barFrame, b)) << outline;
    EXPECT_GT(b.minX(), t.midX()) << outline;
    // The button ends 8 in from the right edge: in a window 320 wide, maxX has to lie between 311
    // and 313.
    EXPECT_NEAR(b.maxX(), width - 8, 1) << outline;
    if (c.reading == Case::kEveryText) {
      EXPECT_TRUE(duvtest::readsOnScreen(*window, *cancel->titleLabel()));
    }

    // The page says how the console hands a picture over, below the bar, whole.
    const auto hints = driver.findAll([](const View& v) { return v.displayText().find("pick cancel") != std::string::npos; });
    // Looked up by a fragment, so the words around the command may change. The count of 1 would
    // catch a second hint added when the source changes on screen.
    ASSERT_EQ(hints.size(), 1u) << outline;
    auto hint = std::dynamic_pointer_cast<Label>(hints[0]);
    ASSERT_NE(hint, nullptr) << outline;
    EXPECT_NE(hint->text().find("pick <文件>"), std::string::npos) << hint->text();
    if (c.reading == Case::kEveryText) {
      EXPECT_TRUE(showsBelowTheBar(*window, *bar, *hint));
      EXPECT_TRUE(duvtest::readsOnScreen(*window, *hint));
      EXPECT_TRUE(duvtest::lastCharacterShows(*window, *hint));
    }
    page->dismissViewController(false);
  }
}

TEST_F(ImagePickerScreenTest, CancelInTheBarTellsTheDelegateOnceAndThePickerGoes) {
  for (auto source : {ImagePickerSourceType::SavedPhotosAlbum, ImagePickerSourceType::Camera}) {
    SCOPED_TRACE(static_cast<int>(source));
    // Both passes share one Chooser, so its count is reset for the expectation of 1 to hold in the
    // second.
    chooser->cancelled = 0;
    present(source);
    ASSERT_TRUE(driver.tapText("取消")) << driver.dump();
    EXPECT_EQ(chooser->cancelled, 1);
    EXPECT_TRUE(chooser->picked.empty());
    EXPECT_EQ(driver.presentedController(), nullptr) << driver.dump();
    // tapText returns false when it finds nothing to tap, so this second try shows that the button
    // left together with the picker.
    EXPECT_FALSE(driver.tapText("取消")) << "nothing is left to cancel";
    EXPECT_EQ(chooser->cancelled, 1);
  }

  // A picker nobody hears still lets the person leave it.
  auto picker = std::make_shared<ImagePickerController>();
  page->presentViewController(picker, false);
  ASSERT_TRUE(driver.tapText("取消")) << driver.dump();
  // With no delegate to dismiss it, the picker leaves by itself, and time is moved on by the
  // transition's length before looking. The passes above need no such step because Chooser
  // dismisses without animation.
  advance(ViewController::kPresentDuration);
  EXPECT_EQ(driver.presentedController(), nullptr) << driver.dump();
  // Still the 1 from the last pass above, since this picker was never given the Chooser.
  EXPECT_EQ(chooser->cancelled, 1);
}

}  // namespace
}  // namespace platform
