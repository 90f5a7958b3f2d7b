/*
 * Loads pages for a web view and reports each load's start and end to its delegate, without
 * rendering HTML or running scripts. The load calls, reload() and history moves go through
 * start(), which asks the delegate, cancels a running load, settles the error code and then either
 * calls the page fetcher or schedules finish(). A generation number ties every answer to its load,
 * so late ones are dropped. title() reads the current history entry, using the fetched body for a
 * URL.
 */
#include "platform/ui/web_view.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/foundation/http_client.h"
#include "platform/ui/animation.h"

namespace platform {
namespace {

bool plausibleURL(const std::string& url) {
  auto colon = url.find("://");
  // A colon at 0 means an empty scheme, as in "://host".
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    // isalnum() is undefined for negative values, hence the cast from a possibly signed char.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  return url.find_first_of(" \n\r\t") == std::string::npos;
}

WebView::PageFetcher& pageFetcher() {
  // One fetcher serves all web views. It is empty until setPageFetcher() is called, and start()
  // then finishes URL loads without fetching.
  static WebView::PageFetcher fetcher;
  return fetcher;
}

bool fetchable(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

std::string readFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  return ok ? std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) : std::string();
}

}  // namespace

void WebView::setPageFetcher(PageFetcher fetcher) { pageFetcher() = std::move(fetcher); }

WebView::PageFetcher WebView::networkPageFetcher() {
  return [](const std::string& url, std::function<void(FetchedPage)> done) {
    HttpRequest request;
    request.url = url;
    // A reply is passed on with code 0, which finish() reports as success; an error carries its
    // code and an empty body.
    HttpClient::shared().send(
        std::move(request), [done](const HttpResponse& reply) { done({0, {}, reply.body}); },
        [done](const HttpError& error) { done({error.code, error.message, {}}); });
  };
}

WebView::WebView() {
  scroll_ = std::make_shared<ScrollView>();
  addSubview(scroll_);
  setBackgroundColor(Color::whiteColor());
}

WebView::WebView(const Rect& frame) : WebView() {
  setFrame(frame);
  scroll_->setFrame(bounds());
}

void WebView::loadRequest(const std::string& url) { start({Load::Kind::URL, url, {}}, WebNavigationType::Other, true); }

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  start({Load::Kind::HTML, html, baseURL}, WebNavigationType::Other, true);
}

void WebView::loadFile(const std::string& path) { start({Load::Kind::File, path, {}}, WebNavigationType::Other, true); }

void WebView::start(Load load, WebNavigationType type, bool addToHistory) {
  auto d = delegate_.lock();
  std::string url = load.kind == Load::Kind::URL ? load.content
                    : load.kind == Load::Kind::File ? "file://" + load.content
                                                     : (load.baseURL.empty() ? "about:blank" : load.baseURL);
  // A refusal returns before the running load is cancelled or the new one recorded.
  if (d && !d->webViewShouldStartLoadWithRequest(*this, url, type)) return;
  if (loading_) stopLoading();
  // Unlike history_, loads_ also receives reloads and back or forward moves.
  loads_.push_back(load);
  if (addToHistory) {
    // A new load drops the entries ahead of the current one: with three entries and index_ 0,
    // history_ shrinks to one, then grows to two, and index_ becomes 1.
    if (index_ + 1 < static_cast<int>(history_.size())) history_.resize(static_cast<size_t>(index_ + 1));
    history_.push_back(load);
    index_ = static_cast<int>(history_.size()) - 1;
  }
  loading_ = true;
  // Taken before the delegate hears of the start, so a stopLoading() or new load made from that
  // callback outdates this one.
  uint64_t generation = ++generation_;
  int code = 0;
  std::string message;
  // "about:blank" has no "://" and would fail the check, so it is let through by name.
  if (load.kind == Load::Kind::URL && !plausibleURL(load.content) && load.content != "about:blank") {
    code = kErrorBadURL;
    message = "unsupported URL";
  } else if (load.kind == Load::Kind::File) {
    bool ok = false;
    // Only whether the file opens matters here; title() reads the text again when asked.
    readFile(load.content, ok);
    if (!ok) {
      code = kErrorFileDoesNotExist;
      message = "The requested file does not exist";
    }
  }
  auto planned = std::find_if(failures_.begin(), failures_.end(), [&](const auto& f) { return std::get<0>(f) == url; });
  if (planned != failures_.end()) {
    code = std::get<1>(*planned);
    message = std::get<2>(*planned);
    failures_.erase(planned);
  }
  // Keeps title() from reporting the previous page's title while this load runs.
  fetched_.clear();
  if (d) d->webViewDidStartLoad(*this);
  std::weak_ptr<View> weak = weak_from_this();
  if (code == 0 && load.kind == Load::Kind::URL && fetchable(load.content) && pageFetcher()) {
    pageFetcher()(load.content, [weak, generation](FetchedPage page) {
      auto self = std::static_pointer_cast<WebView>(weak.lock());
      // Checked before the body is stored, since finish() would reject a stale answer only after
      // it had overwritten the newer page's text.
      if (!self || self->generation_ != generation) return;
      self->fetched_ = std::move(page.body);
      self->finish(generation, page.error, page.message);
    });
    return;
  }
  // The weak pointer keeps a pending finish from prolonging the view's life. The view must be
  // owned by a shared_ptr, or the pointer never locks and the load never ends.
  ui_clock::soon([weak, generation, code, message] {
    if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->finish(generation, code, message);
  });
}

