#include "platform/web/web_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/base64.h"
#include "platform/foundation/http_client.h"
#include "platform/media/png_codec.h"
#include "platform/ui/animation.h"
#include "platform/ui/renderer.h"
#include "platform/web/web_page.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/hang_deadline.h"

namespace platform {
namespace {

using testing::UiTest;

const char* const kPage =
    "<html><head><title>Handbook</title><style>h1{color:red}</style></head><body>"
    "<h1>Getting started</h1>"
    "<p>Scan the code on the television to pair the phone with the box. The box then joins the "
    "conference and the remote control screens show.</p>"
    "<ul><li>Volume</li><li>Camera <a href='camera.html'>details</a></li></ul>"
    "<p>The side panel arranges which attendees the television shows; the settings hold the "
    "box's network, camera, loudspeaker and microphone pages.</p>"
    "<script>document.write('never shown')</script>"
    "</body></html>";

class WebPageTest : public UiTest {
 protected:
  // Work for the background runner is done at once, on the test's thread; its result still
  // comes back in a turn of the loop of its own. Tests of that work install their own.
  void SetUp() override {
    UiTest::SetUp();
    WebView::setBackgroundRunner([](WebView::BackgroundJob job) { job(); });
    root = std::make_shared<View>(window->bounds());
    root->setBackgroundColor(Color::whiteColor());
    window->addSubview(root);
    web = std::make_shared<WebView>(Rect(20, 100, 300, 200));
    root->addSubview(web);
  }
  void TearDown() override {
    WebView::setPageFetcher({});
    WebView::setBackgroundRunner({});
    UiTest::TearDown();
  }

  std::vector<std::shared_ptr<View>> ofKind(const std::string& kind) const {
    auto found = driver.findAll([&](const View& v) { return v.kind() == kind && v.isDescendantOfView(web.get()); });
    std::reverse(found.begin(), found.end());  // in the page's order
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return a->frameInWindow().minY() < b->frameInWindow().minY();
    });
    return found;
  }
  std::vector<std::string> textsOf(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& v : ofKind(kind)) out.push_back(v->displayText());
    return out;
  }

  std::shared_ptr<View> root;
  std::shared_ptr<WebView> web;
};

// Counts pixels in a rectangle of the window (points) that pass `test`.
template <typename Test>
int countPixels(const Image& img, const Rect& r, double scale, Test test) {
  int n = 0;
  for (int y = static_cast<int>(r.minY() * scale); y < static_cast<int>(r.maxY() * scale); ++y) {
    for (int x = static_cast<int>(r.minX() * scale); x < static_cast<int>(r.maxX() * scale); ++x) {
      if (test(img.pixel(x, y))) ++n;
    }
  }
  return n;
}

bool dark(Image::Rgba p) { return p.r < 110 && p.g < 110 && p.b < 110; }
bool linkBlue(Image::Rgba p) { return p.b > 150 && p.r + 80 < p.b; }

TEST_F(WebPageTest, ALoadedPageDrawsItsTextInsideTheViewsFrame) {
  const Rect frame = web->frameInWindow();
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    web->loadHTMLString("<p></p>");
    advance(0);
    Image blank = render(*window, scale);
    EXPECT_EQ(countPixels(blank, frame, scale, dark), 0);

    web->loadHTMLString(kPage);
    EXPECT_EQ(countPixels(render(*window, scale), frame, scale, dark), 0) << "nothing before the page loaded";
    advance(0);
    Image shown = render(*window, scale);
    EXPECT_GT(countPixels(shown, frame, scale, dark), 500 * scale * scale);
    // The heading's line, then the paragraph's first line: text in both bands.
    const auto heading = ofKind("Heading");
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_GT(countPixels(shown, heading[0]->frameInWindow(), scale, dark), 30);
    const auto text = ofKind("Text");
    ASSERT_FALSE(text.empty());
    EXPECT_GT(countPixels(shown, text[0]->frameInWindow(), scale, dark), 30);
    // The link is drawn in its own colour.
    const auto links = ofKind("Link");
    ASSERT_EQ(links.size(), 1u);
    const Rect linkFrame = links[0]->frameInWindow();
    EXPECT_GT(countPixels(shown, linkFrame, scale, linkBlue), 5);
    EXPECT_EQ(countPixels(shown, linkFrame, scale, dark), 0);
    // The page is longer than the view; what lies past its bottom is not drawn outside it.
    ASSERT_GT(web->scrollView()->contentSize().height, frame.height());
    const Rect below(0, frame.maxY(), window->bounds().width(), window->bounds().height() - frame.maxY());
    const Rect left(0, frame.minY(), frame.minX(), frame.height());
    EXPECT_EQ(countPixels(shown, below, scale, dark), 0);
    EXPECT_EQ(countPixels(shown, left, scale, dark), 0);
  }
}

TEST_F(WebPageTest, TheOutlineListsThePageLineByLine) {
  web->loadHTMLString(kPage);
  advance(0);
  const std::string outline = driver.dump();
  EXPECT_NE(outline.find("WebView \"Handbook\""), std::string::npos) << outline;
  EXPECT_NE(outline.find("Heading \"Getting started\""), std::string::npos) << outline;
  EXPECT_NE(outline.find("ListItem \"• Volume\""), std::string::npos) << outline;
  EXPECT_NE(outline.find("Link \"details\""), std::string::npos) << outline;
  EXPECT_NE(outline.find("href=camera.html"), std::string::npos) << outline;
  EXPECT_EQ(outline.find("never shown"), std::string::npos) << outline;
  EXPECT_EQ(outline.find("color:red"), std::string::npos) << outline;
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "Handbook");

  // The paragraphs wrap into several lines that together read as the paragraphs, each
  // inside the page's width.
  const auto lines = textsOf("Text");
  ASSERT_GE(lines.size(), 3u);
  std::string joined;
  for (const auto& l : lines) joined += (joined.empty() ? "" : " ") + l;
  EXPECT_EQ(joined, web->page().blocks[1].text() + " " + web->page().blocks.back().text());
  for (const auto& v : ofKind("Text")) {
    const Rect f = v->frameInWindow();
    EXPECT_GE(f.minX(), web->frameInWindow().minX() + WebPageLayout::kMargin - 0.5);
    EXPECT_LE(f.maxX(), web->frameInWindow().maxX() - WebPageLayout::kMargin + 0.5);
  }
  // Headings are set larger than the text; list items are indented.
  EXPECT_GT(ofKind("Heading")[0]->frame().height(), ofKind("Text")[0]->frame().height() * 1.2);
  EXPECT_GT(ofKind("ListItem")[0]->frame().minX(), ofKind("Text")[0]->frame().minX());
}

TEST_F(WebPageTest, ChineseTextWrapsToTheWidthAndScrolls) {
  std::string paragraph;
  for (int i = 0; i < 12; ++i) paragraph += "你应使用本人的手机号码注册，并妥善保管帐号与密码。";
  web->loadHTMLString("<p>" + paragraph + "</p>");
  advance(0);
  auto wide = textsOf("Text");
  std::string joined;
  for (const auto& l : wide) joined += l;
  EXPECT_EQ(joined, paragraph);
  const double wideHeight = web->scrollView()->contentSize().height;

  // A narrower view lays the page out again: more lines, a taller page.
  web->setFrame(Rect(20, 100, 150, 200));
  window->layoutIfNeeded();
  const auto narrow = textsOf("Text");
  EXPECT_GT(narrow.size(), wide.size());
  EXPECT_GT(web->scrollView()->contentSize().height, wideHeight);
  EXPECT_EQ(web->scrollView()->frame(), web->bounds());

  // Scrolling moves the lines up through the view.
  const auto first = ofKind("Text")[0];
  const double before = first->frameInWindow().minY();
  web->scrollView()->setContentOffset({0, 100});
  EXPECT_DOUBLE_EQ(first->frameInWindow().minY(), before - 100);
}

