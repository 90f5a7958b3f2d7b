/*
 * Shows the side menu as a table over a blurred, darkened copy of the user's avatar. initViews
 * builds the layers, initService subscribes to profile changes, and resetData fetches the rows,
 * reloads the table and loads the background again. The table callbacks read rows_, so it has to
 * be replaced before the table reloads. Taps leave through a weakly held delegate, as an item's id
 * or as the scan action. The cell is styled by id 0 but its height goes by position 0, so the
 * user's item must come first.
 */
#include "app/shell/TCMenuViewController.h"

#include <algorithm>
#include <mutex>

#include "app/meetings/TCMainService.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIButtonTCButton.h"
#include "app/uikit/UIImageTcextension.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings_store.h"
#include "platform/services/image_loader.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

namespace {

constexpr const char* kMenuCellIdentifier = "CellIdentifier";
constexpr const char* kUserPropertyChange = "UserPropertyChangeNotification";

std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}
// One slot shared by all menus; sourceMutex must be held while it is read or written.
TCMenuViewController::DataSource& sourceSlot() {
  static TCMenuViewController::DataSource source;
  return source;
}

// Copies the source under the lock and calls it after the lock is released, so a source may itself
// call setMenuDataSource without deadlock and a slow one blocks nobody. With no source set, the
// rows come from the main service.
std::vector<MenuItem> fetchRows() {
  TCMenuViewController::DataSource source;
  {
    std::lock_guard lock(sourceMutex());
    source = sourceSlot();
  }
  return source ? source() : TCMainService::sharedMainService()->menuDataSource();
}

std::string storedAvatarAddress() { return platform::SettingsStore::standard().string("icon_url").value_or(""); }

double screenWidth() { return platform::Screen::mainScreen().bounds().width(); }

// The background's placeholder blurred, once for each picture the bundle gives (a small one).
std::shared_ptr<const platform::Image> blurredPlaceholder() {
  static std::shared_ptr<const platform::Image> source;
  static std::shared_ptr<const platform::Image> blurred;
  auto placeholder = TCResourceImage::imageNamed("avatar_01");
  // Compares the image objects, not their pixels: the same object reuses the finished blur,
  // another one is blurred anew. If the first lookup gives null it equals the initial source, and
  // the result stays null.
  if (placeholder != source) {
    source = placeholder;
    blurred = placeholder ? std::make_shared<const platform::Image>(UIImageTcextension::blurryImageWithBlurLevel(
                                *placeholder, TCMenuViewController::kBlurLevel))
                          : nullptr;
  }
  return blurred;
}

}  // namespace

// Makes all four subviews once, for both kinds of row. A cell can be reused for either kind, so
// setupCellWithData decides later which look applies and whether the hint shows.
TCMenuTableViewCell::TCMenuTableViewCell(std::string reuseIdentifier)
    : TCTableViewCell(platform::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  imgViewAvatar_ = std::make_shared<platform::ImageView>();
  labelName_ = std::make_shared<platform::Label>();
  labelName_->setNumberOfLines(1);
  badgeValueBtn_ = UIButtonTCButton::badgeValueBtn();
  hint_ = std::make_shared<platform::Label>();
  hint_->setText("点击查看/编辑");
  hint_->setFont(platform::Font::systemFontOfSize(11));
  hint_->setTextColor(platform::Color::white(2.0 / 3));
  hint_->setHidden(true);
  for (const auto& v : std::vector<std::shared_ptr<platform::View>>{imgViewAvatar_, labelName_, badgeValueBtn_, hint_}) {
    contentView()->addSubview(v);
  }
}