void WebView::finish(uint64_t generation, int code, const std::string& message) {
  if (generation_ != generation || !loading_) return;
  // Cleared before the delegate is called, so a load started from its callback is not preceded by
  // a cancellation of this finished one.
  loading_ = false;
  auto d = delegate_.lock();
  if (!d) return;
  if (code) d->webViewDidFailLoadWithError(*this, code, message);
  else d->webViewDidFinishLoad(*this);
}

// Records the script and answers with the first result stored for exactly that text, or an empty
// string.
std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  scripts_.push_back(script);
  for (auto& [s, r] : scriptResults_) {
    if (s == script) return r;
  }
  return {};
}

void WebView::setScriptResult(const std::string& script, std::string result) {
  scriptResults_.emplace_back(script, std::move(result));
}

void WebView::failNextLoadOf(const std::string& url, int code, std::string message) {
  failures_.emplace_back(url, code, std::move(message));
}

std::optional<WebView::Load> WebView::currentLoad() const {
  if (index_ < 0) return std::nullopt;
  return history_[static_cast<size_t>(index_)];
}

std::string WebView::title() const {
  auto load = currentLoad();
  if (!load) return {};
  std::string html;
  if (load->kind == Load::Kind::HTML) {
    html = load->content;
  } else if (load->kind == Load::Kind::URL) {
    html = fetched_;
  } else if (load->kind == Load::Kind::File) {
    bool ok = false;
    html = readFile(load->content, ok);
  }
  // Lowercasing byte by byte keeps the length, so offsets found in the copy also fit html, whose
  // original case is returned.
  auto lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto a = lower.find("<title>");
  auto b = lower.find("</title>");
  if (a == std::string::npos || b == std::string::npos || b < a) return {};
  // 7 is the length of "<title>". For "<title>Hi</title>", a is 0 and b is 9, giving two
  // characters from offset 7.
  return html.substr(a + 7, b - a - 7);
}

void WebView::goBack() {
  if (!canGoBack()) return;
  --index_;
  // Passing false keeps the entries ahead, so goForward() can return to them.
  start(history_[static_cast<size_t>(index_)], WebNavigationType::BackForward, false);
}

void WebView::goForward() {
  if (!canGoForward()) return;
  ++index_;
  start(history_[static_cast<size_t>(index_)], WebNavigationType::BackForward, false);
}

void WebView::reload() {
  if (auto l = currentLoad()) start(*l, WebNavigationType::Reload, false);
}

void WebView::stopLoading() {
  if (!loading_) return;
  loading_ = false;
  // Outdates the answer still on its way, which a later load could otherwise take for its own.
  ++generation_;
  if (auto d = delegate_.lock()) d->webViewDidFailLoadWithError(*this, kErrorCancelled, "cancelled");
}

}  // namespace platform