TEST_F(WebPageTest, APageLoadedBeforeTheViewHasAWidthIsLaidOutOnceItHasOne) {
  auto unframed = std::make_shared<WebView>();
  root->addSubview(unframed);
  unframed->loadHTMLString("<h1>Later</h1><p>laid out at the width it gets</p>");
  advance(0);
  window->layoutIfNeeded();
  const auto headings = [&] {
    return driver.findAll([&](const View& v) { return v.kind() == "Heading" && v.isDescendantOfView(unframed.get()); });
  };
  EXPECT_TRUE(headings().empty());
  unframed->setFrame(Rect(0, 0, 200, 300));
  window->layoutIfNeeded();
  const auto lines = headings();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->displayText(), "Later");
  EXPECT_EQ(unframed->scrollView()->contentSize().width, 200);
}

class LinkWatcher : public WebViewDelegate {
 public:
  bool webViewShouldStartLoadWithRequest(WebView&, const std::string& url, WebNavigationType type) override {
    asked.push_back(url + (type == WebNavigationType::LinkClicked ? " (link)" : ""));
    return refuse.empty() || url.find(refuse) == std::string::npos;
  }
  std::vector<std::string> asked;
  std::string refuse;
};

TEST_F(WebPageTest, ATapOnALinkFollowsIt) {
  struct Case {
    std::string href;
    std::string refuse;
    std::vector<std::string> asked;  // what the delegate is asked after the page's own load
    std::string loaded;              // the address loaded next, if any
    std::string opened;              // the address handed to the system, if any
  };
  const std::vector<Case> cases = {
      {"b.html", "", {"http://h/docs/b.html (link)"}, "http://h/docs/b.html", ""},
      {"../top.html?x=1", "", {"http://h/top.html?x=1 (link)"}, "http://h/top.html?x=1", ""},
      {"https://other/p", "", {"https://other/p (link)"}, "https://other/p", ""},
      {"mailto:help@example.com", "", {"mailto:help@example.com (link)"}, "", "mailto:help@example.com"},
      {"mailto:help@example.com", "mailto", {"mailto:help@example.com (link)"}, "", ""},
      {"b.html", "b.html", {"http://h/docs/b.html (link)"}, "", ""},
      {"javascript:alert(1)", "", {}, "", ""},
      {"#section", "", {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.href + " refused: " + c.refuse);
    const size_t openedBefore = Application::shared().openedURLs().size();
    auto watcher = std::make_shared<LinkWatcher>();
    watcher->refuse = c.refuse;
    web->setDelegate(watcher);
    web->loadHTMLString("<p>Go <a href='" + c.href + "'>there</a> now</p>", "http://h/docs/a.html");
    advance(0);
    watcher->asked.clear();
    const size_t loads = web->loads().size();
    const auto links = ofKind("Link");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->displayText(), "there");
    ASSERT_TRUE(driver.tap(links[0]));
    EXPECT_EQ(watcher->asked, c.asked);
    if (c.loaded.empty()) {
      EXPECT_EQ(web->loads().size(), loads);
    } else {
      ASSERT_EQ(web->loads().size(), loads + 1);
      EXPECT_EQ(web->loads().back().content, c.loaded);
    }
    const auto all = Application::shared().openedURLs();
    const std::vector<std::string> opened(all.begin() + static_cast<long>(openedBefore), all.end());
    EXPECT_EQ(opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
    advance(0);
  }
}

TEST_F(WebPageTest, LinksOnAPageWithoutAnAddressGoNowhereUnlessAbsolute) {
  web->loadHTMLString("<p><a href='rel.html'>rel</a> <a href='http://h/abs.html'>abs</a></p>");
  advance(0);
  const size_t loads = web->loads().size();
  ASSERT_TRUE(driver.tap(driver.findByText("rel")));
  EXPECT_EQ(web->loads().size(), loads);
  ASSERT_TRUE(driver.tap(driver.findByText("abs")));
  ASSERT_EQ(web->loads().size(), loads + 1);
  EXPECT_EQ(web->loads().back().content, "http://h/abs.html");
}

std::string pngData(int w, int h, Image::Rgba color) {
  const auto bytes = png::encode(image_ops::imageWithColor(color, w, h));
  return "data:image/png;base64," + base64Encode(bytes.data(), bytes.size());
}

TEST_F(WebPageTest, PicturesShowScaledToThePageOrAsTheirAltText) {
  const double available = 300 - 2 * WebPageLayout::kMargin;
  struct Case {
    const char* name;
    std::string img;
    Size size;             // the picture's frame; empty when its alt text shows instead
    std::string altShown;  // the alt line when no picture shows
  };
  const std::vector<Case> cases = {
      {"a small picture keeps its size", "<img src='" + pngData(40, 10, {0, 160, 0, 255}) + "' alt='bar'>", {40, 10}, ""},
      {"a wide picture is scaled to the page", "<img src='" + pngData(552, 30, {0, 160, 0, 255}) + "' alt='w'>",
       {available, 15}, ""},
      {"sizes the page gives win", "<img src='" + pngData(40, 10, {0, 160, 0, 255}) + "' width=80 alt='x'>", {80, 20}, ""},
      {"a picture claiming more than 4096 pixels a side is not decoded",
       "<img src='" + pngData(4100, 1, {0, 160, 0, 255}) + "' alt='huge'>", {}, "huge"},
      {"damaged data", "<img src='data:image/png;base64,AAAA' alt='broken'>", {}, "broken"},
      {"a relative address on a page without one", "<img src='logo.png' alt='logo'>", {}, "logo"},
      {"no alt text and no picture shows nothing", "<img src='logo.png'>", {}, ""},
      // Read without a bound, a device never ends: the page would hang the view.
      {"a device named as a local picture is not read", "<img src='file:///dev/zero' alt='device'>", {}, "device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    web->loadHTMLString("<p>above</p>" + c.img + "<p>below</p>");
    advance(0);
    const auto pictures = driver.findAll([&](const View& v) {
      return dynamic_cast<const WebImageView*>(&v) != nullptr && v.isDescendantOfView(web.get());
    });
    const auto alts = textsOf("Image");
    if (c.size.width > 0) {
      ASSERT_EQ(pictures.size(), 1u);
      EXPECT_EQ(pictures[0]->frame().size, c.size);
      // Between the paragraphs, drawn in its own colour.
      const auto text = ofKind("Text");
      ASSERT_EQ(text.size(), 2u);
      EXPECT_GT(pictures[0]->frameInWindow().minY(), text[0]->frameInWindow().maxY());
      EXPECT_LT(pictures[0]->frameInWindow().maxY(), text[1]->frameInWindow().minY());
      const Image shown = render(*window);
      const Rect f = pictures[0]->frameInWindow();
      EXPECT_EQ(shown.pixel(static_cast<int>(f.midX()), static_cast<int>(f.midY())), (Image::Rgba{0, 160, 0, 255}));
    } else {
      EXPECT_TRUE(pictures.empty());
      EXPECT_EQ(alts, c.altShown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.altShown});
    }
  }
}

TEST_F(WebPageTest, PicturesOfFetchedPagesComeLater) {
  std::vector<std::pair<std::string, std::function<void(WebView::FetchedPage)>>> asked;
  WebView::setPageFetcher([&](const std::string& url, std::function<void(WebView::FetchedPage)> done) {
    asked.emplace_back(url, std::move(done));
  });
  web->loadRequest("http://h/help/index.html");
  ASSERT_EQ(asked.size(), 1u);
  asked[0].second({0, {}, "<h1>Help</h1><img src='img/box.png' alt='the box'><img src='/missing.png' alt='gone'>"});
  EXPECT_EQ(textsOf("Heading"), (std::vector<std::string>{"Help"}));
  EXPECT_EQ(textsOf("Image"), (std::vector<std::string>{"the box", "gone"})) << "alt texts while fetching";
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[1].first, "http://h/help/img/box.png");
  EXPECT_EQ(asked[2].first, "http://h/missing.png");

  const auto bytes = png::encode(image_ops::imageWithColor({200, 0, 0, 255}, 30, 20));
  asked[1].second({0, {}, std::string(bytes.begin(), bytes.end())});
  asked[2].second({0, {}, "<html>not found</html>"});
  advance(0);
  EXPECT_EQ(textsOf("Image"), (std::vector<std::string>{"the box", "gone"}));
  auto pictures = driver.findAll([&](const View& v) { return dynamic_cast<const WebImageView*>(&v) != nullptr; });
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0]->displayText(), "the box");
  EXPECT_EQ(pictures[0]->frame().size, (Size{30, 20}));
  // Laying the page out again asks for no picture twice.
  web->setFrame(Rect(0, 0, 200, 300));
  window->layoutIfNeeded();
  EXPECT_EQ(asked.size(), 3u);
}

