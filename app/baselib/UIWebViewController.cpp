/*
 * Runs a screen around one web view: the first appearance builds the view, its script bridge and
 * the handler for video requests, and each appearance loads the chosen address or resource page
 * again. Load notifications come back here to refresh the toolbar and the title and to decide
 * which navigations may go ahead. The flag ownLoad_ ties the two directions together, as it marks
 * loads begun by this class so that the address check lets them through. Toolbar buttons and
 * bridge handlers reach the controller through weak pointers, so neither keeps it alive.
 */
#include "app/baselib/UIWebViewController.h"

#include <algorithm>
#include <cctype>

#include "app/baselib/MoviePlayerView.h"
#include "app/baselib/TCToolbar.h"
#include "app/baselib/UIWebLoaderView.h"
#include "app/baselib/WebViewJavascriptBridge.h"
#include "engine/base/duv_logging.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/json_util.h"
#include "platform/media/png_codec.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

namespace {
constexpr const char* kAck = "Response from the application";

// A page's message in a log line: the page decides its size, the line shows a bounded start.
std::string forLog(const nlohmann::json& message) { return platform::jsonExcerpt(message, duv::LogExcerpt()); }

constexpr const char* kGreeting = "A string sent from the application before the page was ready";
constexpr const char* kSecondGreeting = "A second string sent from the application";

// The main screen without its status bar: the origin moves down by the bar's height and the height
// shrinks by the same amount, so the bottom edge stays put.
platform::Rect applicationFrame() {
  platform::Rect s = platform::Screen::mainScreen().bounds();
  return platform::Rect(s.origin.x, s.origin.y + platform::Screen::kStatusBarHeight, s.size.width,
                        s.size.height - platform::Screen::kStatusBarHeight);
}

// The picture at the screen's scale when there is one ("name@2x.png"), else the plain one.
std::shared_ptr<const platform::Image> toolbarImage(const std::string& name) {
  // A file that is absent or cannot be read as a picture falls through to the next candidate. The
  // scale has to match the suffix for the picture to come out at the intended size: 88 pixels at
  // scale 2 make 44 points.
  for (const auto& [suffix, scale] : {std::pair<const char*, double>{"@2x", 2}, {"", 1}}) {
    const auto path = platform::Bundle::main().pathForResource(name + suffix, "png");
    if (!path) continue;
    if (auto img = platform::png::readFile(*path)) {
      img->setScale(scale);
      return std::make_shared<const platform::Image>(std::move(*img));
    }
  }
  return nullptr;
}

std::string lowerScheme(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme;
}
}  // namespace

bool UIWebViewController::isWebAddress(const std::string& url) {
  const std::string scheme = lowerScheme(url);
  return (scheme == "http" || scheme == "https") && url.size() > scheme.size() + 3 &&
         url.compare(scheme.size(), 3, "://") == 0;
}

// The result shares the controller's ownership count but points at its delegate base. It comes
// back weak, so handing it out does not prolong the controller's life, and it is empty when no
// shared pointer owns the controller.
std::weak_ptr<platform::WebViewDelegate> UIWebViewController::selfAsDelegate() {
  auto self = weak_from_this().lock();
  if (!self) return {};
  return std::shared_ptr<platform::WebViewDelegate>(self, static_cast<platform::WebViewDelegate*>(this));
}

void UIWebViewController::loadView() {
  auto root = std::make_shared<platform::View>(applicationFrame());
  root->setBackgroundColor(platform::Color::whiteColor());
  setView(root);
}

