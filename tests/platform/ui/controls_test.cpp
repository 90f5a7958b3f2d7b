#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/page_control.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/switch_control.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/text_view.h"
#include "platform/ui/renderer.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/pixels.h"

namespace platform::testing {
namespace {

class ControlsTest : public ScreenTest {
 protected:
  template <typename T>
  std::shared_ptr<T> place(std::shared_ptr<T> v, const Rect& frame) {
    v->setFrame(frame);
    root->addSubview(v);
    return v;
  }
};

TEST_F(ControlsTest, ButtonLooksFallBackToTheNormalState) {
  auto b = Button::buttonWithType(ButtonType::Custom);
  b->setTitleForState("Call", ControlState::Normal);
  b->setTitleForState("Calling", ControlState::Selected);
  b->setTitleColorForState(Color::red(), ControlState::Normal);
  b->setTitleColorForState(Color::blue(), ControlState::Highlighted);
  struct Case {
    bool selected, highlighted, enabled;
    const char* title;
    Color color;
  };
  const Case cases[] = {
      {false, false, true, "Call", Color::red()},
      {false, true, true, "Call", Color::blue()},
      {true, false, true, "Calling", Color::red()},
      {true, true, true, "Calling", Color::blue()},
      {false, false, false, "Call", Color::red()},
  };
  for (const auto& c : cases) {
    b->setEnabled(c.enabled);
    b->setSelected(c.selected);
    b->setHighlighted(c.highlighted);
    EXPECT_EQ(b->currentTitle(), c.title);
    EXPECT_EQ(b->currentTitleColor(), c.color);
    EXPECT_EQ(b->titleLabel()->text(), c.title);
  }
}

// An image larger than the room a button gives it is shrunk into that room: a small mark
// button with a big picture (a row's check mark) draws nothing over the text beside it.
TEST_F(ControlsTest, AnImageLargerThanItsButtonIsShrunkIntoIt) {
  auto solid = [](int w, int h) {
    auto image = std::make_shared<Image>(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) image->setPixel(x, y, {255, 0, 0, 255});
    }
    return image;
  };
  struct Case {
    const char* what;
    Size image;
    EdgeInsets insets;
    Rect shown;  // the image's frame inside the button (20 x 20 points)
  };
  const Case cases[] = {
      {"larger both ways", {40, 40}, {}, Rect(0, 0, 20, 20)},
      {"wider only", {40, 10}, {}, Rect(0, 5, 20, 10)},
      {"taller only", {10, 30}, {}, Rect(5, 0, 10, 20)},
      {"smaller keeps its size", {10, 10}, {}, Rect(5, 5, 10, 10)},
      {"insets narrow the room", {40, 40}, {5, 0, 5, 0}, Rect(0, 5, 20, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    root->setBackgroundColor(Color::whiteColor());
    auto b = place(Button::buttonWithType(ButtonType::Custom), Rect(40, 40, 20, 20));
    b->setImageForState(solid(static_cast<int>(c.image.width), static_cast<int>(c.image.height)), ControlState::Normal);
    b->setImageEdgeInsets(c.insets);
    window->layoutIfNeeded();
    EXPECT_EQ(b->imageView()->frame(), c.shown);
    // Nothing red outside the button.
    const Image shot = render(*window);
    const Rect all = window->bounds();
    const int red = duvtest::countLike(shot, all, 1, Color::red()) -
                    duvtest::countLike(shot, Rect(40, 40, 20, 20), 1, Color::red());
    EXPECT_EQ(red, 0);
    b->removeFromSuperview();
  }
}

// Edge insets widen or narrow the room of a button's image or title on one side: centred, it
// moves by half of that (a left inset of -26 moves it 13 points left); aligned to the left, by
// the whole. An image of 10 x 10 points and no title, in a 60 x 30 button.
TEST_F(ControlsTest, EdgeInsetsMoveACentredImageByHalfTheirDifference) {
  struct Case {
    const char* what;
    ContentHorizontalAlignment align;
    EdgeInsets insets;
    Point origin;
  };
  const Case cases[] = {
      {"centred, no insets", ContentHorizontalAlignment::Center, {}, {25, 10}},
      {"centred, room grown on the left", ContentHorizontalAlignment::Center, {0, -26, 0, 0}, {12, 10}},
      {"centred, moved left by equal and opposite insets", ContentHorizontalAlignment::Center, {0, -10, 0, 10}, {15, 10}},
      {"centred, room shrunk at the top", ContentHorizontalAlignment::Center, {6, 0, 0, 0}, {25, 13}},
      {"left-aligned, left inset", ContentHorizontalAlignment::Left, {0, 8, 0, 0}, {8, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = place(Button::buttonWithType(ButtonType::Custom), Rect(100, 100, 60, 30));
    b->setImageForState(std::make_shared<Image>(10, 10), ControlState::Normal);
    b->setContentHorizontalAlignment(c.align);
    b->setImageEdgeInsets(c.insets);
    window->layoutIfNeeded();
    EXPECT_EQ(b->imageView()->frame(), Rect(c.origin.x, c.origin.y, 10, 10));
    b->removeFromSuperview();
  }
}

TEST_F(ControlsTest, TouchEventsReachTheirTargets) {
  auto b = place(Button::buttonWithType(ButtonType::System), Rect(20, 100, 100, 44));
  b->setTitleForState("Hold", ControlState::Normal);
  std::vector<std::string> events;
  b->addTargetActionForControlEvents([&](Control&) { events.push_back("down"); }, ControlEvent::TouchDown);
  b->addTargetActionForControlEvents([&](Control&) { events.push_back("inside"); }, ControlEvent::TouchUpInside);
  auto outside = b->addTargetActionForControlEvents([&](Control&) { events.push_back("outside"); },
                                                    ControlEvent::TouchUpOutside);

  ASSERT_TRUE(driver.press(b));
  EXPECT_TRUE(b->isHighlighted());
  driver.release(b, true);
  EXPECT_FALSE(b->isHighlighted());
  ASSERT_TRUE(driver.press(b));
  driver.release(b, false);
  b->removeTarget(outside);
  ASSERT_TRUE(driver.press(b));
  driver.release(b, false);
  EXPECT_EQ(events, (std::vector<std::string>{"down", "inside", "down", "outside", "down"}));
}

class RecordingDelegate : public TextFieldDelegate {
 public:
  bool textFieldShouldChangeCharactersInRangeReplacementString(TextField& f, TextRange r,
                                                               const std::string& s) override {
    ranges.push_back({r.location, r.length});
    // Digits only, at most 4 characters: what a pass-code field does.
    if (s.find_first_not_of("0123456789") != std::string::npos) return false;
    return f.text().size() - r.length + s.size() <= 4;
  }
  bool textFieldShouldClear(TextField&) override { return allowClear; }
  bool textFieldShouldReturn(TextField& f) override {
    f.resignFirstResponder();
    return false;
  }
  void textFieldDidBeginEditing(TextField&) override { ++began; }
  void textFieldDidEndEditing(TextField&) override { ++ended; }
  std::vector<std::pair<size_t, size_t>> ranges;
  bool allowClear = false;
  int began = 0, ended = 0;
};

TEST_F(ControlsTest, TextFieldAsksItsDelegateForEveryKeystroke) {
  auto field = place(std::make_shared<TextField>(), Rect(20, 100, 200, 40));
  auto other = place(std::make_shared<TextField>(), Rect(20, 200, 200, 40));
  auto delegate = std::make_shared<RecordingDelegate>();
  field->setDelegate(delegate);
  int changed = 0;
  field->addTargetActionForControlEvents([&](Control&) { ++changed; }, ControlEvent::EditingChanged);

  ASSERT_TRUE(driver.type(field, "12a345"));
  EXPECT_EQ(field->text(), "1234");
  EXPECT_EQ(changed, 4);
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(delegate->began, 1);
  ASSERT_TRUE(driver.type(field, "\b"));
  EXPECT_EQ(field->text(), "123");
  EXPECT_EQ(delegate->ranges.back(), (std::pair<size_t, size_t>{3, 1}));

  EXPECT_FALSE(field->tapClearButton());  // the delegate refuses
  delegate->allowClear = true;
  EXPECT_TRUE(field->tapClearButton());
  EXPECT_EQ(field->text(), "");

  // Tapping another field moves the focus; the return key ends editing.
  ASSERT_TRUE(driver.type(other, "x"));
  EXPECT_EQ(delegate->ended, 1);
  EXPECT_TRUE(other->isFirstResponder());
  ASSERT_TRUE(driver.type(field, "9\n"));
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(delegate->ended, 2);
}

TEST_F(ControlsTest, SecureFieldShowsDotsAndPlaceholderWhenEmpty) {
  auto field = place(std::make_shared<TextField>(), Rect(0, 100, 200, 40));
  field->setPlaceholder("Password");
  EXPECT_EQ(field->displayText(), "Password");
  field->setSecureTextEntry(true);
  field->setText("pa密");
  EXPECT_EQ(field->displayText(), "\u2022\u2022\u2022");
  EXPECT_EQ(driver.findByText("Password"), nullptr);
}

TEST_F(ControlsTest, PlaceholderIsDrawnInThePlaceholderColourAndTextInTheTextColour) {
  root->setBackgroundColor(Color::whiteColor());
  auto field = place(std::make_shared<TextField>(), Rect(10, 100, 300, 44));
  field->setFont(Font::systemFontOfSize(24));
  field->setPlaceholder("MMMMMM");
  const Color placeholder = Color::rgb(200, 40, 160), text = Color::rgb(20, 90, 200);
  field->setPlaceholderColor(placeholder);
  field->setTextColor(text);
  const Rect where = field->frame();
  Image shot = render(*window, 2);
  EXPECT_GT(duvtest::countLike(shot, where, 2, placeholder), 100);
  EXPECT_EQ(duvtest::countLike(shot, where, 2, text), 0);
  // Typed text takes the text colour; the placeholder's is gone.
  field->setText("MMMMMM");
  shot = render(*window, 2);
  EXPECT_EQ(duvtest::countLike(shot, where, 2, placeholder), 0);
  EXPECT_GT(duvtest::countLike(shot, where, 2, text), 100);
}

// A field being edited shows the line around its caret: the end of a long text as it is
// typed, its start moved out of sight rather than cut with an ellipsis, and the caret; left,
// it shows its start again, cut at the end. A secure field shows dots either way.
TEST_F(ControlsTest, AFieldBeingEditedShowsWhatIsTypedAndItsCaret) {
  root->setBackgroundColor(Color::whiteColor());
  auto field = place(std::make_shared<TextField>(), Rect(10, 100, 200, 44));
  auto other = place(std::make_shared<TextField>(), Rect(10, 200, 200, 44));
  const std::string text = "Weekly review of the conference room remote control";  // far wider than 200
  const auto where = [&] { return field->convertRectToView(field->bounds(), nullptr); };
  // Whether the character at `index` shows: another one in its place changes the picture.
  // The caret stays where it stood.
  const auto shows = [&](size_t index) {
    const std::string whole = field->text();
    const size_t caret = field->caretOffset();
    const Image before = render(*window, 2);
    std::string changed = whole;
    changed[index] = changed[index] == 'o' ? 'x' : 'o';
    field->setText(changed);
    field->setCaretOffset(caret);
    const Image after = render(*window, 2);
    field->setText(whole);
    field->setCaretOffset(caret);
    return duvtest::countDiffering(before, after, where(), 2) > 0;
  };
  const auto caretPixels = [&] { return duvtest::countLike(render(*window, 2), where(), 2, Color::systemBlue()); };

  ASSERT_TRUE(driver.tap(field));
  ASSERT_TRUE(field->isEditing());
  EXPECT_GT(caretPixels(), 20) << "the caret of an empty field";
  ASSERT_TRUE(driver.type(field, text));
  EXPECT_TRUE(shows(text.size() - 1)) << "the end typed";
  EXPECT_FALSE(shows(0)) << "the start, moved out of sight";
  // The caret stands after the last character, at the right edge.
  const Rect edge(where().maxX() - 8, where().minY(), 8, where().height());
  EXPECT_GT(duvtest::countLike(render(*window, 2), edge, 2, Color::systemBlue()), 20);

  // A line of blocks inks the field's left edge right up to it: no ellipsis stands there.
  std::string blocks;
  for (int i = 0; i < 40; ++i) blocks += "\u2588";
  field->setText(blocks);
  const Rect leftEdge(where().minX() + 1, where().midY() - 3, 4, 5);  // above the baseline's dots
  const int dark = duvtest::countPixels(render(*window, 2), leftEdge, 2, [](Image::Rgba p) { return p.r < 80 && p.g < 80 && p.b < 80; });
  EXPECT_GT(dark, (4 * 2) * (5 * 2) * 8 / 10);
  field->setText(text);

  ASSERT_TRUE(driver.tap(other));
  ASSERT_FALSE(field->isEditing());
  EXPECT_TRUE(shows(0)) << "the start, once left";
  EXPECT_FALSE(shows(text.size() - 1)) << "the end, cut once left";
  EXPECT_EQ(caretPixels(), 0);

  // Dots for every character, whatever they are, around the caret too.
  field->setSecureTextEntry(true);
  ASSERT_TRUE(driver.tap(field));
  EXPECT_FALSE(shows(text.size() - 1));
  EXPECT_FALSE(shows(0));
  EXPECT_GT(caretPixels(), 20);
  EXPECT_EQ(field->displayText().find('W'), std::string::npos);
}

// The caret goes where it is put; keystrokes go there, the line shows around it, and the
// outline says where it stands when that is not after the text.
TEST_F(ControlsTest, KeystrokesGoWhereTheCaretStands) {
  auto field = place(std::make_shared<TextField>(), Rect(10, 100, 200, 44));
  ASSERT_TRUE(driver.type(field, "1234"));
  EXPECT_EQ(field->caretOffset(), 4u);
  EXPECT_EQ(driver.dump().find("caret="), std::string::npos);
  field->setCaretOffset(2);
  ASSERT_TRUE(driver.type(field, "ab\b"));
  EXPECT_EQ(field->text(), "12a34");
  EXPECT_EQ(field->caretOffset(), 3u);
  EXPECT_NE(driver.dump().find("editing caret=3"), std::string::npos) << driver.dump();
  // Never inside a character, never past the end.
  field->setText("会议室");
  field->setCaretOffset(4);
  EXPECT_EQ(field->caretOffset(), 3u);
  field->setCaretOffset(99);
  EXPECT_EQ(field->caretOffset(), field->text().size());

  // A caret at the start of a long line shows its start, not its end.
  root->setBackgroundColor(Color::whiteColor());
  field->setText("Weekly review of the conference room remote control");
  field->setCaretOffset(0);
  const Rect where = field->convertRectToView(field->bounds(), nullptr);
  const Image atStart = render(*window, 2);
  field->setText("Weekly review of the conference room remote contrxx");
  field->setCaretOffset(0);
  EXPECT_EQ(duvtest::countDiffering(atStart, render(*window, 2), where, 2), 0);
  field->setText("Wekly review of the conference room remote control");
  field->setCaretOffset(0);
  EXPECT_GT(duvtest::countDiffering(atStart, render(*window, 2), where, 2), 0);
}

// A tap puts the caret under the finger, in the line as it showed: the start of a long text
// before editing begins, the line scrolled to the caret while editing. What is typed then
// appears where the finger was, and nothing left of it moves.
TEST_F(ControlsTest, ATapPutsTheCaretUnderTheFingerInTheLineAsItShows) {
  root->setBackgroundColor(Color::whiteColor());
  const std::string text = "Weekly review of the conference room remote control";  // far wider than 200
  struct Case {
    const char* name;
    bool editingAtTheEnd;  // else not yet edited
    bool secure;
    double x;  // in the field
  };
  const Case cases[] = {
      {"the start, beginning editing", false, false, 1},
      {"the middle, beginning editing", false, false, 100},
      {"the start of a secure field, beginning editing", false, true, 1},
      {"the left edge of the scrolled line", true, false, 1},
      {"the middle of the scrolled line", true, false, 100},
      {"the middle of a scrolled secure field", true, true, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto field = place(std::make_shared<TextField>(), Rect(10, 100, 200, 44));
    field->setSecureTextEntry(c.secure);
    field->setText(text);
    if (c.editingAtTheEnd) {
      ASSERT_TRUE(field->becomeFirstResponder());
    }
    ASSERT_EQ(field->caretOffset(), text.size());
    const Rect where = field->convertRectToView(field->bounds(), nullptr);
    const Image before = render(*window, 2);

    ASSERT_TRUE(driver.tapAt(field, Point{c.x, 22}));
    ASSERT_TRUE(field->isEditing());
    const size_t caret = field->caretOffset();
    if (c.x < 2 && !c.editingAtTheEnd) {
      EXPECT_EQ(caret, 0u) << "the very start";
    }
    EXPECT_LT(caret, text.size());
    ASSERT_TRUE(driver.type(field, "M"));
    EXPECT_EQ(field->text(), text.substr(0, caret) + "M" + text.substr(caret));

    const Image after = render(*window, 2);
    const double finger = where.minX() + c.x, slack = 9;  // about half a character
    if (finger - slack > where.minX()) {
      EXPECT_EQ(duvtest::countDiffering(before, after, Rect(where.minX(), where.minY(), finger - slack - where.minX(), where.height()), 2), 0)
          << "nothing left of the finger moved";
    }
    EXPECT_GT(duvtest::countDiffering(before, after, Rect(std::max(where.minX(), finger - slack), where.minY(), 2 * slack, where.height()), 2), 0)
        << "what was typed shows under the finger";
    field->removeFromSuperview();
  }
}

// The caret goes to the nearest boundary between whole characters: before or after the
// character touched, whichever side is nearer, never inside a character made of several
// code points; a field that is not aligned left is measured where its text stands.
TEST_F(ControlsTest, ATapPutsTheCaretAtTheNearestWholeCharacterBoundary) {
  auto field = place(std::make_shared<TextField>(), Rect(10, 100, 300, 44));
  field->setFont(Font::systemFontOfSize(24));
  field->setText("WWWW");
  const TextLayout line(AttributedString("WWWW"), TextStyle{Font::systemFontOfSize(24), TextAlignment::Left, LineBreakMode::Clip, 1}, 0);
  ASSERT_TRUE(driver.type(field, ""));
  for (size_t k = 0; k < 4; ++k) {
    const double from = line.caretX(k), to = line.caretX(k + 1);
    ASSERT_TRUE(driver.tapAt(field, Point{from + (to - from) * 0.3, 22}));
    EXPECT_EQ(field->caretOffset(), k) << "the near side of W " << k;
    ASSERT_TRUE(driver.tapAt(field, Point{from + (to - from) * 0.7, 22}));
    EXPECT_EQ(field->caretOffset(), k + 1) << "the far side of W " << k;
  }
  ASSERT_TRUE(driver.tapAt(field, Point{299, 22}));
  EXPECT_EQ(field->caretOffset(), 4u) << "beyond the text: its end";

  // A field that refuses editing keeps its caret where it was.
  struct Refusing : TextFieldDelegate {
    bool textFieldShouldBeginEditing(TextField&) override { return false; }
  };
  auto refusing = std::make_shared<Refusing>();
  auto locked = place(std::make_shared<TextField>(), Rect(10, 200, 300, 44));
  locked->setText("WWWW");
  locked->setDelegate(refusing);
  driver.tapAt(locked, Point{1, 22});
  EXPECT_FALSE(locked->isEditing());
  EXPECT_EQ(locked->caretOffset(), 4u);

  // Centred, the middle of the text stands at the field's middle.
  field->setTextAlignment(TextAlignment::Center);
  ASSERT_TRUE(driver.tapAt(field, Point{150, 22}));
  EXPECT_EQ(field->caretOffset(), 2u);
  ASSERT_TRUE(driver.tapAt(field, Point{1, 22}));
  EXPECT_EQ(field->caretOffset(), 0u);

  // Accented letters written as a letter and a combining mark, and Chinese characters: a tap
  // anywhere leaves the caret between whole characters.
  struct Text {
    std::string unit;  // one character as a person sees it
  };
  for (const Text& t : {Text{"e\u0301"}, Text{"会"}, Text{"\U0001F469\u200D\U0001F4BB"}}) {
    std::string whole;
    for (int i = 0; i < 6; ++i) whole += t.unit;
    field->setTextAlignment(TextAlignment::Left);
    field->setText(whole);
    for (double x = 0; x < 300; x += 3) {
      ASSERT_TRUE(driver.tapAt(field, Point{x, 22}));
      EXPECT_EQ(field->caretOffset() % t.unit.size(), 0u) << "at " << x << ": " << field->caretOffset();
    }
  }
}

// The delete key takes the whole character before the caret, however many code points make
// it up, and asks the delegate about all of it; what follows the caret stays. A text view's
// delete key does the same at its end. A byte that is not UTF-8 earlier in the text (a
// stored name, a contact) changes none of that, and is itself one character, taken alone.
TEST_F(ControlsTest, TheDeleteKeyRemovesTheWholeCharacterBeforeTheCaret) {
  struct Case {
    const char* name;
    std::string before;     // stays, byte for byte
    std::string character;  // one character as a person sees it
  };
  const Case cases[] = {
      {"a family joined by joiners", "X", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"a flag", "X", "\U0001F1E8\U0001F1F3"},
      {"a flag after a flag", "X\U0001F1E8\U0001F1F3", "\U0001F1EF\U0001F1F5"},
      {"a hand with its skin tone", "X", "\U0001F44D\U0001F3FD"},
      {"a letter with its combining accent", "X", "e\u0301"},
      {"a Chinese character", "X", "会"},
      {"a family after a stray byte", "\xFFX", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"a family just after a stray byte", "X\x80", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"a flag after a flag after a cut character", "\xF0\x9FX\U0001F1E8\U0001F1F3", "\U0001F1EF\U0001F1F5"},
      {"a hand with its skin tone after a lone lead byte", "\xC3", "\U0001F44D\U0001F3FD"},
      {"a stray byte after an accented letter", "e\u0301", "\x80"},
      {"the last byte of a cut character", "X\xF0\x9F", "\x98"},
  };
  struct Asked : TextFieldDelegate {
    bool textFieldShouldChangeCharactersInRangeReplacementString(TextField&, TextRange r, const std::string& s) override {
      ranges.push_back({r.location, r.length});
      return s.empty() && allow;
    }
    std::vector<std::pair<size_t, size_t>> ranges;
    bool allow = true;
  };
  auto field = place(std::make_shared<TextField>(), Rect(10, 100, 300, 44));
  auto asked = std::make_shared<Asked>();
  field->setDelegate(asked);
  auto view = place(std::make_shared<TextView>(), Rect(10, 200, 300, 100));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    field->setText(c.before + c.character + "Y");
    field->setCaretOffset(c.before.size() + c.character.size());
    ASSERT_TRUE(field->deleteBackward());
    EXPECT_EQ(field->text(), c.before + "Y");
    EXPECT_EQ(field->caretOffset(), c.before.size());
    EXPECT_EQ(asked->ranges.back(), (std::pair<size_t, size_t>{c.before.size(), c.character.size()}));

    view->setText(c.before + c.character);
    ASSERT_TRUE(view->deleteBackward());
    EXPECT_EQ(view->text(), c.before);
  }

  // At the start nothing stands before the caret: nothing goes and the delegate is not asked.
  field->setText("\U0001F44D\U0001F3FDY");
  field->setCaretOffset(0);
  const size_t askedBefore = asked->ranges.size();
  EXPECT_FALSE(field->deleteBackward());
  EXPECT_EQ(field->text(), "\U0001F44D\U0001F3FDY");
  EXPECT_EQ(asked->ranges.size(), askedBefore);
  // A delegate that refuses keeps the whole character, and the caret after it.
  asked->allow = false;
  field->setCaretOffset(8);
  EXPECT_FALSE(field->deleteBackward());
  EXPECT_EQ(field->text(), "\U0001F44D\U0001F3FDY");
  EXPECT_EQ(field->caretOffset(), 8u);
  EXPECT_EQ(asked->ranges.back(), (std::pair<size_t, size_t>{0, 8}));
}

// The whole characters of a text, in order.
std::vector<std::string> wholeCharactersOf(const std::string& text) {
  const std::vector<size_t> boundaries = characterBoundaries(text);
  std::vector<std::string> out;
  for (size_t k = 1; k < boundaries.size(); ++k) out.push_back(text.substr(boundaries[k - 1], boundaries[k] - boundaries[k - 1]));
  return out;
}

// What is typed may join the character after the caret into one (a regional indicator
// before a flag's pair, a joiner between two people), or a delete may join the characters on
// either side of it: the caret goes after the whole character it fell in, so the next letter
// leaves every character whole instead of splitting the one it stood in.
TEST_F(ControlsTest, AKeystrokeThatJoinsCharactersLeavesTheCaretAfterTheWholeCharacter) {
  const std::string c = "\U0001F1E8", japan = "\U0001F1EF\U0001F1F5";  // a regional indicator; a flag
  const std::string man = "\U0001F468", woman = "\U0001F469", joiner = "\u200D", mark = "\u0301";
  struct Case {
    const char* name;
    std::string text;
    size_t caret;                   // a boundary of the text
    std::vector<std::string> keys;  // "\b": the delete key
    std::string typed;              // the text then
    size_t caretAfter;
  };
  const std::vector<Case> cases = {
      {"a regional indicator before a flag's pair", japan, 0, {c}, c + japan, 8},
      {"a regional indicator before a flag's pair, after a flag", japan + japan, 8, {c}, japan + c + japan, 16},
      {"a joiner between two people", man + woman, 4, {joiner}, man + joiner + woman, 11},
      {"a skin tone after a hand, before a letter", "\U0001F44Dx", 4, {"\U0001F3FD"}, "\U0001F44D\U0001F3FDx", 8},
      {"a combining mark after a letter", "ab", 1, {mark}, "a" + mark + "b", 3},
      {"a letter before a mark that stood alone", mark + "b", 0, {"e"}, "e" + mark + "b", 3},
      {"a stray byte before a mark that stood alone", mark + "b", 0, {"\x80"}, "\x80" + mark + "b", 3},
      {"a delete between a letter and a mark", "e\u200B" + mark, 4, {"\b"}, "e" + mark, 3},
      {"a delete between a regional indicator and a flag's pair", c + "x" + japan, 5, {"\b"}, c + japan, 8},
  };
  auto field = place(std::make_shared<TextField>(), Rect(10, 100, 300, 44));
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    field->setText(t.text);
    field->setCaretOffset(t.caret);
    ASSERT_EQ(field->caretOffset(), t.caret);
    for (const std::string& key : t.keys) ASSERT_TRUE(key == "\b" ? field->deleteBackward() : field->insertText(key));
    ASSERT_EQ(field->text(), t.typed);
    EXPECT_EQ(field->caretOffset(), t.caretAfter);
    // A letter typed now stands between whole characters, which all stay as they were.
    std::vector<std::string> expected = wholeCharactersOf(t.typed);
    expected.insert(expected.begin() + static_cast<long>(wholeCharacterCount(t.typed.substr(0, field->caretOffset()))), "M");
    ASSERT_TRUE(field->insertText("M"));
    EXPECT_EQ(wholeCharactersOf(field->text()), expected) << field->text();
  }
}

// A text the program set with a NUL in it (a stored value read from a damaged file) is drawn
// up to the NUL: a field shows, and counts in dots and in its caret, only what is drawn, as
// it would the drawn part alone; keys go where they show, and what followed the NUL stays
// out of sight. A text view does the same.
TEST_F(ControlsTest, AFieldShowsAndCountsOnlyTheTextItDrawsUpToANul) {
  root->setBackgroundColor(Color::whiteColor());
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    std::string drawn;
    std::string hidden;  // the NUL and what follows it
  };
  const std::vector<Case> cases = {
      {"a word", "pass", nul + "word"},
      {"a flag and a family", "\U0001F1E8\U0001F1F3\U0001F468\u200D\U0001F469", nul + "\U0001F1EF\U0001F1F5x"},
      {"a stray byte and its mark", "a\x80\u0301", nul + "bc" + nul + "d"},
      {"nothing", "", nul + "hidden"},
  };
  auto field = place(std::make_shared<TextField>(), Rect(10, 100, 300, 44));
  auto view = place(std::make_shared<TextView>(), Rect(10, 200, 300, 100));
  for (const Case& c : cases) {
    for (const bool secure : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (secure ? ", secure" : ""));
      field->resignFirstResponder();
      field->setSecureTextEntry(secure);
      // The field as it shows the text, and as it shows the drawn part alone.
      const auto seen = [&](const std::string& text) {
        field->setText(text);
        return std::tuple(field->displayText(), field->caretOffset(), field->outlineNotes(), render(*window, 2).data());
      };
      const auto alone = seen(c.drawn);
      EXPECT_EQ(seen(c.drawn + c.hidden), alone);
      if (secure) {
        EXPECT_EQ(field->displayText().size(), wholeCharacterCount(c.drawn) * std::string("\u2022").size());
      }
      // Edited: the caret after what shows, letters typed there, the delete key before it.
      ASSERT_TRUE(field->becomeFirstResponder());
      const auto editedAlone = seen(c.drawn);
      EXPECT_EQ(seen(c.drawn + c.hidden), editedAlone);
      ASSERT_TRUE(field->insertText("M"));
      EXPECT_EQ(field->text(), c.drawn + "M" + c.hidden);
      const auto typed = std::tuple(field->displayText(), field->caretOffset(), render(*window, 2).data());
      field->setText(c.drawn + "M");
      EXPECT_EQ(typed, std::tuple(field->displayText(), field->caretOffset(), render(*window, 2).data()));
      field->setText(c.drawn + c.hidden);
      if (!c.drawn.empty()) {
        ASSERT_TRUE(field->deleteBackward());
        EXPECT_EQ(field->text(), c.drawn.substr(0, characterStartBefore(c.drawn, c.drawn.size())) + c.hidden);
      } else {
        EXPECT_FALSE(field->deleteBackward()) << "nothing shows before the caret";
      }
    }
    SCOPED_TRACE(std::string(c.name) + ", a text view");
    view->setText(c.drawn + c.hidden);
    EXPECT_EQ(view->displayText(), c.drawn);
    ASSERT_TRUE(view->insertText("M"));
    EXPECT_EQ(view->text(), c.drawn + "M" + c.hidden);
    EXPECT_EQ(view->displayText(), c.drawn + "M");
    ASSERT_TRUE(view->deleteBackward());
    ASSERT_EQ(view->text(), c.drawn + c.hidden);
    if (!c.drawn.empty()) {
      ASSERT_TRUE(view->deleteBackward());
      EXPECT_EQ(view->text(), c.drawn.substr(0, characterStartBefore(c.drawn, c.drawn.size())) + c.hidden);
    }
  }
}

// A secure field shows a dot for each whole character, however many code points make it up,
// and its caret stands only between whole characters, as in a field that shows its text: a
// tap at any dot, a letter typed there and the delete key leave every other character whole.
TEST_F(ControlsTest, ASecureFieldShowsADotForEachWholeCharacterAndKeepsItsCaretBetweenThem) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  struct Case {
    const char* name;
    std::vector<std::string> characters;  // as a person sees them
  };
  const std::vector<Case> cases = {
      {"a family between letters", {"A", family, "B"}},
      {"two flags", {"X", "\U0001F1E8\U0001F1F3", "\U0001F1EF\U0001F1F5", "Y"}},
      {"a hand with its skin tone and an accented letter", {"\U0001F44D\U0001F3FD", "e\u0301", "Z"}},
      {"a family after a stray byte", {"\xFF", family, "B"}},
  };
  auto field = place(std::make_shared<TextField>(), Rect(10, 100, 300, 44));
  field->setSecureTextEntry(true);
  const std::string dot = "\u2022";
  const TextStyle style{field->font(), TextAlignment::Left, LineBreakMode::Clip, 1};
  const TextLayout dots(AttributedString(dot + dot + dot + dot + dot), style, 0);
  const double pitch = dots.caretX(dot.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.characters.size();
    std::vector<size_t> starts{0};  // of each character, and the end
    std::string text;
    for (const std::string& character : c.characters) starts.push_back((text += character).size());
    field->setText(text);
    std::string shown;
    for (size_t k = 0; k < n; ++k) shown += dot;
    EXPECT_EQ(field->displayText(), shown);
    for (size_t k = 0; k <= n; ++k) {
      SCOPED_TRACE(k);
      // Just right of the k-th boundary between dots: the near side of the dot after it.
      ASSERT_TRUE(driver.tapAt(field, Point{dots.caretX(k * dot.size()) + pitch / 4, 22}));
      ASSERT_EQ(field->caretOffset(), starts[k]);
      EXPECT_EQ(driver.dump().find("caret=" + std::to_string(k) + "\n") != std::string::npos, k < n) << driver.dump();
      ASSERT_TRUE(driver.type(field, "M"));
      EXPECT_EQ(field->text(), text.substr(0, starts[k]) + "M" + text.substr(starts[k]));
      EXPECT_EQ(field->displayText(), shown + dot);
      ASSERT_TRUE(field->deleteBackward());
      EXPECT_EQ(field->text(), text);
      if (k > 0) {
        ASSERT_TRUE(field->deleteBackward());
        EXPECT_EQ(field->text(), text.substr(0, starts[k - 1]) + text.substr(starts[k]));
        field->setText(text);
      }
    }
    // Put inside a character, the caret goes to its start.
    for (size_t k = 0; k < n; ++k) {
      field->setCaretOffset(starts[k + 1] - 1);
      EXPECT_EQ(field->caretOffset(), starts[k]) << "inside character " << k;
    }
  }
}

// An edited line moved to show its caret shows the whole character before it as well: a
// letter typed at the left edge, and the character a tap there put the caret after, show
// whole rather than cut by the edge, the first character of the text after a tap at its
// start among them. The text is of blocks, each inked across its whole width.
TEST_F(ControlsTest, TheCharacterBeforeTheCaretShowsWholeAtTheLeftEdgeOfAnEditedLine) {
  root->setBackgroundColor(Color::whiteColor());
  const std::string block = "\u2588";
  std::string text;
  for (int i = 0; i < 30; ++i) text += block;
  const Font font = Font::systemFontOfSize(40);
  const TextLayout line(AttributedString(block), TextStyle{font, TextAlignment::Left, LineBreakMode::Clip, 1}, 0);
  const double width = line.caretX(block.size());
  ASSERT_GT(width, 20);
  std::shared_ptr<TextField> field;
  // The caret stands at least a block's width from the field's left edge, and the block
  // before it is inked across its width.
  const auto wholeBeforeCaret = [&]() -> ::testing::AssertionResult {
    if (field->caretOffset() == 0) return ::testing::AssertionSuccess();
    const Rect where = field->convertRectToView(field->bounds(), nullptr);
    const Image shot = render(*window, 2);
    const auto caret = duvtest::extentOf(shot, where, 2, [](Image::Rgba p) { return duvtest::looksLike(p, Color::systemBlue()); });
    if (!caret) return ::testing::AssertionFailure() << "no caret shows";
    const double x = caret->minX() - where.minX();
    if (x < width - 0.5) return ::testing::AssertionFailure() << "the caret stands " << x << " from the edge, a block is " << width;
    const Rect band(caret->minX() - width + 1, where.midY() - 2, width - 2, 4);
    const int inked = duvtest::countPixels(shot, band, 2, [](Image::Rgba p) { return p.r < 60 && p.g < 60 && p.b < 60; });
    const int all = static_cast<int>(std::lround((width - 2) * 2) * 8);
    if (inked < all - 16) return ::testing::AssertionFailure() << inked << " of about " << all << " pixels of the block inked";
    return ::testing::AssertionSuccess();
  };

  struct Case {
    const char* name;
    double moved;                 // how far the line is dragged left of its start, in blocks
    std::optional<size_t> caret;  // where the caret is then put, in blocks; else a tap at the left edge puts it
  };
  const std::vector<Case> cases = {
      {"a tap on the first block, half moved out", 0.6, {}},
      {"a tap on the first block, mostly moved out", 0.85, {}},
      {"a tap on a later block, a third moved out", 3.3, {}},
      {"a tap on a later block, half moved out", 3.5, {}},
      {"a tap on a later block, mostly moved out", 3.8, {}},
      {"a caret put out of sight to the left", 30, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (field) field->removeFromSuperview();
    field = place(std::make_shared<TextField>(), Rect(10, 100, 200, 60));
    field->setFont(font);
    field->setText(text);
    ASSERT_TRUE(driver.tapAt(field, Point{1, 30}));
    ASSERT_EQ(field->caretOffset(), 0u);
    ASSERT_GT(c.moved * width, 11) << "further than a tap's slack";
    ASSERT_TRUE(driver.pan(field, Point{150, 30}, Point{150 - c.moved * width, 30}));
    if (c.caret) {
      field->setCaretOffset(*c.caret * block.size());
    } else {
      ASSERT_TRUE(driver.tapAt(field, Point{1, 30}));
    }
    EXPECT_TRUE(wholeBeforeCaret()) << "at " << field->caretOffset();
    ASSERT_TRUE(driver.type(field, block));
    EXPECT_TRUE(wholeBeforeCaret()) << "typed, at " << field->caretOffset();
  }
}

// A finger dragged along an edited field moves its line, no further than its ends: the
// end of the text stops at the right edge, its start at the left. The caret stays where it
// stood in the text, out of sight if the line leaves it, so a tap can then put it at any
// character of a long text; typing brings it back into view.
TEST_F(ControlsTest, ADragAlongAnEditedFieldMovesItsLineSoATapReachesAnyCharacter) {
  root->setBackgroundColor(Color::whiteColor());
  auto field = place(std::make_shared<TextField>(), Rect(10, 100, 200, 44));
  std::string text;
  for (int i = 0; i < 140; ++i) text += static_cast<char>('a' + i % 26);
  field->setText(text);
  const Rect where = field->convertRectToView(field->bounds(), nullptr);
  const auto picture = [&] { return render(*window, 2); };
  const auto caretShows = [&] { return duvtest::countLike(picture(), where, 2, Color::systemBlue()) > 20; };
  const auto same = [&](const Image& a, const Image& b) { return duvtest::countDiffering(a, b, where, 2) == 0; };

  ASSERT_TRUE(driver.tapAt(field, Point{1, 22}));
  ASSERT_EQ(field->caretOffset(), 0u);
  const Image atStart = picture();

  // Far left: the end comes to the right edge and stays there; the caret is left behind.
  ASSERT_TRUE(driver.pan(field, Point{150, 22}, Point{-1500, 22}));
  EXPECT_TRUE(field->isEditing());
  EXPECT_EQ(field->caretOffset(), 0u) << "a drag is not a tap";
  EXPECT_FALSE(caretShows());
  const Image atEnd = picture();
  EXPECT_FALSE(same(atStart, atEnd));
  ASSERT_TRUE(driver.pan(field, Point{150, 22}, Point{50, 22}));
  EXPECT_TRUE(same(atEnd, picture())) << "no gap after the end";
  // Far right: the start again, with the caret before it, and no further.
  ASSERT_TRUE(driver.pan(field, Point{50, 22}, Point{1500, 22}));
  EXPECT_TRUE(same(atStart, picture()));
  ASSERT_TRUE(driver.pan(field, Point{50, 22}, Point{150, 22}));
  EXPECT_TRUE(same(atStart, picture())) << "nothing before the start";

  // The 70th character brought under x = 100 takes the caret there, and what is typed.
  const TextLayout line(AttributedString(text), TextStyle{field->font(), TextAlignment::Left, LineBreakMode::Clip, 1}, 0);
  const double seventieth = line.caretX(70);
  ASSERT_GT(seventieth, 300) << "out of reach without a drag";
  ASSERT_TRUE(driver.pan(field, Point{150, 22}, Point{150 - (seventieth - 100), 22}));
  ASSERT_TRUE(driver.tapAt(field, Point{100.5, 22}));
  EXPECT_EQ(field->caretOffset(), 70u);
  ASSERT_TRUE(driver.type(field, "M"));
  EXPECT_EQ(field->text(), text.substr(0, 70) + "M" + text.substr(70));

  // Dragged away from the caret, the line comes back to it with the next keystroke.
  ASSERT_TRUE(driver.pan(field, Point{50, 22}, Point{1500, 22}));
  EXPECT_FALSE(caretShows());
  ASSERT_TRUE(driver.type(field, "N"));
  EXPECT_TRUE(caretShows());
  EXPECT_EQ(field->text(), text.substr(0, 70) + "MN" + text.substr(70));

  // A finger that moves a little is still a tap: the caret goes where it is lifted. (Away
  // from the left edge, where a tap may move the line to show the character before the caret.)
  ASSERT_TRUE(driver.pan(field, Point{100, 22}, Point{103, 22}));
  const size_t lifted = field->caretOffset();
  EXPECT_LT(lifted, 72u);
  ASSERT_TRUE(driver.tapAt(field, Point{103, 22}));
  EXPECT_EQ(field->caretOffset(), lifted);
}

TEST_F(ControlsTest, TextEntryTraitsShowInTheOutlineWhenTheyDifferFromTheKeyboardDefaults) {
  struct Case {
    KeyboardType keyboard;
    TextAutocapitalizationType capitalize;
    TextAutocorrectionType autocorrect;
    std::string notes;  // how the field's outline line ends; empty: no notes
  };
  const Case cases[] = {
      {KeyboardType::EmailAddress, TextAutocapitalizationType::None, TextAutocorrectionType::No,
       "keyboard=email-address capitalize=none autocorrect=no"},
      {KeyboardType::NumberPad, TextAutocapitalizationType::Sentences, TextAutocorrectionType::Default,
       "keyboard=number-pad"},
      {KeyboardType::Default, TextAutocapitalizationType::Words, TextAutocorrectionType::Yes,
       "capitalize=words autocorrect=yes"},
      {KeyboardType::Default, TextAutocapitalizationType::Sentences, TextAutocorrectionType::Default, ""},
  };
  auto field = place(std::make_shared<TextField>(), Rect(10, 100, 300, 44));
  field->setPlaceholder("Name");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notes);
    field->setKeyboardType(c.keyboard);
    field->setAutocapitalizationType(c.capitalize);
    field->setAutocorrectionType(c.autocorrect);
    const std::string outline = driver.dump();
    std::string line = outline.substr(outline.find("TextField"));
    line = line.substr(0, line.find('\n'));
    if (c.notes.empty()) {
      EXPECT_EQ(line.find('='), std::string::npos) << line;
    } else {
      EXPECT_TRUE(line.ends_with(" " + c.notes)) << line;
    }
  }
}

