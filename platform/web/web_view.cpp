/*
 * Takes a web view's load from an address, HTML string or file to a page in its scroll view.
 * start() asks the delegate and gets the HTML, readPage() parses it, and finish() hands the
 * document to the scroll view through showPage() and reports the end. The layout calls back for
 * pictures and links: picture() answers from a cache or begins a fetch or decode, whose result is
 * gathered by pictureCame() and placed later. Late results are matched against generation_ for a
 * load and pageNumber_ for a shown page, and dropped when the number has moved on.
 */
#include "platform/web/web_view.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/foundation/file_util.h"
#include "platform/foundation/http_client.h"
#include "platform/media/png_codec.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/web/web_page.h"

namespace platform {
namespace {

// Wants a non-empty scheme of letters, digits, '+', '-' or '.' before "://", and no space, tab or
// line break anywhere. "about:blank" fails here for lack of "://", so start() lets it through by
// name.
bool plausibleURL(const std::string& url) {
  auto colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  return url.find_first_of(" \n\r\t") == std::string::npos;
}

// A function-local static is made at first use, so a fetcher can be set during start-up whatever
// order other globals are made in. The reference lets setPageFetcher() assign to it.
WebView::PageFetcher& pageFetcher() {
  static WebView::PageFetcher fetcher;
  return fetcher;
}

// An address's scheme, lowercased; empty when it has none.
std::string schemeOf(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string scheme = url.substr(0, colon);
  // The lambda takes an unsigned char because tolower() is undefined for negative values, which a
  // plain char above 127 may have.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme;
}

// The scheme alone is not enough: "http:page" has the right one but lacks "://" and is refused. A
// matching scheme means a colon was found at scheme.size(), so compare() starts within the string.
bool fetchable(const std::string& url) {
  const std::string scheme = schemeOf(url);
  return (scheme == "http" || scheme == "https") && url.compare(scheme.size(), 3, "://") == 0;
}
// The scheme test must come first: it proves the string has at least five characters, so compare()
// at 4 cannot throw. It also makes the seven characters filePath() cuts off certain to be there.
bool localFile(const std::string& url) { return schemeOf(url) == "file" && url.compare(4, 3, "://") == 0; }

// A file address's path, its query and fragment cut off.
std::string filePath(const std::string& url) { return url.substr(7, url.find_first_of("?#") - 7); }

// Pages name pictures of any size; a picture is decoded only when its header announces
// at most this many pixels a side, so a small hostile file cannot claim a gigabyte.
constexpr uint32_t kMaxPictureSide = 4096;
// Pictures of one page that are read or fetched, inline ones included; later ones show
// their alt text.
constexpr size_t kMaxPicturesPerPage = 32;
// Pixels decoded for one page, all its pictures together: decoding is the costly part of
// a picture, and it takes memory and the background runner's time.
constexpr uint64_t kMaxPixelsPerPage = uint64_t(kMaxPictureSide) * kMaxPictureSide;

// The pixels a PNG's header announces, when they are within kMaxPictureSide a side; none
// for anything else.
std::optional<uint64_t> announcedPixels(std::string_view bytes) {
  static const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto byte = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
  // 24 bytes are the signature (8), the first chunk's length and type (4 each), then width and
  // height (4 each). Anything shorter would be indexed past its end below.
  if (bytes.size() < 24) return std::nullopt;
  for (size_t i = 0; i < sizeof signature; ++i) {
    if (byte(i) != signature[i]) return std::nullopt;
  }
  // PNG numbers are big-endian: bytes 0, 0, 2, 0 make 512. Widening each byte to uint32_t before
  // the shift keeps a top byte of 128 or more from overflowing a signed int.
  const auto side = [&](size_t at) {
    return uint32_t(byte(at)) << 24 | uint32_t(byte(at + 1)) << 16 | uint32_t(byte(at + 2)) << 8 | byte(at + 3);
  };
  // Checking each side before multiplying bounds the product at 4096 * 4096 = 16,777,216.
  if (side(16) > kMaxPictureSide || side(20) > kMaxPictureSide) return std::nullopt;
  return uint64_t(side(16)) * side(20);
}

// Null when the decoder gives no image, which can still happen after announcedPixels() has
// accepted the header. It touches no view state, so decodePicture() can run it on either thread.
std::shared_ptr<const Image> decodePNG(std::string_view bytes) {
  auto image = png::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return image ? std::make_shared<const Image>(std::move(*image)) : nullptr;
}

// The bytes of a "data:image/png;base64,..." address; nothing for any other data.
std::string inlinePictureBytes(const std::string& src) {
  // ";base64" is looked for before the comma, so the same letters in the data do not count. In
  // "data:image/png;base64,..." the comma is at 21 and the data starts at 22. The media type is
  // not compared: the signature check in announcedPixels() decides what is a PNG.
  const size_t comma = src.find(',');
  if (comma == std::string::npos || src.substr(0, comma).find(";base64") == std::string::npos) return {};
  gsize size = 0;
  guchar* bytes = g_base64_decode(src.c_str() + comma + 1, &size);
  // Copied with its size, since picture bytes may contain zeros that would end a C string early.
  // The buffer is GLib's, so it goes back through g_free().
  std::string data(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);
  return data;
}

// A reply's Content-Type headers as one value, as a browser reads them.
std::string contentTypeOf(const HttpResponse& reply) {
  std::string joined;
  // Repeated headers are joined in the order held: "text/html" and "charset=utf-8" become
  // "text/html, charset=utf-8". No header at all gives an empty string.
  for (auto [at, end] = reply.headers.equal_range("content-type"); at != end; ++at) {
    joined += (joined.empty() ? "" : ", ") + at->second;
  }
  return joined;
}

WebView::BackgroundRunner& backgroundRunner() {
  static WebView::BackgroundRunner runner;
  return runner;
}

// Runs work() on the background runner, unless `alive` has expired by the time it would
// start, and hands its result to done() in a turn of the main loop. work() holds only
// plain data; done() holds nothing the main thread alone may release, as the runner may
// drop it.
template <typename Result>
void inBackground(std::weak_ptr<const void> alive, std::function<Result()> work, std::function<void(Result)> done) {
  // The conditional yields a copy, which the reference keeps alive to the end of the call, so
  // installing another runner from within a job run at once does not destroy the one being called.
  const WebView::BackgroundRunner& runner = backgroundRunner() ? backgroundRunner() : WebView::backgroundThread();
  runner([alive = std::move(alive), work = std::move(work), done = std::move(done)] {
    // This spares the work for a load or page already gone. One that goes while work() runs is not
    // noticed here, so done() has to compare its generation or page number as well.
    if (alive.expired()) return;
    // Held by a shared pointer so that the posted function can be copied without copying a whole
    // document, and so that the result can be moved out of a lambda that is not mutable.
    auto result = std::make_shared<Result>(work());
    MainLoop::shared().post([done, result] { done(std::move(*result)); });
  });
}

// Local pages and pictures are read whole, within a bound: a page may name any path, and a
// device or a pipe there must neither hang the view nor be read without end.
constexpr std::size_t kMaxLocalFileBytes = 8u << 20;

std::string readFile(const std::string& path, bool& ok) {
  RegularFileRead read = readRegularFile(path, kMaxLocalFileBytes);
  // A failed read also answers an empty string, so callers must go by `ok` and not by the text.
  ok = read.bytes.has_value();
  return ok ? std::move(*read.bytes) : std::string();
}

}  // namespace

void WebView::setPageFetcher(PageFetcher fetcher) { pageFetcher() = std::move(fetcher); }

void WebView::setBackgroundRunner(BackgroundRunner runner) { backgroundRunner() = std::move(runner); }

WebView::BackgroundRunner WebView::backgroundThread() {
  return [](BackgroundJob job) {
    // Made with the first job and shared by all web views using this runner. It is never deleted,
    // so no destructor runs at exit under a job still at work.
    static DispatchQueue* const queue = new DispatchQueue("web view");
    queue->async(std::move(job));
  };
}

WebView::PageFetcher WebView::networkPageFetcher() { return networkPageFetcher(HttpClient::shared()); }

WebView::PageFetcher WebView::networkPageFetcher(HttpClient& client) {
  return [&client](const std::string& url, std::function<void(FetchedPage)> done) {
    HttpRequest request;
    request.url = url;
    client.send(
        std::move(request),
        [done](HttpResponse reply) {
          // The reply's status is not looked at and the error stays 0, so a "not found" page is
          // parsed and shown. For a picture such a reply then fails the PNG signature check.
          std::string contentType = contentTypeOf(reply);
          done({0, {}, std::move(reply.body), std::move(contentType)});
        },
        [done](const HttpError& error) { done({error.code, error.message, {}}); });
  };
}

WebView::WebView() {
  scroll_ = std::make_shared<WebPageView>();
  addSubview(scroll_);
  setBackgroundColor(Color::whiteColor());
}

// Sizes the scroll view at once, so a page can be laid out before the first layoutSubviews().
WebView::WebView(const Rect& frame) : WebView() {
  setFrame(frame);
  scroll_->setFrame(bounds());
}

void WebView::loadRequest(const std::string& url) { start({Load::Kind::URL, url, {}}, WebNavigationType::Other, true); }

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  start({Load::Kind::HTML, html, baseURL}, WebNavigationType::Other, true);
}

