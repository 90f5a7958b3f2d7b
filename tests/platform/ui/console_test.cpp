#include "platform/ui/console.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>
#include <sstream>
#include <vector>

#include "platform/foundation/device.h"
#include "platform/foundation/system_services.h"
#include "platform/media/barcode_reader.h"
#include "platform/media/png_codec.h"
#include "platform/media/system_sound.h"

#include "platform/ui/alert_controller.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/slider.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_layout.h"
#include "tests/platform/ui/sample_screen.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/pixels.h"

namespace platform::testing {
namespace {

using namespace std::string_literals;

class ConsoleTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    home = std::make_shared<SampleScreen>();
    nav = std::make_shared<NavigationController>(home);
    window->setRootViewController(nav);
  }
  int runScript(const std::string& script) {
    std::istringstream in(script);
    Console console(in, out);
    console.addCommand("open <status>", "push a sample screen showing the status", [this](Console&, const std::string& args) {
      auto next = std::make_shared<SampleScreen>();
      next->view();
      next->status->setText(args);
      nav->pushViewController(next, true);
      return true;
    });
    return console.run();
  }
  // A script run on the name field, holding `start` and not being edited: how many of its
  // commands fail, the field's text afterwards, and a line the console printed.
  struct FieldCase {
    const char* script;
    int failures;
    const char* text;
    const char* said;
  };
  void expectFieldCases(const std::string& start, const std::vector<FieldCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.script);
      out.str("");
      home->view();
      home->name->resignFirstResponder();
      home->name->setText(start);
      EXPECT_EQ(runScript(c.script), c.failures) << out.str();
      EXPECT_EQ(home->name->text(), c.text);
      EXPECT_NE(out.str().find(c.said), std::string::npos) << out.str();
    }
  }
  std::shared_ptr<SampleScreen> home;
  std::shared_ptr<NavigationController> nav;
  std::ostringstream out;
};

TEST_F(ConsoleTest, ScriptDrivesTheSampleScreen) {
  int failures = runScript(
      "tap Go\n"
      "# comments and blank lines are skipped\n"
      "\n"
      "tap 1\n"
      "type 3 Grace\n"
      "type Ada Lovelace\n"
      "open second\n"
      "wait 0.5\n"
      "tap Go\n"
      "back\n"
      "quit\n"
      "tap Go\n");
  EXPECT_EQ(failures, 0) << out.str();
  EXPECT_EQ(home->taps, 2);  // the tap after quit never ran
  EXPECT_EQ(home->name->text(), "Ada Lovelace");
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // The outline after each command shows the screen as it is then.
  const std::string text = out.str();
  EXPECT_NE(text.find("Label \"went 2\""), std::string::npos);
  EXPECT_NE(text.find("Label \"second\""), std::string::npos);
  EXPECT_NE(text.find("Label \"went 1\""), std::string::npos);  // the tap on the second screen
  EXPECT_NE(text.find("TextField \"Ada Lovelace\""), std::string::npos);
}

TEST_F(ConsoleTest, BadCommandsAreReportedAndChangeNothing) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"tap Nowhere", "nothing on screen is Nowhere"},
      {"tap 99", "nothing on screen is 99"},
      {"tap Off", "Off cannot be tapped"},
      {"tap", "tap what?"},
      {"tap-at 10", "tap-at needs a point: x y"},
      {"tap-at 10 20 30", "tap-at needs a point: x y"},
      {"tap-at -500 20", "nothing takes a tap at -500 20"},
      {"wait soon", "wait needs a number of seconds"},
      {"wait -1", "wait needs a number of seconds"},
      {"back", "nowhere to go back to"},
      {"fly away", "unknown command: fly (help lists them)"},
      {"type 42 text", "nothing on screen is 42"},
      {"shot", "shot needs a file name"},
      {"shot /nonexistent-dir/screen.png", "cannot write /nonexistent-dir/screen.png"},
      {"type", "type needs a text (\"\" clears the field)"},
      {"back two", "back takes a number of screens (1 when left out)"},
      {"back 0", "back takes a number of screens (1 when left out)"},
      {"back 3", "nowhere to go back to"},
      {"quit now", "quit takes nothing after it"},
      {"show everything", "show takes nothing after it"},
      {"background now", "background takes nothing after it"},
      {"urls all", "urls takes nothing after it"},
      {"help frobnicate", "no command is called frobnicate (help lists them)"},
      {"drag", "drag needs a view and how far: <number|text> <dx> <dy>, or <number|text> wheel <w> <rows>"},
      {"drag 1 10", "drag needs a view and how far"},
      {"drag 1 ten 10", "drag needs a view and how far"},
      {"drag 1 0 1e9", "drag needs a view and how far"},
      {"drag Nowhere 0 10", "nothing on screen is Nowhere"},
      {"drag 1 wheel 1 1", "1 has no wheels to turn (a date picker has)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    out.str("");
    EXPECT_EQ(runScript(std::string(c.line) + "\n"), 1);
    EXPECT_NE(out.str().find(std::string("! ") + c.message), std::string::npos) << out.str();
  }
  EXPECT_EQ(home->status->text(), "idle");
}

// The stack a person sees may lie inside a container (a side menu's main screen): back
// pops it, as the bar's back button would.
TEST_F(ConsoleTest, BackPopsTheStackShownInsideAContainer) {
  auto container = std::make_shared<ViewController>();
  auto inner = std::make_shared<NavigationController>(std::make_shared<SampleScreen>());
  container->addChildViewController(inner);
  container->view()->addSubview(inner->view());
  window->setRootViewController(container);
  inner->pushViewController(std::make_shared<SampleScreen>(), false);
  EXPECT_EQ(runScript("back\n"), 0) << out.str();
  EXPECT_EQ(inner->viewControllers().size(), 1u);
  EXPECT_EQ(runScript("back\n"), 1) << "nothing left to pop";
}

// A text may show in several places: tap goes to the place whose tap something takes (the
// button rather than the bar's title, the card a label lies in), and says what shows the
// text when nothing would take the tap.
TEST_F(ConsoleTest, TapByTextGoesToTheControlThatTakesTheTap) {
  home->view();
  home->go->setTitleForState("Sample", ControlState::Normal);  // as the screen's title
  int cardTaps = 0;
  home->card->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++cardTaps; }));
  auto caption = std::make_shared<Label>(Rect(0, 0, 100, 40));
  caption->setText("Card");
  home->card->addSubview(caption);
  EXPECT_EQ(runScript("tap Sample\ntap Card\n"), 0) << out.str();
  EXPECT_EQ(home->taps, 1);
  EXPECT_EQ(cardTaps, 1);

  out.str("");
  EXPECT_EQ(runScript("tap went 1\n"), 1);  // the status label, on nothing that acts
  EXPECT_NE(out.str().find("! went 1 cannot be tapped: nothing takes a tap there (Label (15,80 "), std::string::npos)
      << out.str();
  EXPECT_EQ(home->taps, 1);
}

class Tiles : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  int collectionViewNumberOfItemsInSection(CollectionView&, int) override { return 2; }
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& cv, IndexPath ip) override {
    auto cell = cv.dequeueReusableCellWithReuseIdentifierForIndexPath("tile", ip);
    std::static_pointer_cast<Label>(cell->contentView()->subviews().front())->setText(ip.row == 0 ? "QQ" : "Mail");
    return cell;
  }
  void collectionViewDidSelectItemAtIndexPath(CollectionView&, IndexPath ip) override { picked.push_back(ip.row); }
  std::vector<int> picked;
};

// A grid's item is chosen by a tap on its caption, as a table's row is.
TEST_F(ConsoleTest, TapByTextChoosesTheGridItemACaptionLiesIn) {
  home->view();
  CollectionViewFlowLayout flow;
  flow.itemSize = {100, 80};
  auto tiles = std::make_shared<Tiles>();
  auto grid = std::make_shared<CollectionView>(Rect(0, 300, 375, 100), flow);
  grid->registerCellForReuseIdentifier("tile", [](const std::string& id) {
    auto cell = std::make_shared<CollectionViewCell>(id);
    cell->contentView()->addSubview(std::make_shared<Label>(Rect(30, 50, 40, 20)));
    return cell;
  });
  grid->setDataSource(tiles);
  grid->setDelegate(tiles);
  home->view()->addSubview(grid);
  EXPECT_EQ(runScript("tap Mail\ntap QQ\n"), 0) << out.str();
  EXPECT_EQ(tiles->picked, (std::vector<int>{1, 0}));
}

