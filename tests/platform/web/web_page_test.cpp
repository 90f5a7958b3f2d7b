#include "platform/web/web_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/renderer.h"
#include "platform/web/web_view.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/pixels.h"

namespace platform {
namespace {

class WebPageTextTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    WebView::setBackgroundRunner([](WebView::BackgroundJob job) { job(); });
    auto root = std::make_shared<View>(window->bounds());
    root->setBackgroundColor(Color::whiteColor());
    window->addSubview(root);
    web = std::make_shared<WebView>(Rect(20, 100, 200, 400));
    root->addSubview(web);
  }
  void TearDown() override {
    WebView::setBackgroundRunner({});
    UiTest::TearDown();
  }

  // The texts of the page's lines of `kind`, top to bottom.
  std::vector<std::string> linesOf(const std::string& kind) const {
    auto found = driver.findAll([&](const View& v) { return v.kind() == kind && v.isDescendantOfView(web.get()); });
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a->frameInWindow().minY() < b->frameInWindow().minY(); });
    std::vector<std::string> out;
    for (const auto& v : found) out.push_back(v->displayText());
    return out;
  }

  std::shared_ptr<WebView> web;
};

// pango draws a hyphen where it breaks a word too long for its line unless told not to: an
// address broken as "...@examplem-" / "ail.com" reads as another domain. A page's word
// broken over lines draws as its pieces do when the page itself breaks the lines there, in
// a paragraph, a heading and code.
TEST_F(WebPageTextTest, AWordBrokenOverLinesDrawsNoHyphenItsTextDoesNotHold) {
  const std::string address = "annabelle.conference.room.remote.user@examplemail.example.com";
  struct Case {
    const char* kind;  // of the lines
    std::string open, close;
  };
  const std::vector<Case> cases = {
      {"Text", "<p>", "</p>"},
      {"Heading", "<h2>", "</h2>"},
      {"Code", "<pre>", "</pre>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    web->loadHTMLString(c.open + address + c.close);
    advance(0);
    const std::vector<std::string> lines = linesOf(c.kind);
    ASSERT_GE(lines.size(), 2u);
    std::string joined, apart;
    for (const std::string& line : lines) {
      joined += line;
      apart += (apart.empty() ? "" : "<br>") + line;
    }
    EXPECT_EQ(joined, address);
    const Image broken = render(*window, 2);

    web->loadHTMLString(c.open + apart + c.close);
    advance(0);
    ASSERT_EQ(linesOf(c.kind), lines) << "each piece fits its line";
    EXPECT_EQ(duvtest::countDiffering(broken, render(*window, 2), web->frameInWindow(), 2), 0);
  }
}

}  // namespace
}  // namespace platform
