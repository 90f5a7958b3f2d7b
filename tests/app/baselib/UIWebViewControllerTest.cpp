/*
 * Drives the web screen without a display. Each test runs on a temporary resource root holding one
 * small page, pushes the screen onto a navigation controller in the fixture's window and advances
 * time so that appearance and loading can run. The checks then mostly read what the web view
 * recorded (loads, scripts, history) and what the script bridge delivered to the page. The main
 * bundle's root is shared by the whole process, so SetUp swaps it and TearDown puts it back.
 * webView() is null until the screen has first appeared, so a test calls show() before it touches
 * the web view.
 */
#include "tests/support/test_paths.h"
#include "app/baselib/UIWebViewController.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/baselib/MoviePlayerView.h"
#include "app/baselib/TCToolbar.h"
#include "app/baselib/UIWebLoaderView.h"
#include "app/baselib/WebViewJavascriptBridge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/renderer.h"
#include "tests/app/baselib/baselib_fixture.h"

namespace fs = std::filesystem;
using platform::WebView;

namespace {

// Written to disk byte for byte and compared as a whole by htmlLoads(), so a change here changes
// both sides together. The title inside it is the one the tests expect on the screen.
constexpr const char* kPage = "<html><head><title>Agreement</title></head><body>Terms</body></html>";

// A resource root of the test's own with one page, restored afterwards.
class WebScreenTest : public BaselibTest {
 protected:
  void SetUp() override {
    BaselibTest::SetUp();
    // The process id keeps test programs running at the same time out of each other's directory.
    // Tests within one process run in turn and may reuse the name, since TearDown removes the
    // directory.
    dir = fs::temp_directory_path() / ("baselib-web-" + std::to_string(::getpid()));
    fs::create_directories(dir / "default.bundle/files");
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // anything can read the page.
    std::ofstream(dir / "default.bundle/files/agreement") << kPage;
    // The swapped root hides the real resources, so the shipped bundle has to be copied in for the
    // screen to find its own files.
    fs::copy(fs::path(duvtest::sourceDir()) / "resources/UIWebLoaderView.bundle", dir / "UIWebLoaderView.bundle",
             fs::copy_options::recursive);
    // Read before the next line sets the new root; the other way round, TearDown would restore the
    // temporary path.
    oldRoot = platform::Bundle::main().resourcePath();
    platform::Bundle::main().setResourcePath(dir.string());
    web = std::make_shared<UIWebViewController>();
    nav = std::make_shared<platform::NavigationController>(screen);
    window->setRootViewController(nav);
    advance(1);
  }
  void TearDown() override {
    // The root goes back before the directory is removed, so the bundle does not point at a
    // deleted path while the rest is torn down.
    platform::Bundle::main().setResourcePath(oldRoot);
    fs::remove_all(dir);
    BaselibTest::TearDown();
  }
  // Counts the loads that are HTML and equal kPage exactly. Blank loads and loads of a web address
  // are recorded too but do not count here.
  size_t htmlLoads() const {
    const auto& loads = web->webView()->loads();
    return static_cast<size_t>(std::count_if(loads.begin(), loads.end(), [](const WebView::Load& l) {
      return l.kind == WebView::Load::Kind::HTML && l.content == kPage;
    }));
  }
  void show() {
    nav->pushViewController(web, false);
    advance(1);
  }