// help prints one line per command, its own and those added.
TEST_F(ConsoleTest, HelpListsEveryCommandOnALineOfItsOwn) {
  EXPECT_EQ(runScript("help\n"), 0) << out.str();
  std::istringstream lines(out.str());
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) != 0 || line.size() < 3 || line[2] == ' ') continue;
    names.push_back(line.substr(2, line.find_first_of(" ", 2) - 2));
  }
  const std::vector<std::string> expected{"tap", "tap-at", "type", "insert", "delete", "clear", "select", "back", "wait", "await", "expect",
                                          "show", "shot", "scan", "scan-text", "camera", "idiom", "background", "drag",
                                          "urls", "help", "quit", "open"};
  for (const auto& name : expected) EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  const std::string text = out.str();
  const size_t open = text.find("\n  open <status> ");
  ASSERT_NE(open, std::string::npos) << text;
  const std::string line = text.substr(open + 1, text.find('\n', open + 1) - open - 1);
  EXPECT_TRUE(line.ends_with(" push a sample screen showing the status")) << line;
}

// help with a command's name prints that command's line alone; a command that shares a
// line with another (expect-not, foreground) is found on it.
TEST_F(ConsoleTest, HelpWithANamePrintsThatCommandsLine) {
  struct Case {
    const char* name;
    const char* line;
  };
  const Case cases[] = {
      {"tap", "  tap <number|text> "},
      {"clear", "  clear [<number>] "},
      {"expect-not", "  expect <text> "},
      {"foreground", "  background "},
      {"open", "  open <status> "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    out.str("");
    EXPECT_EQ(runScript(std::string("help ") + c.name + "\n"), 0) << out.str();
    const std::string text = out.str();
    const size_t from = text.find("> help");
    ASSERT_NE(from, std::string::npos) << text;
    const std::string printed = text.substr(text.find('\n', from) + 1);
    EXPECT_TRUE(printed.starts_with(c.line)) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  }
}

// back goes back as many screens as it is told; when it runs out it says how far it went.
TEST_F(ConsoleTest, BackGoesBackAsManyScreensAsItIsTold) {
  struct Case {
    int pushed;
    const char* line;
    int failures;
    size_t left;  // screens on the stack after it
    const char* says;
  };
  const Case cases[] = {
      {3, "back 2", 0, 2, nullptr},
      {1, "back", 0, 1, nullptr},
      {1, "back 1", 0, 1, nullptr},
      {2, "back 5", 1, 1, "! went back 2 of 5 screens; then nowhere to go back to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    nav->popToRootViewController(false);
    for (int i = 0; i < c.pushed; ++i) nav->pushViewController(std::make_shared<SampleScreen>(), false);
    out.str("");
    EXPECT_EQ(runScript(std::string(c.line) + "\n"), c.failures) << out.str();
    EXPECT_EQ(nav->viewControllers().size(), c.left);
    if (c.says) {
      EXPECT_NE(out.str().find(c.says), std::string::npos) << out.str();
    }
  }
  // A screen that hides the bar has no back button to go back by.
  nav->pushViewController(std::make_shared<SampleScreen>(), false);
  nav->setNavigationBarHidden(true);
  out.str("");
  EXPECT_EQ(runScript("back\n"), 1);
  EXPECT_NE(out.str().find("! the screen has no back button (its navigation bar is hidden)"), std::string::npos)
      << out.str();
  EXPECT_EQ(nav->viewControllers().size(), 2u);
}

// A tap that leaves the screen as it was says so, and what took it when that was not the
// view aimed at: a caption's tap goes to the panel holding it, which may well ignore it.
TEST_F(ConsoleTest, ATapThatChangesNothingSaysSoAndWhatTookIt) {
  home->view();
  auto panel = std::make_shared<View>(Rect(0, 520, 375, 140));
  int panelTaps = 0;
  panel->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++panelTaps; }));
  auto caption = std::make_shared<Label>(Rect(20, 20, 100, 30));
  caption->setText("Network");
  panel->addSubview(caption);
  home->view()->addSubview(panel);
  struct Case {
    const char* line;
    const char* note;  // none: the screen changed
  };
  const Case cases[] = {
      {"tap Network", "  (the screen has not changed: the tap went through the Label to the View (0,520 375x140) that holds it)\n"},
      {"tap Go", nullptr},
      {"tap-at 100 600", "  (the screen has not changed)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    out.str("");
    EXPECT_EQ(runScript(std::string(c.line) + "\n"), 0) << out.str();
    if (c.note) {
      EXPECT_NE(out.str().find(c.note), std::string::npos) << out.str();
    } else {
      EXPECT_EQ(out.str().find("has not changed"), std::string::npos) << out.str();
    }
  }
  EXPECT_EQ(panelTaps, 2);
  EXPECT_EQ(home->taps, 1);
}

