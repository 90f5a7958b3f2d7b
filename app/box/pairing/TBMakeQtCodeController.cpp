/*
 * Draws the cached download address as a QR code with a frame behind it and a caption below. All
 * the work happens once in viewDidLoad, which goes from address to encoded picture to layout and
 * stops early when either of the first two is missing. The three view members are then still null,
 * and code that uses them has to check.
 */
#include "app/box/pairing/TBMakeQtCodeController.h"

#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCLog.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/media/qr_code.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

using platform::Rect;

void TBMakeQtCodeController::viewDidLoad() {
  TBSettingController::viewDidLoad();
  auto& theme = TCThemeHelper::sharedGTThemeHelper();
  view()->setBackgroundColor(theme.getTVboxBgColor());
  setTitle(platform::localized("DownloadControl"));
  setBackButton();

  const auto& url = TCTVBoxCache::sharedVideoCache().qtCodeUrl();
  // The title and back button are already set, so the page can still be left when there is no
  // address.
  if (!url || url->empty()) return;
  TC_FLOG << " url:" << duv::LogExcerptOf(*url);
  std::string error;
  auto code = platform::QRCodeWriter::encode(*url, platform::QRCodeWriter::Level::L, 4, kSide, &error);
  if (!code) {
    TC_FLOG_WARNING << "no QR code for the download address: " << error;
    return;
  }
  const Rect screen = platform::Screen::mainScreen().bounds();
  const double W = screen.width(), H = screen.height();
  // Centred across, and placed above the middle by shares of a 1921-high screen. For 1080 by 1921:
  // x is (1080 - 250) / 2 = 415 and y is (1921 - 250 - 60 - 40) / 2 - 150 = 635.5.
  const Rect qr((W - kSide) / 2, (H - kSide - 60 - H * 40 / 1921) / 2 - H * 150 / 1921, kSide, kSide);

  frameView_ = std::make_shared<platform::ImageView>(TCResourceImage::tvboxImageNamed("qt_code_bg"));
  // Reaches 2 points past the code at the left, top and right and 20 below it: a 250 by 250 code
  // gets a 254 by 272 frame. It is added first so that the code is drawn over it.
  frameView_->setFrame(Rect(qr.minX() - 2, qr.minY() - 2, qr.width() + 4, qr.height() + 2 + 20));
  view()->addSubview(frameView_);

  imageView_ = std::make_shared<platform::ImageView>(std::make_shared<const platform::Image>(std::move(*code)));
  imageView_->setFrame(qr);
  view()->addSubview(imageView_);

  caption_ = std::make_shared<platform::Label>();
  caption_->setText(platform::localized("MessageScanQRcodeDownload"));
  caption_->setBackgroundColor(platform::Color::clear());
  caption_->setTextColor(theme.getScanExplainColor());
  caption_->setFont(platform::Font::systemFontOfSize(18));
  caption_->setTextAlignment(platform::TextAlignment::Center);
  caption_->setMinimumScaleFactor(0.5);
  // Hangs from the lower edge of the code: in the same example 635.5 + 250 + 86 = 971.5.
  caption_->setFrame(Rect(0, qr.maxY() + H * 86 / 1921, view()->bounds().width(), 30));
  view()->addSubview(caption_);
}

void TBMakeQtCodeController::dismissSelf() {
  TBSettingController::dismissSelf();
  // Null when viewDidLoad stopped early.
  if (imageView_) imageView_->removeFromSuperview();
  popSelf();
}