void UIWebViewController::viewWillAppear(bool animated) {
  platform::ViewController::viewWillAppear(animated);
  // Appearing again must not build a second web view or bridge; only the two loads at the end are
  // repeated.
  if (!initialized_) {
    initialized_ = true;
    webView_ = UIWebLoaderView::make();
    webView_->setDelegate(selfAsDelegate());
    webView_->setOpaque(true);
    webView_->setUserInteractionEnabled(true);
    webView_->setBackgroundColor(platform::Color::clear());
    view()->addSubview(webView_);
    // Comes after webView_ is set, because layoutViews() skips the web view's frame while there is
    // none.
    layoutViews();

    WebViewJavascriptBridge::enableLogging();
    javascriptBridge_ = WebViewJavascriptBridge::bridgeForWebView(
        webView_, [](const nlohmann::json& data, const WebViewJavascriptBridge::Response& respond) {
          DUV_LOG(duv::LS_VERBOSE) << "page says " << forLog(data);
          respond(kAck);
        });
    // The screen still hears of loads: the toolbar and the title follow them.
    javascriptBridge_->setDownstreamDelegate(selfAsDelegate());
    // The controller owns the bridge and the bridge holds this handler, so a strong capture would
    // close a cycle and neither would be freed.
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    javascriptBridge_->registerHandler(
        kVideoHandlerName, [weak](const nlohmann::json& data, const WebViewJavascriptBridge::Response& respond) {
          std::string address;
          // The page decides what it sends. A message that is not an object, or whose "videoUrl"
          // is missing or not a string, leaves the address empty, and playVideo() then refuses it.
          if (data.is_object()) {
            auto it = data.find("videoUrl");
            if (it != data.end() && it->is_string()) address = it->get<std::string>();
          }
          DUV_LOG(duv::LS_VERBOSE) << "page asks to play " << duv::LogExcerptOf(address);
          // The page gets its answer before the address is judged, so an acknowledgement does not
          // mean that a video started.
          respond(kAck);
          if (auto self = std::static_pointer_cast<UIWebViewController>(weak.lock())) self->playVideo(address);
        });
    // These three go to the bridge before the first load is requested below.
    javascriptBridge_->send(kGreeting, [](const nlohmann::json& r) { DUV_LOG(duv::LS_VERBOSE) << forLog(r); });
    javascriptBridge_->callHandler(kTestHandlerName, {{"foo", "before ready"}});
    javascriptBridge_->send(kSecondGreeting);
  }
  // An unset value makes its call do nothing. With both set, both loads are requested, the file's
  // page last.
  loadUrlString(urlString_);
  loadFilePage(fileName_);
}

void UIWebViewController::viewDidAppear(bool animated) {
  platform::ViewController::viewDidAppear(animated);
  frameViews();
}

// Positions what already exists and builds nothing, unlike layoutViews(). The bar takes the bottom
// strip and the web view the height left above it, or the full height without a bar.
void UIWebViewController::frameViews() {
  const platform::Rect b = view()->bounds();
  const double barHeight = toolBar_ ? TCToolbar::kHeight : 0;
  if (toolBar_) toolBar_->setFrame(platform::Rect(0, b.size.height - barHeight, b.size.width, barHeight));
  if (webView_) webView_->setFrame(platform::Rect(b.origin.x, b.origin.y, b.size.width, b.size.height - barHeight));
}

void UIWebViewController::setShowsWebViewControls(bool show) {
  showsWebViewControls_ = show;
  layoutViews();
}

void UIWebViewController::setUrlString(std::optional<std::string> url) {
  urlString_ = std::move(url);
  // Before the view is loaded the address is only stored; viewWillAppear() loads it later.
  if (isViewLoaded()) loadUrlString(urlString_);
}

void UIWebViewController::setFileName(std::optional<std::string> name) {
  fileName_ = std::move(name);
  if (isViewLoaded()) loadFilePage(fileName_);
}

// Brings the views in line with showsWebViewControls_ and can be called repeatedly: an existing
// toolbar is kept while controls are shown, and hiding them drops it, so that showing them again
// builds a new one.
void UIWebViewController::layoutViews() {
  auto root = view();
  const platform::Rect b = root->bounds();
  if (showsWebViewControls_) {
    if (!toolBar_) {
      toolBar_ = std::make_shared<TCToolbar>(
          platform::Rect(0, b.size.height - TCToolbar::kHeight, b.size.width, TCToolbar::kHeight));
      root->addSubview(toolBar_);
      // The order matters: updateWebViewControls() finds the backward and forward items by their
      // positions 1 and 2. The flexible space takes up the slack and pushes refresh and stop to
      // the far end.
      toolBar_->setItems({barButtonItemWithImageNamedTag("UIWebLoaderView.bundle/images/WebView_home", kHome),
                          barButtonItemWithImageNamedTag("UIWebLoaderView.bundle/images/WebView_Backward", kBackward),
                          barButtonItemWithImageNamedTag("UIWebLoaderView.bundle/images/WebView_Forward", kForward),
                          TCToolbar::flexibleSpace(),
                          barButtonItemWithImageNamedTag("UIWebLoaderView.bundle/images/WebView_Refresh", kRefresh),
                          barButtonItemWithImageNamedTag("UIWebLoaderView.bundle/images/WebView_Stop", kStop)});
    }
    updateWebViewControls();
    if (webView_) webView_->setFrame(platform::Rect(b.origin.x, b.origin.y, b.size.width, b.size.height - TCToolbar::kHeight));
  } else {
    if (toolBar_) toolBar_->removeFromSuperview();
    toolBar_.reset();
    if (webView_) webView_->setFrame(b);
  }
}

