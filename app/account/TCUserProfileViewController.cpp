/*
 * Shows the user's picture, name, phone, mail and a password row beneath a clear navigation bar,
 * and uploads a new picture. The values are read from the stored user defaults each time they are
 * shown, so nothing has to be kept in step here: a property notification calls resetData, which
 * reloads the rows and both pictures. A tap on the avatar leads through menuOpen and pickFrom to
 * uploadImage, which on success writes the new address to the same store. initViews must run
 * before initService, because resetData uses the table and the image views.
 */
#include "app/account/TCUserProfileViewController.h"

#include "app/account/TCChangeEmailViewController.h"
#include "app/account/TCChangePhoneNumViewController.h"
#include "app/account/TCChangePwdViewController.h"
#include "app/account/TCChangeUserNameViewController.h"
#include "app/account/TCLoginService.h"
#include "app/account/TCUserFieldCell.h"
#include "app/account/UIImagePickerTools.h"
#include "app/account/UserCenterService.h"
#include "app/baselib/NSDataBase64.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/uikit/TCNameText.h"
#include "app/infra/TCReplyTextLimits.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "app/uikit/UIImageTcextension.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/current_date.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/notification_center.h"
#include "platform/media/jpeg_codec.h"
#include "platform/services/image_loader.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"

namespace {
constexpr double kProfileAvatarSide = 110;
constexpr int kLightStatusBar = 1;

std::shared_ptr<const platform::Image> placeholder() { return TCResourceImage::imageNamed("avatar_01"); }

// The header picture's size: the screen's width, a third of its height.
platform::Size headerSize(const platform::View& root) { return {root.bounds().width(), root.bounds().height() * 0.334}; }
}  // namespace

void TCUserProfileViewController::viewDidLoad() {
  TCAccountScreen::viewDidLoad();
  if (auto* nav = navigationController()) nav->navigationBar()->setTranslucent(true);
  // The table starts below the header picture, never under the bar: its insets stay zero.
  setAutomaticallyAdjustsScrollViewInsets(false);
}

void TCUserProfileViewController::viewWillAppear(bool animated) {
  TCAccountScreen::viewWillAppear(animated);
  // The bar belongs to the navigation controller and is shared with the screens pushed from here,
  // so its look is set on every appearance and undone in viewWillDisappear. A property added here
  // needs its counterpart there.
  if (auto* nav = navigationController()) {
    auto bar = nav->navigationBar();
    bar->setTranslucent(true);
    bar->setCustomBackgroundColor(platform::Color::clear());
    // An empty image replaces the bar's hairline shadow, which would otherwise draw a line across
    // the header picture.
    bar->setShadowImage(std::make_shared<platform::Image>());
    bar->setTintColor(platform::Color::whiteColor());
  }
  // This goes through the appearance shared by navigation bars, not through this bar alone, which
  // is why viewWillDisappear has to clear it.
  platform::NavigationBar::setAppearanceTitleTextAttributes(
      {platform::Color::whiteColor(), platform::Font::systemFontOfSize(19)});
  platform::Application::shared().setStatusBarStyle(kLightStatusBar);
  // Rereads the stored values, so a name, number or address changed on a pushed screen shows on
  // return. The test covers an appearance before initViews has made the table.
  if (tableViewMain_) tableViewMain_->reloadData();
}

void TCUserProfileViewController::viewWillDisappear(bool animated) {
  TCAccountScreen::viewWillDisappear(animated);
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  if (auto* nav = navigationController()) {
    auto bar = nav->navigationBar();
    bar->setTranslucent(false);
    bar->resetCustomBackground();
    bar->setTintColor(theme.getNavigationBarTitleColor());
  }
  // The white titles belong to this screen's clear bar only.
  platform::NavigationBar::setAppearanceTitleTextAttributes({});
  platform::Application::shared().setStatusBarStyle(theme.getStatusBarStyle());
}

