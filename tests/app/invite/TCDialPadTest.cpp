/*
 * Exercises the dial pad by tapping it through the fixture's driver and comparing what was typed
 * with what the display line, the delete key and the delegate show. The fixture mounts one pad
 * with the default keys in a window, and the tests share it: press() finds keys by their input
 * through key() and taps them, and advance() moves time on so that fades can end. Two tests render
 * the window and judge the drawn pixels. The grid test builds pads of its own for several screen
 * sizes and changes the device idiom, which TearDown puts back.
 */
#include "app/invite/TCDialPad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/device.h"
#include "platform/ui/renderer.h"
#include "tests/app/uikit/uikit_fixture.h"
#include "tests/support/pixels.h"
#include "tests/support/text_seen.h"

namespace {

using platform::AnimationLog;
using platform::Rect;

// Delegate that logs each text it is asked about, refused ones included, and turns down just the
// text equal to `refused`.
class Veto : public TCDialPadDelegate {
 public:
  bool dialPadShouldInsertTextForButtonPress(TCDialPad&, const std::string& text, TCPadButton&) override {
    asked.push_back(text);
    return text != refused;
  }
  std::string refused;
  std::vector<std::string> asked;
};

class TCDialPadTest : public UikitTest {
 protected:
  void SetUp() override {
    UikitTest::SetUp();
    pad = TCDialPad::make(Rect(0, 0, 10, 10), TCDialPad::defaultButtons());
    screen->view()->addSubview(pad);
    window->layoutIfNeeded();
  }
  // The device object is shared beyond this fixture and the grid test may leave it on Pad, so the
  // phone idiom is put back for the tests that follow.
  void TearDown() override {
    platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Phone);
    UikitTest::TearDown();
  }
  // Searches by input, not by label, because the two differ for some keys: "*" and "#" carry other
  // characters on their faces. Gives null when no key has that input.
  std::shared_ptr<TCPadButton> key(const std::string& input) {
    for (const auto& k : pad->buttons()) {
      if (k->input() == input) return k;
    }
    return nullptr;
  }
  // Taps one key per char, so it reaches only keys whose input is a single byte. A failed ASSERT
  // leaves this helper alone; the calling test runs on.
  void press(const std::string& inputs) {
    for (char c : inputs) ASSERT_TRUE(driver.tap(key(std::string(1, c)))) << c;
  }
  std::string display() const { return pad->digitsTextField()->text(); }
  // Checks the alpha as well as the hidden flag: a key that is not hidden but fully transparent
  // counts as not shown.
  bool deleteShown() const { return !pad->deleteButton()->isHidden() && pad->deleteButton()->alpha() > 0; }

  std::shared_ptr<TCDialPad> pad;
};

TEST_F(TCDialPadTest, KeysTypeTheirInputWhileTheDisplayShowsTheFormattedNumber) {
  ASSERT_EQ(pad->buttons().size(), 12u);
  // SetUp passed a 10 by 10 rectangle, yet the pad covers the whole screen: the frame given to
  // make() does not set its size.
  EXPECT_EQ(pad->frame(), platform::Screen::mainScreen().bounds());
  press("415");
  EXPECT_EQ(pad->rawText(), "415");
  EXPECT_EQ(display(), "415");
  press("5551234");
  EXPECT_EQ(pad->rawText(), "4155551234");
  EXPECT_EQ(display(), "(415) 555-1234");

  pad->setRawText("");
  press("1*2#");
  EXPECT_EQ(pad->rawText(), "1*2#");
  // The expected text comes from a fresh formatter for the same region, fed the same characters
  // one at a time, so the test does not fix how "*" and "#" are laid out.
  platform::AsYouTypePhoneNumberFormatter same(TCDialPad::kFormatterRegion);
  for (char c : std::string("1*2#")) same.inputDigit(std::string(1, c));
  EXPECT_EQ(display(), same.formattedText());
  // U+FE0E asks for the text form of the star instead of the emoji. The face is separate from the
  // input, which stays a plain "*" in the raw text.
  EXPECT_EQ(key("*")->mainLabel()->text(), "\u2733\uFE0E");
  EXPECT_EQ(key("#")->mainLabel()->text(), "\uFF03");
  EXPECT_EQ(key("0")->subLabel()->text(), "+");

  pad->setFormatTextToPhoneNumber(false);
  pad->setRawText("4155551234");
  EXPECT_EQ(display(), "4155551234");
}