TEST_F(WebPageTest, AFailedLoadLeavesThePageShownAndANewPageReplacesIt) {
  web->loadHTMLString("<title>First</title><p>first page</p>");
  advance(0);
  EXPECT_EQ(textsOf("Text"), (std::vector<std::string>{"first page"}));
  web->loadFile(::testing::TempDir() + "/no-such-page.html");
  advance(0);
  EXPECT_EQ(textsOf("Text"), (std::vector<std::string>{"first page"}));
  web->loadHTMLString("<p>second <b>page</b></p>");
  advance(0);
  EXPECT_EQ(textsOf("Text"), (std::vector<std::string>{"second page"}));
  EXPECT_EQ(web->scrollView()->contentOffset().y, 0);
}

// A fetched page is read in the charset its reply names before any its <meta> names, on
// the main loop or, when long, on the background runner; an HTML string is text already,
// whatever its <meta> says.
TEST_F(WebPageTest, PagesAreReadInTheCharsetTheirReplyNames) {
  std::vector<std::function<void(WebView::FetchedPage)>> replies;
  WebView::setPageFetcher([&](const std::string&, std::function<void(WebView::FetchedPage)> done) {
    replies.push_back(std::move(done));
  });
  const std::string padding(WebView::kReadAtOnceBytes, ' ');
  for (const std::string& after : {std::string(), padding}) {
    SCOPED_TRACE(after.size());
    web->loadRequest("http://h/gbk.html");
    ASSERT_FALSE(replies.empty());
    replies.back()({0, {}, "<meta charset=utf-8><p>\xd6\xd0\xce\xc4</p>" + after, "text/html; charset=GBK"});
    advance(0);
    EXPECT_EQ(textsOf("Text"), (std::vector<std::string>{"中文"}));
  }
  web->loadHTMLString("<meta charset=gbk><p>系统</p>");
  advance(0);
  EXPECT_EQ(textsOf("Text"), (std::vector<std::string>{"系统"}));
}

// One element with 100,000 attributes (0.9 MB) once held the main loop for most of a
// minute while the parser of the time read it; what is kept now is bounded, so the
// reading is quick, and the attribute that came last (here one that would hide the
// paragraph) is dropped.
TEST_F(WebPageTest, APageOfAHundredThousandAttributesKeepsOnlyTheFirstOnes) {
  std::string page = "<p";
  for (int i = 0; i < 100000; ++i) page += " a" + std::to_string(i);
  page += " hidden>still shown</p>";
  ASSERT_LT(page.size(), html::Limits{}.maxInputBytes);
  web->loadHTMLString(page);
  advance(0);
  EXPECT_EQ(textsOf("Text"), std::vector<std::string>{"still shown"});
}

// A first paragraph longer than the text limit once left the page blank.
TEST_F(WebPageTest, AParagraphOfThreeHundredThousandCharactersShowsCutAtTheLimit) {
  std::string paragraph;
  for (int i = 0; paragraph.size() < 300000; ++i) paragraph += "word" + std::to_string(i % 10) + " ";
  web->loadHTMLString("<p>" + paragraph + "</p>");
  advance(0);
  ASSERT_EQ(web->page().blocks.size(), 1u);
  EXPECT_TRUE(web->page().truncated);
  const std::string kept = web->page().blocks[0].text();
  EXPECT_GT(kept.size(), html::Limits{}.maxTextBytes - 8);
  EXPECT_EQ(paragraph.compare(0, kept.size(), kept), 0);
  const auto lines = textsOf("Text");
  ASSERT_GT(lines.size(), 1000u);
  EXPECT_EQ(lines.front().rfind("word0 word1", 0), 0u) << lines.front();
  EXPECT_LE(lines.size(), WebPageLayout::kMaxLines);
}

// Long text is laid out in pieces (one layout of it all costs pango far more than its
// size); the lines read as the text, with nothing lost or doubled where pieces meet, and
// break where the width ends, not where a piece does.
TEST_F(WebPageTest, LongTextBreaksIntoFullLinesWhereverItIsCut) {
  std::string words, cjk, linked;
  for (int i = 0; i < 600; ++i) words += "lorem" + std::to_string(i % 7) + " ";
  for (int i = 0; i < 900; ++i) cjk += "会议";
  for (int i = 0; i < 300; ++i) linked += "text <a href='p" + std::to_string(i % 3) + ".html'>link" + std::to_string(i % 3) + "</a> ";
  struct Case {
    const char* name;
    std::string html;
    std::string text;      // the lines joined as the outline reads them
    double slack;          // how short of the width a line may end, but the last
  };
  const std::vector<Case> cases = {
      {"words", "<p>" + words + "</p>", words.substr(0, words.size() - 1), 70},
      {"one long word", "<p>" + std::string(5000, 'w') + "</p>", std::string(5000, 'w'), 20},
      {"Chinese", "<p>" + cjk + "</p>", cjk, 20},
  };
  const double available = web->bounds().width() - 2 * WebPageLayout::kMargin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    web->loadHTMLString(c.html);
    advance(0);
    const auto lines = ofKind("Text");
    ASSERT_GT(lines.size(), 10u);
    std::string joined;
    for (const auto& l : lines) joined += (joined.empty() || c.text[joined.size()] != ' ' ? "" : " ") + l->displayText();
    EXPECT_EQ(joined, c.text);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      EXPECT_GT(lines[i]->frame().width(), available - c.slack) << "line " << i << ": " << lines[i]->displayText();
      EXPECT_LT(lines[i]->frame().minY(), lines[i + 1]->frame().minY());
    }
  }
  // Links keep their targets across the pieces; each part follows its own.
  web->loadHTMLString("<p>" + linked + "</p>");
  advance(0);
  const auto links = ofKind("Link");
  ASSERT_EQ(links.size(), 300u);
  for (size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(links[i]->displayText(), "link" + std::to_string(i % 3));
    EXPECT_EQ(std::static_pointer_cast<WebLinkView>(links[i])->href(), "p" + std::to_string(i % 3) + ".html");
  }
}

TEST_F(WebPageTest, APageStopsAtItsLimitOfLines) {
  std::string lines;
  for (size_t i = 0; i < WebPageLayout::kMaxLines + 5000; ++i) lines += "l\n";
  web->loadHTMLString("<pre>" + lines + "</pre><p>after</p>");
  advance(0);
  EXPECT_EQ(ofKind("Code").size(), WebPageLayout::kMaxLines);
  EXPECT_TRUE(ofKind("Text").empty());
}

