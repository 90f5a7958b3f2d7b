#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/text_layout.h"

namespace platform {

class TextField;

// A replaced stretch of text. Offsets are bytes of the UTF-8 text.
struct TextRange {
  size_t location = 0;
  size_t length = 0;
};

// Optional hooks of a text field; the defaults allow everything.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
  virtual void textFieldDidBeginEditing(TextField&) {}
  virtual bool textFieldShouldEndEditing(TextField&) { return true; }
  virtual void textFieldDidEndEditing(TextField&) {}
  virtual bool textFieldShouldChangeCharactersInRangeReplacementString(TextField&, TextRange, const std::string&) {
    return true;
  }
  virtual bool textFieldShouldClear(TextField&) { return true; }
  virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad };
enum class ReturnKeyType { Default, Go, Next, Done, Search, Send, Join };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
// The keyboard's text-entry traits. The phone capitalises sentences and corrects words
// unless a field says otherwise.
enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class TextAutocorrectionType { Default, No, Yes };

const char* toString(KeyboardType k);
const char* toString(TextAutocapitalizationType c);
const char* toString(TextAutocorrectionType c);

// One line of editable text. Typing goes through the delegate's should-change hook, as
// on the phone, so fields that format or limit input see every keystroke. Main thread only.
class TextField : public Control {
 public:
  TextField();
  explicit TextField(const Rect& frame);
  std::string kind() const override { return "TextField"; }
  // What a person sees: the text as drawn (a dot for each whole character drawn when
  // secure) or else the placeholder. Nothing past a NUL in the text is drawn.
  std::string displayText() const override;

