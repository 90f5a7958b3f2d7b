#pragma once

#include <memory>
#include <string>

#include "platform/ui/activity_indicator.h"
#include "platform/web/web_view.h"

// A web view that shows a spinner while a page loads and fits a loaded page to its width,
// scaling down images wider than the view. Its platform delegate is always itself; the
// `delegate` property names where it passes each notification on. Make it with make().
// Main thread only.
class UIWebLoaderView : public platform::WebView, public platform::WebViewDelegate {
 public:
  static std::shared_ptr<UIWebLoaderView> make(const platform::Rect& frame = {});
  using platform::WebView::WebView;
  ~UIWebLoaderView() override;
  std::string kind() const override { return "WebView"; }

  std::weak_ptr<platform::WebViewDelegate> delegate() const { return forward_; }
  void setDelegate(std::weak_ptr<platform::WebViewDelegate> d) { forward_ = std::move(d); }
  bool autoresizesContent() const { return autoresizesContent_; }
  void setAutoresizesContent(bool a) { autoresizesContent_ = a; }
  std::shared_ptr<platform::ActivityIndicatorView> activityIndicatorView() const { return spinner_; }

  bool webViewShouldStartLoadWithRequest(platform::WebView& v, const std::string& url,
                                         platform::WebNavigationType type) override;
  void webViewDidStartLoad(platform::WebView& v) override;
  void webViewDidFinishLoad(platform::WebView& v) override;
  void webViewDidFailLoadWithError(platform::WebView& v, int code, const std::string& message) override;

  // Fits the page to the view's width and scales down wide images.
  void adjustContentForWebView(platform::WebView& v);
  static std::string viewportScript(double width);
  static std::string resizeImagesScript(double width);

 private:
  void commonInit();
  bool initialized_ = false;
  bool autoresizesContent_ = false;
  std::shared_ptr<platform::ActivityIndicatorView> spinner_;
  std::weak_ptr<platform::WebViewDelegate> forward_;
};