// Only a page of this device's own may read its files: a page from the network (or HTML
// without an address) that names a file shows no picture of it, and its links to files go
// nowhere.
TEST_F(WebPageTest, OnlyALocalPageMayShowOrOpenLocalFiles) {
  const std::string folder = ::testing::TempDir() + "/local-page";
  std::filesystem::create_directories(folder);
  const auto bytes = png::encode(image_ops::imageWithColor({0, 160, 0, 255}, 40, 10));
  std::ofstream(folder + "/secret.png", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  static_cast<std::streamsize>(bytes.size()));
  std::ofstream(folder + "/other.html") << "<p>other page</p>";
  const std::string body = "<p>top <a href='file://" + folder + "/other.html'>open file</a></p>"
                           "<img src='file://" + folder + "/secret.png' alt='secret'>";
  std::ofstream(folder + "/page.html") << body;

  std::vector<std::function<void(WebView::FetchedPage)>> replies;
  WebView::setPageFetcher([&](const std::string&, std::function<void(WebView::FetchedPage)> done) {
    replies.push_back(std::move(done));
  });
  struct Case {
    const char* name;
    std::function<void()> load;
    bool local;
  };
  const std::vector<Case> cases = {
      {"a fetched page", [&] {
         web->loadRequest("http://h/page.html");
         ASSERT_FALSE(replies.empty());
         replies.back()({0, {}, body});
       }, false},
      {"HTML with a web address", [&] { web->loadHTMLString(body, "https://h/"); }, false},
      {"HTML without an address", [&] { web->loadHTMLString(body); }, false},
      {"HTML with a file address", [&] { web->loadHTMLString(body, "file://" + folder + "/"); }, true},
      {"a file page", [&] { web->loadFile(folder + "/page.html"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.load();
    advance(0);
    ASSERT_EQ(textsOf("Text").front(), "top open file");
    const auto pictures = driver.findAll([&](const View& v) {
      return dynamic_cast<const WebImageView*>(&v) != nullptr && v.isDescendantOfView(web.get());
    });
    EXPECT_EQ(pictures.size(), c.local ? 1u : 0u);
    EXPECT_EQ(textsOf("Image"), std::vector<std::string>{"secret"}) << "the picture, or its alt text";
    const size_t loads = web->loads().size();
    const size_t opened = Application::shared().openedURLs().size();
    ASSERT_TRUE(driver.tap(ofKind("Link").at(0)));
    advance(0);
    EXPECT_EQ(Application::shared().openedURLs().size(), opened);
    if (c.local) {
      ASSERT_EQ(web->loads().size(), loads + 1);
      EXPECT_EQ(textsOf("Text"), std::vector<std::string>{"other page"});
    } else {
      EXPECT_EQ(web->loads().size(), loads);
    }
  }
}

// Inline pictures are decoded on the main loop as the page is laid out: they count against
// the page's pictures and the pixels it may decode, as fetched ones do.
TEST_F(WebPageTest, InlinePicturesCountAgainstThePagesPictureBudget) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += "<img src='" + pngData(4, 4, {0, 160, uint8_t(i), 255}) + "' alt='p'>";
  std::string big;
  for (uint8_t i = 0; i < 3; ++i) big += "<img src='" + pngData(2400, 2400, {0, 160, i, 255}) + "' alt='big'>";
  struct Case {
    const char* name;
    std::string html;
    size_t shown;
  };
  for (const Case& c : {Case{"many small ones", many, 32}, Case{"a few large ones", big, 2}}) {
    SCOPED_TRACE(c.name);
    web->loadHTMLString(c.html);
    advance(0);
    const auto pictures = driver.findAll([&](const View& v) {
      return dynamic_cast<const WebImageView*>(&v) != nullptr && v.isDescendantOfView(web.get());
    });
    EXPECT_EQ(pictures.size(), c.shown);
  }
}

std::shared_ptr<WebPageView> pageViewOf(const WebView& web) {
  return std::dynamic_pointer_cast<WebPageView>(web.scrollView());
}

// Each picture the page names, fetched; the replies are handed back by the test.
struct PictureServer {
  std::vector<std::pair<std::string, std::function<void(WebView::FetchedPage)>>> asked;
  void install() {
    WebView::setPageFetcher([this](const std::string& url, std::function<void(WebView::FetchedPage)> done) {
      asked.emplace_back(url, std::move(done));
    });
  }
  // The reply to the i-th request, in a turn of the loop of its own, as the network's come.
  void replyLater(size_t i, const std::string& body) {
    ui_clock::soon([done = asked.at(i).second, body] { done({0, {}, body}); });
  }
};

std::string words(size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) out += "word" + std::to_string(i % 10) + " ";
  return out;
}

// Every picture that came once laid the whole page out again, each in a turn of its own:
// 32 pictures on a long page held the loop for 32 layouts. Those that come close together
// are placed in one turn.
TEST_F(WebPageTest, PicturesThatComeTogetherArePlacedTogether) {
  const auto png = png::encode(image_ops::imageWithColor({0, 160, 0, 255}, 30, 20));
  const std::string picture(png.begin(), png.end());
  std::string interleaved, atTop;
  for (int i = 0; i < 32; ++i) {
    interleaved += "<p>" + words(2000) + "</p><img src='p" + std::to_string(i) + ".png' alt='p'>";
    atTop += "<img src='p" + std::to_string(i) + ".png' alt='p'>";
  }
  atTop += "<p>" + words(40000) + "</p>";
  struct Case {
    const char* name;
    std::string page;
    bool duringLayout;  // the replies come while the page's first layout is under way
  };
  for (const Case& c : {Case{"after the page is shown", interleaved, false},
                        Case{"while it is laid out", atTop, true}}) {
    SCOPED_TRACE(c.name);
    PictureServer server;
    server.install();
    web->loadRequest("http://h/page.html");
    ASSERT_EQ(server.asked.size(), 1u);
    server.asked[0].second({0, {}, c.page});
    if (!c.duringLayout) advance(0);
    ASSERT_EQ(server.asked.size(), 33u);
    const size_t updates = pageViewOf(*web)->pictureUpdates();
    for (size_t i = 1; i <= 32; ++i) server.replyLater(i, picture);
    advance(0);
    EXPECT_EQ(pageViewOf(*web)->pictureUpdates() - updates, 1u) << "one update for all the pictures";
    const auto pictures = driver.findAll([&](const View& v) {
      return dynamic_cast<const WebImageView*>(&v) != nullptr && v.isDescendantOfView(web.get());
    });
    EXPECT_EQ(pictures.size(), 32u);
    EXPECT_TRUE(textsOf("Image").size() == 32u && ofKind("Text").size() > 100u);
  }

  // Pictures that trickle in show a while after the first came, without waiting for the rest.
  PictureServer server;
  server.install();
  web->loadRequest("http://h/page.html");
  server.asked[0].second({0, {}, interleaved});
  advance(0);
  const size_t updates = pageViewOf(*web)->pictureUpdates();
  for (size_t i = 1; i <= 16; ++i) server.replyLater(i, picture);
  advance(WebView::kGatherPictures / 2);
  EXPECT_EQ(pageViewOf(*web)->pictureUpdates(), updates) << "gathering";
  advance(WebView::kGatherPictures);
  EXPECT_EQ(pageViewOf(*web)->pictureUpdates(), updates + 1);
  const auto shown = [&] {
    return driver.findAll([&](const View& v) {
      return dynamic_cast<const WebImageView*>(&v) != nullptr && v.isDescendantOfView(web.get());
    }).size();
  };
  EXPECT_EQ(shown(), 16u);
  for (size_t i = 17; i <= 32; ++i) server.replyLater(i, picture);
  advance(0);
  EXPECT_EQ(pageViewOf(*web)->pictureUpdates(), updates + 2) << "the last asked for is placed at once";
  EXPECT_EQ(shown(), 32u);

  // Pictures of a page no longer shown are dropped.
  server.asked.clear();
  web->loadRequest("http://h/other.html");
  server.asked.at(0).second({0, {}, "<img src='late.png' alt='late'>"});
  web->loadHTMLString("<p>next</p>");
  advance(0);
  const size_t next = pageViewOf(*web)->pictureUpdates();
  server.replyLater(1, picture);
  advance(1);
  EXPECT_EQ(pageViewOf(*web)->pictureUpdates(), next);
  EXPECT_EQ(shown(), 0u);
}

// What a page shows, view by view: kind, text and frame in the page, sorted (a link's view
// may come before or after the later lines of its block: it draws nothing and no line
// takes taps).
std::vector<std::string> viewsOf(const View& page) {
  std::vector<std::string> out;
  const std::function<void(const View&)> collect = [&](const View& parent) {
    for (const auto& v : parent.subviews()) {
      std::ostringstream line;
      line << v->kind() << " \"" << v->displayText() << "\" " << v->convertRectToView(v->bounds(), &page);
      out.push_back(line.str());
      collect(*v);
    }
  };
  collect(page);
  std::sort(out.begin(), out.end());
  std::ostringstream size;
  size << page.frame();
  out.push_back(size.str());
  return out;
}

// The text of all the document's blocks, in bytes.
size_t textBytesOf(const html::Document& document) {
  size_t bytes = 0;
  for (const auto& b : document.blocks) bytes += b.text().size();
  return bytes;
}

// A long page is laid out in steps of bounded work: one long bold word once took well over
// a second of one turn. The steps together make the page one layout makes.
TEST_F(WebPageTest, ALayoutInStepsDoesBoundedWorkAndMakesTheWholePage) {
  std::string mixed;
  for (int i = 0; i < 60; ++i) {
    mixed += "<h2>Part " + std::to_string(i) + "</h2><p>" + words(300) + " <a href='p" + std::to_string(i) +
             ".html'>a link that may wrap over the end of a line</a> " + words(200) +
             "</p><ul><li>" + words(100) + "</li></ul><img src='x.png' alt='pic'><hr>";
  }
  std::string lines;
  for (size_t i = 0; i < WebPageLayout::kMaxLines + 100; ++i) lines += "l\n";
  struct Case {
    const char* name;
    std::string html;
  };
  const std::vector<Case> cases = {
      {"one long bold word", "<p><b>" + std::string(100000, 'w') + "</b></p>"},
      {"headings, links, lists, pictures and rules", mixed},
      {"more lines than a page holds", "<pre>" + lines + "</pre><p>never shown</p>"},
  };
  WebPageLayout layout;
  const auto picture = std::make_shared<const Image>(image_ops::imageWithColor({0, 160, 0, 255}, 400, 30));
  layout.picture = [&](const std::string&) { return picture; };
  const double width = 375;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const html::Document document = html::parse(c.html);
    const size_t textBytes = textBytesOf(document);
    const auto whole = viewsOf(*layout.layout(document, width));
    // Steps of the least work do a piece each: the most a piece counts.
    size_t piece = 0;
    for (size_t work : {size_t{1}, WebPageLayout::kWorkPerTurn}) {
      SCOPED_TRACE(work);
      WebPageLayout::Job job(layout, document, width);
      size_t steps = 0;
      for (bool done = false; !done; ++steps) {
        const size_t before = job.workDone();
        done = job.step(work);
        const size_t spent = job.workDone() - before;
        if (work == 1) piece = std::max(piece, spent);
        EXPECT_LT(spent, work + piece) << "step " << steps;
        ASSERT_LT(steps, 100000u);
      }
      // The work counted is at least the text handed to pango.
      EXPECT_GE(job.workDone(), std::min<size_t>(textBytes, 2 * WebPageLayout::kMaxLines));
      EXPECT_GE(steps, job.workDone() / (work + piece));
      EXPECT_EQ(viewsOf(*job.page()), whole);
    }
  }

  // A picture counts its pixels (it may have been decoded for the layout): large ones take
  // a step each.
  const auto large = std::make_shared<const Image>(image_ops::imageWithColor({0, 160, 0, 255}, 2048, 2048));
  layout.picture = [&](const std::string&) { return large; };
  const html::Document pictures = html::parse("<img src='a.png'><img src='b.png'><img src='c.png'><p>end</p>");
  WebPageLayout::Job job(layout, pictures, width);
  size_t steps = 1;
  while (!job.step(WebPageLayout::kWorkPerTurn)) ++steps;
  EXPECT_GE(steps, 3u);
  EXPECT_EQ(viewsOf(*job.page()), viewsOf(*layout.layout(pictures, width)));
}

