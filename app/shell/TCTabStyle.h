/*
 * Holds the look of a tab as plain values that the drawing code reads back each time it draws. The
 * setters only store: none of them tells a view to redraw, so after changing a style in use the
 * caller has to ask the tab for a new drawing. The one link between two values is the tab height,
 * which is limited by the row height at the moment it is set.
 */
#pragma once

#include <memory>

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

// The colours, fonts and sizes a tab draws with; the selected and the unselected half.
// Only the shadow radius, the tab colours and the title looks are drawn; the heights and
// the overlap are kept for whoever lays out a row of tabs. Main thread only.
class TCTabStyle {
 public:
  TCTabStyle();
  // Makes a new style on each call, so a change to one tab's default style does not reach other
  // tabs.
  static std::shared_ptr<TCTabStyle> defaultStyle() { return std::make_shared<TCTabStyle>(); }

  unsigned tabsViewHeight() const { return tabsViewHeight_; }
  // Does not look at the tab height again, so set the row height first and the tab height after
  // it. With a row of 50, a tab height of 60 is stored as 50.
  void setTabsViewHeight(unsigned h) { tabsViewHeight_ = h; }
  unsigned tabHeight() const { return tabHeight_; }
  // A tab is never taller than the row that holds it.
  void setTabHeight(unsigned h) { tabHeight_ = h < tabsViewHeight_ ? h : tabsViewHeight_; }
  unsigned tabBarHeight() const { return tabBarHeight_; }
  void setTabBarHeight(unsigned h) { tabBarHeight_ = h; }
  double overlapAsPercentageOfTabWidth() const { return overlap_; }
  // A fraction in spite of the name: the default 0.9 means nine tenths of a tab's width. No range
  // is enforced.
  void setOverlapAsPercentageOfTabWidth(double o) { overlap_ = o; }
  double shadowRadius() const { return shadowRadius_; }
  // TCTabView strokes the shadow with twice this value as the line width, so the shadow reaches
  // this far beyond the outline.
  void setShadowRadius(double r) { shadowRadius_ = r; }

  platform::Color selectedTabColor() const { return selectedTabColor_; }
  void setSelectedTabColor(platform::Color c) { selectedTabColor_ = c; }
  platform::Color selectedTitleTextColor() const { return selectedTitleTextColor_; }
  void setSelectedTitleTextColor(platform::Color c) { selectedTitleTextColor_ = c; }
  // Returns a reference into the style: it is valid only while the style lives, and a later set
  // changes what it shows.
  const platform::Font& selectedTitleFont() const { return selectedTitleFont_; }
  void setSelectedTitleFont(platform::Font f) { selectedTitleFont_ = std::move(f); }
  platform::Size selectedTitleShadowOffset() const { return selectedTitleShadowOffset_; }
  void setSelectedTitleShadowOffset(platform::Size s) { selectedTitleShadowOffset_ = s; }
  platform::Color selectedTitleShadowColor() const { return selectedTitleShadowColor_; }
  void setSelectedTitleShadowColor(platform::Color c) { selectedTitleShadowColor_ = c; }

  platform::Color unselectedTabColor() const { return unselectedTabColor_; }
  void setUnselectedTabColor(platform::Color c) { unselectedTabColor_ = c; }
  platform::Color unselectedTitleTextColor() const { return unselectedTitleTextColor_; }
  void setUnselectedTitleTextColor(platform::Color c) { unselectedTitleTextColor_ = c; }
  const platform::Font& unselectedTitleFont() const { return unselectedTitleFont_; }
  void setUnselectedTitleFont(platform::Font f) { unselectedTitleFont_ = std::move(f); }
  platform::Size unselectedTitleShadowOffset() const { return unselectedTitleShadowOffset_; }
  void setUnselectedTitleShadowOffset(platform::Size s) { unselectedTitleShadowOffset_ = s; }
  platform::Color unselectedTitleShadowColor() const { return unselectedTitleShadowColor_; }
  void setUnselectedTitleShadowColor(platform::Color c) { unselectedTitleShadowColor_ = c; }

 private:
  // These zeros are in place before the constructor body runs, and the clamp in setTabHeight reads
  // the first of them.
  unsigned tabsViewHeight_ = 0;
  unsigned tabHeight_ = 0;
  unsigned tabBarHeight_ = 0;
  double overlap_ = 0;
  double shadowRadius_ = 0;
  platform::Color selectedTabColor_;
  platform::Color selectedTitleTextColor_;
  platform::Font selectedTitleFont_;
  platform::Size selectedTitleShadowOffset_;
  platform::Color selectedTitleShadowColor_;
  platform::Color unselectedTabColor_;
  platform::Color unselectedTitleTextColor_;
  platform::Font unselectedTitleFont_;
  platform::Size unselectedTitleShadowOffset_;
  platform::Color unselectedTitleShadowColor_;
};
