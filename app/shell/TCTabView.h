#pragma once

#include <memory>
#include <string>

#include "app/shell/TCTabStyle.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/path.h"
#include "platform/ui/view.h"

class TCTabView;

class TCTabViewDelegate {
 public:
  virtual ~TCTabViewDelegate() = default;
  virtual void didTapTabView(TCTabView& tab) = 0;
};

// One tab drawn in code: an outline with curved shoulders filled with a white-to-colour
// gradient, the title in the middle, an icon at its left and a count badge at its right.
// The geometry follows the tab's frame at each call. Main thread only.
class TCTabView : public platform::View {
 public:
  TCTabView(const platform::Rect& frame, const std::string& title);
  std::string kind() const override { return "TabView"; }

  std::shared_ptr<platform::Label> titleLabel() const { return titleLabel_; }
  // Held weakly: the tab may outlive the screen that listens to it.
  std::shared_ptr<TCTabViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TCTabViewDelegate> d) { delegate_ = std::move(d); }
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  std::shared_ptr<TCTabStyle> style() const { return style_; }
  void setStyle(std::shared_ptr<TCTabStyle> style) { style_ = style ? std::move(style) : TCTabStyle::defaultStyle(); }
  std::shared_ptr<UIButtonEnlargeEdge> badgeValueBtn() const { return badgeValueBtn_; }
  std::shared_ptr<platform::ImageView> iconView() const { return iconView_; }

  // The count on the badge: hidden for 0, "99+" above 99.
  void setNum(long num);

  void drawRect(cairo_t* cr, const platform::Rect& rect) const override;
  void layoutSubviews() override;

  // Geometry from the current frame.
  double sectionWidth() const;
  platform::Size gridSize() const;
  platform::Rect tabRect() const;
  platform::Path makeTabPath() const;

 private:
  void onTap(platform::GestureRecognizer& tap);
  void configureTitleLabel() const;

  std::shared_ptr<platform::Label> titleLabel_;
  std::weak_ptr<TCTabViewDelegate> delegate_;
  bool selected_ = false;
  std::shared_ptr<TCTabStyle> style_;
  std::shared_ptr<UIButtonEnlargeEdge> badgeValueBtn_;
  std::shared_ptr<platform::ImageView> iconView_;
};