std::string pngBytes(int w, int h, Image::Rgba color) {
  const auto bytes = png::encode(image_ops::imageWithColor(color, w, h));
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::shared_ptr<View>> picturesIn(const TestDriver& driver, const View& web) {
  return driver.findAll([&](const View& v) { return dynamic_cast<const WebImageView*>(&v) && v.isDescendantOfView(&web); });
}

// The views of any of the kinds within `view`.
template <typename... Kinds>
size_t viewsIn(const View& view) {
  size_t n = 0;
  for (const auto& v : view.subviews()) n += ((dynamic_cast<const Kinds*>(v.get()) != nullptr) || ...) + viewsIn<Kinds...>(*v);
  return n;
}

// A block of thousands of links of a letter each once had a view made for every one of
// them, with its tap recogniser, in one step whose work counted only their letters: a
// step of a quarter of a second. Every view a step makes is work of the step.
TEST_F(WebPageTest, AStepMakesNoMoreViewsThanItsWorkAllows) {
  const auto linkRuns = [](size_t count, const std::string& text) {
    html::Block block;
    for (size_t i = 0; i < count; ++i) {
      html::Run run;
      run.text = text;
      run.href = "p" + std::to_string(i % 7) + ".html";
      block.runs.push_back(run);
    }
    return block;
  };
  struct Case {
    const char* name;
    html::Document document;
    size_t links;  // the link views the page has
  };
  std::vector<Case> cases = {{"10,000 links of a letter", {}, 10000}, {"links that wrap over lines", {}, 0}};
  cases[0].document.blocks = {linkRuns(10000, "y")};
  cases[1].document.blocks = {linkRuns(400, "a link of several words "), linkRuns(1, words(3000))};
  const WebPageLayout layout;
  const double width = 375;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto whole = layout.layout(c.document, width);
    const size_t links = viewsIn<WebLinkView>(*whole);
    if (c.links) {
      EXPECT_EQ(links, c.links);
    }
    EXPECT_GT(links, 400u);
    // Steps of a few views, and of a turn's work (each is counted by walking the page).
    for (size_t work : {8 * WebPageLayout::kViewWork, WebPageLayout::kWorkPerTurn}) {
      SCOPED_TRACE(work);
      WebPageLayout::Job job(layout, c.document, width);
      size_t views = 0;
      for (bool done = false; !done;) {
        done = job.step(work);
        const size_t made = viewsIn<WebTextLine, WebLinkView>(*job.page()) - views;
        views += made;
        EXPECT_LE(made, work / WebPageLayout::kViewWork + 1);
        ASSERT_LT(views, 100000u);
      }
      EXPECT_GE(job.workDone(), views * WebPageLayout::kViewWork) << "each view counted";
      EXPECT_EQ(viewsOf(*job.page()), viewsOf(*whole));
    }
  }
}

// Where a word does not fit a line, pango breaks it between letters, shaping the rest of
// the piece again for each line: a turn of a megabyte's word under 32 pictures took over
// 0.1 s of processor time on a loaded machine, four to five times a turn of words. Each
// such line counts as the work it costs; lines broken where the text offers a break do not.
TEST_F(WebPageTest, ALineBrokenInsideAWordCountsAsTheWorkItCosts) {
  std::string chinese;
  for (int i = 0; i < 4000; ++i) chinese += "会议室遥控";
  const std::string word(60000, 'w');
  struct Case {
    const char* name;
    std::string html;
    bool brokenInWords;
  };
  const std::vector<Case> cases = {
      {"a word of letters", "<p>" + word + "</p>", true},
      {"the same word in bold", "<p><b>" + word + "</b></p>", true},
      {"a word under pictures", "<img src='a.png' alt='a'><img src='b.png' alt='b'><p>" + word + "</p>", true},
      {"words", "<p>" + words(60000) + "</p>", false},
      {"Chinese, which breaks between any two characters", "<p>" + chinese + "</p>", false},
      {"code, which breaks anywhere", "<pre>" + word + "</pre>", false},
  };
  const WebPageLayout layout;
  const double width = 375;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const html::Document document = html::parse(c.html);
    const size_t bytes = textBytesOf(document);
    WebPageLayout::Job job(layout, document, width);
    size_t lines = 0, most = 0;
    for (bool done = false; !done;) {
      done = job.step(WebPageLayout::kWorkPerTurn);
      const size_t made = viewsIn<WebTextLine>(*job.page()) - lines;
      lines += made;
      most = std::max(most, made);
    }
    ASSERT_GT(lines, 400u);
    if (c.brokenInWords) {
      EXPECT_GE(job.workDone(), bytes + (lines - 3) * WebPageLayout::kBreakWork) << "each break counted";
      // A step makes the views of the lines it lays out, and may owe those of its last piece
      // to the next.
      const size_t piece = 2 * lines * WebPageLayout::kPieceBytes / bytes;
      EXPECT_LE(most, (WebPageLayout::kWorkPerTurn + WebPageLayout::kMaxPieceWork) / WebPageLayout::kBreakWork + piece);
    } else {
      EXPECT_LT(job.workDone(), bytes + lines * WebPageLayout::kBreakWork / 2) << "no break counted";
    }
  }
}

