#pragma once

#include <memory>
#include <string>

#include "platform/ui/label.h"
#include "platform/ui/text_view.h"

// A text view that shows a grey placeholder while it is empty. Main thread only.
class UIPlaceHolderTextView : public platform::TextView {
 public:
  static constexpr int kPlaceholderTag = 999;
  // Posted by text views when their text changes; any sender refreshes the placeholder.
  static constexpr const char* kTextDidChangeNotification = "UITextViewTextDidChangeNotification";

  UIPlaceHolderTextView();
  explicit UIPlaceHolderTextView(const platform::Rect& frame);
  ~UIPlaceHolderTextView() override;

  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p);
  platform::Color placeholderColor() const { return placeholderColor_; }
  void setPlaceholderColor(platform::Color c);
  std::shared_ptr<platform::Label> placeHolderLabel() const { return placeHolderLabel_; }

  // The platform setter, then the placeholder follows.
  void setText(std::string t);
  // Shows the placeholder when empty, hides it otherwise, within 0.25 s.
  void textChanged();
  // Screens' own delegate: this view keeps the platform delegate slot to follow typing.
  void setDelegate(std::weak_ptr<platform::TextViewDelegate> d);

  void layoutSubviews() override;

 private:
  class Follower;
  void setUp();
  void updateLabel();

  std::string placeholder_;
  platform::Color placeholderColor_ = platform::Color::lightGray();
  std::shared_ptr<platform::Label> placeHolderLabel_;
  std::shared_ptr<Follower> follower_;
};
