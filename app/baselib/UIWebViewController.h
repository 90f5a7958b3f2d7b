#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

class MoviePlayerView;
class TCToolbar;
class UIWebLoaderView;
class WebViewJavascriptBridge;

namespace platform {
class Control;
class BarButtonItem;
}  // namespace platform

// A screen showing one web page: a remote address or an HTML file of the resources,
// loaded afresh each time it appears, with an optional toolbar and a script channel that
// can start a video. Links from the page are followed only to http and https addresses.
// Main thread only.
class UIWebViewController : public platform::ViewController, public platform::WebViewDelegate {
 public:
  enum ToolbarTag { kHome = 0, kBackward = 1, kForward = 2, kRefresh = 3, kStop = 4 };
  static constexpr const char* kVideoHandlerName = "playVideo";
  static constexpr const char* kTestHandlerName = "testJavascriptHandler";
  static constexpr const char* kGreetingKey = "greetingFromApp";

  std::string className() const override { return "UIWebViewController"; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  // Containers size the root view after it is built: the bars follow its final bounds.
  void viewDidAppear(bool animated) override;

  bool showsWebViewControls() const { return showsWebViewControls_; }
  void setShowsWebViewControls(bool show);
  const std::optional<std::string>& urlString() const { return urlString_; }
  void setUrlString(std::optional<std::string> url);
  const std::optional<std::string>& fileName() const { return fileName_; }
  void setFileName(std::optional<std::string> name);

  void layoutViews();
  std::shared_ptr<platform::BarButtonItem> barButtonItemWithImageNamedTag(const std::string& image, int tag);
  void actionWebView(int senderTag);
  void updateWebViewControls();
  void loadUrlString(const std::optional<std::string>& url);
  void loadFilePage(const std::optional<std::string>& name);
  // Plays an http or https address the page sent; any other text is refused.
  bool playVideo(const std::string& address);
  // Embedded controls, the top-left quarter of the application frame, automatic start and
  // repeat of the one item; the player's view joins the screen's.
  void setupMovie(const std::shared_ptr<MoviePlayerView>& player);
  // A greeting to the page, and a call of its test handler; their answers are logged.
  void sendMessage();
  void callHandler();
  void removeSelfController(bool animated);
  void goBack(bool animated);

  bool webViewShouldStartLoadWithRequest(platform::WebView& v, const std::string& url,
                                         platform::WebNavigationType type) override;
  void webViewDidStartLoad(platform::WebView& v) override;
  void webViewDidFinishLoad(platform::WebView& v) override;
  void webViewDidFailLoadWithError(platform::WebView& v, int code, const std::string& message) override;

  std::shared_ptr<UIWebLoaderView> webView() const { return webView_; }
  std::shared_ptr<TCToolbar> toolBar() const { return toolBar_; }
  std::shared_ptr<WebViewJavascriptBridge> javascriptBridge() const { return javascriptBridge_; }
  std::shared_ptr<MoviePlayerView> moviePlayer() const { return player_; }

  // Whether the page may take the application to this address.
  static bool isWebAddress(const std::string& url);

 private:
  std::weak_ptr<platform::WebViewDelegate> selfAsDelegate();
  void frameViews();
  bool initialized_ = false;
  std::shared_ptr<UIWebLoaderView> webView_;
  std::shared_ptr<TCToolbar> toolBar_;
  bool showsWebViewControls_ = false;
  std::shared_ptr<WebViewJavascriptBridge> javascriptBridge_;
  std::optional<std::string> urlString_;
  std::optional<std::string> fileName_;
  std::shared_ptr<MoviePlayerView> player_;
  platform::NotificationCenter::Token playerFinished_;
  bool ownLoad_ = false;
};