// A table's cells stand a tab apart on their row's line, and pango makes each tab a run of
// its own, placed by where its line has got to: a row of one-letter cells cost pango two
// and a half times what as many bytes of words cost, and a turn of a megabyte of them took
// 50 to 78 ms. Each tab counts as the work it costs, so a turn lays out fewer of them.
TEST_F(WebPageTest, TheTabsBetweenCellsCountAsTheWorkTheyCost) {
  std::string html = "<table><tr>";
  for (int i = 0; i < 30000; ++i) html += "<td>x";
  const html::Document document = html::parse(html);
  const size_t bytes = textBytesOf(document);
  size_t tabs = 0;
  for (const auto& block : document.blocks) {
    const std::string& text = block.text();
    tabs += static_cast<size_t>(std::count(text.begin(), text.end(), '\t'));
  }
  ASSERT_GT(tabs, 20000u);
  const WebPageLayout layout;
  WebPageLayout::Job job(layout, document, 375);
  size_t steps = 0;
  while (!job.step(WebPageLayout::kWorkPerTurn)) ++steps;
  EXPECT_GE(job.workDone(), bytes + tabs * WebPageLayout::kTabWork) << "each tab counted";
  EXPECT_GE(steps + 1, (bytes + tabs * WebPageLayout::kTabWork) / (WebPageLayout::kWorkPerTurn + WebPageLayout::kPieceBytes * (1 + WebPageLayout::kTabWork)));
}

// A picture that came once laid the whole page out again: 8 pictures coming one by one
// above a long word took 8 layouts of it. A picture that comes is laid out in its own
// block, and what lies below moves down by the height it added; the page is then as a
// layout with the picture would make it.
TEST_F(WebPageTest, APictureThatComesLaysOutItsBlockAndMovesWhatLiesBelow) {
  const std::string html = "<p>above</p><img src='one.png' alt='the first picture, shown when it is not'>"
                           "<p>" + words(3000) + "</p><img src='two.png'><hr><img src='three.png' alt='three'>"
                           "<p>the end, <a href='next.html'>next</a></p>";
  const Image::Rgba green{0, 160, 0, 255};
  const std::map<std::string, std::string> bytes = {
      {"http://h/one.png", pngBytes(600, 90, green)},  // scaled to the page
      {"http://h/two.png", pngBytes(40, 30, green)},
      {"http://h/three.png", pngBytes(50, 20, green)}};
  PictureServer server;
  server.install();
  web->loadRequest("http://h/page.html");
  server.replyLater(0, html);
  advance(0);
  ASSERT_EQ(server.asked.size(), 4u);
  const auto page = [&] { return pageViewOf(*web)->subviews().at(0); };
  const auto lines = [&] { return ofKind("Text"); };
  const auto frameOf = [&](const std::shared_ptr<View>& v) { return v->convertRectToView(v->bounds(), page().get()); };
  const size_t layouts = pageViewOf(*web)->layoutsBegun();
  struct Round {
    std::vector<size_t> replies;
    bool wordsMove;  // a picture came above the words
  };
  // The first and last come together, the one between the words and the end later.
  for (const Round& round : {Round{{1, 3}, true}, Round{{2}, false}}) {
    const auto before = lines();
    std::vector<Rect> framesBefore;
    for (const auto& l : before) framesBefore.push_back(frameOf(l));
    for (size_t i : round.replies) server.replyLater(i, bytes.at(server.asked[i].first));
    advance(WebView::kGatherPictures);
    EXPECT_EQ(pageViewOf(*web)->layoutsBegun(), layouts) << "the page's text is not laid out again";
    const auto after = lines();
    ASSERT_EQ(after.size(), before.size());
    ASSERT_GT(after.size(), 20u);
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << "the same line's view, line " << i;
    EXPECT_EQ(after.front()->displayText(), "above");
    EXPECT_EQ(frameOf(after.front()), framesBefore.front());
    const double moved = frameOf(after[1]).minY() - framesBefore[1].minY();
    EXPECT_EQ(moved > 0, round.wordsMove);
    for (size_t i = 1; i + 1 < after.size(); ++i) EXPECT_EQ(frameOf(after[i]), framesBefore[i].offsetBy(0, moved)) << i;
    EXPECT_GT(frameOf(after.back()).minY(), framesBefore.back().minY() + moved) << "the end moves by what came above it";
  }

  // As a layout of the page with its pictures.
  const std::map<std::string, std::string> srcOf = {
      {"the first picture, shown when it is not", "one.png"}, {"two.png", "two.png"}, {"three", "three.png"}};
  std::map<std::string, std::shared_ptr<const Image>> came;
  for (const auto& v : picturesIn(driver, *web)) came[srcOf.at(v->displayText())] = static_cast<WebImageView&>(*v).image();
  ASSERT_EQ(came.size(), 3u);
  WebPageLayout layout;
  layout.picture = [&](const std::string& src) { return came.at(src); };
  const auto whole = layout.layout(web->page(), page()->frame().width());
  EXPECT_EQ(viewsOf(*page()), viewsOf(*whole));
  EXPECT_EQ(web->scrollView()->contentSize(), whole->frame().size);

  // Its links moved with it, and follow as ever.
  web->scrollView()->setContentOffset(web->scrollView()->maximumContentOffset());
  const size_t loads = web->loads().size();
  ASSERT_TRUE(driver.tap(ofKind("Link").at(0)));
  ASSERT_EQ(web->loads().size(), loads + 1);
  EXPECT_EQ(web->loads().back().content, "http://h/next.html");
}

// While a long page is laid out over several turns, the page shown before stays whole;
// the new one replaces it once complete.
TEST_F(WebPageTest, ALongPageIsShownWholeAfterTheTurnsThatLayItOut) {
  web->loadHTMLString("<p>first page</p>");
  advance(0);
  const auto first = textsOf("Text");
  const Size firstSize = web->scrollView()->contentSize();
  const std::string word(100000, 'w');
  web->loadHTMLString("<p><b>" + word + "</b></p>");
  // A probe between the loop's turns sees what the view shows while the page is laid out.
  size_t turns = 1;
  bool shown = false;
  std::function<void()> probe = [&] {
    const auto texts = textsOf("Text");
    if (texts == first) {
      EXPECT_EQ(web->scrollView()->contentSize(), firstSize);
      ++turns;
      if (turns < 1000) ui_clock::soon(probe);
      return;
    }
    shown = true;
    std::string joined;
    for (const auto& t : texts) joined += t;
    EXPECT_EQ(joined, web->page().blocks.at(0).text());
  };
  ui_clock::soon(probe);
  advance(0);
  ASSERT_TRUE(shown);
  // The word's text, and every line of it but the first broken inside it, with its view.
  const size_t work = web->page().blocks.at(0).text().size() +
                      (textsOf("Text").size() - 1) * (WebPageLayout::kBreakWork + WebPageLayout::kViewWork);
  EXPECT_GE(turns, work / (2 * WebPageLayout::kWorkPerTurn));
  EXPECT_LE(turns, 2 * work / WebPageLayout::kWorkPerTurn + 2) << "a turn does a turn's work";
  EXPECT_EQ(web->scrollView()->contentOffset().y, 0);
}