// A text in quotes is a view's whole text; without them any part of one.
TEST_F(ConsoleTest, QuotesLookForAViewsWholeText) {
  home->view();
  home->status->setText("went 18");
  struct Case {
    const char* line;
    bool passes;
  };
  const Case cases[] = {
      {"expect 8", true},          {"expect \"8\"", false},     {"expect \"went 18\"", true},
      {"expect-not \"8\"", true}, {"expect-not 8", false},     {"await \"went 18\" 0.1", true},
      {"await \"went\" 0.1", false}, {"await went 0.1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    out.str("");
    EXPECT_EQ(runScript(std::string(c.line) + "\n"), c.passes ? 0 : 1) << out.str();
  }
}

TEST_F(ConsoleTest, UrlsSaysWhenNoneWasOpened) {
  SystemUrlOpener::shared().reset();
  EXPECT_EQ(runScript("urls\n"), 0) << out.str();
  EXPECT_NE(out.str().find("  (no URL opened yet)\n"), std::string::npos) << out.str();
}

// A command file is written beforehand: its await stands for the step before it (the last
// command that acted), and a text on screen before that step, still there, proves nothing.
TEST_F(ConsoleTest, ACommandFilesAwaitFailsOnATextShownBeforeItsStep) {
  struct Case {
    Console::Mode mode;
    const char* script;
    int failures;
    const char* says;
  };
  const Case cases[] = {
      {Console::Mode::CommandFile, "tap Go\nawait went 1 1\n", 0, nullptr},
      {Console::Mode::CommandFile, "tap Go\nawait Go 1\n", 1,
       "! Go was on screen before \"tap Go\" already, so awaiting it waits for nothing: await what that step brings"},
      // Checks and waits in between are no steps.
      {Console::Mode::CommandFile, "tap Go\nexpect went 1\nwait 0.5\nawait Go 1\n", 1, "before \"tap Go\""},
      // A text the step took away is awaited as ever.
      {Console::Mode::CommandFile, "tap Go\nawait idle 0.1\n", 1, "! idle did not appear"},
      // Before any step there is nothing to measure from.
      {Console::Mode::CommandFile, "await idle 1\n", 0, nullptr},
      // An added command that only looked is no step; one that acted is.
      {Console::Mode::CommandFile, "tap Go\nlook\nawait went 1 1\n", 0, nullptr},
      {Console::Mode::CommandFile, "tap Go\nnudge\nawait went 1 1\n", 1, "before \"nudge\""},
      // In quotes the whole text: "went 1" holds "went", which did not show before.
      {Console::Mode::CommandFile, "tap Go\nawait \"went 1\" 1\n", 0, nullptr},
      {Console::Mode::CommandFile, "tap Go\nawait \"Go\" 1\n", 1, "! \"Go\" was on screen before \"tap Go\""},
      // A person reads the screen before each await.
      {Console::Mode::Interactive, "tap Go\nawait Go 1\n", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    home->status->setText("idle");
    home->taps = 0;
    out.str("");
    std::istringstream in(c.script);
    Console console(in, out, nullptr, c.mode);
    console.addCommand("look", "only look", [](Console& con, const std::string&) {
      con.onlyLooked();
      return true;
    });
    console.addCommand("nudge", "act, changing nothing", [](Console&, const std::string&) { return true; });
    EXPECT_EQ(console.run(), c.failures) << out.str();
    if (c.says) {
      EXPECT_NE(out.str().find(c.says), std::string::npos) << out.str();
    }
  }
}

// Interactively the console shows what changed by itself: when only numbers changed (a
// countdown, a reported volume) just the changed line, a line that keeps ticking only on
// its first change, and the whole outline once the views or their words change.
TEST_F(ConsoleTest, ATickingCountdownIsPrintedOnceNotAsTheWholeOutlineEachSecond) {
  home->view();
  auto volume = std::make_shared<Label>(Rect(15, 300, 100, 30));
  volume->setText("6");
  home->view()->addSubview(volume);
  home->status->setText("60 s");
  std::istringstream none;
  Console console(none, out);
  console.begin();
  int left = 60;
  const auto countdown = MainLoop::shared().postRepeating(std::chrono::seconds(1), [&] {
    home->status->setText(std::to_string(--left) + " s");
  });
  const auto printed = [&] { return out.str(); };
  const std::string atStart = printed();
  ASSERT_NE(atStart.find("Label \"60 s\""), std::string::npos) << atStart;

  advance(1.5);
  const std::string firstTick = printed().substr(atStart.size());
  EXPECT_TRUE(firstTick.starts_with("~ ")) << firstTick;
  EXPECT_NE(firstTick.find("Label \"59 s\""), std::string::npos) << firstTick;
  EXPECT_EQ(std::count(firstTick.begin(), firstTick.end(), '\n'), 1) << firstTick;

  advance(5);  // 58 s to 54 s: still ticking
  EXPECT_EQ(printed().size(), atStart.size() + firstTick.size()) << printed();

  MainLoop::shared().cancel(countdown);
  MainLoop::shared().post([&] { home->status->setText("Send again"); });
  advance(1);
  const std::string done = printed().substr(atStart.size() + firstTick.size());
  EXPECT_NE(done.find("Label \"Send again\""), std::string::npos) << done;
  EXPECT_NE(done.find("Button \"Go\""), std::string::npos) << "the whole outline: " << done;

  // A number changing once, after the screen has rested, is its changed line.
  advance(3);
  MainLoop::shared().post([&] { volume->setText("8"); });
  advance(1);
  const std::string once = printed().substr(atStart.size() + firstTick.size() + done.size());
  EXPECT_EQ(once.substr(0, once.find('\n')).find("~ "), 0u) << once;
  EXPECT_NE(once.find("Label \"8\""), std::string::npos) << once;
  EXPECT_EQ(std::count(once.begin(), once.end(), '\n'), 1) << once;
  console.end();
}

// Output to a pipe is held in its buffer until flushed: what the console prints by itself
// (a screen that changed with no command, a line from a callback, the application's end)
// reaches a reader at once, not with the next command's output.
TEST_F(ConsoleTest, WhatItPrintsByItselfIsFlushedAtOnce) {
  // Keeps only what the stream was told to flush, as a pipe's reader sees it.
  struct FlushedOnly : std::stringbuf {
    std::string flushed;
    int sync() override {
      flushed = str();
      return 0;
    }
  };
  FlushedOnly buffer;
  std::ostream piped(&buffer);
  home->view();
  std::istringstream none;
  Console console(none, piped);
  console.begin();
  EXPECT_NE(buffer.flushed.find("Button \"Go\""), std::string::npos) << "the first screen: " << buffer.flushed;

  MainLoop::shared().post([&] { home->status->setText("Signed in"); });
  advance(1);
  EXPECT_NE(buffer.flushed.find("Label \"Signed in\""), std::string::npos) << buffer.str();

  console.printer()("the box answered");
  EXPECT_NE(buffer.flushed.find("the box answered"), std::string::npos) << buffer.str();

  console.applicationEnded(0);
  EXPECT_NE(buffer.flushed.find("ended with status 0"), std::string::npos) << buffer.str();
  console.end();
}

// type replaces what the field holds, however long, wherever the tap that focuses it puts
// the caret; quotes keep spaces, and "" clears it.
TEST_F(ConsoleTest, TypeReplacesTheFieldsText) {
  struct Case {
    const char* line;
    const char* text;
  };
  const Case cases[] = {
      {"type 3 Ada", "Ada"},
      {"type 3 \"\"", ""},
      {"type 3 \" two words \"", " two words "},
      {"type 3 \"", "\""},
  };
  for (const char* before : {"Grace Hopper", "Grace Brewster Murray Hopper, rear admiral, wrote the first compiler"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.line) + " over " + before);
      home->view();
      home->name->resignFirstResponder();
      home->name->setText(before);
      EXPECT_EQ(runScript(std::string(c.line) + "\n"), 0) << out.str();
      EXPECT_EQ(home->name->text(), c.text);
    }
  }
}

// A disabled control has its number too (and says it is disabled), so enabling it
// renumbers nothing: numbers read before still mean the same views.
TEST_F(ConsoleTest, EnablingAButtonKeepsEveryNumber) {
  std::istringstream in(
      "show\n"
      "enable\n"
      "type 3 Ada\n"
      "tap 2\n");
  Console console(in, out);
  console.addCommand("enable", "enable the Off button", [this](Console&, const std::string&) {
    home->off->setEnabled(true);
    return true;
  });
  EXPECT_EQ(console.run(), 0) << out.str();
  EXPECT_EQ(home->name->text(), "Ada");
  EXPECT_EQ(home->status->text(), "off tapped");
  const std::string text = out.str();
  const size_t enabled = text.find("> enable");
  ASSERT_NE(enabled, std::string::npos);
  EXPECT_NE(text.substr(0, enabled).find("[2] Button \"Off\""), std::string::npos) << text;
  EXPECT_NE(text.substr(0, enabled).find(" disabled\n"), std::string::npos) << text;
  EXPECT_NE(text.substr(enabled).find("[2] Button \"Off\""), std::string::npos) << text;
}

// While a screen is shown a view keeps its number: one that appears takes a number never
// given before (wherever it shows in the outline), one that goes leaves its number unused,
// and a tap on that number says it has gone; a view that comes back has its own again.
TEST_F(ConsoleTest, AViewAppearingOrGoingLeavesTheOthersNumbersAlone) {
  home->view();
  int ghostTaps = 0, extraTaps = 0;
  home->ghost->addTargetActionForControlEvents([&](Control&) { ++ghostTaps; }, ControlEvent::TouchUpInside);
  auto extra = Button::buttonWithType(ButtonType::System);
  extra->setTitleForState("Extra", ControlState::Normal);
  extra->setFrame(Rect(15, 300, 100, 40));
  extra->addTargetActionForControlEvents([&](Control&) { ++extraTaps; }, ControlEvent::TouchUpInside);
  std::istringstream in(
      "show\n"        // Go 1, Off 2, Name 3, the card 4
      "ghost on\n"    // between Off and Name
      "type 3 Ada\n"
      "tap 5\n"
      "ghost off\n"
      "tap 5\n"       // gone
      "extra\n"       // first in the outline, its number the next
      "tap 6\n"
      "ghost on\n"
      "tap 5\n");
  Console console(in, out);
  console.addCommand("ghost on|off", "show or hide the ghost button", [this](Console&, const std::string& args) {
    home->ghost->setHidden(args != "on");
    return true;
  });
  console.addCommand("extra", "add a button at the top", [&](Console&, const std::string&) {
    home->view()->insertSubviewAtIndex(extra, 0);
    return true;
  });
  EXPECT_EQ(console.run(), 1) << out.str();
  EXPECT_EQ(home->name->text(), "Ada");
  EXPECT_EQ(ghostTaps, 2);
  EXPECT_EQ(extraTaps, 1);
  const std::string text = out.str();
  EXPECT_NE(text.find("! 5 has gone from the screen"), std::string::npos) << text;
  const size_t shown = text.find("> ghost on"), added = text.find("> extra");
  ASSERT_NE(added, std::string::npos);
  const std::string withGhost = text.substr(shown, text.find("> type") - shown);
  EXPECT_NE(withGhost.find("[2] Button \"Off\""), std::string::npos) << withGhost;
  EXPECT_NE(withGhost.find("[5] Button \"Ghost\""), std::string::npos) << withGhost;
  EXPECT_NE(withGhost.find("[3] TextField"), std::string::npos) << withGhost;
  const std::string withExtra = text.substr(added, text.find("> tap 6") - added);
  EXPECT_LT(withExtra.find("[6] Button \"Extra\""), withExtra.find("[1] Button \"Go\"")) << withExtra;
}

