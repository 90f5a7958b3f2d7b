/*
 * Carries messages both ways between a web page and the application while standing in the loader
 * view's delegate chain. Outgoing messages pass through one gate, which holds them until a load
 * finishes and then releases them in the order sent. Incoming ones go to the handler registered
 * under their name or, unnamed, to the default handler. Each load start closes the gate again.
 */
#include "app/baselib/WebViewJavascriptBridge.h"

#include "app/baselib/UIWebLoaderView.h"
#include "engine/base/duv_logging.h"
#include "platform/foundation/json_util.h"

bool& WebViewJavascriptBridge::logging() {
  static bool on = false;
  return on;
}

std::shared_ptr<WebViewJavascriptBridge> WebViewJavascriptBridge::bridgeForWebView(
    const std::shared_ptr<UIWebLoaderView>& view, Handler defaultHandler) {
  auto bridge = std::make_shared<WebViewJavascriptBridge>();
  bridge->defaultHandler_ = std::move(defaultHandler);
  // Without a view the bridge is still returned, but its messages wait until someone reports a
  // finished load to it.
  if (view) view->setDelegate(bridge);
  return bridge;
}

void WebViewJavascriptBridge::registerHandler(const std::string& name, Handler handler) {
  // Registering a name again replaces its earlier handler.
  handlers_[name] = std::move(handler);
}

void WebViewJavascriptBridge::send(nlohmann::json data, Response response) {
  dispatch({std::nullopt, std::move(data), std::move(response)});
}

void WebViewJavascriptBridge::callHandler(const std::string& name, nlohmann::json data, Response response) {
  dispatch({name, std::move(data), std::move(response)});
}

void WebViewJavascriptBridge::dispatch(Outgoing message) {
  if (logging()) DUV_LOG(duv::LS_VERBOSE) << "bridge send " << platform::jsonExcerpt(message.data, duv::LogExcerpt());
  if (!ready_) {
    queued_.push_back(std::move(message));
    return;
  }
  delivered_.push_back(std::move(message));
}

void WebViewJavascriptBridge::receiveFromPage(const std::optional<std::string>& handlerName,
                                              const nlohmann::json& data, Response pageCallback) {
  if (logging()) DUV_LOG(duv::LS_VERBOSE) << "bridge receive " << platform::jsonExcerpt(data, duv::LogExcerpt());
  // Handlers may call respond unconditionally: calling an empty std::function would throw, so a
  // no-op stands in.
  Response respond = pageCallback ? pageCallback : Response([](const nlohmann::json&) {});
  if (handlerName) {
    auto it = handlers_.find(*handlerName);
    // A page naming a handler we never registered gets no answer.
    if (it != handlers_.end() && it->second) it->second(data, respond);
    return;
  }
  if (defaultHandler_) defaultHandler_(data, respond);
}

bool WebViewJavascriptBridge::webViewShouldStartLoadWithRequest(platform::WebView& v, const std::string& url,
                                                               platform::WebNavigationType type) {
  auto d = downstream_.lock();
  return d ? d->webViewShouldStartLoadWithRequest(v, url, type) : true;
}

void WebViewJavascriptBridge::webViewDidStartLoad(platform::WebView& v) {
  ready_ = false;
  if (auto d = downstream_.lock()) d->webViewDidStartLoad(v);
}

void WebViewJavascriptBridge::webViewDidFinishLoad(platform::WebView& v) {
  // Keeps the bridge alive should the downstream delegate drop its last other owner; this requires
  // that a shared_ptr already owns it.
  auto keep = shared_from_this();
  ready_ = true;
  // The queue moves before downstream is told, so whatever downstream sends in reply lands behind
  // the older messages.
  for (auto& m : queued_) delivered_.push_back(std::move(m));
  queued_.clear();
  if (auto d = downstream_.lock()) d->webViewDidFinishLoad(v);
}

void WebViewJavascriptBridge::webViewDidFailLoadWithError(platform::WebView& v, int code, const std::string& message) {
  // ready_ stays as the load start left it, false, so messages go on waiting for a load that
  // finishes.
  if (auto d = downstream_.lock()) d->webViewDidFailLoadWithError(v, code, message);
}
