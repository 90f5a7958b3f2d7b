/*
 * Tests two ways of offering a set of TCAction entries: a sheet presented from the bottom of the
 * screen, and a chooser view laid over the screen's own view. Sheet sizes are first checked
 * through static functions that need no screen, then the same sums are looked for in the frames of
 * a presented sheet. Each fixture has a helper that builds its view from a count of entries whose
 * handlers append to a list in the fixture; tests tap through driver and compare that list.
 * Presenting and closing a sheet take time, so results are read after driver.wait.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/baselib/BaseView.h"
#include "app/uikit/GridChoseView.h"
#include "app/uikit/TCAction.h"
#include "app/uikit/TCIconSheetViewController.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "tests/app/uikit/uikit_fixture.h"

namespace {

using platform::Rect;
using platform::Size;

std::shared_ptr<const platform::Image> icon(uint8_t shade) {
  return std::make_shared<platform::Image>(platform::image_ops::imageWithColor({shade, shade, shade, 255}, 40, 40));
}

TEST(TCActionTest, CopyKeepsTitleIconHandlerAndEnabledButNotTheRing) {
  int runs = 0;
  auto original = TCAction::actionWithTitleImgIconBorderColorHandler("Mail", icon(9), platform::Color::clear(),
                                                                    [&](TCAction&) { ++runs; });
  original->setEnabled(true);
  auto twin = original->copy();
  EXPECT_EQ(twin->title(), "Mail");
  // Both sides are shared pointers, so the copy has to hold the very same picture; an equal
  // picture made by a second icon() call would not pass.
  EXPECT_EQ(twin->imgIcon(), original->imgIcon());
  EXPECT_TRUE(twin->isEnabled());
  // Having no ring colour differs from having a clear one: the twin's optional is empty, while the
  // original's still holds Color::clear() as a value.
  EXPECT_FALSE(twin->borderColor().has_value());
  EXPECT_EQ(original->borderColor(), platform::Color::clear());
  twin->perform();
  EXPECT_EQ(runs, 1);
  TCAction::actionWithTitleHandler("Nothing", {})->perform();  // no handler: nothing runs
}

TEST(IconSheetSizesTest, EntriesAndBandFollowTheCountAndTheView) {
  struct Case {
    size_t count;
    double entryWidth;
    double bandWithTitle;
  };
  // Up to three entries split the width evenly and each gives up 30, so two entries in 320 get 320
  // / 2 - 30 = 130. Four and seven entries both expect 75. The titled band is 200 high for one
  // line of three and gains 140 for each further line: 340 for four entries, 480 for seven.
  const std::vector<Case> cases = {
      {1, 290, 200}, {2, 130, 200}, {3, 320.0 / 3 - 30, 200}, {4, 75, 340}, {7, 75, 480},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_DOUBLE_EQ(TCIconSheetViewController::entrySize(320, c.count).width, c.entryWidth);
    EXPECT_EQ(TCIconSheetViewController::entrySize(320, c.count).height, 130);
    EXPECT_EQ(TCIconSheetViewController::bandHeight({320, 568}, c.count, true), c.bandWithTitle);
    // The title bar accounts for 45 of the band, so three entries without one need 155.
    EXPECT_EQ(TCIconSheetViewController::bandHeight({320, 568}, c.count, false), c.bandWithTitle - 45);
  }
  // Never taller than the view.
  EXPECT_EQ(TCIconSheetViewController::bandHeight({320, 300}, 9, true), 300);
}

class IconSheetTest : public UikitTest {
 protected:
  // Presents a sheet with the given number of entries and waits until it is up. Closing and
  // choosing both write to events, so a test can check their order as well as whether they
  // happened. The blocks reach events through this, so the sheet must not run them after the
  // fixture is gone.
  std::shared_ptr<TCIconSheetViewController> present(std::optional<std::string> title, size_t count) {
    auto sheet = TCIconSheetViewController::alertControllerWithTitle(std::move(title));
    for (size_t i = 0; i < count; ++i) {
      const std::string name = "Entry " + std::to_string(i);
      sheet->addAction(TCAction::actionWithTitleImgIconHandler(name, icon(static_cast<uint8_t>(40 * i)),
                                                               [this, name](TCAction& a) {
                                                                 EXPECT_EQ(a.title(), name);
                                                                 events.push_back("handler " + name);
                                                               }));
    }
    // The block expects a null action even when an entry was chosen; the choice is reported only
    // by that entry's own handler.
    sheet->setActionDismiss([this](const TCAction* a) {
      EXPECT_EQ(a, nullptr);
      events.push_back("dismissed");
    });
    screen->presentViewController(sheet, true);
    driver.wait(1);
    return sheet;
  }
  std::vector<std::string> events;
};

TEST_F(IconSheetTest, BandSitsAtTheBottomWithEntriesInTheOrderAdded) {
  auto sheet = present("选择邀请平台", 3);
  const Rect band = sheet->collectionView()->frame();
  // The screen is 375 by 667, so a titled band with one line of entries starts at y = 467 and
  // spans the full width.
  EXPECT_EQ(band, Rect(0, 667 - 200, 375, 200));
  ASSERT_NE(sheet->headerView(), nullptr);
  EXPECT_NE(driver.findByText("选择邀请平台"), nullptr);
  for (int i = 0; i < 3; ++i) {
    const Rect f = sheet->collectionView()->frameForItemAtIndexPath({0, i});
    EXPECT_DOUBLE_EQ(f.width(), 375.0 / 3 - 30);
    EXPECT_EQ(f.height(), 130);
    EXPECT_NE(driver.findByText("Entry " + std::to_string(i)), nullptr);
  }
  EXPECT_LT(driver.findByText("Entry 0")->frameInWindow().origin.x, driver.findByText("Entry 2")->frameInWindow().origin.x);
  EXPECT_EQ(sheet->imageView()->alpha(), 1);
  EXPECT_EQ(sheet->dimView()->alpha(), 0.1);
}

TEST_F(IconSheetTest, RingTakesTheEntrysColourOrTheThemesMainColour) {
  auto sheet = TCIconSheetViewController::alertControllerWithTitle("Share");
  sheet->addAction(TCAction::actionWithTitleImgIconBorderColorHandler("Clear ring", icon(1), platform::Color::clear(), {}));
  sheet->addAction(TCAction::actionWithTitleImgIconHandler("Main ring", icon(2), {}));
  sheet->addAction(TCAction::actionWithTitleHandler("No icon", {}));
  screen->presentViewController(sheet, true);
  driver.wait(1);
  // Collects the border colours of the entry's direct subviews whose border is 1.5 wide, which is
  // how a ring is told from the other views. Layout runs first because a cell can only be fetched
  // once the collection view has made it.
  auto ringsOf = [&](int row) {
    std::vector<platform::Color> rings;
    sheet->collectionView()->layoutIfNeeded();
    auto cell = sheet->collectionView()->cellForItemAtIndexPath({0, row});
    if (!cell) {
      // ASSERT macros return without a value and cannot be used in a lambda that returns a list,
      // so the failure is recorded and the empty list handed back.
      ADD_FAILURE() << "entry " << row << " not shown";
      return rings;
    }
    for (const auto& v : cell->contentView()->subviews()) {
      if (v->layer().borderWidth == 1.5) rings.push_back(v->layer().borderColor);
    }
    return rings;
  };
  // A clear ring is still a ring: the list holds one colour, unlike the entry without an icon,
  // whose list is empty.
  EXPECT_EQ(ringsOf(0), std::vector<platform::Color>{platform::Color::clear()});
  EXPECT_EQ(ringsOf(1), std::vector<platform::Color>{TCThemeHelper::sharedGTThemeHelper().getAppMainColor()});
  EXPECT_TRUE(ringsOf(2).empty());
  EXPECT_NE(driver.findByText("No icon"), nullptr);
}

TEST_F(IconSheetTest, ChosenEntryRunsAfterTheSheetHasGone) {
  auto sheet = present("Share", 3);
  sheet->collectionView()->layoutIfNeeded();
  ASSERT_TRUE(driver.tap(sheet->collectionView()->cellForItemAtIndexPath({0, 1})));
  EXPECT_TRUE(events.empty()) << "nothing runs while the sheet is still closing";
  driver.wait(platform::ViewController::kPresentDuration);
  // The order matters: the dismiss block comes first, and the handler follows once the sheet is
  // down, so a handler may present something of its own.
  EXPECT_EQ(events, (std::vector<std::string>{"dismissed", "handler Entry 1"}));
  EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(IconSheetTest, TapBesideTheBandOnlyClosesTheSheet) {
  present("Share", 2);
  // The band for two entries starts at y = 467, so this point lies on the picture above it.
  ASSERT_TRUE(driver.tapAt({100, 100}));
  driver.wait(1);
  EXPECT_EQ(events, std::vector<std::string>{"dismissed"});
  EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(IconSheetTest, EmptyTitleDropsTheTitleBarButNoTitleKeepsAnEmptyOne) {
  // An optional holding an empty string and an empty optional are different requests. The first
  // gives no header and a band of 200 - 45 = 155; the second keeps the header and the full 200.
  auto untitled = present(std::string(), 3);
  EXPECT_EQ(untitled->headerView(), nullptr);
  EXPECT_EQ(untitled->collectionView()->frame().height(), 155);
  // The first sheet has to be closed completely before the same screen presents the second.
  untitled->actionDismiss();
  driver.wait(1);
  auto none = present(std::nullopt, 3);
  EXPECT_NE(none->headerView(), nullptr);
  EXPECT_EQ(none->collectionView()->frame().height(), 200);
}

TEST_F(IconSheetTest, WithoutBlurThePictureIsTheScreenAsItStands) {
  screen->view()->setBackgroundColor(platform::Color::red());
  auto sharp = TCIconSheetViewController::alertControllerWithTitle("Share");
  sharp->setEnabledBlurEffect(false);
  screen->presentViewController(sharp, true);
  driver.wait(1);
  auto picture = sharp->imageView()->image();
  ASSERT_NE(picture, nullptr);
  // The sheet's picture is read directly, without the dim view, so the red background must come
  // through at full strength.
  const auto px = picture->pixel(10, 10);
  EXPECT_EQ(px.r, 255);
  EXPECT_EQ(px.g, 0);
}

class GridChoseViewTest : public UikitTest {
 protected:
  // Adds a chooser to the screen's view and lays it out at once, so frames and captions can be
  // read without waiting. Entries with an even index get an icon and those with an odd index none,
  // which gives the caption test both kinds side by side.
  std::shared_ptr<GridChoseView> chooser(double width, size_t count) {
    auto grid = BaseView::make<GridChoseView>(Rect(0, 0, width, 568));
    grid->setTitle("请选择从哪里邀请您的好友创建会议");
    grid->setDissmissBlock([this] { ++dismissals; });
    for (size_t i = 0; i < count; ++i) {
      const std::string name = "Way " + std::to_string(i);
      grid->addAction(TCAction::actionWithTitleImgIconHandler(name, i % 2 ? nullptr : icon(20),
                                                              [this, name](TCAction&) { chosen.push_back(name); }));
    }
    screen->view()->addSubview(grid);
    grid->layoutIfNeeded();
    return grid;
  }
  int dismissals = 0;
  std::vector<std::string> chosen;
};

TEST_F(GridChoseViewTest, EntryWidthsFollowTheChooserNotTheCard) {
  struct Case {
    size_t count;
    double width;
  };
  for (const Case& c : std::vector<Case>{{1, 290}, {2, 130}, {3, 320.0 / 3 - 30}, {4, 75}, {6, 75}}) {
    SCOPED_TRACE(c.count);
    // Called again for each count so the fixture starts over; otherwise every chooser would be
    // added on top of the one before.
    SetUp();
    auto grid = chooser(320, c.count);
    // The card's grid is 280 wide, yet the widths are worked out from the chooser's 320. A single
    // entry therefore expects 320 - 30 = 290, more than the grid itself.
    EXPECT_EQ(grid->collectionView()->frame(), Rect(20, 81, 280, 332));
    for (size_t i = 0; i < c.count; ++i) {
      const Rect f = grid->collectionView()->frameForItemAtIndexPath({0, static_cast<int>(i)});
      EXPECT_DOUBLE_EQ(f.width(), c.width);
      EXPECT_EQ(f.height(), 95);
    }
  }
}

TEST_F(GridChoseViewTest, HeadingIs90HighAndCaptionsLineUpWithOrWithoutIcon) {
  auto grid = chooser(320, 4);  // three entries to a line on the card
  ASSERT_NE(grid->headerView(), nullptr);
  EXPECT_EQ(grid->headerView()->frame().height(), 90);
  EXPECT_NE(driver.findByText("请选择从哪里邀请您的好友创建会议"), nullptr);
  auto withIcon = driver.findByText("Way 0");
  auto without = driver.findByText("Way 1");
  ASSERT_NE(withIcon, nullptr);
  ASSERT_NE(without, nullptr);
  // Middles are compared in window coordinates because the two captions sit in different cells,
  // where their own frames have different origins.
  EXPECT_EQ(withIcon->frameInWindow().midY(), without->frameInWindow().midY());
}

TEST_F(GridChoseViewTest, EntryTapRunsOnlyItsHandlerAndTapBesideTheCardDismisses) {
  auto grid = chooser(375, 3);
  ASSERT_TRUE(driver.tap(driver.findByText("Way 2")));
  EXPECT_EQ(chosen, std::vector<std::string>{"Way 2"});
  EXPECT_EQ(dismissals, 0);

  ASSERT_TRUE(driver.tapAt({187, 40}));  // above the card, on the darkened picture
  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(chosen.size(), 1u);
  EXPECT_TRUE(grid->isVisibleOnScreen()) << "the owner decides when it goes";

  // The card's own empty area is not beside it.
  ASSERT_TRUE(driver.tapAt({187, 81 + 330}));
  EXPECT_EQ(dismissals, 1);
}

TEST_F(GridChoseViewTest, WithoutDismissBlockATapBesideDoesNothing) {
  auto grid = BaseView::make<GridChoseView>(Rect(0, 0, 375, 667));
  screen->view()->addSubview(grid);
  grid->layoutIfNeeded();
  // The tap must still land and pass quietly when no block has been set.
  EXPECT_TRUE(driver.tapAt({187, 40}));
  EXPECT_EQ(dismissals, 0);
}

}  // namespace
