#include "app/box/pairing/TBHelpWebViewController.h"

#include <gtest/gtest.h>

#include "tests/app/box/pairing/settings_fixture.h"

#include "platform/foundation/settings_store.h"
#include "platform/ui/activity_indicator.h"

namespace {

class TBHelpWebViewControllerTest : public SettingsPageTest {
 protected:
  void TearDown() override {
    platform::SettingsStore::standard().remove(TBHelpWebViewController::kHelpSiteKey);
    SettingsPageTest::TearDown();
  }
  static bool dimmed(const std::shared_ptr<TBHelpWebViewController>& page) {
    return !page->opaqueView()->isHidden() && page->activityIndicatorView()->isAnimating();
  }
};

TEST_F(TBHelpWebViewControllerTest, LoadsTheHandbookUnderTheDimmedOverlay) {
  platform::SettingsStore::standard().set(TBHelpWebViewController::kHelpSiteKey,
                                          platform::PlistValue("http://127.0.0.1:9/help"));
  auto page = push<TBHelpWebViewController>();
  ASSERT_FALSE(page->webView()->loads().empty());
  EXPECT_EQ(page->webView()->loads().front().content, "http://127.0.0.1:9/help/box/user/index.html");
  EXPECT_EQ(page->opaqueView()->backgroundColor(), platform::Color::black().withAlpha(0.6));
  EXPECT_EQ(page->title(), platform::localized("handbook"));
  advance(1);
  EXPECT_FALSE(page->webView()->isLoading());
  EXPECT_FALSE(dimmed(page));
  // A link followed inside the page dims it again until it has loaded.
  page->webView()->failNextLoadOf("http://127.0.0.1:9/help/next.html", -1009, "offline");
  page->webView()->loadRequest("http://127.0.0.1:9/help/next.html");
  EXPECT_TRUE(dimmed(page));
  advance(1);
  EXPECT_TRUE(dimmed(page)) << "a failed load leaves the overlay";
  page->dismissSelf();
  EXPECT_NE(navigation->topViewController(), page);
}

TEST_F(TBHelpWebViewControllerTest, TheDefaultSite) {
  EXPECT_EQ(TBHelpWebViewController::helpSiteURL(), getenv(TBHelpWebViewController::kHelpSiteEnv)
                                                        ? getenv(TBHelpWebViewController::kHelpSiteEnv)
                                                        : TBHelpWebViewController::kDefaultHelpSite);
}

}  // namespace
