/*
 * Checks the side menu and the brand screen through their view trees and through rendered pixels.
 * Menu tests put the controller in a 375 x 667 window, change its rows or the stored user
 * defaults, lay the window out and then read cells, labels and images. Avatar tests add a local
 * HTTP server and an observer on the blur, which runs on a worker, so they wait on the main loop
 * and use a gate to fix the order of events. Renders at scale 2 need point coordinates doubled
 * before they address pixels.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/shell/BrandViewController.h"
#include "app/shell/TCMenuViewController.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/UIImageTcextension.h"
#include "platform/media/png_codec.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/table_view.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/drawn_order.h"
#include "tests/support/pixels.h"
#include "tests/support/text_seen.h"
#include "tests/support/worker_gate.h"
#include "tools/conf-server/conf_server.h"

namespace {

// Both callbacks write to one list, so a test sees the order across them and notices an unexpected
// extra call.
class RecordingMenuDelegate : public TCMenuProtocol {
 public:
  std::vector<std::string> calls;
  void didSelectMenuItem(std::uint64_t id) override { calls.push_back("select " + std::to_string(id)); }
  void didScanReEnterMeetingAction() override { calls.push_back("rescan"); }
};

class MenuTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The home data service's own rows: no WeChat here, "showContacts" not stored.
    TCMenuViewController::setMenuDataSource({});
    menu = std::make_shared<TCMenuViewController>();
    delegate = std::make_shared<RecordingMenuDelegate>();
    menu->setDelegate(delegate);
    window->setRootViewController(menu);
    // Rows and frames exist only after a layout, so tests can read them right after SetUp.
    window->layoutIfNeeded();
  }
  std::vector<std::int64_t> shownIds() {
    std::vector<std::int64_t> ids;
    for (const auto& r : menu->arrMenuDataSource()) ids.push_back(r.cellId);
    return ids;
  }
  std::shared_ptr<TCMenuViewController> menu;
  std::shared_ptr<RecordingMenuDelegate> delegate;
};

TEST_F(MenuTest, RowsGeometryAndSelectionByIdentifier) {
  auto table = menu->tableViewMain();
  ASSERT_EQ(table->numberOfRowsInSection(0), 2);
  EXPECT_EQ(shownIds(), (std::vector<std::int64_t>{0, 6}));
  // 375 * 0.675 gives a column 253.125 points wide; the rest of the screen's width belongs to the
  // front screen.
  EXPECT_DOUBLE_EQ(table->frame().width(), 375 * 0.675);
  // A tenth of the screen height plus 32 points: 66.7 + 32 = 98.7.
  EXPECT_DOUBLE_EQ(table->tableHeaderView()->frame().height(), 0.1 * 667 + 32);
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height(), 135);
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}).height(), 54);
  auto user = std::dynamic_pointer_cast<TCMenuTableViewCell>(table->cellForRowAtIndexPath({0, 0}));
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->hintLabel()->text(), "点击查看/编辑");
  EXPECT_FALSE(user->hintLabel()->isHidden());
  EXPECT_EQ(user->imgViewAvatar()->layer().cornerRadius, 30);
  EXPECT_EQ(user->badgeValueBtn()->alpha(), 0) << "badge 0 shows nothing";
  auto settings = std::dynamic_pointer_cast<TCMenuTableViewCell>(table->cellForRowAtIndexPath({0, 1}));
  EXPECT_TRUE(settings->hintLabel()->isHidden());

  // Row 1 carries identifier 6, so the two numbers differ and a mix-up of row and identifier would
  // show.
  ASSERT_TRUE(driver.select(table, 0, 1));
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"select 6"}) << "the identifier, not the row number";
  // The row must not stay selected once the delegate has been told.
  EXPECT_FALSE(table->indexPathForSelectedRow());
}

TEST_F(MenuTest, RowsDrawNoSeparatorThoughTheirLineColourIsTheThemes) {
  auto table = menu->tableViewMain();
  const auto line = TCThemeHelper::sharedGTThemeHelper().getCellLineColor();
  EXPECT_EQ(table->separatorColor(), line);
  window->layoutIfNeeded();
  // A band across the table around the bottom edge of the user row, where nothing else is.
  const platform::Rect row = table->convertRectToView(table->rectForRowAtIndexPath({0, 0}), nullptr);
  // Three points high and centred on the row's bottom edge, so a separator is caught on either
  // side of it.
  const platform::Rect band(row.minX(), row.maxY() - 1.5, row.width(), 3);
  const platform::Image without = platform::render(*window, 2);
  // Were lines switched on, the rows would draw them there in exactly that colour; as the
  // menu has them, nothing is drawn.
  table->setSeparatorStyle(platform::TableViewSeparatorStyle::SingleLine);
  // The style is changed after the rows were made, so they are reloaded and laid out before the
  // second picture.
  table->reloadData();
  window->layoutIfNeeded();
  const platform::Image with = platform::render(*window, 2);
  int changed = 0, inTheLineColour = 0;
  for (int y = static_cast<int>(band.minY() * 2); y < static_cast<int>(band.maxY() * 2); ++y) {
    for (int x = static_cast<int>(band.minX() * 2); x < static_cast<int>(band.maxX() * 2); ++x) {
      // Only pixels that differ between the two pictures can belong to the separator.
      if (with.pixel(x, y) == without.pixel(x, y)) continue;
      ++changed;
      inTheLineColour += duvtest::paintedOver(without.pixel(x, y), with.pixel(x, y), line) ? 1 : 0;
    }
  }
  // At scale 2 a one-pixel line over the full row changes about 506 pixels, so more than 253 rules
  // out stray dots.
  EXPECT_GT(changed, row.width()) << "a line across the row, absent as the menu draws it";
  EXPECT_EQ(inTheLineColour, changed);
}

// A name stays inside the menu's column (the open front screen borders it on the right):
// a short one whole, a long one cut with "…", on the user row and the others alike.
TEST_F(MenuTest, NamesStayInsideTheMenusColumn) {
  std::string longName;
  // 300 times five characters makes 1500, far more than the column can show on one line.
  for (int i = 0; i < 300; ++i) longName += "很长的名字";
  struct Case {
    int row;
    std::string name;
    bool whole;
  };
  const std::vector<Case> cases = {
      {0, "演示用户", true}, {0, longName, false}, {1, "设置", true}, {1, longName, false}};
  // The source returns the fixture's rows at the moment of each fetch, so changing them and
  // calling resetData is enough for the next case.
  TCMenuViewController::setMenuDataSource([this] { return rows; });
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + (c.whole ? " short" : " long"));
    // Both rows are rebuilt for each case, so a long name from the case before does not remain.
    rows = {MenuItem(nullptr, "演示用户", 0, 0), MenuItem(nullptr, "设置", 0, 6)};
    rows[c.row].strName = c.name;
    menu->resetData();
    window->layoutIfNeeded();
    auto table = menu->tableViewMain();
    auto cell = std::dynamic_pointer_cast<TCMenuTableViewCell>(table->cellForRowAtIndexPath({0, c.row}));
    ASSERT_NE(cell, nullptr);
    auto label = cell->labelName();
    // The label keeps the full name even when it is cut; the shortening happens in drawing, which
    // the pixel checks below look at.
    ASSERT_EQ(label->text(), c.name);
    const platform::Rect column = table->frameInWindow(), name = label->frameInWindow();
    EXPECT_GE(name.minX(), column.minX()) << platform::toString(name);
    EXPECT_LE(name.maxX(), column.maxX()) << platform::toString(name);
    EXPECT_LE(name.width(), 375 - 100);
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *label));
    EXPECT_EQ(duvtest::lastCharacterShows(*window, *label), c.whole);
    // Nothing of the name is drawn beside the column, where the front screen lies.
    const platform::Image shot = platform::render(*window, 2);
    // The strip from the column's right edge to the screen's, 375 - 253.125 = 121.875 points wide,
    // at the height of the name.
    const platform::Rect beside(column.maxX(), name.minY(), 375 - column.maxX(), name.height());
    // Counts bright pixels, as the name's text would leave; a single one means it ran out of the
    // column.
    EXPECT_EQ(duvtest::countPixels(shot, beside, 2, [](platform::Image::Rgba p) { return duvtest::luminance(p) > 0.5; }), 0);
  }
}

TEST_F(MenuTest, AStoredNameFetchesTheRowsAgain) {
  // resetData is not called here: storing the name must by itself make the menu fetch its rows
  // again.
  NSUserDefaultsTCUserDefaults().setName(platform::PlistValue(std::string("新名字")));
  window->layoutIfNeeded();
  window->layoutIfNeeded();
  auto user = std::dynamic_pointer_cast<TCMenuTableViewCell>(menu->tableViewMain()->cellForRowAtIndexPath({0, 0}));
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->labelName()->text(), "新名字");
  EXPECT_NE(driver.findByText("新名字"), nullptr);
}

// The user row shows the service's name on its one line, whole and in order, whatever
// direction control, separator or NUL it holds.
TEST_F(MenuTest, AStoredNameShowsOnTheUserRowsOneLine) {
  struct Case {
    std::string name, shown;
  };
  // Direction controls disappear, a line separator or NUL becomes a space, and a line break at the
  // end is dropped. The NUL case passes its length, three characters of three bytes plus the NUL
  // making 10, since a plain literal would end at the NUL.
  const std::vector<Case> cases = {{"新\u202E名字", "新名字"},
                                   {"新\u2028名字", "新 名字"},
                                   {std::string("新\0名字", 10), "新 名字"},
                                   {"\u2067新名字\r\n", "新名字"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    NSUserDefaultsTCUserDefaults().setName(platform::PlistValue(c.name));
    window->layoutIfNeeded();
    auto user = std::dynamic_pointer_cast<TCMenuTableViewCell>(menu->tableViewMain()->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(user, nullptr);
    auto label = user->labelName();
    EXPECT_EQ(label->text(), c.shown);
    EXPECT_TRUE(duvtest::drawnInOrderOnOneLine(*label));
    EXPECT_TRUE(duvtest::readsOnScreen(*window, *label));
    EXPECT_TRUE(duvtest::lastCharacterShows(*window, *label)) << "the name shows whole";
  }
}

TEST_F(MenuTest, RescanReachesTheDelegateAndNothingWithoutOne) {
  ASSERT_NE(driver.findByText("扫描重新遥控"), nullptr) << driver.dump();
  ASSERT_TRUE(driver.tap(menu->btnScanClt()));
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"rescan"});
  // With the fixture's delegate gone, the tap must still be taken by the button without anyone to
  // tell.
  delegate.reset();
  EXPECT_TRUE(driver.tap(menu->btnScanClt()));
}

TEST_F(MenuTest, BackgroundKeepsTheBlurredPlaceholderWhenTheAvatarCannotLoad) {
  // Empties the shared cache so a picture loaded by an earlier test cannot stand in for the
  // placeholder.
  platform::ImageLoader::shared().clearCache();
  auto placeholder = menu->imgViewAvatar()->image();
  ASSERT_NE(placeholder, nullptr) << "the blurred placeholder shows at once";
  // No address stored: the load fails at once and the background keeps its picture.
  NSUserDefaultsTCUserDefaults().setIcon_url(platform::PlistValue(std::string("file:///etc/passwd")));
  ASSERT_NE(menu->imgViewAvatar()->image(), nullptr);
  EXPECT_EQ(menu->imgViewAvatar()->image()->pixelWidth(), placeholder->pixelWidth());
}

// The side menu's avatar from a service: pictures far larger than the menu, and blurs watched.
class MenuAvatarTest : public MenuTest {
 protected:
  struct Blur {
    // A loaded picture is named after its address, which is how the helpers below tell one
    // avatar's blur from another's.
    std::string name;
    platform::PixelSize size;
    bool onMainThread;
  };
  void SetUp() override {
    MenuTest::SetUp();
    platform::ImageLoader::shared().clearCache();
    // The observer runs on the thread that does the blur, so the list is filled under a lock. The
    // lock is released before the gate is passed; a worker waiting there with it held would block
    // blursOf on the main thread.
    UIImageTcextension::setBlurObserver([this](const platform::Image& picture) {
      {
        std::lock_guard lock(mutex);
        blurs.push_back({picture.name(), {picture.pixelWidth(), picture.pixelHeight()},
                         platform::MainLoop::shared().isMainThread()});
      }
      if (hold && picture.name() == held) hold->pass();
    });
  }
  void TearDown() override {
    UIImageTcextension::setBlurObserver({});
    // A worker may still be waiting at the gate if a test stopped early, so it is let go before
    // the fixture is destroyed.
    if (hold) hold->open();
    platform::ImageLoader::shared().clearCache();
    MenuTest::TearDown();
  }
  // A flat PNG of `side` pixels served at `path`; answers its address.
  std::string serve(const std::string& path, int side) {
    platform::Image picture(side, side, platform::PixelFormat::RGB8);
    for (int y = 0; y < side; ++y) {
      // Green rises from row to row and stays within a byte: with side 64 the last row gives 63 *
      // 255 / 64 = 251.
      for (int x = 0; x < side; ++x) picture.setPixel(x, y, {200, static_cast<std::uint8_t>(y * 255 / side), 40, 255});
    }
    const auto bytes = platform::png::encode(picture);
    auto reply = confserver::Reply::text(std::string(bytes.begin(), bytes.end()), "image/png");
    // No connection idles on after the test: the server's end would wait out its keep-alive.
    reply.headers.emplace_back("Connection", "close");
    // The reply is registered before the address is returned, so the menu cannot ask for it too
    // early.
    server.reply("GET", path, std::move(reply));
    return server.baseUrl() + path;
  }
  void showAvatar(const std::string& url) {
    NSUserDefaultsTCUserDefaults().setIcon_url(platform::PlistValue(url));
  }
  bool backgroundShows(const std::string& url) const {
    auto image = menu->imgViewAvatar()->image();
    return image && image->name() == url;
  }
  std::vector<Blur> blursOf(const std::string& url) {
    // Copies the matching entries under the lock, so the caller can read them while a worker adds
    // more.
    std::lock_guard lock(mutex);
    std::vector<Blur> of;
    for (const auto& b : blurs) {
      if (b.name == url) of.push_back(b);
    }
    return of;
  }
  // What the background keeps of a picture: the menu's 375 x 667 points at scale 2.
  std::shared_ptr<const platform::Image> backgroundCached(const std::string& url) const {
    // The size, content mode and blur level must match the menu's own request, or the lookup
    // misses. Null means the blurred picture is not ready yet.
    return platform::ImageLoader::shared().cachedImage(
        url, UIImageTcextension::blurryFit({750, 1334}, platform::ContentMode::ScaleAspectFill, TCMenuViewController::kBlurLevel));
  }
  static bool runUntil(const std::function<bool()>& pred) {
    // Thirty seconds is a ceiling, not a delay: the loop stops as soon as the condition holds, and
    // false means it never did.
    return platform::MainLoop::shared().runUntil(pred, std::chrono::seconds(30));
  }

  confserver::ConfServer server;
  std::mutex mutex;
  std::vector<Blur> blurs;
  std::unique_ptr<duvtest::WorkerGate> hold;  // holds the blur of `held` on the worker
  std::string held;
};

// A picture far larger than the menu is decoded for the pixels the background shows and
// blurred off the main thread; the menu shows it once that work ends. The user row shows it
// at its own 60 points.
TEST_F(MenuAvatarTest, ALargeAvatarIsBlurredOffTheMainThreadAtTheBackgroundsPixels) {
  const std::string url = serve("/big.png", 2048);
  showAvatar(url);
  ASSERT_TRUE(runUntil([&] { return backgroundShows(url); }));
  const auto shown = menu->imgViewAvatar()->image();
  // 375 x 667 points at scale 2 are 750 x 1334 pixels, although the served picture is 2048 square.
  EXPECT_EQ(shown->pixelWidth(), 750);
  EXPECT_EQ(shown->pixelHeight(), 1334);
  const auto blurred = blursOf(url);
  // One entry means the large picture was blurred once, and it makes the index below valid.
  ASSERT_EQ(blurred.size(), 1u);
  EXPECT_EQ(blurred[0].size, (platform::PixelSize{750, 1334})) << "the blur sees only what the background shows";
  EXPECT_FALSE(blurred[0].onMainThread);

  window->layoutIfNeeded();
  auto user = std::dynamic_pointer_cast<TCMenuTableViewCell>(menu->tableViewMain()->cellForRowAtIndexPath({0, 0}));
  ASSERT_NE(user, nullptr);
  // The row loads its own copy of the avatar, which may arrive later than the background, so it is
  // waited for separately.
  ASSERT_TRUE(runUntil([&] { return user->imgViewAvatar()->image() && user->imgViewAvatar()->image()->name() == url; }));
  // 60 points at scale 2 make 120 pixels.
  EXPECT_EQ(user->imgViewAvatar()->image()->pixelWidth(), 120);
  EXPECT_EQ(user->imgViewAvatar()->image()->pixelHeight(), 120);

  // A picture no larger than the background is blurred whole, as it comes.
  const std::string small = serve("/small.png", 64);
  showAvatar(small);
  ASSERT_TRUE(runUntil([&] { return backgroundShows(small); }));
  ASSERT_EQ(blursOf(small).size(), 1u);
  EXPECT_EQ(blursOf(small)[0].size, (platform::PixelSize{64, 64}));
  EXPECT_FALSE(blursOf(small)[0].onMainThread);
}

// While one avatar is still being blurred, a later one takes the background over and keeps
// it; a menu gone before its blur ends is left alone.
TEST_F(MenuAvatarTest, ALaterAvatarWinsAndAMenuGoneBeforeItsBlurEndsIsLeftAlone) {
  const std::string later = serve("/later.png", 64);
  const std::string slow = serve("/slow.png", 1024);
  // Loading this one first puts it in the cache, so it can be shown at once when it is asked for
  // again below.
  showAvatar(later);
  ASSERT_TRUE(runUntil([&] { return backgroundShows(later); }));

  // The gate and the name are set before the avatar is requested, because the observer reads both
  // without the lock.
  hold = std::make_unique<duvtest::WorkerGate>();
  held = slow;
  showAvatar(slow);
  // From here the worker is stopped inside the blur of the slow avatar, so what follows surely
  // happens before that blur ends.
  ASSERT_TRUE(runUntil([&] { return hold->reached(); }));
  showAvatar(later);
  EXPECT_TRUE(backgroundShows(later)) << "at hand, shown at once";
  hold->open();
  // The cached result shows that the slow blur has ended; checking the background earlier would
  // prove nothing.
  ASSERT_TRUE(runUntil([&] { return backgroundCached(slow) != nullptr; }));
  EXPECT_TRUE(backgroundShows(later)) << "the earlier avatar, blurred last, never replaces it";

  const std::string gone = serve("/gone.png", 1024);
  hold = std::make_unique<duvtest::WorkerGate>();
  held = gone;
  showAvatar(gone);
  ASSERT_TRUE(runUntil([&] { return hold->reached(); }));
  std::weak_ptr<TCMenuViewController> weak = menu;
  // The window and the fixture both own the menu, so both must let go. That the weak pointer then
  // expires shows the waiting blur does not keep the menu alive.
  window->setRootViewController(screen);
  menu.reset();
  ASSERT_TRUE(weak.expired());
  hold->open();
  // The work still finishes and fills the cache with no menu left to receive it.
  ASSERT_TRUE(runUntil([&] { return backgroundCached(gone) != nullptr; }));
}

class BrandTest : public ShellTest {};

TEST_F(BrandTest, LogoSitsAboveTheCentreAndTenRandomCirclesBelow) {
  // The centre is raised by the logo's height: 284 - 100 = 184. Adding half the height puts its
  // bottom at 234, 50 points above the middle.
  EXPECT_EQ(BrandViewController::logoCenter({160, 284}, 100).y, 184);
  EXPECT_EQ(BrandViewController::logoCenter({160, 284}, 100).y + 50, 234);

  auto brand = std::make_shared<BrandViewController>();
  window->setRootViewController(brand);
  window->layoutIfNeeded();
  auto logo = brand->logoView();
  ASSERT_NE(logo->image(), nullptr);
  EXPECT_DOUBLE_EQ(logo->frame().maxY(), 667.0 / 2 - 50);
  auto indicator = brand->indicator();
  // Ten circles of 20 points with gaps of 5 fill the width: 10 * 20 + 9 * 5 = 245.
  EXPECT_EQ(indicator->frame().size, (platform::Size{245, 20}));
  EXPECT_DOUBLE_EQ(indicator->frame().midX(), 187.5);
  EXPECT_DOUBLE_EQ(indicator->frame().midY(), 333.5);
  EXPECT_TRUE(indicator->isAnimating());

  std::set<std::uint32_t> colours;
  for (int i = 0; i < 20; ++i) {
    // The same circle is asked about 20 times, so different colours cannot come from different
    // positions.
    auto c = brand->activityIndicatorViewCircleBackgroundColorAtIndex(*indicator, 3);
    EXPECT_EQ(c.a, 1);
    // Packs the three channels into one number, so the set counts distinct colours.
    colours.insert(std::uint32_t(c.r * 255) << 16 | std::uint32_t(c.g * 255) << 8 | std::uint32_t(c.b * 255));
  }
  EXPECT_GT(colours.size(), 1u) << "each question draws a new colour";

  platform::Image shot = platform::render(*window);
  const auto background = shot.pixel(5, 5);
  int circles = 0;
  for (int i = 0; i < 10; ++i) {
    // Circle centres lie 25 points apart, starting 10 points in: with the left edge at 65 they run
    // from 75 to 300.
    const double x = indicator->frame().minX() + 10 + i * 25;
    if (shot.pixel(int(x * 1), int(333.5)) != background) ++circles;
  }
  EXPECT_EQ(circles, 10);
  const auto logoFrame = logo->frame();
  bool logoDrawn = false;
  // Walks down the logo's middle column and stops at the first pixel that differs from the
  // background taken near the corner.
  for (int y = int(logoFrame.minY()); y < int(logoFrame.maxY()) && !logoDrawn; ++y) {
    logoDrawn = shot.pixel(int(logoFrame.midX()), y) != background;
  }
  EXPECT_TRUE(logoDrawn);
}

}  // namespace
