/*
 * Follows a page through its load: a spinner turns while the page is on its way, a loaded page is
 * fitted to the view by injected script, and each notification is handed on to an outer delegate
 * held weakly. Views are to be built with make(), because commonInit() registers the view as its
 * own platform delegate and the handlers here depend on that. The spinner is made at the first
 * start and reused by later loads.
 */
#include "app/baselib/UIWebLoaderView.h"

#include <cstdio>

std::shared_ptr<UIWebLoaderView> UIWebLoaderView::make(const platform::Rect& frame) {
  auto v = std::make_shared<UIWebLoaderView>(frame);
  v->commonInit();
  return v;
}

UIWebLoaderView::~UIWebLoaderView() {
  forward_.reset();
  // The base class call is spelled out because this class's own setDelegate would only change
  // where notifications are passed on.
  platform::WebView::setDelegate({});
}

void UIWebLoaderView::commonInit() {
  if (initialized_) return;
  // The platform view holds its delegate weakly; this view owns itself through its parent.
  platform::WebView::setDelegate(
      std::shared_ptr<platform::WebViewDelegate>(sharedSelf(), static_cast<platform::WebViewDelegate*>(this)));
  initialized_ = true;
  autoresizesContent_ = true;
}

bool UIWebLoaderView::webViewShouldStartLoadWithRequest(platform::WebView& v, const std::string& url,
                                                        platform::WebNavigationType type) {
  // With no outer delegate alive to ask, the load is allowed.
  auto d = forward_.lock();
  return d ? d->webViewShouldStartLoadWithRequest(v, url, type) : true;
}

void UIWebLoaderView::webViewDidStartLoad(platform::WebView& v) {
  if (!spinner_) {
    spinner_ = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorStyle::Gray);
    spinner_->setHidesWhenStopped(true);
    spinner_->setHidden(true);
    addSubview(spinner_);
  }
  // Centred again at each start, since the bounds may have changed after the spinner was made.
  const platform::Rect b = bounds();
  spinner_->setCenter({b.midX(), b.midY()});
  spinner_->setHidden(false);
  spinner_->startAnimating();
  if (auto d = forward_.lock()) d->webViewDidStartLoad(v);
}

void UIWebLoaderView::webViewDidFinishLoad(platform::WebView& v) {
  if (spinner_) spinner_->stopAnimating();
  // Fitting comes before forwarding, so the outer delegate hears of the finished load after the
  // fitting scripts have been run.
  if (autoresizesContent_) adjustContentForWebView(v);
  if (auto d = forward_.lock()) d->webViewDidFinishLoad(v);
}

void UIWebLoaderView::webViewDidFailLoadWithError(platform::WebView& v, int code, const std::string& message) {
  if (spinner_) spinner_->stopAnimating();
  if (auto d = forward_.lock()) d->webViewDidFailLoadWithError(v, code, message);
}

namespace {
std::string sixDecimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", v);
  return buf;
}
}  // namespace

std::string UIWebLoaderView::viewportScript(double width) {
  return "var c='width=" + sixDecimals(width) +
         ", initial-scale=1.0, minimum-scale=1.0, maximum-scale=1.0, user-scalable=no';"
         "var m=document.getElementsByName('viewport')[0];"
         "if(m){m.setAttribute('content',c);}else{m=document.createElement('meta');"
         "m.setAttribute('name','viewport');m.setAttribute('content',c);"
         "document.documentElement.firstChild.appendChild(m);}";
}

// Leaves 20 of the width free: for a width of 320 the limit is 300, and a 600 by 400 image becomes
// 300 by 200. The old width and height are both read before either is written, because the new
// height is worked out from them.
std::string UIWebLoaderView::resizeImagesScript(double width) {
  return "var s=document.createElement('script');s.type='text/javascript';"
         "s.text=\"function ResizeImages(){var maxwidth=" +
         sixDecimals(width - 20) +
         ";for(var i=0;i<document.images.length;i++){var img=document.images[i];"
         "img.style.width='';img.style.height='';"
         "if(img.width>maxwidth){var w=img.width,h=img.height;img.width=maxwidth;img.height=h*maxwidth/w;}}}\";"
         "document.getElementsByTagName('head')[0].appendChild(s);";
}

void UIWebLoaderView::adjustContentForWebView(platform::WebView& v) {
  const double w = v.bounds().size.width;
  v.stringByEvaluatingJavaScriptFromString(viewportScript(w));
  v.stringByEvaluatingJavaScriptFromString(resizeImagesScript(w));
  // The function exists in the page only once the script above has defined it.
  v.stringByEvaluatingJavaScriptFromString("ResizeImages();");
}
