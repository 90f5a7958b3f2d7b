#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/media/image.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"
#include "platform/web/html_text.h"
#include "platform/web/web_page.h"

namespace platform {

class HttpClient;
class WebView;

enum class WebNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool webViewShouldStartLoadWithRequest(WebView&, const std::string& /*url*/, WebNavigationType) { return true; }
  virtual void webViewDidStartLoad(WebView&) {}
  virtual void webViewDidFinishLoad(WebView&) {}
  virtual void webViewDidFailLoadWithError(WebView&, int /*code*/, const std::string& /*message*/) {}
};

// The stand-in for the embedded browser: it records what it was asked to load and the
// scripts evaluated, and reports start, finish or failure to its delegate on the main
// loop. Pages of http(s) addresses come from the page fetcher when one is installed (the
// application installs the network's); without one nothing is fetched. It runs no script.
// A page that loaded shows its text in the scroll view, one view per line (so the outline
// reads it), with its links followed by a tap and its PNG pictures shown where they can be
// had (inline data, local files, or fetched); a failed load leaves the page shown before.
// Reading a long page and decoding a large picture take too long for a turn of the main
// loop: they run on the background runner, and their results come back in a turn of
// their own. Main thread only.
class WebView : public View {
 public:
  // A reply's bytes: made once, then shared and never changed, so that a reply of tens of
  // megabytes goes from the network to the web views' thread without a copy.
  class Body {
   public:
    Body() = default;
    Body(std::string bytes) : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
    Body(const char* bytes) : Body(std::string(bytes)) {}
    Body(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
    std::string_view view() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }
    size_t size() const { return bytes_ ? bytes_->size() : 0; }
    // The one copy of the bytes; null for none.
    const std::shared_ptr<const std::string>& shared() const { return bytes_; }

   private:
    std::shared_ptr<const std::string> bytes_;
  };
  // One fetched page: the reply's body, or a failure with the platform's URL error number.
  struct FetchedPage {
    FetchedPage(int error = 0, std::string message = {}, Body body = {}, std::string contentType = {})
        : error(error), message(std::move(message)), body(std::move(body)), contentType(std::move(contentType)) {}
    int error;
    std::string message;
    Body body;
    std::string contentType;  // the reply's Content-Type, its values joined by ", "; may be empty
  };
  // Fetches `url` and calls `done` once, on the main loop.
  using PageFetcher = std::function<void(const std::string& url, std::function<void(FetchedPage)> done)>;
  // Process-wide; none (the default) finishes such loads at once with nothing fetched.
  static void setPageFetcher(PageFetcher fetcher);
  // GET through the shared HTTP client (or `client`, which must outlive the fetcher); any
  // HTTP reply is a page, as a browser shows it.
  static PageFetcher networkPageFetcher();
  static PageFetcher networkPageFetcher(HttpClient& client);

  // Runs each job it is given once, away from the main loop; a job reads only the data it
  // holds and posts its result to the main loop. A job whose load or page is gone by the
  // time it would start does nothing; a result for one gone is dropped.
  using BackgroundJob = std::function<void()>;
  using BackgroundRunner = std::function<void(BackgroundJob)>;
  // Process-wide; none (the default) is backgroundThread(). A test installs one that runs
  // the jobs when it chooses.
  static void setBackgroundRunner(BackgroundRunner runner);
  // The web views' thread: one job at a time, in the order given. It lives as long as the
  // process (a job may still run while the process exits).
  static BackgroundRunner backgroundThread();
  // A page of more bytes is read on the background runner. Reading costs up to about
  // 0.15 µs a byte on a loaded machine (the tree of 1 MB of "<b><p>x", a bold reopened in
  // every paragraph), so a page read in its turn takes about 10 ms at most there.
  static constexpr size_t kReadAtOnceBytes = 64u << 10;
  // A picture of more pixels, or of more bytes, is decoded on the background runner: a
  // 4096x4096 one took up to 0.6 s of a turn on a loaded machine, so one within these
  // takes about 10 ms at most there.
  static constexpr uint64_t kDecodeAtOncePixels = 512 * 512;
  static constexpr size_t kDecodeAtOnceBytes = 2u << 20;

  struct Load {
    enum class Kind { URL, HTML, File } kind;
    std::string content;  // the URL, the HTML text or the file path
    std::string baseURL;
    auto operator<=>(const Load&) const = default;
  };
  // Errors reported for failed loads (the platform's URL error numbers).
  static constexpr int kErrorBadURL = -1000;
  static constexpr int kErrorFileDoesNotExist = -1100;
  static constexpr int kErrorCancelled = -999;

  WebView();
  explicit WebView(const Rect& frame);
  std::string kind() const override { return "WebView"; }
  std::string displayText() const override { return title(); }