TEST_F(ControlsTest, SwitchSliderAndPageControlChangeValueByTouch) {
  auto sw = place(std::make_shared<Switch>(), Rect(20, 100, 0, 0));
  auto slider = place(std::make_shared<Slider>(), Rect(20, 200, 228, 31));
  auto pages = place(std::make_shared<PageControl>(), Rect(20, 300, 200, 37));
  slider->setMinimumValue(0);
  slider->setMaximumValue(100);
  pages->setNumberOfPages(3);
  int changes = 0;
  for (Control* c : std::initializer_list<Control*>{sw.get(), slider.get(), pages.get()}) {
    c->addTargetActionForControlEvents([&](Control&) { ++changes; }, ControlEvent::ValueChanged);
  }
  EXPECT_EQ(sw->frame().size, (Size{51, 31}));
  ASSERT_TRUE(driver.tap(sw));
  EXPECT_TRUE(sw->isOn());
  EXPECT_EQ(changes, 1);

  // Thumb from the left end to three quarters of the track (200 points wide).
  ASSERT_TRUE(driver.pan(slider, {14, 15}, {164, 15}, 3));
  EXPECT_DOUBLE_EQ(slider->value(), 75);
  EXPECT_GT(changes, 1);

  changes = 0;
  ASSERT_TRUE(driver.tapAt({200, 318}));  // right half: next page
  EXPECT_EQ(pages->currentPage(), 1);
  pages->setCurrentPage(7);
  EXPECT_EQ(pages->currentPage(), 2);
  ASSERT_TRUE(driver.tapAt({200, 318}));  // already on the last page
  EXPECT_EQ(changes, 1);
}