// Since cells are reused, each branch sets the text colour, font, corner radius, border width and
// clipping again; dropping one from a branch would let the look of the previous row show through.
// The border colour is set for the user row alone, as a border of width 0 draws nothing.
void TCMenuTableViewCell::setupCellWithData(const MenuItem& item) {
  imgViewAvatar_->setImage(item.iconImage);
  // The user row's name is the service's: shown so that it keeps to its one line.
  labelName_->setText(TCNameText::shown(item.strName));
  UIButtonTCButton::showBadgeValue(*badgeValueBtn_, std::to_string(item.badgeNum));
  userRow_ = item.cellId == 0;
  hint_->setHidden(!userRow_);
  if (!userRow_) {
    labelName_->setTextColor(TCThemeHelper::sharedGTThemeHelper().getMenuItemTextColor());
    labelName_->setFont(platform::Font::systemFontOfSize(18));
    imgViewAvatar_->layer().cornerRadius = 0;
    imgViewAvatar_->layer().borderWidth = 0;
    imgViewAvatar_->setClipsToBounds(false);
  } else {
    labelName_->setTextColor(platform::Color::whiteColor());
    labelName_->setFont(platform::Font::boldSystemFontOfSize(18));
    // The user's own picture, unblurred; the placeholder stays when it cannot be loaded.
    platform::ImageLoader::shared().loadInto(imgViewAvatar_, storedAvatarAddress(),
                                             TCResourceImage::imageNamed("avatar_01"), {},
                                             platform::ImageFit::covering({kAvatarSide, kAvatarSide}));
    imgViewAvatar_->layer().cornerRadius = kAvatarSide / 2;
    imgViewAvatar_->setClipsToBounds(true);
    imgViewAvatar_->layer().borderWidth = 0.5;
    imgViewAvatar_->layer().borderColor = platform::Color::gray();
  }
  // New text and a new icon change the sizes that layoutSubviews measures, so the frames must be
  // worked out again.
  setNeedsLayout();
}

void TCMenuTableViewCell::layoutSubviews() {
  TCTableViewCell::layoutSubviews();
  const platform::Rect b = contentView()->bounds();
  const double W = screenWidth();
  // Takes the natural size first; the limits below can only shorten it. With W = 375, a name 300
  // wide between 100 and 250 gets min(300, 275, 150) = 150, and a right edge left of the start
  // gives 0 instead of a negative width.
  labelName_->sizeToFit();
  const platform::Size name = labelName_->frame().size;
  // A name is at most W - 100 wide and never leaves the menu's column, which the front
  // screen borders once the menu is open: a longer one is cut with "…".
  auto nameWidth = [&](double left, double right) { return std::max(0.0, std::min({name.width, W - 100, right - left})); };
  if (userRow_) {
    // Avatar at the top, centred; the name and the hint under it.
    imgViewAvatar_->setFrame({b.midX() - kAvatarSide / 2, b.minY(), kAvatarSide, kAvatarSide});
    const double width = nameWidth(b.minX() + kNameMargin, b.maxX() - kNameMargin);
    labelName_->setFrame({b.midX() - width / 2, kAvatarSide + 8, width, name.height});
    hint_->sizeToFit();
    const platform::Size h = hint_->frame().size;
    hint_->setFrame({b.midX() - h.width / 2, labelName_->frame().maxY() + 8, h.width, h.height});
  } else {
    platform::Size icon{0, 0};
    // Each side is capped on its own, and without an image the icon takes no space. For W = 375 an
    // icon 24 wide starts at 56.25, so its middle is 68.25 and the name starts at 98.25.
    if (auto image = imgViewAvatar_->image()) icon = {std::min(kAvatarSide, image->width()), std::min(kAvatarSide, image->height())};
    imgViewAvatar_->setFrame({0.15 * W, b.midY() - icon.height / 2, icon.width, icon.height});
    const double nameLeft = imgViewAvatar_->frame().midX() + 30;
    labelName_->setFrame({nameLeft, b.midY() - name.height / 2, nameWidth(nameLeft, b.maxX() - kNameMargin), name.height});
  }
  // Done after both branches because the badge follows the name's final right edge; only its
  // position changes, its size is kept.
  const platform::Rect badge = badgeValueBtn_->frame();
  badgeValueBtn_->setFrame({labelName_->frame().maxX() + 15, b.midY() - badge.height() / 2, badge.width(), badge.height()});
}