// A layout under way gives way to a new width or a new page, and to the view's end.
TEST_F(WebPageTest, ALayoutUnderWayGivesWayToANewWidthOrPage) {
  const std::string longPage = "<p>" + words(100000) + "</p>";
  web->loadHTMLString(longPage);
  advance(0);
  web->loadHTMLString(longPage + "<p>the end</p>");
  ui_clock::soon([&] {
    ASSERT_TRUE(pageViewOf(*web)->isLayingOut());
    web->setFrame(Rect(20, 100, 200, 200));
    window->layoutIfNeeded();
  });
  advance(0);
  EXPECT_FALSE(pageViewOf(*web)->isLayingOut());
  const auto lines = ofKind("Text");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()->displayText(), "the end");
  EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](const auto& l) {
    return l->frame().maxX() <= 200 - WebPageLayout::kMargin + 0.5;
  })) << "laid out at the new width";

  web->loadHTMLString(longPage);
  web->loadHTMLString("<p>short</p>");
  advance(0);
  EXPECT_EQ(textsOf("Text"), std::vector<std::string>{"short"});

  web->loadHTMLString(longPage);
  ui_clock::soon([&] {
    web->removeFromSuperview();
    web.reset();
  });
  advance(0);
  EXPECT_EQ(MainLoop::shared().pendingCount(), 0u);
}

// The page shown while the next one is laid out keeps its own address: its links to this
// device's files stay closed when the next page is a local one.
TEST_F(WebPageTest, ALinkOfThePageStillShownFollowsFromItsOwnAddress) {
  const std::string folder = ::testing::TempDir() + "/still-shown";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/long.html") << "<p>" + words(100000) + "</p>";
  web->loadHTMLString("<p><a href='file://" + folder + "/long.html'>open file</a></p>", "https://h/");
  advance(0);
  web->loadFile(folder + "/long.html");
  const size_t opened = Application::shared().openedURLs().size();
  ui_clock::soon([&] {
    ASSERT_TRUE(pageViewOf(*web)->isLayingOut());
    const size_t loads = web->loads().size();
    ASSERT_TRUE(driver.tap(ofKind("Link").at(0)));
    EXPECT_EQ(web->loads().size(), loads);
  });
  advance(0);
  EXPECT_EQ(Application::shared().openedURLs().size(), opened);
}


// Jobs for the background runner, held until the test runs them.
struct HeldJobs {
  std::vector<WebView::BackgroundJob> jobs;
  void install() {
    WebView::setBackgroundRunner([this](WebView::BackgroundJob job) { jobs.push_back(std::move(job)); });
  }
  // Runs each job held once, outside any turn of the loop.
  void runAll() {
    auto held = std::move(jobs);
    jobs.clear();
    for (auto& job : held) job();
  }
};

class LoadWatcher : public WebViewDelegate {
 public:
  void webViewDidFinishLoad(WebView&) override { ++finished; }
  void webViewDidFailLoadWithError(WebView&, int, const std::string&) override { ++failed; }
  int finished = 0;
  int failed = 0;
};

std::string repeated(const std::string& unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// A page past what is read in a turn, of the costliest kind to read: "a<br>".
std::string longPage(const std::string& title) {
  return "<title>" + title + "</title><p>" + repeated("a<br>", WebView::kReadAtOnceBytes / 5 + 100) + "</p><p>the end</p>";
}

// A megabyte of "a<br>" once held the main loop for about 0.3 s while it was read, in the
// turn its reply came; a long page given or in a file, in the turn it was loaded.
TEST_F(WebPageTest, ALongPageIsReadOnTheBackgroundRunnerAndShownInATurnOfItsOwn) {
  const std::string folder = ::testing::TempDir() + "/long-page";
  std::filesystem::create_directories(folder);
  const std::string big = longPage("Long");
  const std::string small = "<title>Short</title><p>the end</p>";
  ASSERT_GT(big.size(), WebView::kReadAtOnceBytes);
  std::ofstream(folder + "/big.html") << big;
  std::ofstream(folder + "/small.html") << small;
  PictureServer server;
  struct Case {
    std::string name;
    std::function<void()> load;  // and its reply, if fetched, in a turn of its own
    bool big;
  };
  const auto fetched = [&](const std::string& body) {
    return [&, body] {
      server.asked.clear();
      web->loadRequest("http://h/page.html");
      server.replyLater(0, body);
      advance(0);
    };
  };
  const auto given = [&](const std::string& html) {
    return [&, html] {
      web->loadHTMLString(html);
      advance(0);
    };
  };
  const auto file = [&](const std::string& name) {
    return [&, name] {
      web->loadFile(folder + "/" + name);
      advance(0);
    };
  };
  const std::vector<Case> cases = {
      {"a long page fetched", fetched(big), true},    {"a long page given", given(big), true},
      {"a long page in a file", file("big.html"), true}, {"a short page fetched", fetched(small), false},
      {"a short page given", given(small), false},     {"a short page in a file", file("small.html"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldJobs held;
    held.install();
    server.install();
    web->loadHTMLString("<p>before</p>");
    advance(0);
    auto watcher = std::make_shared<LoadWatcher>();
    web->setDelegate(watcher);
    c.load();
    if (!c.big) {
      EXPECT_TRUE(held.jobs.empty());
      EXPECT_EQ(web->title(), "Short");
      EXPECT_EQ(watcher->finished, 1);
      EXPECT_EQ(textsOf("Text"), std::vector<std::string>{"the end"});
      continue;
    }
    ASSERT_EQ(held.jobs.size(), 1u) << "the reading is the runner's";
    EXPECT_TRUE(web->isLoading());
    EXPECT_EQ(web->title(), "");
    EXPECT_EQ(watcher->finished, 0);
    EXPECT_EQ(textsOf("Text"), std::vector<std::string>{"before"}) << "the page before stays";
    EXPECT_EQ(MainLoop::shared().pendingCount(), 0u) << "nothing waits on the loop";
    held.runAll();
    EXPECT_EQ(web->title(), "") << "the document comes back in a turn of the loop";
    EXPECT_EQ(MainLoop::shared().pendingCount(), 1u);
    advance(0);
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->title(), "Long");
    EXPECT_EQ(watcher->finished, 1);
    EXPECT_EQ(watcher->failed, 0);
    const auto texts = textsOf("Text");
    ASSERT_GT(texts.size(), 100u);
    EXPECT_EQ(texts.front(), "a");
    EXPECT_EQ(texts.back(), "the end");
    EXPECT_TRUE(held.jobs.empty());
  }
}

// A reading for a load that is gone (another load began, the load was stopped, the view
// went) is not done: the runner's time goes to the page asked for now.
TEST_F(WebPageTest, AReadingForALoadThatIsGoneIsNotDone) {
  HeldJobs held;
  held.install();
  web->loadHTMLString(longPage("First"));
  web->loadHTMLString("<p>short</p>");
  advance(0);
  EXPECT_EQ(textsOf("Text"), std::vector<std::string>{"short"});
  web->loadHTMLString(longPage("Stopped"));
  web->stopLoading();
  ASSERT_EQ(held.jobs.size(), 2u);
  held.runAll();
  EXPECT_EQ(MainLoop::shared().pendingCount(), 0u) << "neither page was read";
  advance(0);
  EXPECT_EQ(textsOf("Text"), std::vector<std::string>{"short"});

  web->loadHTMLString(longPage("Gone"));
  ASSERT_EQ(held.jobs.size(), 1u);
  web->removeFromSuperview();
  web.reset();
  held.runAll();
  EXPECT_EQ(MainLoop::shared().pendingCount(), 0u);
}

// A 4096x4096 picture once took up to 0.6 s of the turn its reply came in, and an inline
// one as much of a layout's turn. A picture past a few milliseconds' decoding is decoded on
// the background runner, whether fetched, inline or a local file, and laid out once it
// has come.
TEST_F(WebPageTest, ALargePictureIsDecodedOnTheBackgroundRunner) {
  const int side = 600;  // past kDecodeAtOncePixels
  ASSERT_GT(uint64_t(side) * side, WebView::kDecodeAtOncePixels);
  const Image::Rgba green{0, 160, 0, 255};
  const std::string large = pngBytes(side, side, green);
  const std::string folder = ::testing::TempDir() + "/large-picture";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/large.png", std::ios::binary) << large;
  const std::string around = "<p>above</p>%<p>below</p>";
  const auto page = [&](const std::string& img) {
    std::string out = around;
    return out.replace(out.find('%'), 1, img);
  };
  std::ofstream(folder + "/page.html") << page("<img src='large.png' alt='large'>");
  PictureServer server;
  struct Case {
    const char* name;
    std::function<void()> load;
  };
  const std::vector<Case> cases = {
      {"fetched", [&] {
         server.asked.clear();
         web->loadRequest("http://h/page.html");
         server.replyLater(0, page("<img src='large.png' alt='large'>"));
         advance(0);
         ASSERT_EQ(server.asked.size(), 2u);
         server.replyLater(1, large);
       }},
      {"inline", [&] { web->loadHTMLString(page("<img src='" + pngData(side, side, green) + "' alt='large'>")); }},
      {"a local file", [&] { web->loadFile(folder + "/page.html"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldJobs held;
    held.install();
    server.install();
    c.load();
    advance(0);
    ASSERT_EQ(held.jobs.size(), 1u) << "the decoding is the runner's";
    EXPECT_TRUE(picturesIn(driver, *web).empty());
    EXPECT_EQ(textsOf("Image"), std::vector<std::string>{"large"}) << "its alt text meanwhile";
    EXPECT_EQ(MainLoop::shared().pendingCount(), 0u) << "nothing waits on the loop";
    const size_t updates = pageViewOf(*web)->pictureUpdates();
    held.runAll();
    EXPECT_TRUE(picturesIn(driver, *web).empty()) << "the picture comes in a turn of the loop";
    advance(0);
    EXPECT_EQ(pageViewOf(*web)->pictureUpdates(), updates + 1);
    const auto pictures = picturesIn(driver, *web);
    ASSERT_EQ(pictures.size(), 1u);
    const double available = 300 - 2 * WebPageLayout::kMargin;
    EXPECT_EQ(pictures[0]->frame().size, (Size{available, available}));
    const Rect f = pictures[0]->frameInWindow();
    EXPECT_EQ(render(*window).pixel(static_cast<int>(f.midX()), static_cast<int>(f.midY())), green);
  }
}

// Pictures decoded on the runner are pending as fetched ones are: they count against the
// page's 32 pictures when they are asked for, and the pictures that come meanwhile wait
// for them, so that all are laid out once.
TEST_F(WebPageTest, PicturesDecodedOnTheRunnerCountAgainstTheCapAndAreGatheredWithTheRest) {
  HeldJobs held;
  held.install();
  std::string many;
  for (int i = 0; i < 40; ++i) many += "<img src='" + pngData(520, 520, {0, 160, uint8_t(i), 255}) + "' alt='p'>";
  ASSERT_GT(many.size(), WebView::kReadAtOnceBytes);
  web->loadHTMLString(many);
  ASSERT_EQ(held.jobs.size(), 1u) << "the page's reading";
  held.runAll();
  advance(0);
  EXPECT_EQ(held.jobs.size(), 32u);
  held.runAll();
  advance(0);
  EXPECT_EQ(picturesIn(driver, *web).size(), 32u);
  EXPECT_EQ(textsOf("Image").size(), 40u) << "the pictures and the alt texts of the others";

  PictureServer server;
  server.install();
  web->loadRequest("http://h/page.html");
  server.asked[0].second({0, {}, "<img src='large.png' alt='large'><p>text</p><img src='small.png' alt='small'>"});
  ASSERT_EQ(server.asked.size(), 3u);
  const size_t updates = pageViewOf(*web)->pictureUpdates();
  server.replyLater(1, pngBytes(600, 600, {0, 160, 0, 255}));
  server.replyLater(2, pngBytes(30, 20, {200, 0, 0, 255}));
  advance(0);
  ASSERT_EQ(held.jobs.size(), 1u);
  EXPECT_EQ(pageViewOf(*web)->pictureUpdates(), updates) << "the small one waits for the large one";
  held.runAll();
  advance(0);
  EXPECT_EQ(pageViewOf(*web)->pictureUpdates(), updates + 1);
  EXPECT_EQ(picturesIn(driver, *web).size(), 2u);
}

// The web views' own thread, as the application has it: the reading and the decoding run
// there, never on the main thread, and their results come back to it.
TEST_F(WebPageTest, TheBackgroundThreadReadsAndDecodesAwayFromTheMainThread) {
  struct Seen {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    size_t jobs = 0;
  };
  auto seen = std::make_shared<Seen>();
  WebView::setBackgroundRunner([seen](WebView::BackgroundJob job) {
    WebView::backgroundThread()([seen, job = std::move(job)] {
      {
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->threads.insert(std::this_thread::get_id());
        ++seen->jobs;
      }
      job();
    });
  });
  PictureServer server;
  server.install();
  web->loadRequest("http://h/page.html");
  server.replyLater(0, longPage("Long") + "<img src='large.png' alt='large'>");
  using namespace std::chrono_literals;
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !web->isLoading(); }, duvtest::kHangDeadline));
  EXPECT_EQ(web->title(), "Long");
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return server.asked.size() == 2; }, duvtest::kHangDeadline)) << "laid out to its picture";
  server.replyLater(1, pngBytes(600, 600, {0, 160, 0, 255}));
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return picturesIn(driver, *web).size() == 1; }, duvtest::kHangDeadline));
  std::lock_guard<std::mutex> lock(seen->mutex);
  EXPECT_EQ(seen->jobs, 2u);
  EXPECT_EQ(seen->threads.size(), 1u);
  EXPECT_EQ(seen->threads.count(std::this_thread::get_id()), 0u);
}

