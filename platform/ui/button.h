/*
 * A control that keeps its titles, colours and images in maps keyed by control state and holds a
 * label and an image view for them. The current getters pass the live state() to the per-state
 * lookups, so they follow a state change with nothing to refresh by hand. The content, title and
 * image insets each request a layout pass when set. Measuring goes through sizeThatFits, which
 * also supplies the intrinsic size.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "platform/media/image.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/control.h"

namespace platform {

// Forward declarations are enough here because the button holds these types only through
// shared_ptr. Code that calls into the label or image view has to include their headers itself.
class Label;
class ImageView;

enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, ContactAdd };

// A control with a title and an image per state. A look not set for the current state
// falls back to the normal state's. Main thread only.
class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::Custom);
  static std::shared_ptr<Button> buttonWithType(ButtonType type);
  std::string kind() const override { return "Button"; }
  std::string displayText() const override { return currentTitle(); }
  ButtonType buttonType() const { return type_; }

  void setTitleForState(std::optional<std::string> title, unsigned state);
  std::optional<std::string> titleForState(unsigned state) const;
  void setAttributedTitleForState(std::optional<AttributedString> title, unsigned state);
  std::optional<AttributedString> attributedTitleForState(unsigned state) const;
  void setTitleColorForState(Color c, unsigned state);
  Color titleColorForState(unsigned state) const;
  void setImageForState(std::shared_ptr<const Image> image, unsigned state);
  std::shared_ptr<const Image> imageForState(unsigned state) const;
  void setBackgroundImageForState(std::shared_ptr<const Image> image, unsigned state);
  std::shared_ptr<const Image> backgroundImageForState(unsigned state) const;

  std::string currentTitle() const;
  Color currentTitleColor() const { return titleColorForState(state()); }
  std::shared_ptr<const Image> currentImage() const { return imageForState(state()); }
  std::shared_ptr<const Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

  std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<ImageView> imageView() const { return imageView_; }
  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(EdgeInsets e) { contentInsets_ = e; setNeedsLayout(); }
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(EdgeInsets e) { titleInsets_ = e; setNeedsLayout(); }
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(EdgeInsets e) { imageInsets_ = e; setNeedsLayout(); }
  bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
  void setAdjustsImageWhenHighlighted(bool a) { adjustsImage_ = a; }
  // Widens (negative values) or narrows the area that takes touches.
  EdgeInsets hitTestEdgeInsets() const { return hitInsets_; }
  // Requests no layout, unlike the other insets: it changes which touches count, not where the
  // subviews sit.
  void setHitTestEdgeInsets(EdgeInsets e) { hitInsets_ = e; }

  bool pointInside(Point p) const override;
  Size sizeThatFits(Size size) const override;
  // Measures with a zero size, so sizeThatFits must give a useful answer even when it is offered
  // no room.
  Size intrinsicContentSize() const override { return sizeThatFits({0, 0}); }
  void layoutSubviews() override;
  void drawRect(cairo_t* cr, const Rect& rect) const override;

 protected:
  void stateDidChange() override;

 private:
  // Returns by value, so a result stays valid after the map changes. The optional separates a
  // missing entry from one that holds a default value.
  template <typename T>
  static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state);
  void refresh();
  Size titleSize() const;
  Size imageSize() const;

  ButtonType type_;
  // The values are plain strings, so having no title for a state can only be expressed by a
  // missing key; an empty string is a stored title.
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, AttributedString> attributedTitles_;
  std::map<unsigned, Color> titleColors_;
  // Pointers to const let several states or views share one image without the button being able to
  // alter it.
  std::map<unsigned, std::shared_ptr<const Image>> images_;
  std::map<unsigned, std::shared_ptr<const Image>> backgrounds_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  EdgeInsets contentInsets_;
  EdgeInsets titleInsets_;
  EdgeInsets imageInsets_;
  EdgeInsets hitInsets_;
  bool adjustsImage_ = true;
};

}  // namespace platform