class Fruits : public PickerViewDataSource, public PickerViewDelegate {
 public:
  int numberOfComponentsInPickerView(PickerView&) override { return 1; }
  int pickerViewNumberOfRowsInComponent(PickerView&, int) override { return 3; }
  std::optional<std::string> pickerViewTitleForRowForComponent(PickerView&, int row, int) override {
    return std::vector<std::string>{"apple", "pear", "plum"}[row];
  }
  void pickerViewDidSelectRowInComponent(PickerView&, int row, int) override { chosen.push_back(row); }
  std::vector<int> chosen;
};

TEST_F(ControlsTest, PickersTellTheirDelegateOnlyAboutAPersonsChoice) {
  auto fruits = std::make_shared<Fruits>();
  auto picker = place(std::make_shared<PickerView>(), Rect(0, 400, 375, 216));
  picker->setDelegate(fruits);
  picker->setDataSource(fruits);
  picker->selectRowInComponent(1, 0, false);
  EXPECT_EQ(picker->displayText(), "pear");
  EXPECT_TRUE(fruits->chosen.empty());
  EXPECT_FALSE(picker->chooseRowInComponent(3, 0));
  EXPECT_TRUE(picker->chooseRowInComponent(2, 0));
  EXPECT_EQ(fruits->chosen, std::vector<int>{2});

  DatePicker timer;
  timer.setMode(DatePickerMode::CountDownTimer);
  timer.setMinuteInterval(5);
  timer.setCountDownDuration(21 * 60 + 30);
  EXPECT_DOUBLE_EQ(timer.countDownDuration(), 20 * 60);
  timer.setCountDownDuration(48 * 3600);
  EXPECT_DOUBLE_EQ(timer.countDownDuration(), 23 * 3600 + 55 * 60);
}

