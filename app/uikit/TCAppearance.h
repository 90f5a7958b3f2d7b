#pragma once

#include "platform/ui/color.h"
#include "platform/ui/font.h"

namespace platform {
class NavigationBar;
class Switch;
}  // namespace platform

// The appearance defaults that new bars and switches take, as the phone keeps them per
// class. Main thread only.
struct TCAppearance {
  struct NavigationBarLook {
    platform::Color tintColor = platform::Color::systemBlue();  // bar buttons
    platform::Color barTintColor = platform::Color::white(0.97);
    bool translucent = true;
    platform::Color titleColor = platform::Color::black();
    platform::Font titleFont = platform::Font::boldSystemFontOfSize(17);
  };
  struct TabBarLook {
    bool translucent = true;
    platform::Color barTintColor = platform::Color::white(0.97);
  };
  struct SwitchLook {
    platform::Color onTintColor = platform::Color::rgb(76, 217, 100);
  };

  NavigationBarLook navigationBar;
  TabBarLook tabBar;
  SwitchLook switchControl;

  static TCAppearance& shared();
  // Back to the platform's own defaults (tests).
  void reset() { *this = TCAppearance(); }

  // Gives a bar or a switch made after a change of theme the current defaults.
  void applyTo(platform::NavigationBar& bar) const;
  void applyTo(platform::Switch& control) const;
};
