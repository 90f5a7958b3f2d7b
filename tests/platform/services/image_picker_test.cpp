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
#include "platform/ui/console.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/scratch.h"

namespace platform {
namespace {

// Hears the picker and dismisses it, as a screen would.
class Chooser : public ImagePickerControllerDelegate {
 public:
  std::vector<std::shared_ptr<const Image>> picked;
  int cancelled = 0;
  void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                          const ImagePickerMediaInfo& info) override {
    picked.push_back(info.originalImage);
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
  explicit FifoUnblocker(std::string path)
      : thread_([this, path = std::move(path)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (done_changed_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
          const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        }) {}
  ~FifoUnblocker() {
    {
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
  std::shared_ptr<Chooser> chooser = std::make_shared<Chooser>();
  duvtest::ScratchDir scratch{"picker"};
};

TEST_F(ImagePickerConsoleTest, PickHandsThePictureOfAPngOrJpegFileToThePickerOnScreen) {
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
    ASSERT_FALSE(chooser->picked.empty());
    const auto& picture = *chooser->picked.back();
    EXPECT_EQ(picture.pixelWidth(), 24);
    EXPECT_EQ(picture.pixelHeight(), 16);
    const auto centre = picture.pixel(12, 8);
    EXPECT_NEAR(centre.r, 200, 6);
    EXPECT_NEAR(centre.g, 40, 6);
    EXPECT_NEAR(centre.b, 30, 6);
    EXPECT_EQ(driver.presentedController(), nullptr) << "the picker has left the screen";
  }
  EXPECT_EQ(chooser->picked.size(), 2u);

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
  const FifoUnblocker unblocker(fifo);
  // Sparse, so they cost no disk: one byte over the limit, and exactly at it.
  const std::string huge = scratch.file("huge.png");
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
    EXPECT_EQ(run(c.line + "\n", &said), 1);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_TRUE(chooser->picked.empty());
    EXPECT_EQ(chooser->cancelled, 0);
    if (c.pickerOpen) {
      EXPECT_NE(dynamic_cast<ImagePickerController*>(driver.presentedController()), nullptr);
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

}  // namespace
}  // namespace platform
