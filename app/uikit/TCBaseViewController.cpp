/*
 * Gives a screen its background and portrait orientation, and turns a failure record into one
 * visible presentation. The banner and the warning bar are built hidden in initViews, and
 * showMessage later picks a presentation by the record's code. Banner, overlay and bar go through
 * failure_, while the alert is a separate object held in alert_. A link's action receives the
 * screen itself, looked up through a weak pointer at the moment of the tap.
 */
#include "app/uikit/TCBaseViewController.h"

#include "app/uikit/TCAlertView.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/view.h"

TCBaseViewController::TCBaseViewController() : viewForGesture_(std::make_shared<platform::View>()) {}

// Registrations are keyed by this object's address, which must not stay in the notification centre
// after the screen is gone.
TCBaseViewController::~TCBaseViewController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void TCBaseViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  setEdgesForExtendedLayout(15);  // all four edges
  navigationItem().setBackBarButtonItem(platform::BarButtonItem::withTitle(platform::localized("返回")));
}

void TCBaseViewController::viewDidAppear(bool animated) {
  BaseViewController::viewDidAppear(animated);
  platform::Device::current().setOrientation(platform::Device::kOrientationPortrait);
}

int TCBaseViewController::supportedInterfaceOrientations() const { return platform::kOrientationPortrait; }

void TCBaseViewController::initViews() {
  BaseViewController::initViews();
  auto root = view();
  root->setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getAppMainBg());
  failure_.buildBanner(root->bounds().width());
  // This is a virtual call, so a subclass that overrides warningView gets its own version run
  // here.
  warningView();
}

void TCBaseViewController::warningView() { failure_.buildWarningBar(view()->bounds().width()); }

void TCBaseViewController::initService() { BaseViewController::initService(); }

void TCBaseViewController::showMessage(const FailureRecord& record) {
  auto root = view();
  switch (record.code) {
    case FailureRecord::kBanner:
      failure_.showBanner(*root, record.message, TCResourceImage::imageNamed("alert_red"), false);
      break;
    case FailureRecord::kInlineText:
      failure_.showBanner(*root, record.message, nullptr, true);
      break;
    case FailureRecord::kHud:
      failure_.showHud(*root, record.message, TCResourceImage::imageNamed("error_wrong"));
      break;
    case FailureRecord::kAlert: {
      alert_ = TCAlertView::titleMessageCancelButtonTitleOtherButtonTitles(
          record.title.value_or(std::string()), record.message, platform::localized("确定"), record.link);
      // The action gets this screen when the link is tapped; the alert must not keep it alive.
      std::weak_ptr<platform::ViewController> self = weak_from_this();
      alert_->setAlertBlock([record, self](bool link) {
        if (!link) return;
        const auto screen = self.lock();
        // The block holds its own copy of the record, so the action still runs after the screen is
        // gone; it then receives null.
        record.runAction(screen.get());
      });
      alert_->show();
      break;
    }
    case FailureRecord::kInlineLink:
      failure_.showWarning(*root, record.message, record.link.value_or(std::string()), linkActionOf(record));
      break;
    default:
      break;
  }
}

std::function<void()> TCBaseViewController::linkActionOf(const FailureRecord& record) {
  // An empty function stands for a link without an action: failure_ stores it, and neither a tap
  // nor actionShowErrorLink then runs anything.
  if (!record.hasAction()) return {};
  std::weak_ptr<platform::ViewController> self = weak_from_this();
  return [record, self] {
    const auto screen = self.lock();
    record.runAction(screen.get());
  };
}

void TCBaseViewController::hideError() { failure_.hideError(); }

void TCBaseViewController::actionShowErrorLink() { failure_.runLinkAction(); }

bool TCBaseViewController::endEditing(bool force) {
  view()->endEditing(force);
  return true;
}
