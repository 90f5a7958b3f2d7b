/*
 * Exercises a help page that loads a web handbook beneath a dimming overlay with a spinner. The
 * site's address comes from a settings key that the tests set to a local address before they push
 * the page, since the load starts with the push. One test lets the web view's own loading run and
 * steps the clock; another installs a page fetcher that keeps the completion callbacks, so the
 * test decides when a load ends and can look at the overlay in between. The last test checks which
 * address is used when no setting is stored.
 */
#include "app/box/pairing/TBHelpWebViewController.h"

#include <gtest/gtest.h>

#include "tests/app/box/pairing/settings_fixture.h"

#include "platform/foundation/settings_store.h"
#include "platform/ui/activity_indicator.h"
#include "platform/web/web_view.h"

namespace {

class TBHelpWebViewControllerTest : public SettingsPageTest {
 protected:
  // The page fetcher is static and the settings store is shared, so both would outlive the test.
  // The fetcher set below also captures a local vector by reference and must not be called once
  // that test has returned.
  void TearDown() override {
    platform::WebView::setPageFetcher({});
    platform::SettingsStore::standard().remove(TBHelpWebViewController::kHelpSiteKey);
    SettingsPageTest::TearDown();
  }
  // Needs both signs at once: the overlay visible and the spinner turning.
  // EXPECT_FALSE(dimmed(page)) therefore passes as soon as one of the two is off.
  static bool dimmed(const std::shared_ptr<TBHelpWebViewController>& page) {
    return !page->opaqueView()->isHidden() && page->activityIndicatorView()->isAnimating();
  }
};

TEST_F(TBHelpWebViewControllerTest, LoadsTheHandbookUnderTheDimmedOverlay) {
  platform::SettingsStore::standard().set(TBHelpWebViewController::kHelpSiteKey,
                                          platform::PlistValue("http://127.0.0.1:9/help"));
  auto page = push<TBHelpWebViewController>();
  ASSERT_FALSE(page->webView()->loads().empty());
  // The stored address is a base: "/box/user/index.html" is appended to it.
  EXPECT_EQ(page->webView()->loads().front().content, "http://127.0.0.1:9/help/box/user/index.html");
  EXPECT_EQ(page->opaqueView()->backgroundColor(), platform::Color::black().withAlpha(0.6));
  EXPECT_EQ(page->title(), platform::localized("handbook"));
  advance(1);
  EXPECT_FALSE(page->webView()->isLoading());
  EXPECT_FALSE(dimmed(page));
  // A link followed inside the page dims it again until it has loaded.
  page->webView()->failNextLoadOf("http://127.0.0.1:9/help/next.html", -1009, "offline");
  // The failure is armed for this address before the load is requested, so the load that starts
  // here is the one that fails.
  page->webView()->loadRequest("http://127.0.0.1:9/help/next.html");
  EXPECT_TRUE(dimmed(page));
  advance(1);
  EXPECT_TRUE(dimmed(page)) << "a failed load leaves the overlay";
  // The overlay is still up after the failed load, and the page can be left all the same.
  page->dismissSelf();
  EXPECT_NE(navigation->topViewController(), page);
}

// The handbook's text shows once it has come; a link tapped in it loads the linked page
// under the overlay, and that page's text replaces the handbook's.
TEST_F(TBHelpWebViewControllerTest, ShowsTheHandbookAndFollowsItsLinks) {
  std::vector<std::pair<std::string, std::function<void(platform::WebView::FetchedPage)>>> asked;
  // Answers nothing at once: each request is stored with its callback, and the load stays open
  // until the test calls that callback.
  platform::WebView::setPageFetcher([&](const std::string& url, std::function<void(platform::WebView::FetchedPage)> done) {
    asked.emplace_back(url, std::move(done));
  });
  platform::SettingsStore::standard().set(TBHelpWebViewController::kHelpSiteKey,
                                          platform::PlistValue("http://127.0.0.1:9/help"));
  auto page = push<TBHelpWebViewController>();
  // The web view and its overlay follow the page's view as its container resizes it.
  for (const platform::Rect frame : {platform::Rect(0, 0, 320, 480), platform::Rect(0, 0, 375, 600)}) {
    navigation->view()->setFrame(frame);
    window->layoutIfNeeded();
    EXPECT_EQ(page->view()->bounds().width(), frame.width());
    EXPECT_EQ(page->webView()->frame(), page->view()->bounds());
    EXPECT_EQ(page->opaqueView()->frame(), page->view()->bounds());
  }
  // Exactly one request, although the view was resized twice above: a new layout does not load the
  // page again.
  ASSERT_EQ(asked.size(), 1u);
  asked[0].second({0, {}, "<title>Handbook</title><h1>Pairing</h1><p>Scan the code. See <a href='faq.html'>questions</a>.</p>"});
  EXPECT_FALSE(dimmed(page));
  EXPECT_NE(driver.findByText("Pairing"), nullptr) << driver.dump();
  // The tags are gone and the link's text runs on within the sentence, so the paragraph is found
  // as one text.
  EXPECT_NE(driver.findByText("Scan the code. See questions."), nullptr) << driver.dump();

  ASSERT_TRUE(driver.tapText("questions"));
  ASSERT_EQ(asked.size(), 2u);
  // The relative link replaces the last part of the handbook's address: index.html becomes
  // faq.html in the same directory.
  EXPECT_EQ(asked[1].first, "http://127.0.0.1:9/help/box/user/faq.html");
  EXPECT_TRUE(dimmed(page));
  asked[1].second({0, {}, "<h1>Questions</h1><p>Answers.</p>"});
  EXPECT_FALSE(dimmed(page));
  EXPECT_NE(driver.findByText("Questions"), nullptr) << driver.dump();
  EXPECT_EQ(driver.findByText("Pairing"), nullptr) << driver.dump();
}

TEST_F(TBHelpWebViewControllerTest, TheDefaultSite) {
  // The environment variable wins over the built-in default, so the expectation is worked out in
  // the same way and holds on a machine that sets it. A variable that is set but empty counts as
  // set.
  EXPECT_EQ(TBHelpWebViewController::helpSiteURL(), getenv(TBHelpWebViewController::kHelpSiteEnv)
                                                        ? getenv(TBHelpWebViewController::kHelpSiteEnv)
                                                        : TBHelpWebViewController::kDefaultHelpSite);
}

}  // namespace