// Sets the source for all menus at once. A menu already on screen picks it up at its next
// resetData, and an empty source brings back the main service's rows.
void TCMenuViewController::setMenuDataSource(DataSource source) {
  std::lock_guard lock(sourceMutex());
  sourceSlot() = std::move(source);
}

TCMenuViewController::~TCMenuViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void TCMenuViewController::initViews() {
  TCBaseViewController::initViews();
  auto root = view();
  root->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getMenuViewBgColor());
  imgViewAvatar_ = std::make_shared<platform::ImageView>();
  imgViewAvatar_->setFrame(root->bounds());
  imgViewAvatar_->setContentMode(platform::ContentMode::ScaleAspectFill);
  // The order of adding is the drawing order: picture, shade, table, scan row.
  root->addSubview(imgViewAvatar_);
  auto shade = std::make_shared<platform::View>(root->bounds());
  // At 0.8 opacity a fifth of the picture shows through: a white pixel comes out near 0.2 * 255 +
  // 0.8 * 38 = 81, dark enough for light text.
  shade->setBackgroundColor(platform::Color::rgb(38, 38, 38, 0.8));
  root->addSubview(shade);
  setupTableViewMain();
  // Has to follow setupTableViewMain, whose table frame it measures from.
  setupScanCltBgView();
}

void TCMenuViewController::setupTableViewMain() {
  auto root = view();
  const platform::Rect b = root->bounds();
  table_ = std::make_shared<platform::TableView>(platform::Rect(b.minX(), b.minY(), b.width() * kTableWidthRatio, b.height()),
                                                 platform::TableViewStyle::Plain);
  table_->setBackgroundColor(platform::Color::clear());
  auto self = std::static_pointer_cast<TCMenuViewController>(shared_from_this());
  table_->setDataSource(std::static_pointer_cast<platform::TableViewDataSource>(self));
  table_->setDelegate(std::static_pointer_cast<platform::TableViewDelegate>(self));
  // The header is empty and serves as space above the first row.
  table_->setTableHeaderView(tableViewHeader());
  table_->setTableFooterView(tableViewFooter());
  table_->registerCellForReuseIdentifier(kMenuCellIdentifier, [](const std::string& id) {
    return std::make_shared<TCMenuTableViewCell>(id);
  });
  table_->setSeparatorStyle(platform::TableViewSeparatorStyle::None);
  table_->setSeparatorColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  root->addSubview(table_);
}

void TCMenuViewController::setupScanCltBgView() {
  auto root = view();
  reScanCltImgView_ = std::make_shared<platform::ImageView>(TCResourceImage::tvboxImageNamed("scanentermeeting"));
  reScanCltImgView_->setBackgroundColor(platform::Color::clear());
  btnScanClt_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
  btnScanClt_->setBackgroundColor(platform::Color::clear());
  btnScanClt_->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Left);
  btnScanClt_->setTitleEdgeInsets({0, 10, 0, 0});
  btnScanClt_->setTitleForState("扫描重新遥控", platform::ControlState::Normal);
  btnScanClt_->setTitleColorForState(TCThemeHelper::sharedGTThemeHelper().getMenuItemTextColor(),
                                     platform::ControlState::Normal);
  btnScanClt_->titleLabel()->setFont(platform::Font::boldSystemFontOfSize(14));
  // The menu owns the button, so its action holds the menu weakly; otherwise neither would be
  // released.
  std::weak_ptr<TCMenuViewController> weak = std::static_pointer_cast<TCMenuViewController>(shared_from_this());
  btnScanClt_->addTargetActionForControlEvents(
      [weak](platform::Control&) {
        if (auto self = weak.lock()) self->scanReEnterMeetingAction();
      },
      platform::ControlEvent::TouchUpInside);
  // Relative to the table: the icon 45..70 right of its left edge and 105..80 above its
  // bottom; the button beside it, 70..240.
  const platform::Rect t = table_->frame();
  reScanCltImgView_->setFrame({t.minX() + 45, t.maxY() - 105, 25, 25});
  btnScanClt_->setFrame({t.minX() + 70, t.maxY() - 105, 170, 25});
  root->addSubview(reScanCltImgView_);
  root->addSubview(btnScanClt_);
  // Both lie over the lower part of the table, so they must stay in front of it for the button,
  // not a row, to get the tap.
  root->bringSubviewToFront(reScanCltImgView_.get());
  root->bringSubviewToFront(btnScanClt_.get());
}

