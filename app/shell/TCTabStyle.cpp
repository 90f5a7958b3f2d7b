/*
 * Fills a new tab style with its default look, a white tab with grey title text, through the same
 * setters a caller would use to change it.
 */
#include "app/shell/TCTabStyle.h"

TCTabStyle::TCTabStyle() {
  // The row height first: the tab height is clamped to it.
  setTabsViewHeight(50);
  // 40 is kept because the row is already 50; against the initial row height of 0 it would be
  // clamped to 0.
  setTabHeight(40);
  setTabBarHeight(5);
  setOverlapAsPercentageOfTabWidth(0.9);
  setShadowRadius(1.0);
  setSelectedTabColor(platform::Color::whiteColor());
  setSelectedTitleTextColor(platform::Color::white(80 / 255.0));
  setSelectedTitleFont(platform::Font::systemFontOfSize(13));
  setSelectedTitleShadowOffset({0, 0});
  setSelectedTitleShadowColor(platform::Color::white(1.0, 0.5));
  setUnselectedTabColor(platform::Color::whiteColor());
  // Derived from the selected title colour, so that one must be set earlier.
  setUnselectedTitleTextColor(selectedTitleTextColor().withAlpha(0.7));
  setUnselectedTitleFont(platform::Font::boldSystemFontOfSize(14));
  setUnselectedTitleShadowOffset({0, 0});
  setUnselectedTitleShadowColor(platform::Color::white(1.0, 0.5));
}
