/*
 * Shows two headings, a QR picture and, at the foot of the page, a row of share tiles. initViews
 * creates the views and makes the page the grid's data source and delegate, then setUpContraint
 * places them. initService needs that grid: it refills actions_ and reloads. The grid callbacks
 * take tile count, width and content from actions_, and a tap runs the chosen action's handler,
 * which hands title, text and link to the WeChat or QQ sharer.
 */
#include "app/invite/TCQRCodeViewController.h"

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/invite/ShareQQ.h"
#include "app/invite/ShareWX.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/services/share_kits.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"

using platform::Rect;

namespace {

// The text goes through localisation and may take two lines. sizeToFit comes last because the size
// depends on both text and font.
std::shared_ptr<platform::Label> heading(const std::string& text, platform::Color colour) {
  auto label = std::make_shared<platform::Label>();
  label->setText(platform::localized(text));
  label->setNumberOfLines(2);
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setFont(platform::Font::systemFontOfSize(18));
  label->setTextColor(colour);
  label->sizeToFit();
  return label;
}

}  // namespace

void TCQRCodeViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("二维码下载"));
}

void TCQRCodeViewController::initViews() {
  TCBaseViewController::initViews();
  const auto grey = TCThemeHelper::sharedGTThemeHelper().getFontGray();
  labelTitle_ = heading("邀请好友用手机扫描二维码", grey);
  labelTitle2_ = heading("立即下载客户端", grey);
  // The picture is a bundled image and isn't drawn from the "updateUrl" setting that the tiles
  // share, so a new download address also needs a new picture.
  imgQRCode_ = std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("qrcode"));
  imgQRCode_->layer().borderWidth = 1;
  imgQRCode_->layer().borderColor = grey;

  platform::CollectionViewFlowLayout layout;
  layout.scrollDirection = platform::ScrollDirection::Vertical;
  layout.sectionInset = {};
  collectionView_ = std::make_shared<platform::CollectionView>(Rect(), layout);
  collectionView_->setScrollEnabled(false);
  collectionView_->setBackgroundColor(platform::Color::clear());
  collectionView_->registerCellForReuseIdentifier(
      kCellIdentifier, [](const std::string& id) { return std::make_shared<platform::CollectionViewCell>(id); });
  auto self = std::dynamic_pointer_cast<TCQRCodeViewController>(shared_from_this());
  // The aliasing constructor gives each interface pointer the controller's existing reference
  // count. Building a shared_ptr from plain `this` would start a second count and delete the page
  // twice.
  collectionView_->setDataSource(std::shared_ptr<platform::CollectionViewDataSource>(self, this));
  collectionView_->setDelegate(std::shared_ptr<platform::CollectionViewDelegate>(self, this));

  for (const auto& v : std::vector<std::shared_ptr<platform::View>>{labelTitle_, labelTitle2_, imgQRCode_, collectionView_}) {
    view()->addSubview(v);
  }
  // Comes after the loop, as the constraints relate these views to the root and to one another.
  setUpContraint();
}

// The sizes are computed from the root's bounds at the time of the call and stay fixed if the
// bounds change later. On a page of 400 by 800 the QR picture is 244 square, and the grid is 320
// wide and ends 80 above the bottom. The headings and the picture are chained from the top, the
// line and the grid from the bottom.
void TCQRCodeViewController::setUpContraint() {
  const auto root = view();
  const double w = root->bounds().width();
  const double h = root->bounds().height();
  platform::makeConstraints(labelTitle_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(root).offset(30);
    m.centerX().equalTo(root);
  });
  platform::makeConstraints(labelTitle2_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(platform::ViewAttribute{labelTitle_, platform::LayoutAttribute::Bottom});
    m.centerX().equalTo(root);
  });
  platform::makeConstraints(imgQRCode_, [&](platform::ConstraintMaker& m) {
    m.top().equalTo(platform::ViewAttribute{labelTitle2_, platform::LayoutAttribute::Bottom}).offset(36);
    m.centerX().equalTo(root);
    m.width().equalTo(0.61 * w);
    m.height().equalTo(0.61 * w);
  });
  platform::makeConstraints(collectionView_, [&](platform::ConstraintMaker& m) {
    m.left().equalTo(root).offset(0.1 * w);
    m.right().equalTo(root).offset(-0.1 * w);
    m.bottom().equalTo(root).offset(-0.1 * h);
    m.height().equalTo(kTileHeight);
  });

  line_ = std::make_shared<platform::View>();
  line_->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  root->addSubview(line_);
  platform::makeConstraints(line_, [&](platform::ConstraintMaker& m) {
    m.left().equalTo(root).offset(40);
    m.right().equalTo(root).offset(-40);
    m.bottom().equalTo(platform::ViewAttribute{collectionView_, platform::LayoutAttribute::Top}).offset(-30);
    m.height().equalTo(1);
  });

  // The caption has the page's own background, so it cuts the line where it sits.
  caption_ = std::make_shared<platform::Label>();
  caption_->setText(platform::localized("分享给好友"));
  caption_->setTextColor(platform::Color::lightGray());
  caption_->setFont(platform::Font::systemFontOfSize(14));
  caption_->setTextAlignment(platform::TextAlignment::Center);
  caption_->setBackgroundColor(root->backgroundColor());
  // Added after line_, so that it lies over the line and can hide the middle of it.
  root->addSubview(caption_);
  platform::makeConstraints(caption_, [&](platform::ConstraintMaker& m) {
    m.centerX().equalTo(line_);
    m.centerY().equalTo(line_);
    m.width().equalTo(90);
  });
}