// A screen that sets its bar items anew keeps the numbers of the bar's buttons that stay:
// the same item, one made again with the same title (which does what the new item does),
// and the back button. A button of another title is new and takes a number of its own.
TEST_F(ConsoleTest, BarButtonsSetAnewKeepTheirNumbers) {
  auto second = std::make_shared<SampleScreen>();
  second->view();
  second->setTitle("Second");
  nav->pushViewController(second, false);
  int firstSaves = 0, saves = 0, edits = 0, dones = 0;
  auto edit = BarButtonItem::withTitle("Edit", [&](BarButtonItem&) { ++edits; });
  second->navigationItem().setRightBarButtonItems(
      {BarButtonItem::withTitle("Save", [&](BarButtonItem&) { ++firstSaves; }), edit});
  std::istringstream look("show\n");
  std::ostringstream shown;
  ASSERT_EQ(Console(look, shown).run(), 0) << shown.str();
  const int back = outlineNumberOf(shown.str(), "Sample"), save = outlineNumberOf(shown.str(), "Save"),
            editing = outlineNumberOf(shown.str(), "Edit");
  ASSERT_GT(back, 0) << shown.str();
  ASSERT_GT(save, 0) << shown.str();
  ASSERT_GT(editing, 0) << shown.str();

  std::istringstream in("show\nreset\nshow\ntap " + std::to_string(save) + "\ntap " + std::to_string(editing) +
                        "\nreset done\ntap " + std::to_string(editing) + "\n");
  Console console(in, out);
  console.addCommand("reset [done]", "set the bar's items anew", [&](Console&, const std::string& args) {
    auto again = BarButtonItem::withTitle("Save", [&](BarButtonItem&) { ++saves; });
    auto done = BarButtonItem::withTitle("Done", [&](BarButtonItem&) { ++dones; });
    second->setTitle("Changed");
    second->navigationItem().setRightBarButtonItems({again, args == "done" ? done : edit});
    return true;
  });
  EXPECT_EQ(console.run(), 1) << out.str();
  EXPECT_EQ(firstSaves, 0);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(dones, 0);
  const std::string text = out.str();
  const std::string reset = text.substr(text.find("> reset"), text.find("> tap") - text.find("> reset"));
  EXPECT_EQ(outlineNumberOf(reset, "Sample"), back) << reset;
  EXPECT_EQ(outlineNumberOf(reset, "Save"), save) << reset;
  EXPECT_EQ(outlineNumberOf(reset, "Edit"), editing) << reset;
  EXPECT_NE(text.find("! " + std::to_string(editing) + " has gone from the screen"), std::string::npos) << text;
  EXPECT_GT(outlineNumberOf(text, "Done"), std::max({back, save, editing})) << text;
}

// A button parked wholly below the screen (a bar slid away) has no number, whether or not
// it is hidden yet, so the numbers after it do not hang on that; on the screen it takes
// the next one.
TEST_F(ConsoleTest, AViewWhollyOffTheScreenHasNoNumberUntilItComesOn) {
  home->view();
  int barTaps = 0, extraTaps = 0;
  auto bar = Button::buttonWithType(ButtonType::System);
  bar->setTitleForState("Publish", ControlState::Normal);
  bar->setFrame(Rect(15, 667, 100, 40));
  bar->addTargetActionForControlEvents([&](Control&) { ++barTaps; }, ControlEvent::TouchUpInside);
  home->view()->addSubview(bar);
  auto extra = Button::buttonWithType(ButtonType::System);
  extra->setTitleForState("Extra", ControlState::Normal);
  extra->setFrame(Rect(15, 300, 100, 40));
  extra->addTargetActionForControlEvents([&](Control&) { ++extraTaps; }, ControlEvent::TouchUpInside);
  std::istringstream in("tap 1\nextra\ntap 5\nslide in\ntap 6\n");
  Console console(in, out, nullptr, Console::Mode::CommandFile);
  console.addCommand("extra", "add a button", [&](Console&, const std::string&) {
    home->view()->addSubview(extra);
    return true;
  });
  console.addCommand("slide in", "bring the bar onto the screen", [&](Console&, const std::string&) {
    bar->setFrame(Rect(15, 600, 100, 40));
    return true;
  });
  EXPECT_EQ(console.run(), 0) << out.str();
  EXPECT_EQ(home->taps, 1);
  EXPECT_EQ(extraTaps, 1);
  EXPECT_EQ(barTaps, 1);
  const std::string text = out.str();
  EXPECT_NE(text.find("  Button \"Publish\" (15,667 100x40)"), std::string::npos) << text;
}

// Each screen that comes on top, and each coming back, numbers its views afresh from the
// top of the outline.
TEST_F(ConsoleTest, AnotherScreenOnTopStartsNumberingAfresh) {
  home->view();
  int ghostTaps = 0;
  home->ghost->addTargetActionForControlEvents([&](Control&) { ++ghostTaps; }, ControlEvent::TouchUpInside);
  for (const std::string way : {"push", "present"}) {
    SCOPED_TRACE(way);
    home->ghost->setHidden(true);
    ghostTaps = 0;
    auto next = std::make_shared<SampleScreen>();
    std::istringstream in(
        "show\n"
        "ghost\n"   // 5 on this showing
        "open\n"
        "tap 1\n"   // the new screen's Go
        "back\n"
        "tap 3\n"); // the ghost, third from the top now
    Console console(in, out);
    console.addCommand("ghost", "show the ghost button", [this](Console&, const std::string&) {
      home->ghost->setHidden(false);
      return true;
    });
    console.addCommand("open", "bring the next screen on top", [&](Console&, const std::string&) {
      if (way == "push") nav->pushViewController(next, false);
      else nav->presentViewController(next, false);
      return true;
    });
    EXPECT_EQ(console.run(), 0) << out.str();
    EXPECT_EQ(next->taps, 1);
    EXPECT_EQ(ghostTaps, 1);
    EXPECT_EQ(home->taps, 0);
    out.str("");
  }
}

// In a command file nobody reads the outlines between the commands: only a number's use
// gives numbers, so a view on screen for a while (or not, as timing has it) between two
// uses takes none and the numbers after it do not depend on timing.
TEST_F(ConsoleTest, ACommandFileGivesNumbersOnlyWhereItUsesOne) {
  struct Case {
    Console::Mode mode;
    int extra;  // the number of the button added after the ghost came and went
  };
  home->view();
  int extraTaps = 0;
  auto extra = Button::buttonWithType(ButtonType::System);
  extra->setTitleForState("Extra", ControlState::Normal);
  extra->setFrame(Rect(15, 300, 100, 40));
  extra->addTargetActionForControlEvents([&](Control&) { ++extraTaps; }, ControlEvent::TouchUpInside);
  for (const Case c : {Case{Console::Mode::Interactive, 6}, Case{Console::Mode::CommandFile, 5}}) {
    SCOPED_TRACE(c.extra);
    extra->removeFromSuperview();
    extraTaps = 0;
    std::istringstream in("tap 1\nghost on\nghost off\nextra\ntap " + std::to_string(c.extra) + "\n");
    Console console(in, out, nullptr, c.mode);
    console.addCommand("ghost on|off", "show or hide the ghost button", [this](Console&, const std::string& args) {
      home->ghost->setHidden(args != "on");
      return true;
    });
    console.addCommand("extra", "add a button", [&](Console&, const std::string&) {
      home->view()->addSubview(extra);
      return true;
    });
    EXPECT_EQ(console.run(), 0) << out.str();
    EXPECT_EQ(extraTaps, 1);
    out.str("");
  }
  EXPECT_EQ(home->taps, 2);
}