void WebView::loadFile(const std::string& path) { start({Load::Kind::File, path, {}}, WebNavigationType::Other, true); }

// Loads, followed links, history moves and reloads all come through here. `load` is taken by value
// because goBack() and goForward() pass an element of history_, the vector this method may resize.
void WebView::start(Load load, WebNavigationType type, bool addToHistory) {
  auto d = delegate_.lock();
  std::string url = load.kind == Load::Kind::URL ? load.content
                    : load.kind == Load::Kind::File ? "file://" + load.content
                                                     : (load.baseURL.empty() ? "about:blank" : load.baseURL);
  // Asked before anything below changes, so a refused request leaves the load under way running
  // and is not recorded in loads_.
  if (d && !d->webViewShouldStartLoadWithRequest(*this, url, type)) return;
  // The delegate hears of the old load's cancellation before the new one's start.
  if (loading_) stopLoading();
  loads_.push_back(load);
  if (addToHistory) {
    // A new load drops the entries ahead of the current one: with four entries and index_ 1, two
    // are kept, the new one is added and index_ becomes 2.
    if (index_ + 1 < static_cast<int>(history_.size())) history_.resize(static_cast<size_t>(index_ + 1));
    history_.push_back(load);
    index_ = static_cast<int>(history_.size()) - 1;
  }
  loading_ = true;
  uint64_t generation = ++generation_;
  // Replacing the token expires the weak pointers held by queued jobs of an earlier load, so they
  // end without parsing.
  loadAlive_ = std::make_shared<char>();
  int code = 0;
  std::string message;
  if (load.kind == Load::Kind::URL && !plausibleURL(load.content) && load.content != "about:blank") {
    code = kErrorBadURL;
    message = "unsupported URL";
  }
  // Emptied first, so a load that succeeds without bringing any HTML, such as "about:blank", shows
  // an empty page and not the last document.
  document_ = {};
  std::optional<std::string> html;
  if (code == 0) html = localPage(load, code, message);
  // Looked up after localPage() so that a planned failure wins over whatever the file gave. It is
  // used once; two planned for the same address serve two loads, in the order they were added.
  auto planned = std::find_if(failures_.begin(), failures_.end(), [&](const auto& f) { return std::get<0>(f) == url; });
  if (planned != failures_.end()) {
    code = std::get<1>(*planned);
    message = std::get<2>(*planned);
    failures_.erase(planned);
  }
  // Reported before the fetcher is called, so the start precedes the finish even when a fetcher
  // answers within the call.
  if (d) d->webViewDidStartLoad(*this);
  // Callbacks hold the view weakly and do nothing once it is gone. This needs the view to be owned
  // by a shared_ptr: otherwise the weak pointer is empty and no result arrives.
  std::weak_ptr<View> weak = weak_from_this();
  if (code == 0 && load.kind == Load::Kind::URL && fetchable(load.content) && pageFetcher()) {
    pageFetcher()(load.content, [weak, generation](FetchedPage page) {
      auto self = std::static_pointer_cast<WebView>(weak.lock());
      // A stopped or replaced load has a different generation_, so its late reply must not reach
      // readPage(), which would write over the newer load's document.
      if (!self || self->generation_ != generation) return;
      if (page.error != 0) {
        self->finish(generation, page.error, page.message);
        return;
      }
      self->readPage(generation, std::move(page.body), std::move(page.contentType), true);
    });
    return;
  }
  if (code == 0 && html) {
    // An HTML string is text, whatever charset a <meta> in it names.
    readPage(generation, std::move(*html), load.kind == Load::Kind::HTML ? "text/html; charset=utf-8" : "", false);
    return;
  }
  // Failures and loads with no HTML end here, a turn later, so the delegate hears the outcome
  // after the call that began the load has returned. With no fetcher installed, a web address
  // comes this way with code 0.
  ui_clock::soon([weak, generation, code, message] {
    if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->finish(generation, code, message);
  });
}

