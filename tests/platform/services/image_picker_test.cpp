#include "platform/services/image_picker.h"

#include <fstream>
#include <sstream>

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
  struct Case {
    std::string line;
    bool pickerOpen;
    const char* says;
  };
  const Case cases[] = {
      {"pick " + png, false, "no picture picker is open"},
      {"pick cancel", false, "no picture picker is open"},
      {"pick", true, "pick needs"},
      {"pick " + scratch.file("missing.png"), true, "cannot read"},
      {"pick " + text, true, "neither PNG nor JPEG"},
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

}  // namespace
}  // namespace platform