void TCUserProfileViewController::initViews() {
  TCAccountScreen::initViews();
  auto root = view();
  tableViewMain_ = std::make_shared<platform::TableView>(platform::Rect(), platform::TableViewStyle::Grouped);
  auto self = shared_from_this();
  // The table takes its two interfaces as shared pointers, so the screen must already be owned by
  // a shared_ptr when initViews runs; it cannot be called from the constructor.
  tableViewMain_->setDataSource(std::dynamic_pointer_cast<platform::TableViewDataSource>(self));
  tableViewMain_->setDelegate(std::dynamic_pointer_cast<platform::TableViewDelegate>(self));
  tableViewMain_->setTableHeaderView(std::make_shared<platform::View>());
  tableViewMain_->setTableFooterView(std::make_shared<platform::View>());
  tableViewMain_->registerCellForReuseIdentifier(kCellIdentifier, [](const std::string& id) {
    return std::make_shared<TCUserFieldCell>(platform::TableViewCellStyle::Default, id);
  });
  tableViewMain_->setSeparatorColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  root->addSubview(tableViewMain_);

  imgDarkKinghtView_ = std::make_shared<platform::ImageView>();
  // The avatar is a subview of this image view, and touches reach a subview only through a parent
  // that accepts them. Without this the avatar's tap recognizer would never fire.
  imgDarkKinghtView_->setUserInteractionEnabled(true);
  imgDarkKinghtView_->setClipsToBounds(true);
  // Added after the table so that it lies on top and hides the strip of table that setUpContraint
  // slides beneath it.
  root->addSubview(imgDarkKinghtView_);
  overlay_ = std::make_shared<platform::View>();
  overlay_->setBackgroundColor(platform::Color::rgb(38, 38, 38, 0.8));
  // The overlay only darkens the picture and must not take touches. The avatar and badge are added
  // after it and so stay undimmed.
  overlay_->setUserInteractionEnabled(false);
  imgDarkKinghtView_->addSubview(overlay_);

  avatorImgView_ = std::make_shared<platform::ImageView>(placeholder());
  // Half of the side, 110 / 2 = 55, makes the square a circle. The width and height constraints
  // use the same constant, so the shape holds if the size is changed there.
  avatorImgView_->layer().cornerRadius = kProfileAvatarSide / 2;
  avatorImgView_->setClipsToBounds(true);
  avatorImgView_->layer().borderWidth = 3;
  avatorImgView_->layer().borderColor = TCThemeHelper::sharedGTThemeHelper().getAppMainColor();
  avatorImgView_->setUserInteractionEnabled(true);
  avatorImgView_->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>(
      whileAlive<Self>([](Self& self, platform::GestureRecognizer&) { self.menuOpen(); })));
  imgDarkKinghtView_->addSubview(avatorImgView_);

  editBadge_ = std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("edit_avatar_btn_normal"));
  editBadge_->sizeToFit();
  // The badge is a sibling of the avatar, not its child, so the avatar's round clipping does not
  // cut it off at the corner.
  imgDarkKinghtView_->addSubview(editBadge_);
  setUpContraint();
}

void TCUserProfileViewController::setUpContraint() {
  auto root = view();
  auto header = imgDarkKinghtView_;
  // Taken once as a fixed number, so the root view needs its bounds by now, and a later change of
  // its height does not alter the header.
  const double headerHeight = headerSize(*root).height;
  platform::makeConstraints(header, [&](platform::ConstraintMaker& m) {
    m.left().equalTo(root);
    m.top().equalTo(root);
    m.right().equalTo(root);
    m.height().equalTo(headerHeight);
  });
  platform::makeConstraints(overlay_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(header); });
  platform::makeConstraints(avatorImgView_, [&](platform::ConstraintMaker& m) {
    m.center().equalTo(header);
    m.width().equalTo(kProfileAvatarSide);
    m.height().equalTo(kProfileAvatarSide);
  });
  auto avatar = avatorImgView_;
  platform::makeConstraints(editBadge_, [&](platform::ConstraintMaker& m) {
    // Negative offsets move inwards: the badge ends 5 points left of the avatar's right edge and 5
    // above its bottom, at 105 of 110 both ways.
    m.right().equalTo(platform::ViewAttribute{avatar, platform::LayoutAttribute::Right}).offset(-5);
    m.bottom().equalTo(platform::ViewAttribute{avatar, platform::LayoutAttribute::Bottom}).offset(-5);
  });
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) {
    m.left().equalTo(root);
    m.right().equalTo(root);
    m.bottom().equalTo(root);
    // The table starts 15 points above the header's lower edge. With a root 600 points high the
    // header is 600 * 0.334 = 200.4 and the table's top is at 185.4.
    m.top().equalTo(platform::ViewAttribute{header, platform::LayoutAttribute::Bottom}).offset(-15);
  });
}

void TCUserProfileViewController::initService() {
  TCAccountScreen::initService();
  // The notification centre keeps the handler, so a strong pointer in it would keep the screen
  // alive for as long as it is registered.
  std::weak_ptr<Self> weak = std::dynamic_pointer_cast<Self>(shared_from_this());
  platform::NotificationCenter::defaultCenter().addObserver(this, kUserPropertyChangeNotification,
                                                            [weak](const platform::Notification&) {
                                                              if (auto self = weak.lock()) self->resetData();
                                                            });
  // The notification only reports later changes; this call fills the screen the first time.
  resetData();
}