TEST_F(TCDialPadTest, DeleteKeyFadesInDeletesAndEmptiesOnALongPress) {
  EXPECT_FALSE(deleteShown());
  // Emptied after SetUp, so the 0.3 second animation found below must have been started by the key
  // press.
  AnimationLog::shared().clear();
  press("4");
  EXPECT_TRUE(deleteShown());
  const auto& records = AnimationLog::shared().records();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) { return r.duration == 0.3; }));
  press("15");
  advance(0.3);

  // Each tap takes off the last character: "415" becomes "41", and two more taps leave nothing.
  ASSERT_TRUE(driver.tap(pad->deleteButton()));
  EXPECT_EQ(pad->rawText(), "41");
  EXPECT_EQ(display(), "41");
  ASSERT_TRUE(driver.tap(pad->deleteButton()));
  ASSERT_TRUE(driver.tap(pad->deleteButton()));
  EXPECT_EQ(pad->rawText(), "");
  EXPECT_EQ(display(), "");
  advance(0.3);
  EXPECT_TRUE(pad->deleteButton()->isHidden());
  // The key is hidden by now, so its handler is called directly to show that deleting from empty
  // text changes nothing.
  pad->didTapDeleteButton();  // on an empty pad
  EXPECT_EQ(pad->rawText(), "");

  press("4155");
  advance(0.3);
  ASSERT_TRUE(driver.longPress(pad->deleteButton()));
  EXPECT_EQ(pad->rawText(), "");
  EXPECT_EQ(display(), "");
  advance(0.3);
  EXPECT_TRUE(pad->deleteButton()->isHidden());
}

TEST_F(TCDialPadTest, WithoutTheDeleteFlagTheKeyNeverShows) {
  pad->setShowDeleteButton(false);
  press("415");
  // Waits well past the 0.3 second fade, so a key that appeared late would be caught too.
  advance(1);
  EXPECT_TRUE(pad->deleteButton()->isHidden());
}

TEST_F(TCDialPadTest, ADelegateCanSwallowAPress) {
  auto veto = std::make_shared<Veto>();
  veto->refused = "5";
  pad->setDelegate(veto);
  press("41");
  press("5");
  EXPECT_EQ(pad->rawText(), "41");
  EXPECT_EQ(display(), "41");
  // The refused "5" is in the log as well: the pad asks before inserting, and the answer decides
  // whether the raw text grows.
  EXPECT_EQ(veto->asked, (std::vector<std::string>{"4", "1", "5"}));
  // Setting the text does not ask.
  pad->setRawText("555");
  EXPECT_EQ(pad->rawText(), "555");
  // Still three questions, although "555" is made of the very digit that the delegate refuses.
  EXPECT_EQ(veto->asked.size(), 3u);
}

// A whole number stays whole on the display line: the formatter's "1 (390) 000-0000" is wider
// than the line's 250 points at 38 points, so it shrinks instead of losing its last digits.
TEST_F(TCDialPadTest, AWholeNumberShrinksIntoTheDisplayLine) {
  pad->setBackgroundColor(platform::Color::white(0.2, 0.75));  // as the dial screen shows it
  press("13900000000");
  // An assertion that stops the test, since the checks below mean something only for this wide
  // text.
  ASSERT_EQ(display(), "1 (390) 000-0000");
  auto field = pad->digitsTextField();
  EXPECT_TRUE(duvtest::lastCharacterShows(*window, *field)) << "the number is cut";
  EXPECT_TRUE(duvtest::readsOnScreen(*window, *field));
  // Strictly below 38 points, which shows that the text fits because the font shrank.
  EXPECT_LT(field->displayedFont().pointSize, 38);
}

TEST_F(TCDialPadTest, LettersUnderTheKeysStandWiderApartThanWithoutSpacing) {
  // On black, only the light ink of the letters passes the brightness test used below.
  screen->view()->setBackgroundColor(platform::Color::black());
  auto nine = key("9");
  ASSERT_TRUE(nine);
  const auto& letters = nine->subLabel();
  ASSERT_TRUE(letters->attributedText());
  EXPECT_EQ(letters->text(), "WXYZ");
  window->layoutIfNeeded();
  // The letters' ink: the light pixels of the letter line's middle, clear of the key's ring.
  const platform::Rect frame = letters->frameInWindow();
  // Leaves out a fifth of the width on each side: a frame 80 points wide is searched from 16 to
  // 64.
  const platform::Rect line(frame.minX() + 0.2 * frame.width(), frame.minY(), 0.6 * frame.width(), frame.height());
  const auto light = [](platform::Image::Rgba p) { return p.r > 150 && p.g > 150 && p.b > 150; };
  const auto spaced = duvtest::extentOf(platform::render(*window, 2), line, 2, light);

  platform::AttributedString plain("WXYZ");
  // Same font as the spaced letters, so the spacing is the only difference between the two
  // renderings.
  plain.addFont(0, plain.length(), letters->attributedText()->styleAt(0).font.value());
  letters->setAttributedText(plain);
  const auto packed = duvtest::extentOf(platform::render(*window, 2), line, 2, light);
  ASSERT_TRUE(spaced && packed);
  // Three gaps of two points more.
  EXPECT_GE(spaced->width() - packed->width(), 3 * TCPadButton::kSubLabelKern - 0.5);
  // Comparing the middles catches spacing that would push the word to one side.
  EXPECT_NEAR(spaced->midX(), packed->midX(), 1.5) << "both centred under the key";
}