  const std::string& text() const { return text_; }
  // Puts the caret after the new text as it is drawn, as the phone does: a text the program
  // set with a NUL keeps what follows it, out of sight and out of the caret's reach.
  void setText(std::string t) {
    text_ = std::move(t);
    caret_ = drawnText(text_).size();
    dragged_ = false;
  }
  // Where keystrokes go: a byte offset of the text, between whole characters (a flag or a
  // family joined by joiners is one). Typing leaves it after what was typed, or after the
  // whole character that what was typed joined (a regional indicator typed before a flag's
  // pair, a joiner between two people).
  size_t caretOffset() const { return caret_; }
  void setCaretOffset(size_t offset);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
  // The colour the placeholder is drawn in (the phone's light grey unless set).
  Color placeholderColor() const { return placeholderColor_; }
  void setPlaceholderColor(Color c) { placeholderColor_ = c; }
  const Font& font() const { return style_.font; }
  void setFont(Font f) { style_.font = std::move(f); }
  Color textColor() const { return textColor_; }
  void setTextColor(Color c) { textColor_ = c; }
  TextAlignment textAlignment() const { return style_.alignment; }
  void setTextAlignment(TextAlignment a) { style_.alignment = a; }
  // A text wider than the field is drawn in a smaller font, down to `minimumFontSize`
  // (0: down to kSmallestFontSize), and cut only when even that is too wide.
  bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
  void setAdjustsFontSizeToFitWidth(bool a) { adjustsFont_ = a; }
  double minimumFontSize() const { return minimumFontSize_; }
  void setMinimumFontSize(double s) { minimumFontSize_ = s; }
  static constexpr double kSmallestFontSize = 14;
  // The font the text is drawn in now: the set font, or the smaller one that fits.
  Font displayedFont() const;
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s) { secure_ = s; }
  KeyboardType keyboardType() const { return keyboard_; }
  void setKeyboardType(KeyboardType k) { keyboard_ = k; }
  TextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
  void setAutocapitalizationType(TextAutocapitalizationType c) { autocapitalization_ = c; }
  TextAutocorrectionType autocorrectionType() const { return autocorrection_; }
  void setAutocorrectionType(TextAutocorrectionType c) { autocorrection_ = c; }
  ReturnKeyType returnKeyType() const { return returnKey_; }
  void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
  TextFieldViewMode clearButtonMode() const { return clearMode_; }
  void setClearButtonMode(TextFieldViewMode m) { clearMode_ = m; }
  TextBorderStyle borderStyle() const { return border_; }
  void setBorderStyle(TextBorderStyle b) { border_ = b; }
  bool clearsOnBeginEditing() const { return clearsOnBegin_; }
  void setClearsOnBeginEditing(bool c) { clearsOnBegin_ = c; }
  std::shared_ptr<View> leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<View> v);
  TextFieldViewMode leftViewMode() const { return leftMode_; }
  void setLeftViewMode(TextFieldViewMode m) { leftMode_ = m; }
  std::shared_ptr<View> rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<View> v);
  TextFieldViewMode rightViewMode() const { return rightMode_; }
  void setRightViewMode(TextFieldViewMode m) { rightMode_ = m; }
  std::shared_ptr<View> inputAccessoryView() const { return accessory_; }
  void setInputAccessoryView(std::shared_ptr<View> v) { accessory_ = std::move(v); }
  void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  bool isEditing() const { return editing_; }
  // Whether the clear button shows now: as its mode says, and only while the field holds
  // text (a text drawn only up to a NUL too: the button empties the whole of it).
  bool isClearButtonVisible() const;
  // Where the clear button stands in the field's bounds, shown or not: at the right end,
  // vertically centred, left of the right view when that shows. While the button shows, the
  // text ends at its left edge.
  Rect clearButtonRect() const;
  static constexpr double kClearButtonSide = 19;
  // Between the button and the field's right end (or the right view).
  static constexpr double kClearButtonMargin = 5;
  // The button's grey disc; the cross in it is white.
  static Color clearButtonColor() { return Color::rgb(199, 199, 204); }

  // The keyboard: each call is one keystroke at the caret.
  bool insertText(const std::string& s);
  bool deleteBackward();
  // The return key: asks the delegate, then sends "did end on exit".
  void pressReturn();
  // What the clear button does: asks the delegate, then empties the whole text and sends
  // "editing changed" (the keystroke hook is not asked, as on the phone). False when the
  // field is empty or the delegate keeps the text. A finger reaches it only where the button
  // shows; a field not being edited begins editing first, when its delegate lets it.
  bool tapClearButton();

  // The traits that differ from the keyboard's defaults, e.g. "keyboard=email-address
  // capitalize=none autocorrect=no", and where the caret stands (in whole characters) when
  // it is not after the text; empty when none does.
  std::string outlineNotes() const override;

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool canResignFirstResponder() const override;
  // A tap puts the caret at the nearest character boundary under the finger, in the line as
  // it shows: the edited line as scrolled around the caret, or, when the tap begins editing,
  // the start of the text that showed before; the line then moves, if need be, just enough
  // to show the whole character before the caret. A finger that moves further than a tap's
  // slack along an edited line drags it instead, up to its ends, and leaves the caret where
  // it stands (out of sight, maybe); the next keystroke brings the line back to the caret.
  void touchesBegan(const Touch& t) override;
  void touchesMoved(const Touch& t) override;
  void touchesEnded(const Touch& t) override;
  void touchesCancelled(const Touch& t) override;
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override { return sizeThatFits({}); }
  void layoutSubviews() override;
  void drawRect(cairo_t* cr, const Rect& rect) const override;

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;
  // The text as drawn: the shown text in the field's colour, unless a field colours parts
  // of it (runs without a colour take the text colour).
  virtual AttributedString styledDisplayText() const { return AttributedString(displayText()); }

 private:
  bool replace(TextRange range, const std::string& s);
  // Where the text starts and the width it may take: the bounds less the side views, the
  // clear button while it shows and the border's insets.
  double textLeft() const;
  double textWidth() const;
  bool rightViewShows() const { return rightView_ && !rightView_->isHidden(); }
  // Where a finger takes the clear button: its column, from its left edge to the right view
  // (or the field's end), the field's whole height.
  Rect clearButtonTouchArea() const;
  void drawClearButton(cairo_t* cr) const;
  // The offset in the shown text of a text's offset between whole characters (a secure
  // field shows a dot for each whole character).
  size_t shownOffset(size_t offset) const;
  // The text's offset for an offset of the shown text.
  size_t textOffset(size_t shownOffset) const;
  // How far right of textLeft() the edited line starts: aligned when it fits; else scrolled
  // as far as a drag left it, or as a tap last left it moved only as much as the caret and
  // the whole character before it need to show.
  double editedShift(const TextLayout& line) const;
  // How far the edited line shows scrolled left now.
  double shownScroll() const;
  // The text's offset nearest a point of the field, in the line as it shows now.
  size_t offsetAt(Point p) const;
  // The field's style in the font it shows now, its line broken so.
  TextStyle shownStyle(LineBreakMode lineBreak) const;
  // Unedited, the field shows the start of its text, cut at the end with an ellipsis when
  // too long; being edited, the line around the caret, not cut, and the caret.
  void drawCutText(cairo_t* cr, const AttributedString& shown, TextStyle style, Color color) const;
  void drawEditedText(cairo_t* cr, const AttributedString& shown, TextStyle style) const;
  static constexpr double kCaretWidth = 2;
  // How far a finger may move and still tap, as the phone's tap allows.
  static constexpr double kDragSlop = 10;
  std::string text_;
  size_t caret_ = 0;
  // How far the edited line is scrolled left (points), as the last drag, tap or the start of
  // editing left it; unless dragged, what shows is this moved just enough to show the caret.
  double scroll_ = 0;
  bool dragged_ = false;  // until the caret moves or the text changes
  // The finger on an edited line: where it went down, the line's scroll then, and whether
  // it has moved beyond the slack and so drags.
  struct Drag {
    Point from;
    double scroll = 0;
    bool moving = false;
  };
  std::optional<Drag> drag_;
  // A finger that went down on the clear button: the button, not the line, takes the touch.
  bool clearTouch_ = false;
  std::string placeholder_;
  Color placeholderColor_ = Color::white(0.7);
  TextStyle style_;
  Color textColor_ = Color::black();
  bool secure_ = false;
  KeyboardType keyboard_ = KeyboardType::Default;
  TextAutocapitalizationType autocapitalization_ = TextAutocapitalizationType::Sentences;
  TextAutocorrectionType autocorrection_ = TextAutocorrectionType::Default;
  ReturnKeyType returnKey_ = ReturnKeyType::Default;
  TextFieldViewMode clearMode_ = TextFieldViewMode::Never;
  TextBorderStyle border_ = TextBorderStyle::None;
  bool adjustsFont_ = false;
  double minimumFontSize_ = 0;
  bool clearsOnBegin_ = false;
  std::shared_ptr<View> leftView_, rightView_, accessory_;
  TextFieldViewMode leftMode_ = TextFieldViewMode::Never, rightMode_ = TextFieldViewMode::Never;
  std::weak_ptr<TextFieldDelegate> delegate_;
  bool editing_ = false;
};

// Byte length of the last UTF-8 character of `s` (0 for an empty text).
size_t lastCharacterLength(const std::string& s);
// Number of characters (code points) of a UTF-8 text.
size_t characterCount(const std::string& s);

}  // namespace platform