void TCUserProfileViewController::resetData() {
  tableViewMain_->reloadData();
  // One address feeds both loads: a blurred version for the header and a sharp one for the avatar.
  const std::string url = NSUserDefaultsTCUserDefaults().iconUrlText();
  auto& loader = platform::ImageLoader::shared();
  // Both decoded for the pixels their views show; the header's blur runs off the main thread.
  const platform::PixelSize header = platform::ImageFit::covering(headerSize(*view())).cover;
  loader.loadInto(imgDarkKinghtView_, url, placeholder(),
                  whileAlive<Self>([](Self& self, std::shared_ptr<const platform::Image> picture,
                                      const std::optional<platform::ImageLoadError>& error) {
                    // Without a picture the header is left empty; a later load that took
                    // over decides by its own ending.
                    if (!picture && !(error && error->kind == platform::ImageLoadError::Cancelled)) {
                      self.imgDarkKinghtView_->setImage(nullptr);
                    }
                  }),
                  UIImageTcextension::blurryFit(header, imgDarkKinghtView_->contentMode(), 0.8));
  loader.loadInto(avatorImgView_, url, placeholder(), {},
                  platform::ImageFit::covering({kProfileAvatarSide, kProfileAvatarSide}));
}

std::shared_ptr<platform::TableViewCell> TCUserProfileViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<TCUserFieldCell>(table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, ip));
  if (!cell) cell = std::make_shared<TCUserFieldCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
  const auto& theme = TCThemeHelper::sharedGTThemeHelper();
  NSUserDefaultsTCUserDefaults defaults;
  std::string label, value, mark;
  // Rows 0 and 1 keep this colour; the mail and password rows each replace it below.
  platform::Color colour = theme.getFontSectionColor();
  switch (ip.row) {
    case 0:
      label = "姓名";
      value = TCNameText::shown(defaults.nameText());
      break;
    case 1:
      label = "手机";
      value = TCNameText::shown(defaults.phoneNumberText());
      break;
    case 2: {
      label = "邮箱";
      // A new address still waiting for verification takes the place of the stored one, and the
      // row goes back to that one once the pending text is empty.
      const std::string pending = defaults.newMailText();
      if (pending.empty()) {
        value = TCNameText::shown(defaults.email().value_or(std::string()));
        // Tested on the text to be shown, so a missing address and an empty one both end up as
        // this notice instead of a blank row.
        if (value.empty()) value = platform::localized("(未设置)");
        colour = theme.getFontGray();
      } else {
        // The mark stays whole; a long address is cut before it.
        value = TCNameText::shown(pending);
        mark = platform::localized("(未验证)");
        colour = platform::Color::rgb(236, 111, 111);
      }
      break;
    }
    // Row 3 lands here, and so would any higher number, whereas the selection handler opens the
    // password screen for row 3 only.
    default:
      label = "密码";
      value = "修改登录密码";
      colour = theme.getFontColorBlack();
      break;
  }
  // The values are the service's records: each shown on its one line, in order.
  cell->setupCellWithData({{"label", platform::localized(label)}, {"labelValue", value}, {"labelMark", mark}});
  // Needed for every row, because a reused cell has gone back to its default colour. It also tints
  // the mark, so the pending address and its mark look alike.
  cell->setValueColor(colour);
  return cell;
}

void TCUserProfileViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  std::shared_ptr<platform::ViewController> next;
  // The numbers must follow the order used in tableViewCellForRowAtIndexPath; moving a row there
  // without moving it here opens the wrong screen.
  switch (ip.row) {
    case 0: next = std::make_shared<TCChangeUserNameViewController>(); break;
    case 1: next = std::make_shared<TCChangePhoneNumViewController>(); break;
    case 2: next = std::make_shared<TCChangeEmailViewController>(); break;
    case 3: next = std::make_shared<TCChangePwdViewController>(); break;
    default: return;
  }
  if (auto* nav = navigationController()) nav->pushViewController(next, true);
}

void TCUserProfileViewController::menuOpen() {
  auto sheet = platform::AlertController::make(std::nullopt, std::nullopt, platform::AlertControllerStyle::ActionSheet);
  sheet->addAction(platform::AlertAction::make(platform::localized("拍照"), platform::AlertActionStyle::Default,
                                               whileAlive<Self>([](Self& self, platform::AlertAction&) { self.pickFrom(true); })));
  sheet->addAction(platform::AlertAction::make(platform::localized("从手机相册选择"), platform::AlertActionStyle::Default,
                                               whileAlive<Self>([](Self& self, platform::AlertAction&) { self.pickFrom(false); })));
  sheet->addAction(platform::AlertAction::make(platform::localized("取消"), platform::AlertActionStyle::Cancel));
  presentViewController(sheet, true, {});
}