class Names : public TableViewDataSource {
 public:
  int tableViewNumberOfRowsInSection(TableView&, int) override { return rows; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, IndexPath ip) override {
    auto cell = t.dequeueReusableCellWithIdentifierForIndexPath("name", ip);
    const std::vector<std::string> names{"Ada", "Alan", "Anita"};
    cell->textLabel()->setText(ip.row < 3 ? names[static_cast<size_t>(ip.row)] : "Name " + std::to_string(ip.row));
    return cell;
  }
  int rows = 3;
};

// A table's rows keep their numbers through a reload, which hands them their cells in
// another order.
TEST_F(ConsoleTest, RowsKeepTheirNumbersThroughAReload) {
  home->view();
  auto names = std::make_shared<Names>();
  auto table = std::make_shared<TableView>(Rect(0, 520, 375, 140));
  table->registerCellForReuseIdentifier("name", [](const std::string& id) {
    return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  });
  table->setDataSource(names);
  home->view()->addSubview(table);
  std::istringstream in("show\nreload\ntap 7\n");
  Console console(in, out);
  console.addCommand("reload", "reload the table", [&](Console&, const std::string&) {
    table->reloadData();
    return true;
  });
  EXPECT_EQ(console.run(), 0) << out.str();
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
  const std::string text = out.str();
  const std::string reloaded = text.substr(text.find("> reload"));
  EXPECT_NE(reloaded.find("[7] TableViewCell \"Anita\""), std::string::npos) << reloaded;
}

// drag puts a finger on the view's middle (a slider's thumb), moves it by the points given,
// right and down, and lifts it: the card follows the finger, the slider slides, a row
// dragged up scrolls its table. The screen after each drag is printed.
TEST_F(ConsoleTest, DragMovesAFingerFromTheViewByThePointsGiven) {
  auto root = home->view();
  auto slider = std::make_shared<Slider>(Rect(150, 300, 200, 31));
  root->addSubview(slider);
  auto names = std::make_shared<Names>();
  names->rows = 20;
  auto table = std::make_shared<TableView>(Rect(0, 520, 375, 140));
  table->registerCellForReuseIdentifier("name", [](const std::string& id) {
    return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  });
  table->setDataSource(names);
  root->addSubview(table);
  window->layoutIfNeeded();
  const auto numberOf = [&](const std::shared_ptr<View>& view) {
    for (const auto& e : screenOutline(*window)) {
      if (e.view == view) return e.number;
    }
    return 0;
  };
  const int card = numberOf(home->card), bar = numberOf(slider);
  ASSERT_TRUE(card && bar);
  const Point thumb = slider->thumbCenter();
  const double slid = slider->valueAtPoint({thumb.x + 100, thumb.y});
  ASSERT_GT(slid, 0.3);

  std::ostringstream script;
  script << "drag " << card << " 60 -30\ndrag " << bar << " 100 0\ndrag Ada 0 -200\n";
  EXPECT_EQ(runScript(script.str()), 0) << out.str();
  EXPECT_EQ(home->card->frame(), Rect(80, 370, 100, 100));
  EXPECT_DOUBLE_EQ(slider->value(), slid);
  EXPECT_DOUBLE_EQ(table->contentOffset().y, 200);
  const std::string text = out.str();
  const std::string last = text.substr(text.find("> drag Ada"));
  EXPECT_EQ(last.find("\"Ada\""), std::string::npos) << last;  // scrolled out of sight
  EXPECT_NE(last.find("TableViewCell \"Name 6\""), std::string::npos) << last;
}

// A view whose middle something covers (a dimmed background beside a side panel) is tapped
// where it shows, as a finger would.
TEST_F(ConsoleTest, TapReachesAViewWhoseMiddleIsCovered) {
  auto root = home->view();
  auto dim = std::make_shared<View>(root->bounds());
  dim->setBackgroundColor(Color::black().withAlpha(0.4));
  int dimTaps = 0;
  dim->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++dimTaps; }));
  auto panel = std::make_shared<View>(Rect(0, 0, 300, 667));
  panel->setBackgroundColor(Color::whiteColor());
  root->addSubview(dim);
  root->addSubview(panel);
  window->layoutIfNeeded();
  int number = 0;
  for (const auto& e : screenOutline(*window)) {
    if (e.view == dim) number = e.number;
  }
  ASSERT_NE(number, 0);
  EXPECT_EQ(runScript("tap " + std::to_string(number) + "\n"), 0) << out.str();
  EXPECT_EQ(dimTaps, 1);
  // Covered all over, it cannot be tapped.
  panel->setFrame(root->bounds());
  EXPECT_EQ(runScript("tap " + std::to_string(number) + "\n"), 1);
  EXPECT_EQ(dimTaps, 1);
}

// A view that a finger cannot reach says what is in the way: the control is disabled, or
// the view lying over it (as its outline line names it, with its number). A finger aimed
// at a numbered view goes down where it shows whatever lies there, so a cover takes the touch
// and acts: the console says so and shows the screen after it. A tap by text names the cover
// too, and touches nothing.
TEST_F(ConsoleTest, ATapThatCannotReachAViewNamesWhatIsInTheWay) {
  struct Case {
    const char* name;
    const char* line;
    std::vector<std::string> says;
    int coverTaps;
    const char* after;  // what the outline printed after the message shows; null: nothing follows
  };
  const Case cases[] = {
      {"disabled", "tap 2", {"! 2 cannot be tapped: it is disabled\n"}, 0, "Label \"idle\""},
      {"dimmed", "tap 1", {"! 1 cannot be tapped: [5] View (0,0 375x667) lies over it and took the touch\n"}, 1,
       "Label \"the cover took it\""},
      {"dimmed",
       "tap Go",
       {"! Go cannot be tapped: nothing takes a tap there (Button (", " under [5] View (0,0 375x667))\n"},
       0,
       nullptr},
      {"shielded",
       "tap 1",
       {"! 1 cannot be tapped: [5] Button \"Shield\" (100,100 175x80) lies over it and took the touch\n"},
       1,
       "Label \"the cover took it\""},
      // A button in a panel that takes no touches: they go through to the screen behind,
      // which lies under it, not over it.
      {"untouchable panel", "tap 5",
       {"! 5 cannot be tapped: it lies in View (0,300 375x100), which takes no touches\n"}, 0, "Label \"idle\""},
      {"untouchable panel", "tap Inside",
       {"! Inside cannot be tapped: nothing takes a tap there (Button (0,300 100x40))\n"}, 0, nullptr},
      // A drag goes down where a tap would, and is no tap for the cover.
      {"dimmed", "drag 1 0 40", {"! 1 cannot be dragged: [5] View (0,0 375x667) lies over it and took the touch\n"},
       0, "Label \"idle\""},
      // The touch lands on the sheet's picture, which takes it for the sheet holding it.
      {"sheet", "tap 1", {"! 1 cannot be tapped: [5] View (0,0 375x667) lies over it and took the touch\n"}, 1,
       "Label \"the cover took it\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.line);
    home = std::make_shared<SampleScreen>();
    nav = std::make_shared<NavigationController>(home);
    window->setRootViewController(nav);
    auto root = home->view();
    int coverTaps = 0;
    const auto took = [&] {
      ++coverTaps;
      home->status->setText("the cover took it");
    };
    if (std::string(c.name) == "dimmed") {
      // A translucent strip that takes taps: the views under it show but cannot be touched.
      auto dim = std::make_shared<View>(root->bounds());
      dim->setBackgroundColor(Color::black().withAlpha(0.4));
      dim->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { took(); }));
      root->addSubview(dim);
    } else if (std::string(c.name) == "untouchable panel") {
      auto panel = std::make_shared<View>(Rect(0, 300, 375, 100));
      panel->setUserInteractionEnabled(false);
      auto inside = Button::buttonWithType(ButtonType::System);
      inside->setTitleForState("Inside", ControlState::Normal);
      inside->setFrame(Rect(0, 0, 100, 40));
      inside->addTargetActionForControlEvents([&](Control&) { took(); }, ControlEvent::TouchUpInside);
      panel->addSubview(inside);
      root->addSubview(panel);
    } else if (std::string(c.name) == "sheet") {
      auto sheet = std::make_shared<View>(root->bounds());
      sheet->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { took(); }));
      auto picture = std::make_shared<View>(root->bounds());
      picture->setBackgroundColor(Color::black().withAlpha(0.3));
      sheet->addSubview(picture);
      root->addSubview(sheet);
    } else if (std::string(c.name) == "shielded") {
      auto shield = Button::buttonWithType(ButtonType::System);
      shield->setTitleForState("Shield", ControlState::Normal);
      shield->setFrame(Rect(100, 100, 175, 80));
      shield->addTargetActionForControlEvents([&](Control&) { took(); }, ControlEvent::TouchUpInside);
      root->addSubview(shield);
    }
    out.str("");
    EXPECT_EQ(runScript(std::string(c.line) + "\n"), 1) << out.str();
    const std::string text = out.str();
    for (const auto& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_EQ(home->taps, 0);
    EXPECT_EQ(coverTaps, c.coverTaps);
    const std::string after = text.substr(text.find(c.says.back()) + c.says.back().size());
    if (c.after) EXPECT_NE(after.find(c.after), std::string::npos) << text;
    else EXPECT_EQ(after, "") << text;
  }
}