std::optional<std::string> WebView::localPage(const Load& load, int& code, std::string& message) const {
  if (load.kind == Load::Kind::HTML) return load.content;
  if (load.kind == Load::Kind::URL && !localFile(load.content)) return std::nullopt;  // fetched, if at all
  bool ok = false;
  std::string text = readFile(load.kind == Load::Kind::File ? load.content : filePath(load.content), ok);
  if (ok) return text;
  code = kErrorFileDoesNotExist;
  message = "The requested file does not exist";
  return std::nullopt;
}

void WebView::readPage(uint64_t generation, Body html, std::string contentType, bool finishNow) {
  std::weak_ptr<View> weak = weak_from_this();
  // A page of exactly 65,536 bytes is still parsed in this turn; one byte more goes to the runner.
  // The job owns its Body and content type, since it may run after this method has returned.
  if (html.size() > kReadAtOnceBytes) {
    inBackground<html::Document>(
        loadAlive_,
        [html = std::move(html), contentType = std::move(contentType)] {
          return html::parse(html.view(), {}, contentType);
        },
        [weak, generation](html::Document document) {
          auto self = std::static_pointer_cast<WebView>(weak.lock());
          // Checked here although finish() checks too: document_ is assigned before finish() is
          // called, and by then it may belong to a newer load.
          if (!self || self->generation_ != generation) return;
          self->document_ = std::move(document);
          self->finish(generation, 0, {});
        });
    return;
  }
  document_ = html::parse(html.view(), {}, contentType);
  if (finishNow) {
    finish(generation, 0, {});
    return;
  }
  // Local pages finish a turn later, so a caller can still finish its own set-up after asking for
  // the load. Fetched ones already arrive in a callback and need no such wait.
  ui_clock::soon([weak, generation] {
    if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->finish(generation, 0, {});
  });
}