void TCUserProfileViewController::pickFrom(bool camera) {
  platform::ViewController* presenter = navigationController();
  // Outside a navigation controller the screen presents the picker itself.
  if (!presenter) presenter = this;
  UIImagePickerTools::sharedInstance()->showImagePickerControllerWithWillPickBlockWithFinishPickBlock(
      *presenter,
      [camera](platform::ImagePickerController& picker) {
        picker.setSourceType(camera ? platform::ImagePickerSourceType::Camera
                                    : platform::ImagePickerSourceType::SavedPhotosAlbum);
        picker.setMediaTypes({platform::kMediaTypeImage});
        picker.setAllowsEditing(false);
      },
      // A pick that comes back after this screen is gone starts nothing.
      whileAlive<Self>([](Self& self, platform::ImagePickerController&,
                          const std::optional<platform::ImagePickerMediaInfo>& info) {
        if (!info) return;
        // Editing is switched off in the picker, so the original is the usual source; an edited
        // picture still wins if one is delivered.
        auto picture = info->editedImage ? info->editedImage : info->originalImage;
        if (picture) self.uploadImage(picture);
      }));
}

bool TCUserProfileViewController::uploadImage(const std::shared_ptr<const platform::Image>& image) {
  showRequestOverlay(platform::localized("正在上传......."));
  const auto jpeg = platform::jpeg::encode(*image, 0.0);
  // The picture travels as base64 text, which turns every 3 bytes into 4 characters: 300,000 bytes
  // of JPEG become 400,000 characters, plus line breaks.
  const std::string filedata = NSDataBase64::base64EncodedStringWith64CharacterLineLength(jpeg);
  // The "+0000" is a fixed text and is right only because the formatter works in UTC. At 16:30:00
  // on a phone eight hours ahead, the name ends in "08:30:00 +0000.jpg". The fixed locale keeps
  // the digits independent of the phone's settings.
  const std::string filename =
      platform::DateFormatter("yyyy-MM-dd HH:mm:ss", "UTC", "en_US_POSIX").format(platform::currentDate()) +
      " +0000.jpg";
  // A bare weak pointer instead of whileAlive, because the success handler has work to do even
  // without the screen. The failure handler only touches the screen, so whileAlive suits it.
  std::weak_ptr<Self> weak = std::dynamic_pointer_cast<Self>(shared_from_this());
  UserCenterService::sharedUserCenterService()->uploadAvatorUserIdFilenameOkBlockNgBlock(
      filedata, NSUserDefaultsTCUserDefaults().userID().value_or(std::string()), filename,
      [weak](const nlohmann::json& result) {
        const auto url = result.is_object() ? result.find("url") : result.end();
        // An address longer than any picture's is kept by nobody: the upload failed.
        const bool hasUrl = result.is_object() && url != result.end() && url->is_string() &&
                            TCReplyTextLimits::fits(*url, TCReplyTextLimits::Kind::Url);
        auto self = weak.lock();
        if (!hasUrl) {
          // With the screen gone there is nobody to tell and nothing to store.
          if (!self) return;
          self->hideRequestOverlay(true);
          self->showMessage(FailureRecord::make(FailureRecord::kAlert, platform::localized(TCLoginService::kServerTrouble)));
          return;
        }
        // The request overlay is turned into the success notice and hides itself after 2 seconds,
        // so hideRequestOverlay is not called on this path. Without an overlay the notice is
        // skipped, but the address is still stored.
        if (self && self->HUD_) {
          self->HUD_->setCustomView(std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("right")));
          self->HUD_->setMode(platform::ProgressHUDMode::CustomView);
          self->HUD_->setLabelText(platform::localized("上传成功"));
          self->HUD_->hideAfterDelay(true, 2.0);
        }
        // The server has the picture now: store its address even when the screen is gone.
        NSUserDefaultsTCUserDefaults().setIcon_url(platform::PlistValue(url->get<std::string>()));
      },
      whileAlive<Self>([](Self& self, const FailureRecord& failure) {
        self.hideRequestOverlay(true);
        self.showMessage(failure);
      }));
  // Says only that the upload was started; its outcome arrives later in the two handlers.
  return true;
}