TEST_F(TCDialPadTest, KeyGridForScreenSizes) {
  struct Case {
    const char* name;
    double width, height;
    bool tablet;
    int keys;
  };
  const std::vector<Case> cases = {
      {"320 x 480", 320, 480, false, 12}, {"320 x 568", 320, 568, false, 12}, {"375 x 667", 375, 667, false, 12},
      {"375 x 667, call key", 375, 667, false, 13}, {"320 x 480, call key", 320, 480, false, 13},
      {"tablet", 768, 1024, true, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size has to be in place before make(), which gets an empty rectangle here and lays the
    // keys out from the screen.
    platform::Screen::mainScreen().setBounds(Rect(0, 0, c.width, c.height));
    platform::Device::current().setUserInterfaceIdiom(c.tablet ? platform::UserInterfaceIdiom::Pad
                                                               : platform::UserInterfaceIdiom::Phone);
    auto keys = TCDialPad::defaultButtons();
    if (c.keys == 13) keys.push_back(TCPadButton::initWithMainLabelSubLabel("P", ""));
    auto p = TCDialPad::make(Rect(), keys);
    p->layoutIfNeeded();
    // A key is two ninths of the screen width: 375 gives 83.3 points, so three keys and two gaps
    // of 20 take 290.
    const double s = 2 * c.width / 9;
    std::vector<Rect> f;
    for (const auto& k : keys) f.push_back(k->frame());
    for (const auto& r : f) {
      EXPECT_NEAR(r.width(), s, 1e-9);
      EXPECT_NEAR(r.height(), s, 1e-9);
    }
    if (c.width == 320) {
      EXPECT_NEAR(s, 71.1, 0.05);
    }
    if (c.width == 375) {
      EXPECT_NEAR(s, 83.3, 0.05);
    }
    // Keys are stored row by row, so row 2 holds indices 6, 7 and 8. The thirteenth key lies
    // outside this loop.
    for (int row = 0; row < 4; ++row) {
      const Rect& a = f[static_cast<std::size_t>(3 * row)];
      const Rect& b = f[static_cast<std::size_t>(3 * row + 1)];
      const Rect& d = f[static_cast<std::size_t>(3 * row + 2)];
      EXPECT_DOUBLE_EQ(a.origin.y, b.origin.y);
      EXPECT_DOUBLE_EQ(b.origin.y, d.origin.y);
      EXPECT_NEAR(b.origin.x - (a.origin.x + s), 20, 1e-9);
      EXPECT_NEAR(d.origin.x - (b.origin.x + s), 20, 1e-9);
      EXPECT_NEAR(b.origin.x + s / 2, c.width / 2, 1e-9);  // centred
      // Only an upper limit: rows may stand closer than 16 points, but not further apart.
      if (row > 0) {
        EXPECT_LE(a.origin.y - (f[static_cast<std::size_t>(3 * row - 3)].origin.y + s), 16 + 1e-9);
      }
    }
    if (c.keys == 13) {
      // Index 12 is the added key and index 10 the middle key of the fourth row.
      EXPECT_NEAR(f[12].origin.x, f[10].origin.x, 1e-9);  // under the middle column
      EXPECT_GT(f[12].origin.y, f[10].origin.y);
    }
    const double displayBottom = p->digitsTextField()->frame().origin.y + p->digitsTextField()->frame().height();
    if (c.tablet) {
      EXPECT_DOUBLE_EQ(f[0].origin.y, displayBottom + 28);
    }
    EXPECT_DOUBLE_EQ(p->digitsTextField()->frame().width(), 250);
    EXPECT_NEAR(p->digitsTextField()->frame().origin.x + 125, c.width / 2, 1e-9);
  }
}

}  // namespace
