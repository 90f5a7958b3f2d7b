#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/property_list.h"
#include "platform/media/image.h"
#include "platform/ui/color.h"

namespace platform {
class Bundle;
class SettingsStore;
class View;
}  // namespace platform

// The theme store: every themed colour of the screens comes from the theme file in force
// ("files/defaultTheme.plist" or "files/nightTheme.plist" inside default.bundle), named by
// the setting "themeFileKey". Colours are parsed anew on each call, so a change of theme
// reaches every view built afterwards. Main thread only.
class TCThemeHelper {
 public:
  static constexpr const char* kThemeFileKey = "themeFileKey";
  static constexpr const char* kDayThemePath = "files/defaultTheme.plist";
  static constexpr const char* kNightThemePath = "files/nightTheme.plist";
  static constexpr const char* kNotificationChangeTheme = "NotificationChangeTheme";
  static constexpr int kAlphaViewTag = 1886;

  // The process's store over the standard settings and the main bundle; made on first use.
  static TCThemeHelper& sharedGTThemeHelper();

  // A store over other settings and resources (tests, tools). Runs initTheme.
  TCThemeHelper(platform::SettingsStore& settings, const platform::Bundle& bundle);
  TCThemeHelper(const TCThemeHelper&) = delete;
  TCThemeHelper& operator=(const TCThemeHelper&) = delete;

  // Loads the theme the setting names (the day theme when unset); the setting is not written.
  void initTheme();
  // Loads `path`, applies the appearance and posts "NotificationChangeTheme".
  void changeTheme(const std::string& path);
  void changeNightMode();
  void changeDayMode();
  // Applies the theme to the navigation bar, status bar, tab bar and switch defaults.
  void updateSysTheme();
  // 100 x 100 points of the colour.
  platform::Image imageWithColor(const platform::Color& color) const;
  int getStatusBarStyle() const;
  int getStatusStyleMenu() const;

  platform::Color getNavigationBarTintColor() const;
  platform::Color getNavigationBarTitleColor() const;
  platform::Color getMenuViewBgColor() const;
  platform::Color getMenuItemTextColor() const;
  platform::Color getAvatarBordorColor() const;
  platform::Color getContentViewBackgroundColor() const;
  platform::Color getDefaultBgColor() const;
  platform::Color getErrorBg() const;
  platform::Color getErrorBorder() const;
  platform::Color getAppMainBg() const;
  platform::Color getAppMainColor() const;
  platform::Color getAppMainColorDeep() const;
  platform::Color getAppRed() const;
  platform::Color getFontGray() const;
  platform::Color getMediaViewBorder() const;
  platform::Color getTabBarTitleColor() const;
  platform::Color getTabBarTintColor() const;
  platform::Color getCellLineColor() const;
  platform::Color getConfSideBarBackColor() const;
  // Black at the opacity under "PicAlpha" (transparent when absent).
  platform::Color getPicAlpha() const;
  platform::Color getConfToolButtonColor() const;  // RRGGBBAA
  platform::Color getBtnHighLighted() const;
  platform::Color getBtnDisabledColor() const;
  platform::Color getBtnDisabledTextColor() const;
  platform::Color getBtnEnabledTextColor() const;
  platform::Color getBtnHighLightedTextColor() const;
  platform::Color getConfManageBg() const;
  platform::Color getFontColorBlack() const;
  platform::Color getFontColorInputColor() const;
  platform::Color getFontSectionColor() const;
  platform::Color getFontValueColor() const;
  platform::Color getTVboxBgColor() const;
  platform::Color getSearchBarBgColor() const;
  platform::Color getBackBtnColor() const;
  platform::Color getScanExplainColor() const;
  platform::Color getTvBoxBtnOrangeColor() const;
  platform::Color getTvBoxSliderMinColor() const;
  platform::Color getTvBoxSliderPopUpColor() const;
  platform::Color getTvBoxTextLigthGrayColor() const;
  platform::Color getTvBoxTextDeepGrayColor() const;
  platform::Color getTvBoxBgColor() const;
  platform::Color getTvBoxDeepBgColor() const;
  platform::Color getTvBoxoOrangeColor() const;
  platform::Color getTvBoxOrangeBtnColor() const;
  platform::Color getTvBoxPopBgColor() const;
  platform::Color getTvBoxTextDeepYellowColor() const;
  platform::Color getTvBoxPopBgDeepColor() const;
  platform::Color getTvBoxTextLightGrayColor() const;
  // No colour: a view given it keeps no background.
  std::optional<platform::Color> popTransparentColor() const { return std::nullopt; }
  platform::Color getBlackGray() const;
  platform::Color popAttendeeListTransparentColor() const { return platform::Color::black().withAlpha(0.6); }
  platform::Color getTvBoxSettingHeadBgColor() const;
  platform::Color getTableCellViewLineColor() const;
  platform::Color getTvBoxSettingTextLeftColor() const;
  platform::Color getTvBoxSettingTextRightColor() const;
  platform::Color getTvBoxRedTextColor() const;
  platform::Color getTvBoxDeepYellowBtnColor() const;
  platform::Color getTvBoxLightGrayTextColor() const;
  platform::Color getTvBoxTipOrangeBgColor() const;
  platform::Color getTvBoxTipOrangeTextColor() const;
  platform::Color getTevomarBlackColor() const;
  platform::Color getTevomarBackgroundColor() const;
  platform::Color getTevomarGrayBtnBgColor() const;
  platform::Color getTevomarGrayBtnTxtColor() const;
  platform::Color getTvBoxSettingBtnColor() const;
  platform::Color getTvBoxDialLineColor() const;
  platform::Color getTvBoxDialBottomLine() const;
  platform::Color getTvBoxDialPlaceholderColor() const;
  platform::Color getTvBoxTipBgColor() const;
  platform::Color getTvBoxTipTextColor() const;
  platform::Color getTvBoxNullTextColor() const;
  platform::Color getTvBoxRedBtnColor() const;

  // Replaces the view's dimming overlay (tag 1886) with one of getPicAlpha.
  void addAlphaToView(platform::View& view) const;

  // The root dictionary of the theme in force; none when the file is missing or unreadable.
  const std::optional<platform::PlistValue>& dicTheme() const { return dicTheme_; }
  void setDicTheme(std::optional<platform::PlistValue> d) { dicTheme_ = std::move(d); }
  const std::string& themeFilePath() const { return themeFilePath_; }
  void setThemeFilePath(std::string p) { themeFilePath_ = std::move(p); }

  // Every key a colour getter parses as RRGGBB.
  static const std::vector<std::string>& colorKeys();

 private:
  void load(const std::string& path);
  platform::Color colorForKey(const char* key) const;
  int integerForKey(const char* key) const;

  platform::SettingsStore& settings_;
  const platform::Bundle& bundle_;
  std::optional<platform::PlistValue> dicTheme_;
  std::string themeFilePath_;
};