// A 4096x4096 picture's reply (64 MB) once held a turn of the loop for over a second while
// its body was copied. The bytes the network brings are handed on as they are: through
// the fetcher, to the reading or the decoding on the web views' thread, and let go once
// that is done.
TEST_F(WebPageTest, ALargeReplyGoesToTheBackgroundRunnerWithoutACopy) {
  const std::string page = longPage("Long") + "<img src='large.png' alt='large'>";
  const std::string picture = pngBytes(600, 600, {0, 160, 0, 255});
  std::vector<const char*> produced;  // where each reply's body lies
  HttpClient client(MainLoop::shared(), [&](const HttpRequest& request) -> std::variant<HttpResponse, HttpError> {
    HttpResponse reply;
    reply.status = 200;
    reply.body = request.url.find("large.png") != std::string::npos ? picture : page;
    produced.push_back(reply.body.data());
    return reply;
  });
  const auto fetch = WebView::networkPageFetcher(client);
  struct Case {
    const char* url;
    const std::string& body;
  };
  for (const Case& c : {Case{"http://h/page.html", page}, Case{"http://h/large.png", picture}}) {
    SCOPED_TRACE(c.url);
    std::optional<WebView::FetchedPage> fetched;
    fetch(c.url, [&](WebView::FetchedPage p) { fetched = std::move(p); });
    advance(0);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->body.view(), c.body);
    EXPECT_EQ(fetched->body.view().data(), produced.back()) << "the reply's own bytes";
  }

  // The web view's reading and decoding hold the bytes fetched, not a copy of them.
  HeldJobs held;
  held.install();
  PictureServer server;
  server.install();
  web->loadRequest("http://h/page.html");
  const auto pageBytes = std::make_shared<const std::string>(page);
  server.asked.at(0).second({0, {}, pageBytes});
  ASSERT_EQ(held.jobs.size(), 1u) << "the reading";
  EXPECT_EQ(pageBytes.use_count(), 2);
  held.runAll();
  EXPECT_EQ(pageBytes.use_count(), 1) << "let go once read";
  advance(0);
  ASSERT_EQ(server.asked.size(), 2u);
  const auto pictureBytes = std::make_shared<const std::string>(picture);
  server.asked[1].second({0, {}, pictureBytes});
  ASSERT_EQ(held.jobs.size(), 1u) << "the decoding";
  EXPECT_EQ(pictureBytes.use_count(), 2);
  held.runAll();
  advance(0);
  EXPECT_EQ(pictureBytes.use_count(), 1) << "let go once decoded";
  EXPECT_EQ(picturesIn(driver, *web).size(), 1u);
}

}  // namespace
}  // namespace platform