TEST_F(ControlsTest, TapGestureCountsTapsAndTakesTheTouchFromTheView) {
  auto target = place(Button::buttonWithType(ButtonType::Custom), Rect(0, 100, 100, 100));
  int doubleTaps = 0, buttonTaps = 0;
  auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubleTaps; });
  tap->setNumberOfTapsRequired(2);
  target->addGestureRecognizer(tap);
  target->addTargetActionForControlEvents([&](Control&) { ++buttonTaps; }, ControlEvent::TouchUpInside);
  driver.tap(target, 1);
  EXPECT_EQ(doubleTaps, 0);
  EXPECT_EQ(buttonTaps, 1);
  driver.tap(target, 2);
  EXPECT_EQ(doubleTaps, 1);
  EXPECT_EQ(buttonTaps, 2);  // the second tap of the pair went to the recognizer
}

// Lets a recognizer see only touches that did not hit one given view.
class SkipView : public GestureRecognizerDelegate {
 public:
  explicit SkipView(const View* v) : skip(v) {}
  bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch& t) override {
    seen.push_back(t.view);
    return t.view != skip;
  }
  const View* skip;
  std::vector<const View*> seen;
};

TEST_F(ControlsTest, ARecognizerDelegateJudgesATouchByTheViewItHit) {
  auto area = place(std::make_shared<View>(), Rect(0, 100, 300, 300));
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame(Rect(10, 10, 100, 40));
  area->addSubview(button);
  int areaTaps = 0, buttonTaps = 0;
  auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++areaTaps; });
  auto skip = std::make_shared<SkipView>(button.get());
  tap->setDelegate(skip);
  area->addGestureRecognizer(tap);
  button->addTargetActionForControlEvents([&](Control&) { ++buttonTaps; }, ControlEvent::TouchUpInside);

  ASSERT_TRUE(driver.tap(button));
  EXPECT_EQ(buttonTaps, 1);  // refused by the delegate: the button keeps its touch
  EXPECT_EQ(areaTaps, 0);
  ASSERT_TRUE(driver.tapAt(area->convertPointToView({200, 200}, nullptr)));
  EXPECT_EQ(areaTaps, 1);
  EXPECT_EQ(buttonTaps, 1);
  EXPECT_EQ(skip->seen, (std::vector<const View*>{button.get(), area.get()}));
}

class Refuser : public GestureRecognizerDelegate {
 public:
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return false; }
};

TEST_F(ControlsTest, LongPressBeginsAfterItsDurationOnTheLoopClock) {
  auto target = place(std::make_shared<View>(), Rect(0, 100, 100, 100));
  std::vector<GestureState> states;
  auto press = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) { states.push_back(g.state()); });
  press->setMinimumPressDuration(0.8);
  target->addGestureRecognizer(press);

  driver.longPress(target, 0.5);  // too short
  EXPECT_TRUE(states.empty());
  driver.longPress(target, 0.8);
  EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Ended}));

  auto refuser = std::make_shared<Refuser>();
  press->setDelegate(refuser);
  states.clear();
  driver.longPress(target, 2);
  EXPECT_TRUE(states.empty());
}

}  // namespace
}  // namespace platform::testing