  fs::path dir;
  std::string oldRoot;
  std::shared_ptr<UIWebViewController> web;
  std::shared_ptr<platform::NavigationController> nav;
};

// Follows the load count through three causes: 1 after the first appearance, 2 after coming back
// from another screen, 3 after a name is assigned while the screen is up.
TEST_F(WebScreenTest, LoadsTheResourcePageOnEveryAppearance) {
  web->view();
  web->setFileName("default.bundle/files/agreement");  // before the first appearance: nothing yet
  EXPECT_EQ(web->webView(), nullptr);
  show();
  ASSERT_TRUE(web->webView());
  EXPECT_EQ(htmlLoads(), 1u);
  EXPECT_EQ(web->title(), "Agreement");  // the loaded page's own title

  // Covering the screen and popping back makes it appear again with no new file name, so the
  // second load can come from the appearance alone.
  auto other = std::make_shared<platform::ViewController>();
  nav->pushViewController(other, false);
  advance(1);
  nav->popViewController(false);
  advance(1);
  EXPECT_EQ(htmlLoads(), 2u);
  // Assigned while shown: loaded at once.
  web->setFileName("default.bundle/files/agreement");
  // No time is advanced after the assignment, so the load must have been made inside setFileName
  // itself.
  EXPECT_EQ(htmlLoads(), 3u);
}

TEST_F(WebScreenTest, MissingPageShowsBlankAndTitleComesFromThePage) {
  web->setFileName("default.bundle/files/nothing-here");
  show();
  // Asserted, not just expected, because back() on an empty list is undefined.
  ASSERT_FALSE(web->webView()->loads().empty());
  EXPECT_EQ(web->webView()->loads().back().kind, WebView::Load::Kind::HTML);
  // A missing file still makes a load, with empty content, so a page shown earlier is replaced and
  // does not stay up under the new name.
  EXPECT_EQ(web->webView()->loads().back().content, "");

  // Sets the answer to the document.title script before the load, so that it is ready when the
  // finished page is asked for its title.
  web->webView()->setScriptResult("document.title", "Agreement");
  web->setFileName("default.bundle/files/agreement");
  advance(1);
  EXPECT_EQ(web->title(), "Agreement");
}

// The page's title goes on the bar, whose title is measured and drawn in every frame: a
// page's title of 64 KiB once cost 40 to 70 ms of every frame, one of a megabyte most of a
// second. The bar lays it out when it comes, and not again while it stays, and draws it
// from the start its line shows.
TEST_F(WebScreenTest, ALongPageTitleOnTheBarIsLaidOutOnceNotInEveryFrame) {
  // The phrase is 41 bytes long, so the loop stops after 1199 rounds at 49159 bytes, the first
  // multiple of 41 that reaches 48 << 10 = 49152.
  std::string title;  // the page stays below what is read away from the loop
  while (title.size() < (48u << 10)) title += "Conference room remote control agreement ";
  std::ofstream(dir / "default.bundle/files/titled") << "<title>" << title << "</title><p>Terms</p>";
  web->setFileName("default.bundle/files/titled");
  show();
  const auto label = nav->navigationBar()->titleLabel();
  ASSERT_FALSE(web->title().empty());
  EXPECT_EQ(label->text(), web->title());
  // Lays out and draws one whole frame and hands back its pixel data, so two frames can be
  // compared for equality.
  const auto frame = [&] {
    window->layoutIfNeeded();
    return platform::render(*window).data();
  };
  // Drawn before the counter is read, so the title's first layout is already in laidOut and
  // equality later on means no further layout at all.
  const auto first = frame();
  const size_t laidOut = label->textLayoutsMade();
  // Without this, a counter that stays at 0 would let the equality checks below pass while proving
  // nothing.
  EXPECT_GT(laidOut, 0u);
  for (int later = 0; later < 3; ++later) EXPECT_EQ(frame(), first);
  EXPECT_EQ(label->textLayoutsMade(), laidOut) << "later frames lay the title out no more";
  EXPECT_LE(label->drawnTextBytes(), platform::Label::kWholeLineBytes) << "a line draws the start it shows";
  // The page loaded again, its title set again: the bar keeps it as laid out.
  web->setFileName("default.bundle/files/titled");
  // Gives the second load time to finish and set the same title again; the counter must not move
  // for an unchanged text.
  advance(1);
  EXPECT_EQ(frame(), first);
  EXPECT_EQ(label->textLayoutsMade(), laidOut);
}

TEST_F(WebScreenTest, FinishedPageIsFittedToTheViewWidth) {
  web->setFileName("default.bundle/files/agreement");
  show();
  const auto& scripts = web->webView()->scripts();
  const double w = web->webView()->bounds().size.width;
  // The expected scripts are built from this width, so a view not yet laid out would make the
  // comparison meaningless.
  ASSERT_GT(w, 0);
  // Looks for a script by its full text. A script run for another width does not match, so the
  // width used must be that of the web view's own bounds.
  auto has = [&](const std::string& s) { return std::find(scripts.begin(), scripts.end(), s) != scripts.end(); };
  EXPECT_TRUE(has(UIWebLoaderView::viewportScript(w)));
  EXPECT_TRUE(has(UIWebLoaderView::resizeImagesScript(w)));
  EXPECT_TRUE(has("ResizeImages();"));
  char width[32], maxwidth[32];
  // %f writes six decimals: a width of 375 gives "width=375.000000," and, with 20 taken off for
  // the images, "maxwidth=355.000000;". Both fit the 32 bytes with their closing zero.
  std::snprintf(width, sizeof width, "width=%f,", w);
  std::snprintf(maxwidth, sizeof maxwidth, "maxwidth=%f;", w - 20);
  EXPECT_NE(UIWebLoaderView::viewportScript(w).find(width), std::string::npos);
  EXPECT_NE(UIWebLoaderView::viewportScript(w).find("user-scalable=no"), std::string::npos);
  EXPECT_NE(UIWebLoaderView::resizeImagesScript(w).find(maxwidth), std::string::npos);
  EXPECT_FALSE(web->webView()->activityIndicatorView()->isAnimating());
}

TEST_F(WebScreenTest, ToolbarEnablesBackAndForwardByHistory) {
  web->setShowsWebViewControls(true);
  web->setUrlString("https://example.test/a");
  show();
  auto bar = web->toolBar();
  ASSERT_TRUE(bar);
  // The later checks index the items directly, so the count is asserted first. Item 1 goes back,
  // item 2 goes forward and item 3 is the flexible space between the two groups.
  ASSERT_EQ(bar->items().size(), 6u);
  EXPECT_TRUE(TCToolbar::isFlexibleSpace(*bar->items()[3]));
  EXPECT_EQ(bar->frame().maxY(), web->view()->bounds().maxY());
  // The web view gives up exactly the bar's height, so the bar at the bottom edge covers none of
  // the page.
  EXPECT_EQ(web->webView()->frame().height(), web->view()->bounds().height() - TCToolbar::kHeight);
  EXPECT_FALSE(bar->items()[1]->isEnabled()) << "nothing to go back to";
  EXPECT_FALSE(bar->items()[2]->isEnabled());

  // A second address set while shown extends the history to a, b with b current: there is
  // something behind it and nothing ahead.
  web->setUrlString("https://example.test/b");
  advance(1);
  EXPECT_TRUE(bar->items()[1]->isEnabled());
  EXPECT_FALSE(bar->items()[2]->isEnabled());
  // Going back makes a current, which turns both buttons round: nothing is behind it now and b
  // lies ahead.
  web->actionWebView(UIWebViewController::kBackward);
  advance(1);
  EXPECT_EQ(web->webView()->currentLoad()->content, "https://example.test/a");
  EXPECT_FALSE(bar->items()[1]->isEnabled());
  EXPECT_TRUE(bar->items()[2]->isEnabled());

  const size_t before = web->webView()->loads().size();
  web->actionWebView(42);  // no such button
  advance(1);
  EXPECT_EQ(web->webView()->loads().size(), before);

  web->setShowsWebViewControls(false);
  // Switching the controls off drops the bar altogether, and the web view must take back the full
  // bounds.
  EXPECT_EQ(web->toolBar(), nullptr);
  EXPECT_EQ(web->webView()->frame(), web->view()->bounds());
}

TEST_F(WebScreenTest, ToolbarButtonsShowTheShippedPictures) {
  web->setShowsWebViewControls(true);
  show();
  const auto& items = web->toolBar()->items();
  // Index 3 is left out because it is the flexible space and carries no button.
  for (size_t i : {0u, 1u, 2u, 4u, 5u}) {
    auto button = std::dynamic_pointer_cast<platform::Button>(items[i]->customView());
    ASSERT_TRUE(button) << i;
    auto image = button->imageForState(platform::ControlState::Normal);
    ASSERT_TRUE(image) << button->accessibilityIdentifier();
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->width(), 24);
    // Drawn, not blank: some pixel is opaque and the corners are clear.
    bool inked = false;
    // The loops go by pixelWidth and pixelHeight because the picture has scale 2, so width() does
    // not count its pixels.
    for (int y = 0; y < image->pixelHeight(); ++y) {
      for (int x = 0; x < image->pixelWidth(); ++x) inked = inked || image->pixel(x, y).a == 255;
    }
    EXPECT_TRUE(inked) << button->accessibilityIdentifier();
    EXPECT_EQ(image->pixel(0, 0).a, 0);
  }
}

