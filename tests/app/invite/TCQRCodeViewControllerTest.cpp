/*
 * Checks the QR code page: which share tiles it offers, what tapping them sends, and how its
 * picture and dividing line are drawn. show() sets which messaging applications count as
 * installed, then builds the page in a window and lays it out. The tests read the frames and
 * labels, the messages logged by the shared QQ and WeChat kits, or rendered pixels. The download
 * address comes from the store under "updateUrl".
 */
#include "app/invite/TCQRCodeViewController.h"

#include <gtest/gtest.h>

#include "app/uikit/TCResourceImage.h"
#include "platform/media/qr_code.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/renderer.h"
#include "tests/app/invite/InviteBackend.h"

namespace {

class TCQRCodeViewControllerTest : public InviteBackendTest {
 protected:
  // The installed flags live in shared kits and are set before the page exists, so the page is
  // built and laid out under them. The collection view gets a layout pass of its own because the
  // tests read tile frames straight away.
  std::shared_ptr<TCQRCodeViewController> show(bool qq, bool wechat) {
    platform::QQKit::shared().setAppInstalled(qq);
    platform::WeChatKit::shared().setAppInstalled(wechat);
    auto page = std::make_shared<TCQRCodeViewController>();
    nav = std::make_shared<platform::NavigationController>(page);
    window->setRootViewController(nav);
    window->layoutIfNeeded();
    page->collectionView()->layoutIfNeeded();
    return page;
  }
  std::shared_ptr<platform::NavigationController> nav;
};

TEST_F(TCQRCodeViewControllerTest, TilesFollowTheInstalledApplications) {
  struct Case {
    bool qq, wechat;
    std::vector<std::string> titles;
    // The widths agree with a row of 290 points and gaps of 10: one tile takes 290, two take 140
    // each (280 + 10), and three take 90 each (270 + 20). WeChat brings two tiles, QQ one.
    double width;
  };
  const std::vector<Case> cases = {
      {true, false, {"QQ"}, 290},
      {false, true, {"微信", "微信朋友圈"}, 140},
      {true, true, {"QQ", "微信", "微信朋友圈"}, 90},
      {false, false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.titles.size());
    auto page = show(c.qq, c.wechat);
    EXPECT_EQ(page->title(), "二维码下载");
    std::vector<std::string> titles;
    for (const auto& a : page->actions()) titles.push_back(a->title());
    EXPECT_EQ(titles, c.titles);
    auto& grid = *page->collectionView();
    ASSERT_EQ(grid.numberOfItemsInSection(0), static_cast<int>(c.titles.size()));
    for (int i = 0; i < grid.numberOfItemsInSection(0); ++i) {
      EXPECT_EQ(grid.frameForItemAtIndexPath({0, i}).width(), c.width);
      EXPECT_EQ(grid.frameForItemAtIndexPath({0, i}).height(), 130);
    }
    EXPECT_FALSE(grid.isScrollEnabled());
    // The headings, the picture, the line and the caption show whatever is installed.
    EXPECT_EQ(page->labelTitle()->text(), "邀请好友用手机扫描二维码");
    EXPECT_EQ(page->labelTitle2()->text(), "立即下载客户端");
    EXPECT_EQ(page->caption()->text(), "分享给好友");
    const auto qr = page->imgQRCode()->frame();
    // The picture is a square of 61 percent of the 375 point width, which is 228.75 points.
    EXPECT_DOUBLE_EQ(qr.width(), 0.61 * 375);
    EXPECT_DOUBLE_EQ(qr.height(), 0.61 * 375);
    EXPECT_EQ(page->labelTitle()->frame().origin.y, 30);
    EXPECT_EQ(page->line()->frame().height(), 1);
    EXPECT_EQ(page->line()->frame().origin.x, 40);
    // Ties the line to the grid: its lower edge stays 30 points above the tiles.
    EXPECT_DOUBLE_EQ(page->line()->frame().maxY(), grid.frame().origin.y - 30);
  }
}

TEST_F(TCQRCodeViewControllerTest, TileTapsSendTheDownloadInvitation) {
  store().set("updateUrl", platform::PlistValue("https://download.tvbox.example/app"));
  auto page = show(true, true);
  // With both applications installed, index 0 is QQ, 1 the WeChat chat and 2 the WeChat timeline.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(page->collectionView()->userSelectItem({0, i}));
  const auto wechat = platform::WeChatKit::shared().sent();
  const auto qq = platform::QQKit::shared().sent();
  ASSERT_EQ(qq.size(), 1u);
  EXPECT_EQ(qq[0].news.title, "朗越云会议");
  EXPECT_EQ(qq[0].news.description, "邀请您用手机立即下载客户端");
  EXPECT_EQ(qq[0].news.url, "https://download.tvbox.example/app");
  ASSERT_EQ(wechat.size(), 2u);
  EXPECT_EQ(wechat[0].scene, platform::kWeChatSession);
  // The two WeChat tiles send different kinds of media object, a web page to the chat and an app
  // extend object to the timeline.
  EXPECT_TRUE(std::holds_alternative<platform::WeChatWebPageObject>(wechat[0].message.mediaObject));
  EXPECT_EQ(wechat[1].scene, platform::kWeChatTimeline);
  ASSERT_TRUE(std::holds_alternative<platform::WeChatAppExtendObject>(wechat[1].message.mediaObject));
  EXPECT_EQ(std::get<platform::WeChatAppExtendObject>(wechat[1].message.mediaObject).url,
            "https://download.tvbox.example/app");

  // Without a stored address the message goes without a link.
  platform::QQKit::shared().reset();
  platform::QQKit::shared().setAppInstalled(true);
  store().remove("updateUrl");
  auto bare = show(true, false);
  ASSERT_TRUE(bare->collectionView()->userSelectItem({0, 0}));
  ASSERT_EQ(platform::QQKit::shared().sent().size(), 1u);
  // The url is absent altogether, not an empty string.
  EXPECT_EQ(platform::QQKit::shared().sent()[0].news.url, std::nullopt);
}

TEST_F(TCQRCodeViewControllerTest, ShippedPictureDecodesToTheConfiguredAddress) {
  const auto picture = TCResourceImage::imageNamed("qrcode");
  ASSERT_TRUE(picture);
  // The picture must hold exactly one code, with exactly this address. If the configured address
  // changes, the picture has to be made anew.
  EXPECT_EQ(platform::QRCodeDecoder::decode(*picture), (std::vector<std::string>{DUV_DOWNLOAD_ADDRESS}));
}

TEST_F(TCQRCodeViewControllerTest, CaptionCutsTheLine) {
  auto page = show(false, false);
  // At scale 1 a point is a pixel, so window coordinates can be used as pixel positions.
  const auto shot = platform::render(*window, 1);
  const auto line = page->line()->frameInWindow();
  const auto caption = page->caption()->frameInWindow();
  // The line is one point high, so cutting its middle down to an integer still hits it: 400 to 401
  // gives 400.5, then 400.
  const int y = static_cast<int>(line.midY());
  // On the line, left of the caption: the line's colour; inside the caption's box, clear of
  // its text: the page's background.
  const auto onLine = shot.pixel(static_cast<int>(line.minX()) + 5, y);
  const auto inCaption = shot.pixel(static_cast<int>(caption.minX()) + 2, y);
  const auto background = shot.pixel(static_cast<int>(line.minX()) + 5, y - 8);
  // Shows that the line was drawn at all; without it, the next check would also pass on a page
  // with no line.
  EXPECT_NE(onLine, background);
  EXPECT_EQ(inCaption, background);
}

}  // namespace