std::shared_ptr<platform::BarButtonItem> UIWebViewController::barButtonItemWithImageNamedTag(const std::string& image,
                                                                                             int tag) {
  auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
  if (auto img = toolbarImage(image)) button->setImageForState(img, platform::ControlState::Normal);
  // Keeps the part after the last slash, such as "WebView_home". Without a slash, rfind gives npos
  // and adding 1 wraps to 0, so the whole name is used.
  button->setAccessibilityIdentifier(image.substr(image.rfind('/') + 1));
  button->setTag(tag);
  button->sizeToFit();
  // A button without its picture still takes a finger.
  platform::Rect f = button->frame();
  button->setFrame(platform::Rect(f.origin.x, f.origin.y, std::max(f.width(), 44.0), std::max(f.height(), 44.0)));
  // The controller holds the toolbar and with it this button, so the action must not hold the
  // controller strongly.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  button->addTargetActionForControlEvents(
      [weak, tag](platform::Control&) {
        if (auto self = std::static_pointer_cast<UIWebViewController>(weak.lock())) self->actionWebView(tag);
      },
      platform::ControlEvent::TouchUpInside);
  auto item = platform::BarButtonItem::withCustomView(button);
  item->setTag(tag);
  return item;
}

void UIWebViewController::actionWebView(int senderTag) {
  if (!webView_) return;
  switch (senderTag) {
    case kHome:
      // Home means the stored address, not the first page shown; with no address set, nothing is
      // loaded.
      loadUrlString(urlString_);
      break;
    case kBackward:
      if (webView_->canGoBack()) webView_->goBack();
      break;
    case kForward:
      if (webView_->canGoForward()) webView_->goForward();
      break;
    case kRefresh:
      webView_->reload();
      break;
    case kStop:
      webView_->stopLoading();
      break;
    default:
      break;
  }
}

void UIWebViewController::updateWebViewControls() {
  if (!toolBar_) return;
  const bool back = webView_ && webView_->canGoBack();
  const bool forward = webView_ && webView_->canGoForward();
  const auto& items = toolBar_->items();
  auto enable = [&](size_t index, bool on) {
    if (index >= items.size() || !items[index]) return;
    items[index]->setEnabled(on);
    // The item wraps a button of its own, so the button is switched along with the item to keep
    // the two in the same state.
    if (auto b = std::dynamic_pointer_cast<platform::Control>(items[index]->customView())) b->setEnabled(on);
  };
  enable(1, back);
  enable(2, forward);
}

void UIWebViewController::loadUrlString(const std::optional<std::string>& url) {
  if (!url || !webView_) return;
  // Raised just for the duration of the call, so that webViewShouldStartLoadWithRequest() passes a
  // request asked about meanwhile. Questions that arrive after it is lowered are judged as the
  // page's own.
  ownLoad_ = true;
  webView_->loadRequest(*url);
  ownLoad_ = false;
}

void UIWebViewController::loadFilePage(const std::optional<std::string>& name) {
  if (!name || !webView_) return;
  // A missing page shows blank rather than failing.
  std::string html = platform::Bundle::main().textResource(*name).value_or(std::string());
  // Resource text has no web address to show, so the check on navigations would turn it away if
  // the flag were down.
  ownLoad_ = true;
  webView_->loadHTMLString(html, {});
  ownLoad_ = false;
}

