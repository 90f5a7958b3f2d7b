// The text field's clear button: where it shows, how it is drawn, and what a tap on it does.

#include "platform/ui/text_field.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/renderer.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/pixels.h"

namespace platform::testing {
namespace {

using namespace std::string_literals;

// Answers the clear button as told and counts what the field asked and sent.
class ClearDelegate : public TextFieldDelegate {
 public:
  bool textFieldShouldBeginEditing(TextField&) override { return allowBegin; }
  bool textFieldShouldChangeCharactersInRangeReplacementString(TextField&, TextRange, const std::string&) override {
    ++keystrokesAsked;
    return true;
  }
  bool textFieldShouldClear(TextField& f) override {
    ++clearAsked;
    textWhenAsked = f.text();
    return allowClear;
  }
  bool allowBegin = true, allowClear = true;
  int keystrokesAsked = 0, clearAsked = 0;
  std::string textWhenAsked;
};

class ClearButtonTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    root->setBackgroundColor(Color::whiteColor());
    field = std::make_shared<TextField>(Rect(20, 100, 300, 44));
    field->setBackgroundColor(Color::whiteColor());
    root->addSubview(field);
    field->setDelegate(delegate);
    field->addTargetActionForControlEvents([this](Control&) { ++changed; }, ControlEvent::EditingChanged);
  }
  // The button's place in the window.
  Rect buttonInWindow() const { return field->convertRectToView(field->clearButtonRect(), nullptr); }
  Point buttonMiddle() const {
    const Rect r = field->clearButtonRect();
    return {r.midX(), r.midY()};
  }
  // How many pixels of the button's disc a picture shows where the button stands.
  int discPixels() { return duvtest::countLike(render(*window, 2), buttonInWindow(), 2, TextField::clearButtonColor()); }
  std::string outlineLine() {
    const std::string outline = driver.dump();
    const size_t at = outline.find("TextField");
    return outline.substr(at, outline.find('\n', at) - at);
  }
  void beginEditing() {
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(field->isEditing());
  }

  std::shared_ptr<ClearDelegate> delegate = std::make_shared<ClearDelegate>();
  std::shared_ptr<TextField> field;
  int changed = 0;
};