// What an opaque view in front wholly covers (a menu the home screen lies over) nobody can
// see or touch: it is left out of the outline and takes no number, so the numbers of the
// screen in front do not hang on how many rows the menu has. Partly covered, seen through a
// translucent cover, or covered only by its own insides, a view is shown and numbered.
TEST_F(ConsoleTest, AViewWhollyCoveredByAnOpaqueViewIsLeftOutOfTheOutlineAndNotSeen) {
  struct Case {
    const char* name;
    Rect cover;
    Color colour;
    double alpha = 1;
    double cornerRadius = 0;
    bool shown;  // the covered buttons show, numbered before Go
  };
  const Color white = Color::whiteColor();
  const Case cases[] = {
      {"covered", Rect(0, 570, 375, 97), white, 1, 0, false},
      {"covered to the pixel", Rect(15, 580, 100, 80), white, 1, 0, false},
      {"one point shows", Rect(16, 580, 100, 80), white, 1, 0, true},
      {"translucent colour", Rect(0, 570, 375, 97), white.withAlpha(0.5), 1, 0, true},
      {"translucent view", Rect(0, 570, 375, 97), white, 0.5, 0, true},
      {"rounded corners show it", Rect(5, 570, 120, 97), white, 1, 20, true},
      {"rounded corners clear of it", Rect(-20, 540, 415, 147), white, 1, 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home = std::make_shared<SampleScreen>();
    nav = std::make_shared<NavigationController>(home);
    window->setRootViewController(nav);
    auto root = home->view();
    // Two buttons drawn first, then the cover over them.
    for (const double y : {580.0, 620.0}) {
      auto under = Button::buttonWithType(ButtonType::System);
      under->setTitleForState("Under", ControlState::Normal);
      under->setFrame(Rect(15, y, 100, 40));
      root->insertSubviewAtIndex(under, 0);
    }
    auto cover = std::make_shared<View>(c.cover);
    cover->setBackgroundColor(c.colour);
    cover->setAlpha(c.alpha);
    cover->layer().cornerRadius = c.cornerRadius;
    root->addSubview(cover);
    out.str("");
    // expect and expect-not read what the outline shows: a covered text is not on screen.
    const std::string look = c.shown ? "expect Under\n" : "expect-not Under\n";
    EXPECT_EQ(runScript(look + "tap " + std::string(c.shown ? "3" : "1") + "\n"), 0) << out.str();
    EXPECT_EQ(home->taps, 1) << out.str();
    const std::string text = out.str();
    EXPECT_EQ(text.find("Button \"Under\"") != std::string::npos, c.shown) << text;
    EXPECT_NE(text.find(std::string(c.shown ? "[3]" : "[1]") + " Button \"Go\""), std::string::npos) << text;
  }
}

// A view covered wholly by its own opaque insides is still itself; a covered view that still
// holds a view in sight stays in the outline, unnumbered, so that view keeps its place.
TEST_F(ConsoleTest, AViewsOwnInsidesNeverCoverIt) {
  auto root = home->view();
  auto card = std::make_shared<View>(Rect(15, 580, 100, 40));
  int cardTaps = 0;
  card->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++cardTaps; }));
  auto face = std::make_shared<View>(card->bounds());
  face->setBackgroundColor(Color::whiteColor());
  card->addSubview(face);
  root->insertSubviewAtIndex(card, 0);

  auto panel = std::make_shared<View>(Rect(200, 500, 100, 60));
  panel->setTag(9);
  panel->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([](GestureRecognizer&) {}));
  auto sticking = Button::buttonWithType(ButtonType::System);
  sticking->setTitleForState("Out", ControlState::Normal);
  sticking->setFrame(Rect(0, 70, 100, 40));  // below the panel's frame, outside the cover
  panel->addSubview(sticking);
  root->insertSubviewAtIndex(panel, 1);
  auto cover = std::make_shared<View>(Rect(150, 450, 225, 120));
  cover->setBackgroundColor(Color::whiteColor());
  root->addSubview(cover);

  EXPECT_EQ(runScript("tap 1\n"), 0) << out.str();
  EXPECT_EQ(cardTaps, 1);
  const std::string text = out.str();
  const size_t panelAt = text.find("View (200,500 100x60) tag=9\n");
  ASSERT_NE(panelAt, std::string::npos) << text;
  EXPECT_EQ(text[panelAt - 1], ' ') << "no number: " << text;
  EXPECT_NE(text.find("[2] Button \"Out\"", panelAt), std::string::npos) << text;
}

// An action sheet or an alert presented over the screen in its window takes every touch:
// the screen beneath shows, unnumbered, and numbering starts at 1 with the sheet's own
// buttons, as it does for an alert in a window of its own.
TEST_F(ConsoleTest, ASheetOrAlertOnTopNumbersFromOneAndTheScreenBeneathTakesNone) {
  struct Case {
    const char* name;
    AlertControllerStyle style;
    bool ownWindow;
  };
  const Case cases[] = {
      {"action sheet", AlertControllerStyle::ActionSheet, false},
      {"alert", AlertControllerStyle::Alert, false},
      {"alert in its own window", AlertControllerStyle::Alert, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home->view();
    int picked = 0;
    auto sheet = AlertController::make("Choose", std::nullopt, c.style);
    sheet->addAction(AlertAction::make("Pick", AlertActionStyle::Default, [&](AlertAction&) { ++picked; }));
    if (c.ownWindow) sheet->showInOwnWindow(false);
    else nav->presentViewController(sheet, false);
    out.str("");
    EXPECT_EQ(runScript("show\ntap 1\n"), 0) << out.str();
    EXPECT_EQ(picked, 1) << out.str();
    EXPECT_EQ(home->taps, 0);
    const std::string shown = out.str().substr(0, out.str().find("> tap 1"));
    EXPECT_NE(shown.find("[1] Button \"Pick\""), std::string::npos) << shown;
    EXPECT_EQ(shown.find("] Button \"Go\""), std::string::npos) << shown;
    advance(1);
  }
}

TEST_F(ConsoleTest, TapAtAPointReachesTheViewThere) {
  home->view();
  window->layoutIfNeeded();
  const Point centre = home->go->convertPointToView({home->go->bounds().midX(), home->go->bounds().midY()}, nullptr);
  std::ostringstream line;
  line << "tap-at " << centre.x << " " << centre.y << "\n";
  EXPECT_EQ(runScript(line.str()), 0) << out.str();
  EXPECT_EQ(home->taps, 1);
}

TEST_F(ConsoleTest, ShotSavesTheScreenAtTheScreensScale) {
  std::string path = ::testing::TempDir() + "/console_shot.png";
  std::remove(path.c_str());
  EXPECT_EQ(runScript("shot " + path + "\n"), 0) << out.str();
  auto img = png::readFile(path);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->pixelWidth(), 375 * 2);
  EXPECT_EQ(img->pixelHeight(), 667 * 2);
}

