/*
 * Shows a grouped table under an icon-and-version header and acts on the row that is tapped. The
 * screen is the table's data source and delegate as well as the mail composer's delegate, so taps
 * and the composer's closing come back to it. Row numbers tie the parts together: the switch that
 * fills the cells, the switch that handles taps and kRows in the header must change together. The
 * mail address and the hotline are read from the settings both for display and for the action, so
 * what is shown is what is used.
 */
#include "app/shell/TCAppAboutViewController.h"

#include "app/account/TCUserFieldCell.h"
#include "app/baselib/UIWebViewController.h"
#include "app/infra/TCServiceSettings.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"

namespace {
// Registration, dequeuing and the fallback cell share this one identifier; a cell under another
// name would not be matched for reuse.
constexpr const char* kAboutCellIdentifier = "cellFieldIdentifier";
constexpr double kVersionGap = 10;
constexpr double kValueRightInset = 15;
}  // namespace

void TCAppAboutViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("关于朗越云会议"));
}

void TCAppAboutViewController::initViews() {
  TCBaseViewController::initViews();
  // The table has to exist and be in the view before the constraints tie its edges to that view.
  setupTableViewMain();
  setUpContraint();
}

void TCAppAboutViewController::setupTableViewMain() {
  tableViewMain_ = std::make_shared<platform::TableView>(platform::Rect(), platform::TableViewStyle::Grouped);
  auto self = shared_from_this();
  // shared_from_this() gives a pointer to a base class that is unrelated to the table interfaces,
  // so a dynamic cast is needed to cross over to them. The screen must already be owned by a
  // shared_ptr here, so this cannot run from a constructor.
  tableViewMain_->setDelegate(std::dynamic_pointer_cast<platform::TableViewDelegate>(self));
  tableViewMain_->setDataSource(std::dynamic_pointer_cast<platform::TableViewDataSource>(self));
  tableViewMain_->setTableHeaderView(viewHeader());
  tableViewMain_->registerCellForReuseIdentifier(kAboutCellIdentifier, [](const std::string& id) {
    return std::make_shared<TCUserFieldCell>(platform::TableViewCellStyle::Default, id);
  });
  tableViewMain_->setSeparatorColor(TCThemeHelper::sharedGTThemeHelper().getCellLineColor());
  view()->addSubview(tableViewMain_);
}

void TCAppAboutViewController::setUpContraint() {
  auto root = view();
  platform::makeConstraints(tableViewMain_, [&](platform::ConstraintMaker& m) { m.edges().equalTo(root); });
}

std::shared_ptr<platform::View> TCAppAboutViewController::viewHeader() {
  // The width comes from the screen's view, because the table was made with an empty rectangle and
  // has no size of its own yet.
  auto header = std::make_shared<platform::View>(platform::Rect(0, 0, view()->bounds().width(), kHeaderHeight));
  imageView_ = std::make_shared<platform::ImageView>(TCResourceImage::imageNamed("icon"));
  imageView_->layer().cornerRadius = 10;
  imageView_->setClipsToBounds(true);
  // The icon gets its size before it is centred, and the label further down is placed from the
  // resulting frame. In a header 190 high, an icon 60 high is centred at 95 and ends at 125, so
  // the version text starts at 135.
  imageView_->sizeToFit();
  const platform::Rect h = header->bounds();
  imageView_->setCenter({h.midX(), h.midY()});
  header->addSubview(imageView_);

  versionLabel_ = std::make_shared<platform::Label>();
  // If the bundle has no version entry, the label shows the caption alone.
  const std::string version = platform::Bundle::main().infoString("CFBundleShortVersionString").value_or("");
  versionLabel_->setText(platform::localized("版本号: ") + version);
  versionLabel_->setTextColor(platform::Color::gray());
  versionLabel_->setFont(platform::Font::boldSystemFontOfSize(14));
  versionLabel_->sizeToFit();
  const platform::Rect icon = imageView_->frame();
  const platform::Rect v = versionLabel_->frame();
  versionLabel_->setFrame({h.midX() - v.width() / 2, icon.maxY() + kVersionGap, v.width(), v.height()});
  header->addSubview(versionLabel_);
  return header;
}