void WebView::finish(uint64_t generation, int code, const std::string& message) {
  // The guard for results posted a turn ahead: stopLoading() or a newer start() in between makes
  // them void.
  if (generation_ != generation || !loading_) return;
  // Cleared before the delegate is called, so a load it begins from its callback is not taken as
  // cancelling this one. On failure showPage() is skipped and the page before stays.
  loading_ = false;
  if (code == 0) showPage();
  auto d = delegate_.lock();
  if (!d) return;
  if (code) d->webViewDidFailLoadWithError(*this, code, message);
  else d->webViewDidFinishLoad(*this);
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  scripts_.push_back(script);
  // Set results come first, so one for "document.title" overrides the page's own title.
  for (auto& [s, r] : scriptResults_) {
    if (s == script) return r;
  }
  // The one script screens ask of every page, answered as a browser would.
  if (script == "document.title") return title();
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

std::string WebView::title() const { return document_.title; }

std::string WebView::baseOf(const Load& load) const {
  if (load.kind == Load::Kind::URL) return load.content;
  if (load.kind == Load::Kind::HTML) return load.baseURL;
  std::error_code error;
  const auto absolute = std::filesystem::absolute(load.content, error);
  return error ? std::string() : "file://" + absolute.string();
}

// All picture state is reset before showDocument(), because a short page is laid out within that
// call and asks picture() at once, which needs the new base address and pixel budget.
void WebView::showPage() {
  pictures_.clear();
  pendingPictures_.clear();
  // The new token stops decodes of the earlier page that have not started; the new number drops
  // results of its fetches and of decodes already running.
  pageAlive_ = std::make_shared<char>();
  ++pageNumber_;
  // showPicturesPosted_ is left alone: a turn already posted still comes and clears it, and until
  // then it serves this page's pictures too.
  picturesCome_ = false;
  ui_clock::cancel(gatherTimer_);
  gatherTimer_ = 0;
  pixelsLeft_ = kMaxPixelsPerPage;
  auto load = currentLoad();
  shownBase_ = load ? baseOf(*load) : std::string();
  std::weak_ptr<View> weak = weak_from_this();
  WebPageLayout layout;
  // The scroll view keeps this layout and the web view owns the scroll view, so a strong pointer
  // here would keep both alive for good.
  layout.picture = [weak](const std::string& src) -> std::shared_ptr<const Image> {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    return self ? self->picture(src) : nullptr;
  };
  // The page's own address: the page before stays shown while this one is laid out.
  layout.follow = [weak, base = shownBase_](const std::string& href) {
    if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->followLinkFrom(base, href);
  };
  scroll_->setPageLayout(std::move(layout));
  scroll_->showDocument(document_);
}

void WebView::layoutSubviews() {
  View::layoutSubviews();
  scroll_->setFrame(bounds());
}

// Null means either that the picture is still to come or that it cannot be had; the layout shows
// the alt text for both. Answers are kept by resolved address, so a picture used twice on a page
// is decoded once.
std::shared_ptr<const Image> WebView::picture(const std::string& src) {
  const bool inline_ = schemeOf(src) == "data";
  const std::string url = inline_ ? src : html::resolveURL(shownBase_, src);
  if (url.empty()) return nullptr;
  if (auto known = pictures_.find(url); known != pictures_.end()) return known->second;
  // Already asked for: a second use of the address waits for the same fetch or decode.
  if (pendingPictures_.count(url)) return nullptr;
  // Failures count as well, since they stay in pictures_ as null. With 20 known and 12 pending,
  // the next new address is refused.
  if (pictures_.size() + pendingPictures_.size() >= kMaxPicturesPerPage) return nullptr;
  if (inline_) return decodePicture(url, inlinePictureBytes(src));
  if (localFile(url)) {
    // Only a page of this device's own may show its files.
    if (!localFile(shownBase_)) return pictures_[url] = nullptr;
    bool ok = false;
    std::string bytes = readFile(filePath(url), ok);
    return ok ? decodePicture(url, std::move(bytes)) : (pictures_[url] = nullptr);
  }
  // Nothing is noted for these, so they take none of the page's 32 places.
  if (!fetchable(url) || !pageFetcher()) return nullptr;
  // Fetched pictures come later; each is placed in its block of the page once come.
  pendingPictures_.insert(url);
  std::weak_ptr<View> weak = weak_from_this();
  pageFetcher()(url, [weak, url, page = pageNumber_](FetchedPage reply) {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    if (!self || self->pageNumber_ != page) return;
    // Erased before decoding, because decodePicture() puts the address back when the runner takes
    // over. The other order would lose that mark and let pictureCame() believe nothing is pending.
    self->pendingPictures_.erase(url);
    auto decoded = reply.error == 0 ? self->decodePicture(url, std::move(reply.body)) : (self->pictures_[url] = nullptr);
    self->pictureCame(decoded != nullptr);
  });
  return nullptr;
}

std::shared_ptr<const Image> WebView::decodePicture(const std::string& url, Body bytes) {
  const std::optional<uint64_t> pixels = announcedPixels(bytes.view());
  // The budget is charged by the header, before decoding, so pictures still on the runner already
  // count. One of 2048 by 2048 takes a quarter of it, so a fifth of that size is refused and
  // remembered as null.
  if (!pixels || *pixels > pixelsLeft_) return pictures_[url] = nullptr;
  pixelsLeft_ -= *pixels;
  // Both bounds must hold: 512 by 512 pixels is decoded now, unless its file exceeds 2 MiB.
  if (*pixels <= kDecodeAtOncePixels && bytes.size() <= kDecodeAtOnceBytes) {
    return pictures_[url] = decodePNG(bytes.view());
  }
  // Marked pending until the result comes, so another layout asking for it does not decode it
  // again or charge the budget twice.
  pendingPictures_.insert(url);
  std::weak_ptr<View> weak = weak_from_this();
  inBackground<std::shared_ptr<const Image>>(
      pageAlive_, [bytes = std::move(bytes)] { return decodePNG(bytes.view()); },
      [weak, url, page = pageNumber_](std::shared_ptr<const Image> image) {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        if (!self || self->pageNumber_ != page) return;
        self->pendingPictures_.erase(url);
        self->pictures_[url] = image;
        self->pictureCame(image != nullptr);
      });
  return nullptr;
}

// Failures must be reported too: if the last pending picture fails, those gathered before it are
// placed now and need not wait for the timer. While none has come that can be shown, there is
// nothing to place.
void WebView::pictureCame(bool shown) {
  picturesCome_ = picturesCome_ || shown;
  if (!picturesCome_) return;
  std::weak_ptr<View> weak = weak_from_this();
  if (pendingPictures_.empty()) {
    // The last one pending: served after the replies already queued.
    ui_clock::cancel(gatherTimer_);
    gatherTimer_ = 0;
    if (showPicturesPosted_) return;
    showPicturesPosted_ = true;
    ui_clock::soon([weak] {
      auto self = std::static_pointer_cast<WebView>(weak.lock());
      if (!self) return;
      self->showPicturesPosted_ = false;
      self->showPicturesCome();
    });
    return;
  }
  // The timer runs from the first picture and is not restarted. With others still pending,
  // pictures at 0 s and 0.1 s are placed together at 0.25 s; if the last one comes at 0.15 s, the
  // timer is cancelled and all are placed in a following turn.
  if (gatherTimer_) return;
  gatherTimer_ = ui_clock::after(kGatherPictures, [weak] {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    if (!self) return;
    self->gatherTimer_ = 0;
    self->showPicturesCome();
  });
}

void WebView::showPicturesCome() {
  if (!picturesCome_) return;
  // Cleared before refreshing, so a picture that comes afterwards starts a new round, and a second
  // call with nothing new does no work.
  picturesCome_ = false;
  scroll_->refresh();
}

void WebView::followLink(const std::string& href) { followLinkFrom(shownBase_, href); }

// `base` is the address of the page the link was laid out in, which can differ from shownBase_
// while a newer page is still being laid out.
void WebView::followLinkFrom(const std::string& base, const std::string& href) {
  if (href.empty() || href[0] == '#') return;  // the page itself: nothing to load
  const std::string url = html::resolveURL(base, href);
  const std::string scheme = schemeOf(url);
  if (url.empty() || scheme == "javascript" || scheme == "data" || scheme == "about") return;
  // A page from the network may not open this device's files.
  if (scheme == "file" && !localFile(base)) return;
  if (scheme == "http" || scheme == "https" || scheme == "file") {
    start({Load::Kind::URL, url, {}}, WebNavigationType::LinkClicked, true);
    return;
  }
  // These addresses, such as "mailto:" ones, do not go through start(), so the delegate is asked
  // here. Nothing is loaded, and history and page stay as they are.
  auto d = delegate_.lock();
  if (d && !d->webViewShouldStartLoadWithRequest(*this, url, WebNavigationType::LinkClicked)) return;
  Application::shared().openURL(url);
}

void WebView::goBack() {
  if (!canGoBack()) return;
  --index_;
  // Passing false keeps the entries ahead, so goForward() can return to them. index_ must already
  // name this entry when the load finishes, as showPage() takes the page's base address from it.
  start(history_[static_cast<size_t>(index_)], WebNavigationType::BackForward, false);
}

void WebView::goForward() {
  if (!canGoForward()) return;
  ++index_;
  start(history_[static_cast<size_t>(index_)], WebNavigationType::BackForward, false);
}

void WebView::reload() {
  // Runs the whole load again, so a file is read and an address fetched anew, without adding a
  // history entry.
  if (auto l = currentLoad()) start(*l, WebNavigationType::Reload, false);
}

void WebView::stopLoading() {
  if (!loading_) return;
  loading_ = false;
  // The new number voids replies and results still to come, and resetting loadAlive_ stops a parse
  // that has not started. Both happen before the delegate is told, so it finds no load under way
  // if it calls back into the view.
  ++generation_;
  loadAlive_.reset();
  if (auto d = delegate_.lock()) d->webViewDidFailLoadWithError(*this, kErrorCancelled, "cancelled");
}

}  // namespace platform