TEST_F(ClearButtonTest, ShowsPerItsModeOnlyWhileTheFieldHoldsTextAndIsDrawnWhereItShows) {
  struct Case {
    const char* name;
    TextFieldViewMode mode;
    bool editing;
    std::string text;
    bool shows;
  };
  const std::vector<Case> cases = {
      {"never", TextFieldViewMode::Never, true, "ab", false},
      {"while editing, edited", TextFieldViewMode::WhileEditing, true, "ab", true},
      {"while editing, edited but empty", TextFieldViewMode::WhileEditing, true, "", false},
      {"while editing, not edited", TextFieldViewMode::WhileEditing, false, "ab", false},
      {"unless editing, not edited", TextFieldViewMode::UnlessEditing, false, "ab", true},
      {"unless editing, edited", TextFieldViewMode::UnlessEditing, true, "ab", false},
      {"always, not edited", TextFieldViewMode::Always, false, "ab", true},
      {"always, edited", TextFieldViewMode::Always, true, "ab", true},
      {"always, but empty", TextFieldViewMode::Always, false, "", false},
      // A text cut at a NUL still holds text, also when nothing of it is drawn.
      {"while editing, a text cut at a NUL", TextFieldViewMode::WhileEditing, true, "甲\0乙"s, true},
      {"while editing, nothing before a NUL", TextFieldViewMode::WhileEditing, true, "\0ab"s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field->setClearButtonMode(c.mode);
    if (c.editing) {
      ASSERT_TRUE(field->becomeFirstResponder());
    } else {
      field->resignFirstResponder();
    }
    field->setText(c.text);
    EXPECT_EQ(field->isClearButtonVisible(), c.shows);
    if (c.shows) {
      EXPECT_GT(discPixels(), 300);
      EXPECT_TRUE(outlineLine().find(" clear-button") != std::string::npos) << outlineLine();
    } else {
      EXPECT_EQ(discPixels(), 0);
      EXPECT_EQ(outlineLine().find("clear-button"), std::string::npos) << outlineLine();
    }
  }
}

TEST_F(ClearButtonTest, StandsAtTheRightEndAndARightViewThatShowsSitsRightOfIt) {
  field->setClearButtonMode(TextFieldViewMode::WhileEditing);
  beginEditing();
  field->setText("ab");
  const Rect alone = field->clearButtonRect();
  EXPECT_DOUBLE_EQ(alone.maxX(), 300 - TextField::kClearButtonMargin);
  EXPECT_DOUBLE_EQ(alone.midY(), 22);

  auto arrow = std::make_shared<Label>(Rect(0, 0, 30, 44));
  arrow->setBackgroundColor(Color::red());
  field->setRightView(arrow);
  field->setRightViewMode(TextFieldViewMode::Always);
  window->layoutIfNeeded();
  const Rect beside = field->clearButtonRect();
  EXPECT_DOUBLE_EQ(arrow->frame().minX(), 270);
  EXPECT_DOUBLE_EQ(beside.maxX() + TextField::kClearButtonMargin, arrow->frame().minX());
  EXPECT_GT(discPixels(), 300);
  const Image picture = render(*window, 2);
  EXPECT_GT(duvtest::countLike(picture, arrow->frameInWindow(), 2, Color::red()), 30 * 44 * 4 - 10);
}

// Neither the text nor the caret goes under the button: the end of a long text being typed
// and the caret stop at its left edge, and take the room again once it goes.
TEST_F(ClearButtonTest, TheTextAndTheCaretStopShortOfTheButton) {
  field->setFont(Font::systemFontOfSize(24));
  field->setClearButtonMode(TextFieldViewMode::WhileEditing);
  beginEditing();
  field->setText("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
  window->layoutIfNeeded();
  const Rect column = field->convertRectToView(
      Rect(field->clearButtonRect().minX(), 0, 300 - field->clearButtonRect().minX(), 44), nullptr);
  const Rect before = field->convertRectToView(Rect(0, 0, field->clearButtonRect().minX(), 44), nullptr);
  const auto count = [&](Color c) { return duvtest::countLike(render(*window, 2), column, 2, c); };
  EXPECT_EQ(count(Color::black()), 0) << "no text under the button";
  EXPECT_EQ(count(field->tintColor()), 0) << "no caret under the button";
  EXPECT_GT(duvtest::countLike(render(*window, 2), before, 2, field->tintColor()), 20) << "the caret shows";

  // With the button gone (its mode never), the text runs to the field's end.
  field->setClearButtonMode(TextFieldViewMode::Never);
  EXPECT_GT(count(Color::black()) + count(field->tintColor()), 20);
}

TEST_F(ClearButtonTest, ATapOnTheButtonEmptiesTheWholeFieldUnlessTheDelegateKeepsTheText) {
  struct Case {
    const char* name;
    std::string text;
    bool allow;
  };
  const std::vector<Case> cases = {
      {"allowed", "Ada", true},
      {"kept", "Ada", false},
      {"a text cut at a NUL", "甲\0乙"s, true},
  };
  field->setClearButtonMode(TextFieldViewMode::WhileEditing);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    beginEditing();
    field->setText(c.text);
    delegate->allowClear = c.allow;
    delegate->clearAsked = delegate->keystrokesAsked = changed = 0;
    ASSERT_TRUE(driver.tapAt(field, buttonMiddle()));
    EXPECT_EQ(delegate->clearAsked, 1);
    EXPECT_EQ(delegate->textWhenAsked, c.text);
    EXPECT_EQ(delegate->keystrokesAsked, 0) << "a clear is no keystroke";
    EXPECT_EQ(field->text(), c.allow ? "" : c.text);
    EXPECT_EQ(changed, c.allow ? 1 : 0) << "editing changed, once";
    EXPECT_TRUE(field->isEditing());
    if (c.allow) {
      EXPECT_EQ(field->caretOffset(), 0u);
      // What is typed next is the whole text.
      ASSERT_TRUE(driver.type(field, "Bo"));
      EXPECT_EQ(field->text(), "Bo");
    }
  }
}

// Where the button does not show, a tap there is a tap on the text: the caret goes to the end.
TEST_F(ClearButtonTest, WhereTheButtonDoesNotShowATapThereOnlyPlacesTheCaret) {
  field->setClearButtonMode(TextFieldViewMode::Never);
  beginEditing();
  field->setText("Ada");
  field->setCaretOffset(0);
  ASSERT_TRUE(driver.tapAt(field, buttonMiddle()));
  EXPECT_EQ(field->text(), "Ada");
  EXPECT_EQ(field->caretOffset(), 3u);
  EXPECT_EQ(delegate->clearAsked, 0);
}

// A field whose button shows while it is not edited begins editing as the button clears it;
// one that keeps the keyboard away (as a dial pad's number does) is cleared all the same.
TEST_F(ClearButtonTest, AFieldNotBeingEditedBeginsEditingAsItsButtonClearsIt) {
  struct Case {
    const char* name;
    TextFieldViewMode mode;
    bool allowBegin;
    bool allowClear;
  };
  const Case cases[] = {
      {"always", TextFieldViewMode::Always, true, true},
      {"unless editing", TextFieldViewMode::UnlessEditing, true, true},
      {"always, editing refused", TextFieldViewMode::Always, false, true},
      {"always, the text kept", TextFieldViewMode::Always, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field->resignFirstResponder();
    field->setClearButtonMode(c.mode);
    field->setText("4008");
    delegate->allowBegin = c.allowBegin;
    delegate->allowClear = c.allowClear;
    delegate->clearAsked = 0;
    ASSERT_TRUE(field->isClearButtonVisible());
    ASSERT_TRUE(driver.tapAt(field, buttonMiddle()));
    EXPECT_EQ(field->text(), c.allowClear ? "" : "4008");
    EXPECT_EQ(field->isEditing(), c.allowBegin);
    EXPECT_EQ(delegate->clearAsked, 1);
  }
}

// A finger that goes down on the button and is lifted beside it clears nothing, as a button
// does, and does not drag the line either.
TEST_F(ClearButtonTest, AFingerLiftedOffTheButtonClearsNothing) {
  field->setClearButtonMode(TextFieldViewMode::WhileEditing);
  beginEditing();
  field->setText("Ada");
  const Point middle = buttonMiddle();
  ASSERT_TRUE(driver.pan(field, middle, Point{middle.x - 150, middle.y}));
  EXPECT_EQ(field->text(), "Ada");
  EXPECT_EQ(delegate->clearAsked, 0);
}

}  // namespace
}  // namespace platform::testing