std::shared_ptr<platform::TableViewCell> TCAppAboutViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<TCUserFieldCell>(table.dequeueReusableCellWithIdentifier(kAboutCellIdentifier));
  // Covers both a table that returns no cell and a cell of another type, since the cast gives null
  // in either case; the code below uses the cell unchecked.
  if (!cell) cell = std::make_shared<TCUserFieldCell>(platform::TableViewCellStyle::Default, kAboutCellIdentifier);
  std::map<std::string, std::string> data;
  switch (ip.row) {
    case 0: data = {{"label", platform::localized("功能介绍")}, {"labelValue", ""}}; break;
    case 1: data = {{"label", platform::localized("用户协议")}, {"labelValue", platform::localized("朗越云会议使用协议")}}; break;
    case 2: data = {{"label", platform::localized("客服邮箱")}, {"labelValue", TCServiceSettings::serviceMail()}}; break;
    case 3: data = {{"label", platform::localized("客服热线")}, {"labelValue", TCServiceSettings::serviceHotline()}}; break;
    default: break;
  }
  cell->setupCellWithData(data);
  cell->labelValue()->setTextColor(TCThemeHelper::sharedGTThemeHelper().getFontGray());
  if (ip.row >= 2) {
    // The address and the number open nothing further: no indicator, the value at the edge.
    cell->setAccessoryType(platform::TableViewCellAccessoryType::None);
    cell->setValueRightInset(kValueRightInset);
  }
  return cell;
}

void TCAppAboutViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) {
  // Deselecting comes first, so the highlight is cleared for row 0 too, which has no case below
  // and does nothing more.
  table.deselectRowAtIndexPath(ip, true);
  switch (ip.row) {
    case 1: openAgreement(); break;
    case 2: actionMail(); break;
    case 3: actionPhone(); break;
    default: break;
  }
}

void TCAppAboutViewController::openAgreement() {
  auto web = std::make_shared<UIWebViewController>();
  web->view()->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getAppMainBg());
  web->setTitle(platform::localized("使用协议"));
  web->setFileName("default.bundle/files/agreement");
  // Outside a navigation controller nothing is pushed, and the page just built is released on
  // return.
  if (auto* navi = navigationController()) navi->pushViewController(web, true);
}

void TCAppAboutViewController::actionMail() {
  // Without a mail account the phone gives no composer.
  if (!platform::MailComposeViewController::canSendMail()) return;
  auto composer = std::make_shared<platform::MailComposeViewController>();
  // The pointer goes down to this class and then up to the delegate interface. Static casts are
  // enough here because the object is known to be of this class.
  composer->setMailComposeDelegate(
      std::static_pointer_cast<platform::MailComposeViewControllerDelegate>(
          std::static_pointer_cast<TCAppAboutViewController>(shared_from_this())));
  composer->setToRecipients({TCServiceSettings::serviceMail()});
  composer->setSubject("");
  composer->setMessageBodyIsHTML("", false);
  presentViewController(composer, true);
}

void TCAppAboutViewController::mailComposeControllerDidFinishWithResult(platform::MailComposeViewController& controller,
                                                                         platform::MailComposeResult,
                                                                         const std::optional<std::string>&) {
  // The result and the error are left unnamed and unread: sent, saved, cancelled or failed, the
  // composer just closes.
  controller.dismissViewController(true);
}

void TCAppAboutViewController::actionPhone() {
  // The hotline is appended exactly as row 3 displays it, so the setting must be dialable as
  // written and not merely readable.
  platform::Application::shared().openURL("telprompt://" + TCServiceSettings::serviceHotline());
}