void TCMenuViewController::initService() {
  TCBaseViewController::initService();
  rows_ = fetchRows();
  // With a strong pointer the notification centre would keep the menu alive, and the destructor
  // that removes the observer would never run.
  std::weak_ptr<TCMenuViewController> weak = std::static_pointer_cast<TCMenuViewController>(shared_from_this());
  platform::NotificationCenter::defaultCenter().addObserver(this, kUserPropertyChange, [weak](const auto&) {
    if (auto self = weak.lock()) self->resetData();
  });
  resetData();
}

// Fetches the rows before the reload, so the count and the cells come from the same list. The
// checks on the table and the background let it be called before initViews has built them.
void TCMenuViewController::resetData() {
  rows_ = fetchRows();
  if (table_) table_->reloadData();
  if (!imgViewAvatar_) return;
  // The placeholder blurred at once; it stays when the avatar cannot be loaded. The avatar is
  // decoded for the pixels the background shows and blurred off the main thread; a later
  // address takes the view over, and a menu gone by then is not touched.
  const platform::PixelSize shown = platform::ImageFit::covering(imgViewAvatar_->bounds().size).cover;
  platform::ImageLoader::shared().loadInto(
      imgViewAvatar_, storedAvatarAddress(), blurredPlaceholder(), {},
      UIImageTcextension::blurryFit(shown, imgViewAvatar_->contentMode(), kBlurLevel));
}

std::shared_ptr<platform::View> TCMenuViewController::tableViewHeader() {
  const double H = platform::Screen::mainScreen().bounds().height();
  // Grows with the screen: a height of 667 gives 66.7 + 32 = 98.7.
  return std::make_shared<platform::View>(platform::Rect(0, 0, view()->bounds().width(), 0.1 * H + 32));
}

std::shared_ptr<platform::View> TCMenuViewController::tableViewFooter() const {
  return std::make_shared<platform::View>(platform::Rect(0, 0, 0, 0));
}

void TCMenuViewController::scanReEnterMeetingAction() {
  // If the delegate is gone, the tap has no effect.
  if (auto d = delegate_.lock()) d->didScanReEnterMeetingAction();
}

int TCMenuViewController::tableViewNumberOfRowsInSection(platform::TableView&, int) {
  // The section is ignored, so the rows suit a table of one section.
  return static_cast<int>(rows_.size());
}

std::shared_ptr<platform::TableViewCell> TCMenuViewController::tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                                              platform::IndexPath ip) {
  // The cast gives null both when no cell comes back and when it is of another type; a new cell is
  // made in either case.
  auto cell = std::dynamic_pointer_cast<TCMenuTableViewCell>(table.dequeueReusableCellWithIdentifier(kMenuCellIdentifier));
  if (!cell) cell = std::make_shared<TCMenuTableViewCell>(kMenuCellIdentifier);
  cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  // A row outside the list still returns a cell, as the table needs one, but its content is left
  // as it was.
  if (ip.row >= 0 && ip.row < static_cast<int>(rows_.size())) cell->setupCellWithData(rows_[ip.row]);
  cell->setBackgroundColor(platform::Color::clear());
  return cell;
}

double TCMenuViewController::tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) {
  // Goes by position, not by cellId as the cell does.
  return ip.row == 0 ? kUserRowHeight : kRowHeight;
}

void TCMenuViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  // Comes before the range check, so the selection is cleared even for a tap that is then ignored.
  table.deselectRowAtIndexPath(ip, true);
  if (ip.row < 0 || ip.row >= static_cast<int>(rows_.size())) return;
  // Passes the item's id and not its position, so the delegate does not depend on the order of the
  // rows.
  if (auto d = delegate_.lock()) d->didSelectMenuItem(static_cast<std::uint64_t>(rows_[ip.row].cellId));
}
