#include "app/uikit/TCBaseView.h"

#include <functional>
#include <memory>

#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/view_controller.h"

void TCBaseView::initViews() {
  BaseView::initViews();
  setBackgroundColor(TCThemeHelper::sharedGTThemeHelper().getAppMainBg());
  failure_.buildBanner(bounds().width());
  warningView();
}

void TCBaseView::warningView() { failure_.buildWarningBar(bounds().width()); }

void TCBaseView::initService() { BaseView::initService(); }

void TCBaseView::showMessage(const FailureRecord& record) {
  switch (record.code) {
    case FailureRecord::kInlineText:
      failure_.showBanner(*this, record.message, nullptr, true);
      break;
    case FailureRecord::kHud:
      failure_.showHud(*this, record.message, TCResourceImage::imageNamed("error_wrong"));
      break;
    case FailureRecord::kAlert: {
      // A plain alert: no link and no action even when the record has them. The fixed
      // "确定" is not looked up in the string tables.
      auto alert = std::make_shared<platform::AlertView>(record.title.value_or(std::string()), record.message,
                                                         std::weak_ptr<platform::AlertViewDelegate>(), "确定",
                                                         std::vector<std::string>{});
      alert->show();
      break;
    }
    case FailureRecord::kInlineLink: {
      std::function<void()> onLink;
      if (record.hasAction()) {
        // The screen is looked up when the link is tapped: the view may have moved since.
        std::weak_ptr<platform::View> self = weak_from_this();
        onLink = [record, self] {
          const auto view = std::dynamic_pointer_cast<TCBaseView>(self.lock());
          record.runAction(view ? view->viewController() : nullptr);
        };
      }
      failure_.showWarning(*this, record.message, record.link.value_or(std::string()), std::move(onLink));
      break;
    }
    default:  // 1000 and unknown codes show nothing here
      break;
  }
}

void TCBaseView::hideError() { failure_.hideError(); }

void TCBaseView::actionShowErrorLink() { failure_.runLinkAction(); }

platform::ViewController* TCBaseView::viewController() const {
  for (platform::View* v = superview(); v; v = v->superview()) {
    if (auto* vc = dynamic_cast<platform::ViewController*>(v->nextResponder())) return vc;
  }
  return nullptr;
}
