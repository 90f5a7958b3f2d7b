/*
 * Drives a WebView through its loads and checks what its delegate hears, in which order, and what
 * the view keeps afterwards. The two screen tests put the view under a root view, let a recording
 * delegate collect events as strings, and compare whole lists of them, so a missing, extra or
 * misplaced event fails. The first test installs no page fetcher; the second holds the fetcher's
 * callbacks and answers them by hand. The last test needs no view: it runs the real network
 * fetcher against a local server and pumps the shared main loop until each reply arrives.
 */
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/http_client.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/hang_deadline.h"
#include "tools/conf-server/conf_server.h"

namespace platform::testing {
namespace {

class PageWatcher : public WebViewDelegate {
 public:
  bool webViewShouldStartLoadWithRequest(WebView&, const std::string& url, WebNavigationType) override {
    // With a start position of 0, rfind can match only at the beginning: "blocked:page" gives 0
    // and is refused, while other addresses give npos and may load.
    return url.rfind("blocked:", 0) != 0;
  }
  void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
  void webViewDidFailLoadWithError(WebView&, int code, const std::string&) override {
    events.push_back("fail " + std::to_string(code));
  }
  std::vector<std::string> events;
};

TEST_F(ScreenTest, WebViewRecordsLoadsAndScriptsAndReportsToItsDelegate) {
  auto web = std::make_shared<WebView>(root->bounds());
  auto watcher = std::make_shared<PageWatcher>();
  web->setDelegate(watcher);
  root->addSubview(web);
  std::string file = ::testing::TempDir() + "/web_view_test_page.html";
  // The temporary stream closes at the end of this statement, so the file is fully written before
  // a case loads it.
  std::ofstream(file) << "<html><head><TITLE>Agreement</TITLE></head><body>text</body></html>";

  struct Case {
    std::function<void()> load;
    std::vector<std::string> events;
  };
  // The order of the cases matters: the checks after the loop rely on the file load being second
  // and the "down" load being the last recorded.
  const std::vector<Case> cases = {
      {[&] { web->loadRequest("https://example.invalid/help"); }, {"start", "finish"}},
      {[&] { web->loadFile(file); }, {"start", "finish"}},
      {[&] { web->loadFile(file + ".missing"); }, {"start", "fail -1100"}},
      {[&] { web->loadRequest("not a url"); }, {"start", "fail -1000"}},
      {[&] { web->loadRequest("blocked:page"); }, {}},
      {[&] {
         // The failure is set up for this one address before its load begins.
         web->failNextLoadOf("https://example.invalid/down", -1009, "offline");
         web->loadRequest("https://example.invalid/down");
       },
       {"start", "fail -1009"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    watcher->events.clear();
    cases[i].load();
    // A load that started finishes or fails only once the loop runs, so the events are compared
    // after this.
    advance(0);
    EXPECT_EQ(watcher->events, cases[i].events);
  }
  EXPECT_EQ(web->loads().size(), 5u);  // the blocked one never started
  EXPECT_EQ(web->loads()[1].kind, WebView::Load::Kind::File);

  web->loadHTMLString("<title>Inline</title>", "https://example.invalid/");
  EXPECT_EQ(web->title(), "Inline");
  web->goBack();
  // The failed load kept its place in the history, so going back from the inline page lands on it.
  EXPECT_EQ(web->currentLoad()->content, "https://example.invalid/down");
  advance(0);
  web->setScriptResult("document.title", "Inline");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "Inline");
  // A script with no result set evaluates to an empty string, yet it is still recorded.
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.close()"), "");
  EXPECT_EQ(web->scripts(), (std::vector<std::string>{"document.title", "window.close()"}));

  // A load replaced before it finishes is reported as cancelled, then the new one finishes.
  watcher->events.clear();
  web->loadRequest("https://example.invalid/a");
  web->loadRequest("https://example.invalid/b");
  advance(0);
  EXPECT_EQ(watcher->events, (std::vector<std::string>{"start", "fail -999", "start", "finish"}));
}

// Pages of http(s) addresses come from the installed fetcher; its replies arrive later.
TEST_F(ScreenTest, WebViewShowsThePagesItsFetcherBrings) {
  std::vector<std::pair<std::string, std::function<void(WebView::FetchedPage)>>> asked;
  WebView::setPageFetcher([&](const std::string& url, std::function<void(WebView::FetchedPage)> done) {
    asked.emplace_back(url, std::move(done));
  });
  auto web = std::make_shared<WebView>(root->bounds());
  auto watcher = std::make_shared<PageWatcher>();
  web->setDelegate(watcher);
  root->addSubview(web);

  web->loadRequest("http://127.0.0.1:9/help/index.html");
  advance(1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, "http://127.0.0.1:9/help/index.html");
  EXPECT_TRUE(web->isLoading()) << "no finish before the page came";
  asked[0].second({0, {}, "<html><head><title>Handbook</title></head></html>"});
  EXPECT_EQ(watcher->events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(web->title(), "Handbook");
  EXPECT_EQ(web->displayText(), "Handbook");

  // A reply to a load that another replaced is dropped; a failed fetch is reported.
  watcher->events.clear();
  web->loadRequest("http://127.0.0.1:9/a.html");
  web->loadRequest("http://127.0.0.1:9/b.html");
  // One request from the first load plus these two: the replaced load is asked[1], the current one
  // asked[2].
  ASSERT_EQ(asked.size(), 3u);
  asked[1].second({0, {}, "<title>A</title>"});
  asked[2].second({-1004, "could not connect", {}});
  EXPECT_EQ(watcher->events, (std::vector<std::string>{"start", "fail -999", "start", "fail -1004"}));
  EXPECT_EQ(web->title(), "");

  // Other kinds of load are not fetched.
  web->loadHTMLString("<title>Inline</title>");
  advance(0);
  EXPECT_EQ(asked.size(), 3u);
  // The fetcher is shared by all web views and refers to the local `asked`, so it is removed
  // before that list goes away.
  WebView::setPageFetcher({});
}

TEST(WebViewNetworkTest, TheNetworkFetcherBringsAnyReplyAsAPageAndReportsTransportFailures) {
  MainLoop::shared().reset();
  confserver::ConfServer server;
  server.reply("GET", "/page.html", confserver::Reply::text("<title>Served</title>", "text/html; charset=gbk"));
  const auto fetch = WebView::networkPageFetcher();
  struct Case {
    std::string url;
    int error;
    std::string body;
    std::string contentType;
  };
  const std::vector<Case> cases = {
      {server.baseUrl() + "/page.html", 0, "<title>Served</title>", "text/html; charset=gbk"},
      {server.baseUrl() + "/missing.html", 0, "no route", "text/plain"},  // the server's own error page
      {"http://127.0.0.1:1/", HttpError::CannotConnectToHost, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Fresh for each case, so an earlier reply cannot end the wait below.
    std::optional<WebView::FetchedPage> page;
    fetch(c.url, [&](WebView::FetchedPage p) { page = std::move(p); });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return page.has_value(); }, duvtest::kHangDeadline));
    EXPECT_EQ(page->error, c.error);
    EXPECT_EQ(page->body.view(), c.body);
    EXPECT_EQ(page->contentType, c.contentType);
  }
  MainLoop::shared().reset();
}

}  // namespace
}  // namespace platform::testing
