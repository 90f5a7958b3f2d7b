/*
 * Loads the handbook page into a web view and covers it with a dimmed layer and spinner while a
 * load runs. viewDidLoad stacks the views and starts the request last; the two web view callbacks
 * then show and hide the cover. helpSiteURL picks the site for each request from three sources in
 * a fixed order.
 */
#include "app/box/pairing/TBHelpWebViewController.h"

#include <cstdlib>

#include "platform/foundation/bundle.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

std::string TBHelpWebViewController::helpSiteURL() {
  // An empty stored value counts as unset. With an empty setting and a filled environment variable
  // the variable wins; with both empty the default is used.
  if (auto stored = platform::SettingsStore::standard().string(kHelpSiteKey); stored && !stored->empty()) {
    return *stored;
  }
  if (const char* env = std::getenv(kHelpSiteEnv); env && *env) return env;
  return kDefaultHelpSite;
}

void TBHelpWebViewController::viewDidLoad() {
  TBSettingController::viewDidLoad();
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
  setBackButton();
  const platform::Rect page = view()->bounds();
  // Both cover the page's view whatever size its container gives it under the bar.
  const auto fillView = [this](platform::ConstraintMaker& m) {
    m.top().left().equalTo(view());
    m.size().equalTo(view());
  };
  auto& screen = platform::Screen::mainScreen();
  webView_ = std::make_shared<platform::WebView>(
      platform::Rect(0, 0, screen.bounds().width(), screen.applicationFrame().height()));
  webView_->setUserInteractionEnabled(true);
  // shared_from_this needs the controller to be owned by a shared_ptr already, so this cannot move
  // into a constructor.
  webView_->setDelegate(std::dynamic_pointer_cast<TBHelpWebViewController>(shared_from_this()));
  webView_->setOpaque(false);
  webView_->setScalesPageToFit(true);
  view()->addSubview(webView_);
  platform::makeConstraints(webView_, fillView);

  opaqueView_ = std::make_shared<platform::View>(page);
  opaqueView_->setBackgroundColor(platform::Color::black().withAlpha(0.6));
  activityIndicatorView_ = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorStyle::White);
  activityIndicatorView_->setFrame(page);
  activityIndicatorView_->setCenter(opaqueView_->center());
  opaqueView_->addSubview(activityIndicatorView_);
  // Added after the web view so that the cover lies on top of it.
  view()->addSubview(opaqueView_);
  platform::makeConstraints(opaqueView_, fillView);

  // Comes last because the load callbacks use the spinner and the cover, which must exist by then.
  // The two strings are joined as they are: the path brings its own leading slash, so a configured
  // site should not end in one.
  webView_->loadRequest(helpSiteURL() + kHandbookPath);
}

void TBHelpWebViewController::viewWillAppear(bool animated) {
  TBSettingController::viewWillAppear(animated);
  setTitle(platform::localized("handbook"));
}

void TBHelpWebViewController::dismissSelf() {
  TBSettingController::dismissSelf();
  popSelf();
}

void TBHelpWebViewController::webViewDidStartLoad(platform::WebView&) {
  activityIndicatorView_->startAnimating();
  opaqueView_->setHidden(false);
}

void TBHelpWebViewController::webViewDidFinishLoad(platform::WebView&) {
  activityIndicatorView_->stopAnimating();
  opaqueView_->setHidden(true);
}