// Clearing the list first keeps a second call from doubling the tiles. Title, text and link are
// copied into the handlers, so a changed "updateUrl" reaches the tiles only when this runs again.
void TCQRCodeViewController::initService() {
  actions_.clear();
  TCBaseViewController::initService();
  // The setting may be absent; the optional goes to the sharers as it is, with no default filled
  // in here.
  const auto link = platform::SettingsStore::standard().string("updateUrl");
  const std::string title = platform::localized("朗越云会议");
  const std::string text = platform::localized("邀请您用手机立即下载客户端");
  auto image = [](const char* name) { return TCResourceImage::imageNamed(name); };
  auto wechat = TCAction::actionWithTitleImgIconBorderColorHandler(
      platform::localized("微信"), image("inv_weixin"), platform::Color::clear(),
      [title, text, link](TCAction&) { ShareWX::shareWX()->shareTitleDescriptionTmpClickUrlTmp(title, text, link); });
  auto qq = TCAction::actionWithTitleImgIconBorderColorHandler(
      platform::localized("QQ"), image("inv_qq"), platform::Color::clear(),
      [title, text, link](TCAction&) { ShareQQ::shareQQ()->shareTitleDescriptionTmpClickUrlTmp(title, text, link); });
  auto moments = TCAction::actionWithTitleImgIconBorderColorHandler(
      platform::localized("微信朋友圈"), image("shareQR_wxTimeline"), platform::Color::clear(),
      [title, text, link](TCAction&) {
        ShareWX::shareWX()->shareWXTitleDescriptionClickUrlInScene(title, text, link, platform::kWeChatTimeline);
      });
  // The order of these calls is the order of the tiles. Installation is checked here and not at
  // the tap, so an application installed later gets its tile at the next initService. With neither
  // installed the grid is empty.
  if (ShareQQ::shareQQ()->QQInstalled()) addAction(qq);
  if (ShareWX::shareWX()->isWXInstalled()) {
    addAction(wechat);
    addAction(moments);
  }
  collectionView_->reloadData();
}

// Doesn't refresh the grid. initService reloads once after its last tile; any other caller has to
// call reloadData for the new tile to appear.
void TCQRCodeViewController::addAction(std::shared_ptr<TCAction> action) {
  auto list = actions_;
  list.push_back(std::move(action));
  actions_ = std::move(list);
}

int TCQRCodeViewController::collectionViewNumberOfItemsInSection(platform::CollectionView&, int) {
  return static_cast<int>(actions_.size());
}

// Builds the tile anew each time. A reused cell still carries the icon, ring and label of its
// earlier tile, which would show through the new ones if they weren't removed first.
std::shared_ptr<platform::CollectionViewCell> TCQRCodeViewController::collectionViewCellForItemAtIndexPath(
    platform::CollectionView& grid, platform::IndexPath ip) {
  auto cell = grid.dequeueReusableCellWithReuseIdentifierForIndexPath(kCellIdentifier, ip);
  if (!cell) cell = std::make_shared<platform::CollectionViewCell>(kCellIdentifier);
  cell->setBackgroundColor(platform::Color::clear());
  for (const auto& sub : cell->contentView()->subviews()) sub->removeFromSuperview();
  // A row outside the list gives a blank cell instead of a read past the end of actions_.
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= actions_.size()) return cell;
  const auto& action = actions_[static_cast<std::size_t>(ip.row)];
  const auto size = collectionViewSizeForItemAtIndexPath(grid, ip);
  if (action->imgIcon()) {
    // Centred across the tile: a tile 150 wide puts the icon at x 40, and it spans 15 to 85 in
    // height.
    const Rect square((size.width - kTileIconSide) / 2, 15, kTileIconSide, kTileIconSide);
    auto icon = std::make_shared<platform::ImageView>(action->imgIcon());
    icon->setFrame(square);
    cell->contentView()->addSubview(icon);
    auto ring = std::make_shared<platform::View>(square);
    // A radius of half the side turns the square into a circle.
    ring->layer().cornerRadius = kTileIconSide / 2;
    ring->layer().borderWidth = 1.5;
    // An action without a border colour gets the application's main colour. The share tiles pass
    // clear, so their ring is invisible.
    ring->layer().borderColor = action->borderColor().value_or(TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
    ring->setClipsToBounds(true);
    cell->contentView()->addSubview(ring);
  }
  auto label = std::make_shared<platform::Label>();
  label->setText(action->title());
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setFont(platform::Font::systemFontOfSize(15));
  label->setTextColor(platform::Color::gray());
  label->sizeToFit();
  const auto fit = label->bounds();
  // Placed upwards from the tile's lower edge with a margin of 15: text 18 points high starts at
  // 130 - 15 - 18 = 97, below the icon's end at 85.
  label->setFrame(Rect((size.width - fit.width()) / 2, size.height - 15 - fit.height(), fit.width(), fit.height()));
  cell->contentView()->addSubview(label);
  return cell;
}

// Up to three tiles divide 0.8 of the page width, which is the width setUpContraint gives the
// grid, and each gives up 10 points for spacing. On a page 400 wide, two tiles get 320 / 2 - 10 =
// 150 each. More than three get a fixed 75, and so does an empty list, which avoids dividing by
// zero.
platform::Size TCQRCodeViewController::collectionViewSizeForItemAtIndexPath(platform::CollectionView&,
                                                                           platform::IndexPath) {
  const double count = static_cast<double>(actions_.size());
  const double width = actions_.size() <= 3 && count > 0 ? 0.8 * view()->bounds().width() / count - 10 : 75;
  return {width, kTileHeight};
}

void TCQRCodeViewController::collectionViewDidSelectItemAtIndexPath(platform::CollectionView&, platform::IndexPath ip) {
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= actions_.size()) return;
  // Copies the pointer, so the action stays alive even if its handler changes actions_.
  const auto action = actions_[static_cast<std::size_t>(ip.row)];
  if (action && action->handler()) action->handler()(*action);
}
