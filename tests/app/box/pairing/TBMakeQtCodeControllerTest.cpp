/*
 * Checks the page that shows a downloadable address as a QR code with a caption. The address is
 * read from the shared box cache, so the tests store it there before they push the page. With a
 * usable address the image is decoded again to prove its content; without one, the page has
 * neither image nor caption.
 */
#include "app/box/pairing/TBMakeQtCodeController.h"

#include <gtest/gtest.h>

#include "tests/app/box/pairing/settings_fixture.h"

#include "platform/media/qr_code.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace {

class TBMakeQtCodeControllerTest : public SettingsPageTest {
 protected:
  // The cache is shared by the whole process, so the address is removed before the next test.
  void TearDown() override {
    TCTVBoxCache::sharedVideoCache().setQtCodeUrl(std::nullopt);
    SettingsPageTest::TearDown();
  }
};

TEST_F(TBMakeQtCodeControllerTest, TheCodeCarriesTheAddressOnly) {
  // As the pairing service keeps it from "http://h/d?boxid=SIMBOX0001&x=1".
  TCTVBoxCache::sharedVideoCache().setQtCodeUrl(std::string("http://h/d"));
  auto page = push<TBMakeQtCodeController>();
  ASSERT_NE(page->imageView(), nullptr);
  // On the 375 by 667 screen this gives x = 62.5 and y = (667 - 250 - 60 - 13.89) / 2 - 52.08,
  // about 119.47.
  EXPECT_EQ(page->imageView()->frame(), platform::Rect((375 - 250) / 2.0,
                                                       (667 - 250 - 60 - 667 * 40.0 / 1921) / 2 - 667 * 150.0 / 1921,
                                                       250, 250));
  auto image = page->imageView()->image();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 250);
  EXPECT_EQ(platform::QRCodeDecoder::decode(*image), std::vector<std::string>{"http://h/d"});
  ASSERT_NE(page->caption(), nullptr);
  EXPECT_EQ(page->caption()->text(), platform::localized("MessageScanQRcodeDownload"));
}

TEST_F(TBMakeQtCodeControllerTest, NoCodeBeforeAScanOrForAnAddressTooLong) {
  // Unset, empty and 5000 characters. The largest QR code holds 2953 bytes, so the last one cannot
  // be encoded.
  for (const std::optional<std::string>& url :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{std::string(5000, 'a')}}) {
    TCTVBoxCache::sharedVideoCache().setQtCodeUrl(url);
    auto page = push<TBMakeQtCodeController>();
    EXPECT_EQ(page->imageView(), nullptr);
    EXPECT_EQ(page->caption(), nullptr);
    EXPECT_EQ(page->title(), platform::localized("DownloadControl"));
    navigation->popViewController(false);
  }
}

}  // namespace