bool UIWebViewController::playVideo(const std::string& address) {
  if (!isWebAddress(address)) {
    DUV_LOG(duv::LS_WARNING) << "refused to play a video that is not a web address";
    return false;
  }
  // One player started from here is on screen at a time: the earlier one's view is taken out
  // before its pointer is replaced.
  if (player_) player_->removeFromSuperview();
  player_ = std::make_shared<MoviePlayerView>(address);
  playerFinished_ = platform::NotificationCenter::defaultCenter().observe(
      MoviePlayerView::kPlaybackDidFinishNotification, [](const platform::Notification&) {}, player_.get());
  const platform::Rect app = applicationFrame();
  // Half of each side, so an application frame of 320 by 460 gives a player of 160 by 230.
  player_->setFrame(platform::Rect(0, 0, app.size.width / 2, app.size.height / 2));
  view()->addSubview(player_);
  player_->setControlStyle(MoviePlayerView::ControlStyle::None);
  player_->setShouldAutoplay(true);
  player_->setRepeatMode(MoviePlayerView::RepeatMode::One);
  player_->setContentMode(platform::ContentMode::ScaleAspectFit);
  player_->play();
  return true;
}

// The player stays the caller's: it is not stored in player_, so a later playVideo() does not
// remove it. Nor is play() called here; starting is left to the autoplay setting.
void UIWebViewController::setupMovie(const std::shared_ptr<MoviePlayerView>& player) {
  if (!player) return;
  player->setControlStyle(MoviePlayerView::ControlStyle::Embedded);
  const platform::Rect app = applicationFrame();
  player->setFrame(platform::Rect(0, 0, app.size.width / 2, app.size.height / 2));
  player->setShouldAutoplay(true);
  player->setRepeatMode(MoviePlayerView::RepeatMode::One);
  view()->addSubview(player);
}

void UIWebViewController::sendMessage() {
  // The bridge is made at the first appearance; until then there is nobody to send to and the call
  // does nothing.
  if (!javascriptBridge_) return;
  javascriptBridge_->send(kGreeting, [](const nlohmann::json& r) { DUV_LOG(duv::LS_VERBOSE) << "page answered " << forLog(r); });
}

void UIWebViewController::callHandler() {
  if (!javascriptBridge_) return;
  javascriptBridge_->callHandler(kTestHandlerName, {{kGreetingKey, "Hi there, JS!"}},
                                 [](const nlohmann::json& r) { DUV_LOG(duv::LS_VERBOSE) << "page answered " << forLog(r); });
}

void UIWebViewController::removeSelfController(bool animated) {
  platform::AnimationLog::shared().record("layer push fromLeft easeInEaseOut", animated ? 0.3 : 0);
  // Asking first avoids touching view() on a screen whose view was never loaded.
  if (isViewLoaded()) view()->removeFromSuperview();
}

void UIWebViewController::goBack(bool animated) {
  // The view leaves the screen before the controller leaves its parent.
  removeSelfController(animated);
  removeFromParentViewController();
}

bool UIWebViewController::webViewShouldStartLoadWithRequest(platform::WebView&, const std::string& url,
                                                            platform::WebNavigationType type) {
  // Our own loads, history and reloads go; anything the page starts must be a web address.
  if (ownLoad_ || type == platform::WebNavigationType::BackForward || type == platform::WebNavigationType::Reload) {
    return true;
  }
  if (isWebAddress(url)) return true;
  DUV_LOG(duv::LS_WARNING) << "refused a page link that is not a web address";
  return false;
}

void UIWebViewController::webViewDidStartLoad(platform::WebView&) { updateWebViewControls(); }

void UIWebViewController::webViewDidFinishLoad(platform::WebView& v) {
  updateWebViewControls();
  // The title comes from the page's own script environment, so it is read once the load has
  // finished.
  setTitle(v.stringByEvaluatingJavaScriptFromString("document.title"));
}

void UIWebViewController::webViewDidFailLoadWithError(platform::WebView&, int, const std::string&) {
  // A failed load can still change where back and forward lead; the title is left as it was.
  updateWebViewControls();
}
