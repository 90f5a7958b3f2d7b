#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/web/web_view.h"

class UIWebLoaderView;

// The message channel between a page's scripts and the application. Messages sent before
// the page side is ready (its load finished) wait and go out once it is. The channel is
// the loader view's forward delegate and passes each load notification on downstream.
// Main thread only.
class WebViewJavascriptBridge : public platform::WebViewDelegate,
                                public std::enable_shared_from_this<WebViewJavascriptBridge> {
 public:
  using Response = std::function<void(const nlohmann::json&)>;
  using Handler = std::function<void(const nlohmann::json& data, const Response& respond)>;

  // A message on its way to the page.
  struct Outgoing {
    std::optional<std::string> handlerName;  // none: a plain message
    nlohmann::json data;
    Response response;
  };

  static void enableLogging() { logging() = true; }
  static bool& logging();

  static std::shared_ptr<WebViewJavascriptBridge> bridgeForWebView(const std::shared_ptr<UIWebLoaderView>& view,
                                                                   Handler defaultHandler);

  void setDownstreamDelegate(std::weak_ptr<platform::WebViewDelegate> d) { downstream_ = std::move(d); }
  void registerHandler(const std::string& name, Handler handler);
  void send(nlohmann::json data, Response response = {});
  void callHandler(const std::string& name, nlohmann::json data, Response response = {});

  // The page side: what reached it, and a message it sends (to a named handler or the
  // default one); its answer comes back through `pageCallback`.
  bool isPageReady() const { return ready_; }
  const std::vector<Outgoing>& deliveredToPage() const { return delivered_; }
  void receiveFromPage(const std::optional<std::string>& handlerName, const nlohmann::json& data,
                       Response pageCallback = {});

  bool webViewShouldStartLoadWithRequest(platform::WebView& v, const std::string& url,
                                         platform::WebNavigationType type) override;
  void webViewDidStartLoad(platform::WebView& v) override;
  void webViewDidFinishLoad(platform::WebView& v) override;
  void webViewDidFailLoadWithError(platform::WebView& v, int code, const std::string& message) override;

 private:
  void dispatch(Outgoing message);
  Handler defaultHandler_;
  std::map<std::string, Handler> handlers_;
  std::vector<Outgoing> queued_;
  std::vector<Outgoing> delivered_;
  bool ready_ = false;
  std::weak_ptr<platform::WebViewDelegate> downstream_;
};
