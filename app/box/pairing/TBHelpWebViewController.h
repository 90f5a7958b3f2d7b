#pragma once

#include <memory>
#include <string>

#include "app/box/pairing/TBSettingController.h"
#include "platform/web/web_view.h"

namespace platform {
class ActivityIndicatorView;
}  // namespace platform

// The box's user handbook on the help site, in a web view dimmed with a turning spinner
// while a page loads. Main thread only.
class TBHelpWebViewController : public TBSettingController, public platform::WebViewDelegate {
 public:
  // The help site: the setting "helpSiteURL", else the environment's TVBOX_HELP_SITE_URL,
  // else our own site.
  static constexpr const char* kHelpSiteKey = "helpSiteURL";
  static constexpr const char* kHelpSiteEnv = "TVBOX_HELP_SITE_URL";
  static constexpr const char* kDefaultHelpSite = "https://help.tvbox.example";
  static constexpr const char* kHandbookPath = "/box/user/index.html";
  static std::string helpSiteURL();

  std::string className() const override { return "TBHelpWebViewController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void dismissSelf() override;

  void webViewDidStartLoad(platform::WebView& web) override;
  void webViewDidFinishLoad(platform::WebView& web) override;

  std::shared_ptr<platform::WebView> webView() const { return webView_; }
  std::shared_ptr<platform::View> opaqueView() const { return opaqueView_; }
  std::shared_ptr<platform::ActivityIndicatorView> activityIndicatorView() const { return activityIndicatorView_; }

 private:
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::View> opaqueView_;
  std::shared_ptr<platform::ActivityIndicatorView> activityIndicatorView_;
};