TEST_F(WebScreenTest, MessagesAndMoviesOnRequest) {
  web->setFileName("default.bundle/files/agreement");
  show();
  auto bridge = web->javascriptBridge();
  // Messages sent while the page was starting are already in this list, so the new ones are found
  // from this position on.
  const size_t before = bridge->deliveredToPage().size();
  web->sendMessage();
  web->callHandler();
  ASSERT_EQ(bridge->deliveredToPage().size(), before + 2);
  const auto& message = bridge->deliveredToPage()[before];
  // A plain message has no handler name while a handler call carries one. Both hold a response,
  // which shows that the page's answer came back.
  EXPECT_FALSE(message.handlerName);
  EXPECT_TRUE(message.data.is_string());
  EXPECT_TRUE(message.response);
  const auto& call = bridge->deliveredToPage()[before + 1];
  EXPECT_EQ(call.handlerName, UIWebViewController::kTestHandlerName);
  EXPECT_EQ(call.data, (nlohmann::json{{UIWebViewController::kGreetingKey, "Hi there, JS!"}}));
  EXPECT_TRUE(call.response);

  auto player = std::make_shared<MoviePlayerView>("https://media.example.test/a.mp4");
  // Set to None first, so that One after setupMovie must come from the screen and not from the
  // player's starting value.
  player->setRepeatMode(MoviePlayerView::RepeatMode::None);
  web->setupMovie(player);
  EXPECT_EQ(player->controlStyle(), MoviePlayerView::ControlStyle::Embedded);
  EXPECT_EQ(player->repeatMode(), MoviePlayerView::RepeatMode::One);
  EXPECT_TRUE(player->shouldAutoplay());
  EXPECT_EQ(player->superview(), web->view().get());
  const auto& s = platform::Screen::mainScreen().bounds().size;
  // Half the screen's width by half the height left under the status bar, at the top left corner;
  // on a 375 point wide screen the width is 187.5.
  EXPECT_EQ(player->frame(), platform::Rect(0, 0, s.width / 2, (s.height - platform::Screen::kStatusBarHeight) / 2));
}

