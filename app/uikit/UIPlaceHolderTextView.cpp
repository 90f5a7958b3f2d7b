/*
 * Keeps a placeholder label inside a text view in step with its text. Changes arrive through the
 * platform delegate slot, which Follower occupies, through the text-change notification and
 * through setText; all of them meet in textChanged, which refreshes the label and fades it. The
 * screen's own delegate is held weakly by Follower, which passes the calls on. updateLabel makes
 * the label on demand and measures it again at every layout.
 */
#include "app/uikit/UIPlaceHolderTextView.h"

#include "platform/foundation/notification_center.h"

// Forwards the screen's delegate calls and refreshes the placeholder after each change.
class UIPlaceHolderTextView::Follower : public platform::TextViewDelegate {
 public:
  explicit Follower(UIPlaceHolderTextView* owner) : owner_(owner) {}
  std::weak_ptr<platform::TextViewDelegate> outer;

  bool textViewShouldBeginEditing(platform::TextView& v) override {
    auto d = outer.lock();
    // With no outer delegate, or one already destroyed, editing is allowed.
    return d ? d->textViewShouldBeginEditing(v) : true;
  }
  void textViewDidBeginEditing(platform::TextView& v) override {
    if (auto d = outer.lock()) d->textViewDidBeginEditing(v);
  }
  void textViewDidEndEditing(platform::TextView& v) override {
    if (auto d = outer.lock()) d->textViewDidEndEditing(v);
  }
  bool textViewShouldChangeTextInRangeReplacementText(platform::TextView& v, platform::TextRange r,
                                                      const std::string& s) override {
    auto d = outer.lock();
    return d ? d->textViewShouldChangeTextInRangeReplacementText(v, r, s) : true;
  }
  void textViewDidChange(platform::TextView& v) override {
    // Runs first, so the outer delegate finds the placeholder already refreshed.
    owner_->textChanged();
    if (auto d = outer.lock()) d->textViewDidChange(v);
  }

 private:
  // Raw because the view owns this object through follower_; a shared pointer back would form a
  // cycle.
  UIPlaceHolderTextView* owner_;
};

UIPlaceHolderTextView::UIPlaceHolderTextView() { setUp(); }

UIPlaceHolderTextView::UIPlaceHolderTextView(const platform::Rect& frame) : platform::TextView(frame) { setUp(); }

// The registered handler captures this, so it must be gone before the view is.
UIPlaceHolderTextView::~UIPlaceHolderTextView() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void UIPlaceHolderTextView::setUp() {
  follower_ = std::make_shared<Follower>(this);
  // Qualified to reach the platform slot; this class's own setDelegate would only store the
  // follower as its own outer delegate.
  platform::TextView::setDelegate(follower_);
  platform::NotificationCenter::defaultCenter().addObserver(this, kTextDidChangeNotification,
                                                            [this](const platform::Notification&) { textChanged(); });
}

void UIPlaceHolderTextView::setDelegate(std::weak_ptr<platform::TextViewDelegate> d) { follower_->outer = std::move(d); }

void UIPlaceHolderTextView::setPlaceholder(std::string p) {
  placeholder_ = std::move(p);
  updateLabel();
}

void UIPlaceHolderTextView::setPlaceholderColor(platform::Color c) {
  placeholderColor_ = c;
  if (placeHolderLabel_) placeHolderLabel_->setTextColor(c);
}

void UIPlaceHolderTextView::setText(std::string t) {
  // Qualified, as the plain name would call this function again without end.
  platform::TextView::setText(std::move(t));
  textChanged();
}

void UIPlaceHolderTextView::textChanged() {
  if (placeholder_.empty()) return;
  updateLabel();
  // The animation block holds its own reference to the label and so does not depend on the view.
  auto label = placeHolderLabel_;
  const bool empty = text().empty();
  platform::View::animateWithDuration(0.25, [label, empty] {
    if (label) label->setAlpha(empty ? 1 : 0);
  });
}

void UIPlaceHolderTextView::layoutSubviews() {
  platform::TextView::layoutSubviews();
  updateLabel();
}

// Made once a placeholder is set, as the view is first drawn with one.
void UIPlaceHolderTextView::updateLabel() {
  if (placeholder_.empty()) {
    // The label is hidden, not removed, and serves again when a placeholder returns.
    if (placeHolderLabel_) placeHolderLabel_->setAlpha(0);
    return;
  }
  if (!placeHolderLabel_) {
    placeHolderLabel_ = std::make_shared<platform::Label>(platform::Rect(8, 8, bounds().size.width - 16, 0));
    placeHolderLabel_->setLineBreakMode(platform::LineBreakMode::WordWrap);
    placeHolderLabel_->setNumberOfLines(0);
    placeHolderLabel_->setFont(font());
    placeHolderLabel_->setBackgroundColor(platform::Color::clear());
    placeHolderLabel_->setTextColor(placeholderColor_);
    placeHolderLabel_->setAlpha(0);
    placeHolderLabel_->setTag(kPlaceholderTag);
    addSubview(placeHolderLabel_);
  }
  placeHolderLabel_->setText(placeholder_);
  platform::Rect f = placeHolderLabel_->frame();
  // Leaves 8 points on each side: a view 320 wide measures the text at 304.
  platform::Size s = placeHolderLabel_->sizeThatFits({bounds().size.width - 16, 0});
  placeHolderLabel_->setFrame(platform::Rect(f.origin.x, f.origin.y, s.width, s.height));
  sendSubviewToBack(placeHolderLabel_.get());
  // Only ever shows the label. Hiding it for typed text is left to textChanged, so a layout pass
  // does not cut the fade short.
  if (text().empty()) placeHolderLabel_->setAlpha(1);
}