// An alert in a window of its own is saved as a person sees it: over the screen it dims, whose
// colours show darkened beneath, with the alert's box on top.
TEST_F(ConsoleTest, ShotOfAnAlertInItsOwnWindowShowsTheScreenItDims) {
  auto root = home->view();
  root->setBackgroundColor(Color::whiteColor());
  auto band = std::make_shared<View>(Rect(0, 560, 375, 60));
  band->setBackgroundColor(Color::red());
  root->addSubview(band);
  auto alert = AlertController::make("Sure?", std::nullopt, AlertControllerStyle::Alert);
  alert->addAction(AlertAction::make("OK", AlertActionStyle::Default, nullptr));
  alert->showInOwnWindow(false);
  const std::string path = ::testing::TempDir() + "/console_alert_shot.png";
  std::remove(path.c_str());
  EXPECT_EQ(runScript("shot " + path + "\n"), 0) << out.str();
  const auto picture = png::readFile(path);
  ASSERT_TRUE(picture.has_value());
  ASSERT_EQ(picture->pixelWidth(), 375 * 2);
  // Under the dim, 40 % black: the red band and the white ground at 60 %.
  const Rect inBand(10, 570, 40, 40), onGround(250, 420, 100, 100);
  EXPECT_EQ(duvtest::countLike(*picture, inBand, 2, Color{0.6, 0, 0, 1}, 3), 80 * 80);
  EXPECT_EQ(duvtest::countLike(*picture, onGround, 2, Color::white(0.6), 3), 200 * 200);
  EXPECT_EQ(picture->pixel(20, 1140).a, 255);
  // The alert's light box over the middle of the screen, brighter than anything dimmed.
  const int light = duvtest::countPixels(*picture, Rect(60, 290, 255, 80), 2, [](Image::Rgba p) {
    return p.r >= 240 && p.g >= 240 && p.b >= 240;
  });
  EXPECT_GT(light, 1000);
}