  void setDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }
  void loadRequest(const std::string& url);
  void loadHTMLString(const std::string& html, const std::string& baseURL = {});
  // A file from the resources, loaded like a "file://" URL.
  void loadFile(const std::string& path);
  // Every script is recorded; the answer is the one set for that script, else the page's
  // title for "document.title", else empty.
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
  void setScriptResult(const std::string& script, std::string result);
  // Makes the next load of `url` fail with the error (a test's way to see failures).
  void failNextLoadOf(const std::string& url, int code, std::string message);

  const std::vector<Load>& loads() const { return loads_; }
  const std::vector<std::string>& scripts() const { return scripts_; }
  std::optional<Load> currentLoad() const;
  // The <title> of the HTML shown: one we were given, or a page fetched.
  std::string title() const;
  bool isLoading() const { return loading_; }
  bool canGoBack() const { return index_ > 0; }
  bool canGoForward() const { return index_ + 1 < static_cast<int>(history_.size()); }
  void goBack();
  void goForward();
  void reload();
  void stopLoading();
  bool scalesPageToFit() const { return scales_; }
  void setScalesPageToFit(bool s) { scales_ = s; }
  std::shared_ptr<ScrollView> scrollView() const { return scroll_; }
  // The text of the page shown, as read from its HTML; empty before a page has loaded.
  const html::Document& page() const { return scroll_->document(); }
  // Follows a link of the page shown, as a tap on it does: web and file addresses load
  // here, other schemes go to the system (each after the delegate agrees).
  void followLink(const std::string& href);
  // How long pictures that come one after another are gathered to be placed together, at most.
  static constexpr double kGatherPictures = 0.25;

  void layoutSubviews() override;

 private:
  void start(Load load, WebNavigationType type, bool addToHistory);
  void finish(uint64_t generation, int code, const std::string& message);
  // The HTML of a load that has it at hand (given, or a local file); none for one fetched,
  // and none with the error set for a file that cannot be read.
  std::optional<std::string> localPage(const Load& load, int& code, std::string& message) const;
  // Reads the current load's HTML (in the charset `contentType` names, when it names one)
  // into its document and finishes the load: a short page now, finished in this turn
  // (`finishNow`) or the next; a longer one on the background runner, finished in the turn
  // its document comes back.
  void readPage(uint64_t generation, Body html, std::string contentType, bool finishNow);
  // The address relative links and pictures of the current load are taken against.
  std::string baseOf(const Load& load) const;
  void showPage();
  std::shared_ptr<const Image> picture(const std::string& src);
  // The picture in `bytes`, kept for `url` when its header is within the limits and the
  // page's budget (which it takes from): a small one decoded now and answered; a larger
  // one decoded on the background runner, pending until it comes (answered null).
  std::shared_ptr<const Image> decodePicture(const std::string& url, Body bytes);
  // A picture of the page shown that was pending has come (or failed): pictures that come
  // close together are placed together, when the last one pending has come or
  // kGatherPictures after the first of them, whichever is sooner.
  void pictureCame(bool shown);
  void showPicturesCome();
  // Follows a link of a page whose address is `base`: only a page of this device's own (a
  // file address) may open its files.
  void followLinkFrom(const std::string& base, const std::string& href);
  std::weak_ptr<WebViewDelegate> delegate_;
  std::vector<Load> loads_;
  std::vector<Load> history_;
  int index_ = -1;
  std::vector<std::string> scripts_;
  std::vector<std::pair<std::string, std::string>> scriptResults_;
  std::vector<std::tuple<std::string, int, std::string>> failures_;
  bool loading_ = false;
  uint64_t generation_ = 0;
  html::Document document_;  // the current load's page, read when its HTML came
  std::string shownBase_;  // of the page the scroll view shows
  // Pictures by absolute address; null for one that could not be had (not asked again).
  std::map<std::string, std::shared_ptr<const Image>> pictures_;
  std::set<std::string> pendingPictures_;  // fetched or decoded, not come yet
  // Live while the load, or the page shown, is the view's: background jobs for one gone
  // do nothing.
  std::shared_ptr<const void> loadAlive_;
  std::shared_ptr<const void> pageAlive_;
  uint64_t pageNumber_ = 0;  // of the page shown: pictures fetched for an earlier one are dropped
  bool picturesCome_ = false;  // pictures came that are not placed yet
  bool showPicturesPosted_ = false;
  uint64_t gatherTimer_ = 0;
  uint64_t pixelsLeft_ = 0;  // of the page's picture budget
  bool scales_ = false;
  std::shared_ptr<WebPageView> scroll_;
};

}  // namespace platform
