#pragma once

#include <optional>

#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_layout.h"

namespace platform {

class TextView;

class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(TextView&) { return true; }
  virtual void textViewDidBeginEditing(TextView&) {}
  virtual void textViewDidEndEditing(TextView&) {}
  virtual bool textViewShouldChangeTextInRangeReplacementText(TextView&, TextRange, const std::string&) { return true; }
  virtual void textViewDidChange(TextView&) {}
};

// Several lines of text, editable unless told otherwise. Main thread only.
class TextView : public ScrollView {
 public:
  TextView();
  explicit TextView(const Rect& frame);
  std::string kind() const override { return "TextView"; }
  // The text as drawn: nothing past a NUL.
  std::string displayText() const override { return std::string(drawnText(text_)); }

  const std::string& text() const { return text_; }
  void setText(std::string t) {
    text_ = std::move(t);
    attributed_.reset();
  }
  // Styled text: setting it sets the plain text too; setting or editing the plain text
  // drops the styles.
  const std::optional<AttributedString>& attributedText() const { return attributed_; }
  void setAttributedText(AttributedString t) {
    text_ = t.string();
    attributed_ = std::move(t);
  }
  const Font& font() const { return style_.font; }
  void setFont(Font f) { style_.font = std::move(f); }
  Color textColor() const { return textColor_; }
  void setTextColor(Color c) { textColor_ = c; }
  TextAlignment textAlignment() const { return style_.alignment; }
  void setTextAlignment(TextAlignment a) { style_.alignment = a; }
  bool isEditable() const { return editable_; }
  void setEditable(bool e) { editable_ = e; }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool s) { selectable_ = s; }
  EdgeInsets textContainerInset() const { return inset_; }
  void setTextContainerInset(EdgeInsets e) { inset_ = e; }
  void setDelegate(std::weak_ptr<TextViewDelegate> d) { delegate_ = std::move(d); }
  bool isEditing() const { return editing_; }

  // The keyboard, at the end of the text as drawn: a text set with a NUL keeps what follows
  // it out of sight, and keys go where they show.
  bool insertText(const std::string& s);
  bool deleteBackward();

  bool canBecomeFirstResponder() const override { return editable_; }
  bool becomeFirstResponder() override;
  void touchesEnded(const Touch& t) override;
  Size sizeThatFits(Size size) const override;
  void drawRect(cairo_t* cr, const Rect& rect) const override;

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  bool replace(TextRange range, const std::string& s);
  AttributedString shownText() const { return attributed_ ? *attributed_ : AttributedString(text_); }
  std::string text_;
  std::optional<AttributedString> attributed_;
  TextStyle style_;
  Color textColor_ = Color::black();
  bool editable_ = true;
  bool selectable_ = true;
  EdgeInsets inset_{8, 0, 8, 0};
  std::weak_ptr<TextViewDelegate> delegate_;
  bool editing_ = false;
};

}  // namespace platform