TEST_F(ConsoleTest, TextTypedIntoASecureFieldIsEchoedAsDots) {
  home->name->setSecureTextEntry(true);
  EXPECT_EQ(runScript("type 3 pa55wörd\n"), 0) << out.str();
  EXPECT_EQ(home->name->text(), "pa55wörd");
  EXPECT_NE(out.str().find("> type 3 ••••••••\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("pa55"), std::string::npos);
  // A dot for each whole character, as the field shows them: a family joined by joiners and
  // a flag are one each.
  out.str("");
  const std::string password = "A\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1E8\U0001F1F3e\u0301";
  EXPECT_EQ(runScript("type 3 " + password + "\n"), 0) << out.str();
  EXPECT_EQ(home->name->text(), password);
  EXPECT_EQ(home->name->displayText(), "••••");
  EXPECT_NE(out.str().find("> type 3 ••••\n"), std::string::npos) << out.str();
}

// "tap <n> at <x> <y>" touches a point of the view: in a field, the caret goes there, and
// insert types at the caret (type replaces the whole text). What cannot be done says why.
TEST_F(ConsoleTest, ATapAtAPointPutsTheCaretThereAndInsertTypesAtIt) {
  expectFieldCases("Lovelace", {
      {"tap 3 at 1 5\ninsert 3 \"Ada \"\n", 0, "Ada Lovelace", "editing caret=4"},
      {"tap 3 at 1 5\ninsert X\n", 0, "XLovelace", "editing caret=1"},
      {"tap 3 at 1 5\ntype 3 Grace\n", 0, "Grace", "> type 3 Grace"},
      {"insert 3 X\n", 1, "Lovelace", "[3] TextField \"Lovelace\""},
      {"insert 3 X\n", 1, "Lovelace", "is not being edited: tap it where the text goes"},
      {"tap 3 at 1 5\ninsert 1 X\n", 1, "Lovelace", "only a text field has a caret to type at"},
      {"tap 3 at 1 5\ninsert\n", 1, "Lovelace", "insert needs a text"},
      {"tap 3 at 9999 5\n", 1, "Lovelace", "at 9999 5 lies outside [3] TextField \"Lovelace\" (15,218 345x40) (its points run from 0 0 to 345 40)"},
      {"tap 3 at one 5\n", 1, "Lovelace", "needs a point of the view"},
  });

  // A password placed and typed at its start is echoed as dots.
  out.str("");
  home->name->setSecureTextEntry(true);
  EXPECT_EQ(runScript("tap 3 at 1 5\ninsert 3 s3cr\n"), 0) << out.str();
  EXPECT_EQ(home->name->text(), "s3crLovelace");
  EXPECT_NE(out.str().find("> insert 3 ••••\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("s3cr"), std::string::npos) << out.str();
}

// insert types each whole character with one key, as the phone's keyboard does: a flag typed
// before a flag stays the flag typed. A regional indicator typed alone before a flag's pair
// pairs with its first, and the caret goes after that pair: a letter then splits neither.
TEST_F(ConsoleTest, InsertTypesEachWholeCharacterWithOneKeyAndTheCaretGoesAfterWhatItJoins) {
  expectFieldCases("\U0001F1EF\U0001F1F5", {
      {"tap 3 at 1 5\ninsert 3 \U0001F1E8\U0001F1F3\n", 0, "\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5", "editing caret=1"},
      {"tap 3 at 1 5\ninsert 3 \U0001F1E8\ninsert 3 x\n", 0, "\U0001F1E8\U0001F1EFx\U0001F1F5", "editing caret=2"},
  });
}

// delete presses the delete key at the caret of the field being edited, once or a number of
// times; each press takes a whole character, a thumb with its skin tone included. What cannot
// be done says why.
TEST_F(ConsoleTest, DeletePressesTheDeleteKeyAtTheCaret) {
  expectFieldCases("Lovelace\U0001F44D\U0001F3FD", {
      {"tap 3 at 340 5\ndelete\n", 0, "Lovelace", "[3] TextField \"Lovelace\""},
      {"tap 3 at 340 5\ndelete 3 3\n", 0, "Lovela", "[3] TextField \"Lovela\""},
      {"tap 3 at 340 5\ndelete 3 20\n", 1, "", "deleted 9 characters, then nothing stood before the caret of [3] TextField"},
      {"tap 3 at 1 5\ndelete 3\n", 1, "Lovelace\U0001F44D\U0001F3FD", "nothing stands before the caret of [3] TextField"},
      {"delete 3\n", 1, "Lovelace\U0001F44D\U0001F3FD", "is not being edited: tap it where the text goes"},
      {"tap 3 at 340 5\ndelete 1\n", 1, "Lovelace\U0001F44D\U0001F3FD", "only a text field has a caret to delete at"},
      {"tap 3 at 340 5\ndelete 3 x\n", 1, "Lovelace\U0001F44D\U0001F3FD", "delete [<number> [<times>]]"},
      {"tap 3 at 340 5\ndelete 3 0\n", 1, "Lovelace\U0001F44D\U0001F3FD", "delete [<number> [<times>]]"},
  });
}

// clear taps the clear button of the numbered field, or of the one being edited: the whole
// text goes, also what a NUL kept out of sight. Where the button does not show, it says why.
TEST_F(ConsoleTest, ClearTapsTheClearButtonOfAField) {
  home->view();
  home->name->setClearButtonMode(TextFieldViewMode::WhileEditing);
  expectFieldCases("Lovelace", {
      {"tap 3\nexpect \"Lovelace\"\nclear 3\n", 0, "", "[3] TextField \"Name\" (15,218 345x40) editing\n"},
      {"tap 3\nclear\n", 0, "", "> clear\n"},
      {"tap 3\nshow\n", 0, "Lovelace", "[3] TextField \"Lovelace\" (15,218 345x40) editing clear-button\n"},
      {"clear 3\n", 1, "Lovelace", "[3] TextField \"Lovelace\" (15,218 345x40) shows no clear button: it shows while the "
                                    "field is being edited (tap the field first)"},
      {"tap 3\ndelete 3 8\nclear 3\n", 1, "", "shows no clear button: the field holds no text"},
      {"clear\n", 1, "Lovelace", "no field is being edited: clear <number> names one"},
      {"tap 3\nclear 1\n", 1, "Lovelace", "only a text field has a clear button, not [1]"},
      {"tap 3\nclear x\n", 1, "Lovelace", "clear takes the number of a field"},
      {"tap 3\nclear 99\n", 1, "Lovelace", "nothing on screen is 99"},
  });
  expectFieldCases("甲\0乙"s, {{"tap 3\nclear 3\n", 0, "", "[3] TextField \"Name\""}});

  home->name->setClearButtonMode(TextFieldViewMode::Never);
  expectFieldCases("Lovelace", {{"tap 3\nclear 3\n", 1, "Lovelace", "shows no clear button: it has none"}});
}

// A screen that keeps the text has the last word: the tap is made, the text stays, and the
// console says so.
TEST_F(ConsoleTest, ClearSaysWhenTheScreenKeepsTheText) {
  struct Keeper : TextFieldDelegate {
    bool textFieldShouldClear(TextField&) override { return false; }
  };
  home->view();
  auto keeper = std::make_shared<Keeper>();
  home->name->setDelegate(keeper);
  home->name->setClearButtonMode(TextFieldViewMode::Always);
  expectFieldCases("Lovelace", {
      {"clear 3\n", 0, "Lovelace", "([3] TextField \"Lovelace\" (15,218 345x40) kept its text: the screen did not let it "
                                    "clear)"},
  });
}

// Every character of a long field is within reach: a drag along the edited field brings its
// middle into sight, a tap there puts the caret at the 70th of 140 characters, and insert
// types there.
TEST_F(ConsoleTest, ADragAlongAnEditedFieldBringsItsMiddleWithinReachOfATap) {
  std::string text;
  for (int i = 0; i < 140; ++i) text += static_cast<char>('a' + i % 26);
  home->view();
  home->name->setText(text);
  const TextLayout line(AttributedString(text), TextStyle{home->name->font(), TextAlignment::Left, LineBreakMode::Clip, 1}, 0);
  const double seventieth = line.caretX(70), x = 100;
  ASSERT_GT(seventieth, 345) << "beyond the field as editing begins";
  std::ostringstream script;
  script << "tap 3 at 1 5\n"
         << "drag 3 " << -(seventieth - x) << " 0\n"
         << "tap 3 at " << x + 0.5 << " 5\n"
         << "insert 3 M\n";
  EXPECT_EQ(runScript(script.str()), 0) << out.str();
  EXPECT_EQ(home->name->text(), text.substr(0, 70) + "M" + text.substr(70));
  EXPECT_NE(out.str().find("editing caret=71"), std::string::npos) << out.str();
  // The line moved, though the outline, which gives the whole text, reads as before.
  EXPECT_EQ(out.str().find("has not changed"), std::string::npos) << out.str();
}

class ReadCodes : public BarcodeReaderDelegate {
 public:
  void barcodeReaderDidRead(BarcodeReader&, const std::string& text) override { read.push_back(text); }
  std::vector<std::string> read;
};

TEST_F(ConsoleTest, ScanHoldsPicturesAndTextsBeforeARunningReader) {
  const std::string dir = ::testing::TempDir();
  auto code = QRCodeWriter::encode("boxid=PNG&k=1", QRCodeWriter::Level::L, 4, 200);
  ASSERT_TRUE(code);
  ASSERT_TRUE(png::writeFile(*code, dir + "/console_code.png"));
  {
    std::ofstream text(dir + "/console_code.txt");
    text << "boxid=TXT&k=2\r\nsecond line\n";
  }
  CameraAuthorization::shared().setStatus(CameraAuthorizationStatus::Authorized);
  auto delegate = std::make_shared<ReadCodes>();
  BarcodeReader reader;
  reader.setDelegate(delegate);
  reader.start();
  EXPECT_EQ(runScript("scan " + dir + "/console_code.png\nscan " + dir + "/console_code.txt\nscan-text boxid=T\n"), 0)
      << out.str();
  EXPECT_EQ(delegate->read, (std::vector<std::string>{"boxid=PNG&k=1", "boxid=TXT&k=2", "boxid=T"}));
  // Each was held until read, then taken away.
  EXPECT_TRUE(CameraScene::shared().current().empty());
  // A pipe named by mistake is refused at once, not read until a writer comes.
  const std::string fifo = dir + "/console_fifo";
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(runScript("scan " + fifo + "\n"), 1);
  EXPECT_NE(out.str().find("console_fifo is a pipe, not a picture or text file"), std::string::npos) << out.str();
  std::remove(fifo.c_str());
  reader.stop();
  CameraAuthorization::shared().reset();
}

// A picture without a code is read as nothing, and the console says so at once instead of
// waiting for a reading that cannot come.
TEST_F(ConsoleTest, ScanSaysWhenAPictureHoldsNoCode) {
  const std::string dir = ::testing::TempDir();
  auto code = QRCodeWriter::encode("boxid=PNG&k=1", QRCodeWriter::Level::L, 4, 200);
  ASSERT_TRUE(code);
  ASSERT_TRUE(png::writeFile(*code, dir + "/console_coded.png"));
  ASSERT_TRUE(png::writeFile(image_ops::imageWithColor({255, 255, 255, 255}, 200, 200), dir + "/console_blank.png"));
  CameraAuthorization::shared().setStatus(CameraAuthorizationStatus::Authorized);
  auto delegate = std::make_shared<ReadCodes>();
  BarcodeReader reader;
  reader.setDelegate(delegate);
  reader.start();
  struct Case {
    const char* file;
    bool note;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {"console_blank.png", true, {}},
      {"console_coded.png", false, {"boxid=PNG&k=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    delegate->read.clear();
    out.str("");
    const std::string path = dir + "/" + c.file;
    EXPECT_EQ(runScript("scan " + path + "\n"), 0) << out.str();
    EXPECT_EQ(out.str().find("  (no code was found in the picture " + path + ")\n") != std::string::npos, c.note)
        << out.str();
    EXPECT_EQ(delegate->read, c.read);
  }
  reader.stop();
  CameraScene::shared().clear();
  CameraAuthorization::shared().reset();
}

TEST_F(ConsoleTest, CameraCommandSetsPermissionAndCamera) {
  struct Case {
    const char* line;
    CameraAuthorizationStatus status;
    bool camera;
  };
  const Case cases[] = {
      {"camera deny", CameraAuthorizationStatus::Denied, true},
      {"camera ask", CameraAuthorizationStatus::NotDetermined, true},
      {"camera allow", CameraAuthorizationStatus::Authorized, true},
      {"camera none", CameraAuthorizationStatus::Authorized, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(runScript(std::string(c.line) + "\n"), 0) << out.str();
    EXPECT_EQ(CameraAuthorization::shared().status(), c.status);
    EXPECT_EQ(Device::current().hasBackCamera(), c.camera);
  }
  EXPECT_EQ(runScript("camera maybe\nscan\nscan /no/such/file\n"), 3);
  EXPECT_NE(out.str().find("! camera needs allow, deny, ask or none"), std::string::npos);
  Device::current().reset();
  CameraAuthorization::shared().reset();
}

TEST_F(ConsoleTest, OpenedUrlsAndVibrationsArePrintedEscaped) {
  std::istringstream in;
  auto console = std::make_unique<Console>(in, out);
  Application::shared().openURL("tel:4008100100");
  Application::shared().openURL("itms-services://?url=x\x1b[2J\nend");
  SystemSound::play(SystemSound::kVibrate);
  // From another thread the line waits for the main loop.
  std::thread([] { Application::shared().openURL("tel:110"); }).join();
  EXPECT_EQ(out.str().find("opens tel:110"), std::string::npos);
  MainLoop::shared().runPending();
  EXPECT_EQ(out.str(), "opens tel:4008100100\nopens itms-services://?url=x\\x1b[2J\\nend\nvibrates\nopens tel:110\n");
  // Gone with the console: nothing more is printed, and a line still queued is dropped.
  std::thread([] { Application::shared().openURL("tel:120"); }).join();
  console.reset();
  MainLoop::shared().runPending();
  Application::shared().openURL("tel:119");
  EXPECT_EQ(out.str().find("tel:12"), std::string::npos);
  EXPECT_EQ(out.str().find("tel:119"), std::string::npos);
}

}  // namespace
}  // namespace platform::testing