TEST_F(WebScreenTest, PageMayOnlyLeadToWebAddresses) {
  web->setFileName("default.bundle/files/agreement");
  show();
  struct Case {
    std::string url;
    platform::WebNavigationType type;
    bool allowed;
  };
  // Covers a scheme in capitals, which is allowed, and "http:" with no host, which is refused
  // although its scheme is right. Other schemes are refused for each navigation type tried, so the
  // type does not open a way round the address check.
  const std::vector<Case> cases = {
      {"https://example.test/more", platform::WebNavigationType::LinkClicked, true},
      {"HTTP://example.test/", platform::WebNavigationType::LinkClicked, true},
      {"tel:10086", platform::WebNavigationType::LinkClicked, false},
      {"file:///etc/passwd", platform::WebNavigationType::LinkClicked, false},
      {"javascript:alert(1)", platform::WebNavigationType::Other, false},
      {"customscheme://x", platform::WebNavigationType::FormSubmitted, false},
      {"http:", platform::WebNavigationType::LinkClicked, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web->webView()->webViewShouldStartLoadWithRequest(*web->webView(), c.url, c.type), c.allowed) << c.url;
  }
}

TEST_F(WebScreenTest, ChannelWaitsForThePageAndPlaysOnlyWebVideos) {
  web->setFileName("default.bundle/files/agreement");
  web->view();
  // Pushed without advancing time: the bridge is there already, but the page has not loaded, so
  // nothing may have been delivered yet.
  nav->pushViewController(web, false);
  auto bridge = web->javascriptBridge();
  ASSERT_TRUE(bridge);
  EXPECT_TRUE(bridge->deliveredToPage().empty()) << "held until the page is ready";
  advance(1);
  // The messages held back come out together once the page is ready, in the order they were sent;
  // the second is the handler call.
  ASSERT_EQ(bridge->deliveredToPage().size(), 3u);
  EXPECT_EQ(bridge->deliveredToPage()[1].handlerName, UIWebViewController::kTestHandlerName);
  EXPECT_EQ(bridge->deliveredToPage()[1].data, (nlohmann::json{{"foo", "before ready"}}));

  struct Case {
    nlohmann::json data;
    bool plays;
  };
  // The accepted video stands last because moviePlayer() has to be null after each refused one.
  // The refused data cover a file address, a number where text belongs, and an array, which has no
  // keys to look up.
  const std::vector<Case> cases = {
      {{{"videoUrl", "file:///private/video.mp4"}}, false},
      {{{"videoUrl", 12}}, false},
      {nlohmann::json::array(), false},
      {{{"videoUrl", "https://media.example.test/clip.mp4"}}, true},
  };
  for (const auto& c : cases) {
    int answers = 0;
    bridge->receiveFromPage(std::string(UIWebViewController::kVideoHandlerName), c.data,
                            [&](const nlohmann::json&) { ++answers; });
    // The page gets exactly one answer for refused data as well; with none, its callback would
    // stay waiting.
    EXPECT_EQ(answers, 1) << c.data.dump();
    EXPECT_EQ(web->moviePlayer() != nullptr, c.plays) << c.data.dump();
  }
  auto player = web->moviePlayer();
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(player->contentURL(), "https://media.example.test/clip.mp4");
  EXPECT_EQ(player->repeatMode(), MoviePlayerView::RepeatMode::One);
  EXPECT_EQ(player->controlStyle(), MoviePlayerView::ControlStyle::None);
  EXPECT_EQ(player->frame().size.width, platform::Screen::mainScreen().bounds().size.width / 2);
  EXPECT_EQ(player->superview(), web->view().get());

  int defaultAnswers = 0;
  // With no handler name the message goes to the bridge's default handler, which must also answer
  // once, with a string.
  bridge->receiveFromPage(std::nullopt, "hello", [&](const nlohmann::json& r) {
    EXPECT_TRUE(r.is_string());
    ++defaultAnswers;
  });
  EXPECT_EQ(defaultAnswers, 1);
}

}  // namespace
