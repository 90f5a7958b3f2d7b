/*
 * Loads a theme dictionary from the resource bundle and turns its entries into colours, numbers
 * and the shared look of the bars. The stored path picks the file at construction, and changeTheme
 * swaps it later: it loads the file, refreshes the shared look and then posts the notification.
 * The getters keep no cache; each looks its key up in the dictionary loaded last, so a caller that
 * wants the new colours has to ask again after a change. A missing file or key raises no error, as
 * every getter has a fallback path.
 */
#include "app/uikit/TCThemeHelper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/uikit/TCAppearance.h"
#include "app/baselib/UIColorAddition.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"

using platform::Color;

namespace {
// The theme files live inside the resource bundle "default.bundle".
constexpr const char* kResourceBundle = "default.bundle/";
}  // namespace

// Built on first call, which reads the stored path and the theme file. Construction only loads the
// dictionary; the bars and the status bar get their look from updateSysTheme, which runs through
// changeTheme or a direct call.
TCThemeHelper& TCThemeHelper::sharedGTThemeHelper() {
  static TCThemeHelper helper(platform::SettingsStore::standard(), platform::Bundle::main());
  return helper;
}

TCThemeHelper::TCThemeHelper(platform::SettingsStore& settings, const platform::Bundle& bundle)
    : settings_(settings), bundle_(bundle) {
  initTheme();
}

// The day theme is used only when no path is stored. A stored path whose file can't be loaded is
// kept as the current path and leaves no dictionary; there is no second try with the day theme.
void TCThemeHelper::initTheme() {
  auto stored = settings_.string(kThemeFileKey);
  themeFilePath_ = stored ? *stored : kDayThemePath;
  load(themeFilePath_);
}

// The path is relative to the resource bundle, whose folder is put in front here. A failed load
// drops the previous dictionary rather than keeping it, so colours of two themes never mix;
// lookups then take their fallbacks until a later load succeeds.
void TCThemeHelper::load(const std::string& path) {
  auto plist = bundle_.plistResource(kResourceBundle + path);
  // Only a dictionary is a theme; anything else counts as a missing file.
  if (plist && plist->dictionary()) {
    dicTheme_ = std::move(plist);
  } else {
    dicTheme_.reset();
  }
}

// The order matters: the dictionary must be loaded before updateSysTheme reads from it, and the
// notification goes last so that observers asking for colours get the new ones. The path isn't
// stored here, so a theme set by calling this directly lasts only until the next start;
// changeNightMode and changeDayMode write the setting first.
void TCThemeHelper::changeTheme(const std::string& path) {
  themeFilePath_ = path;
  load(path);
  updateSysTheme();
  platform::NotificationCenter::defaultCenter().post(kNotificationChangeTheme);
}

void TCThemeHelper::changeNightMode() {
  settings_.set(kThemeFileKey, kNightThemePath);
  // The path is read back from the settings, so the theme applied is the one the next start will
  // find; the constant stands in if the read gives nothing.
  changeTheme(settings_.string(kThemeFileKey).value_or(kNightThemePath));
}

void TCThemeHelper::changeDayMode() {
  settings_.set(kThemeFileKey, kDayThemePath);
  changeTheme(settings_.string(kThemeFileKey).value_or(kDayThemePath));
}

// Copies the current theme's values into the shared appearance, so it has to run again after each
// load; changeTheme does that. The status bar changes at once, while the other values wait in the
// appearance until something applies them.
void TCThemeHelper::updateSysTheme() {
  auto& look = TCAppearance::shared();
  // Bar buttons take the title colour: the bar's own tint key is its background.
  look.navigationBar.tintColor = getNavigationBarTitleColor();
  look.navigationBar.barTintColor = getNavigationBarTintColor();
  look.navigationBar.translucent = false;
  look.navigationBar.titleColor = getNavigationBarTitleColor();
  look.navigationBar.titleFont = platform::Font::systemFontOfSize(19);
  platform::Application::shared().setStatusBarStyle(getStatusBarStyle());
  look.tabBar.translucent = false;
  look.tabBar.barTintColor = getTabBarTintColor();
  look.switchControl.onTintColor = getAppMainColor();
  // Bars made from now on take it, as the phone's appearance proxy gives it to them.
  platform::NavigationBar::setAppearance([](platform::NavigationBar& bar) { TCAppearance::shared().applyTo(bar); });
}

// Gives a plain 100 by 100 image of the colour.
platform::Image TCThemeHelper::imageWithColor(const Color& color) const {
  // Channels are clamped before scaling, since a value outside 0 to 1 wouldn't fit a byte. They
  // are rounded, not cut off: 0.5 gives 127.5 and so 128, and 1.2 is held at 1 and gives 255.
  auto channel = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return platform::image_ops::imageWithColor({channel(color.r), channel(color.g), channel(color.b), channel(color.a)},
                                             100, 100);
}

// Gives 0 when there is no theme, no such key, or a value that doesn't read as a number, so
// callers can't tell a missing entry from a real 0.
int TCThemeHelper::integerForKey(const char* key) const {
  const platform::PlistValue* v = dicTheme_ ? dicTheme_->find(key) : nullptr;
  if (!v) return 0;
  // Held at the ends of an int past them.
  constexpr double kLeast = std::numeric_limits<int>::min(), kMost = std::numeric_limits<int>::max();
  // The fraction is dropped towards zero, so 1.9 gives 1 and -1.9 gives -1. Clamping comes before
  // the cast because converting a double outside the range of int is undefined; 3000000000 becomes
  // 2147483647. NaN passes through a clamp unchanged, so it is tested for separately and ends as
  // 0.
  if (auto r = v->real(); r && !std::isnan(*r)) return static_cast<int>(std::clamp(std::trunc(*r), kLeast, kMost));
  return 0;
}

int TCThemeHelper::getStatusBarStyle() const { return integerForKey("StatusStyle"); }
int TCThemeHelper::getStatusStyleMenu() const { return integerForKey("StatusStyleMenu"); }

// The common path of the plain colour getters. A missing theme, a missing key and a value that
// isn't a string are all handed to the parser as an empty string, so the parser alone decides the
// fallback colour. The pointers reach into the loaded dictionary and mustn't be kept past the next
// load.
Color TCThemeHelper::colorForKey(const char* key) const {
  const platform::PlistValue* v = dicTheme_ ? dicTheme_->find(key) : nullptr;
  const std::string* text = v ? v->string() : nullptr;
  return UIColorAddition::colorWithHexString(text ? *text : std::string());
}

// The theme holds only an opacity here, which is applied to black. It is held between 0 and 1, so
// 1.5 gives solid black; a missing, non-numeric or infinite value gives 0, which is fully clear
// and leaves a picture undimmed.
Color TCThemeHelper::getPicAlpha() const {
  const platform::PlistValue* v = dicTheme_ ? dicTheme_->find("PicAlpha") : nullptr;
  auto alpha = v ? v->real() : std::nullopt;
  double a = alpha && std::isfinite(*alpha) ? std::clamp(*alpha, 0.0, 1.0) : 0.0;
  return Color::black().withAlpha(a);
}

// Does its own lookup because the text goes to a different parser, colorAlphaWithHexString, than
// the one colorForKey uses. For the same reason its key isn't in colorKeys.
Color TCThemeHelper::getConfToolButtonColor() const {
  const platform::PlistValue* v = dicTheme_ ? dicTheme_->find("ConfToolButtonColor") : nullptr;
  const std::string* text = v ? v->string() : nullptr;
  return UIColorTCThemeHelper::colorAlphaWithHexString(text ? *text : std::string());
}

// The key strings must match the theme files letter for letter, odd spellings included, since a
// mismatch just yields the fallback colour.
Color TCThemeHelper::getNavigationBarTintColor() const { return colorForKey("NavigationBarTintColor"); }
Color TCThemeHelper::getNavigationBarTitleColor() const { return colorForKey("NavigationBarTitleColor"); }
Color TCThemeHelper::getMenuViewBgColor() const { return colorForKey("MenuViewBg"); }
Color TCThemeHelper::getMenuItemTextColor() const { return colorForKey("MenuItemTextColor"); }
Color TCThemeHelper::getAvatarBordorColor() const { return colorForKey("AvatarBordorColor"); }
Color TCThemeHelper::getContentViewBackgroundColor() const { return colorForKey("ContentViewBackgroundColor"); }
Color TCThemeHelper::getDefaultBgColor() const { return colorForKey("DefaultBgColor"); }
Color TCThemeHelper::getErrorBg() const { return colorForKey("error_bg"); }
Color TCThemeHelper::getErrorBorder() const { return colorForKey("error_border"); }
Color TCThemeHelper::getAppMainBg() const { return colorForKey("app_main_bg"); }
Color TCThemeHelper::getAppMainColor() const { return colorForKey("app_main_color"); }
Color TCThemeHelper::getAppMainColorDeep() const { return colorForKey("app_main_color_deep"); }
Color TCThemeHelper::getAppRed() const { return colorForKey("app_red"); }
Color TCThemeHelper::getFontGray() const { return colorForKey("font_gray"); }
Color TCThemeHelper::getMediaViewBorder() const { return colorForKey("mediaViewBorder"); }
Color TCThemeHelper::getTabBarTitleColor() const { return colorForKey("TabBarTitleColor"); }
Color TCThemeHelper::getTabBarTintColor() const { return colorForKey("TabBarTintColor"); }
Color TCThemeHelper::getCellLineColor() const { return colorForKey("CellLineColor"); }
Color TCThemeHelper::getConfSideBarBackColor() const { return colorForKey("ConfSideBarBackColor"); }
Color TCThemeHelper::getBtnHighLighted() const { return colorForKey("btnHighLighted"); }
Color TCThemeHelper::getBtnDisabledColor() const { return colorForKey("btnDisabledColor"); }
Color TCThemeHelper::getBtnDisabledTextColor() const { return colorForKey("btnDisabledTextColor"); }
Color TCThemeHelper::getBtnEnabledTextColor() const { return colorForKey("btnEnabledTextColor"); }
Color TCThemeHelper::getBtnHighLightedTextColor() const { return colorForKey("btnHighLightedTextColor"); }
Color TCThemeHelper::getConfManageBg() const { return colorForKey("conf_manage_bg"); }
Color TCThemeHelper::getFontColorBlack() const { return colorForKey("fontColorBlack"); }
Color TCThemeHelper::getFontColorInputColor() const { return colorForKey("fontColorInputColor"); }
Color TCThemeHelper::getFontSectionColor() const { return colorForKey("fontSectionColor"); }
Color TCThemeHelper::getFontValueColor() const { return colorForKey("fontValueColor"); }
// Reads "tvboxBgColor", a separate key from the "tvBoxBgColor" that getTvBoxBgColor reads; the two
// differ only in the case of one letter.
Color TCThemeHelper::getTVboxBgColor() const { return colorForKey("tvboxBgColor"); }
Color TCThemeHelper::getSearchBarBgColor() const { return colorForKey("searchBarBgColor"); }
Color TCThemeHelper::getBackBtnColor() const { return colorForKey("tvBoxBackBtnColor"); }
Color TCThemeHelper::getScanExplainColor() const { return colorForKey("tvBoxScanExplain"); }
Color TCThemeHelper::getTvBoxBtnOrangeColor() const { return colorForKey("tvBoxBtnOrange"); }
Color TCThemeHelper::getTvBoxSliderMinColor() const { return colorForKey("tvBoxSliderMin"); }
Color TCThemeHelper::getTvBoxSliderPopUpColor() const { return colorForKey("tvBoxSliderPopUp"); }
// The "Ligth" spelling is a key of its own, beside the "tvBoxTextLightGrayColor" read by
// getTvBoxTextLightGrayColor, so correcting it would silently switch to the other entry.
Color TCThemeHelper::getTvBoxTextLigthGrayColor() const { return colorForKey("tvBoxTextLigthGrayColor"); }
Color TCThemeHelper::getTvBoxTextDeepGrayColor() const { return colorForKey("tvBoxTextDeepGrayColor"); }
Color TCThemeHelper::getTvBoxBgColor() const { return colorForKey("tvBoxBgColor"); }
Color TCThemeHelper::getTvBoxDeepBgColor() const { return colorForKey("tvBoxDeepBgColor"); }
Color TCThemeHelper::getTvBoxoOrangeColor() const { return colorForKey("tvBoxOrangeColor"); }
Color TCThemeHelper::getTvBoxOrangeBtnColor() const { return colorForKey("tvBoxOrangeBtnColor"); }
Color TCThemeHelper::getTvBoxPopBgColor() const { return colorForKey("tvBoxPopBgColor"); }
Color TCThemeHelper::getTvBoxTextDeepYellowColor() const { return colorForKey("tvBoxTextDeepYellowColor"); }
Color TCThemeHelper::getTvBoxPopBgDeepColor() const { return colorForKey("tvBoxPopBgDeepColor"); }
Color TCThemeHelper::getTvBoxTextLightGrayColor() const { return colorForKey("tvBoxTextLightGrayColor"); }
Color TCThemeHelper::getBlackGray() const { return colorForKey("black_gray"); }
Color TCThemeHelper::getTvBoxSettingHeadBgColor() const { return colorForKey("tvBoxSettingHeadBgColor"); }
Color TCThemeHelper::getTableCellViewLineColor() const { return colorForKey("tvBoxtableCellViewLineColor"); }
Color TCThemeHelper::getTvBoxSettingTextLeftColor() const { return colorForKey("tvBoxSettingTextLeftColor"); }
Color TCThemeHelper::getTvBoxSettingTextRightColor() const { return colorForKey("tvBoxSettingTextRightColor"); }
Color TCThemeHelper::getTvBoxRedTextColor() const { return colorForKey("tvBoxRedTextColor"); }
Color TCThemeHelper::getTvBoxDeepYellowBtnColor() const { return colorForKey("tvBoxDeepYellowBtnColor"); }
Color TCThemeHelper::getTvBoxLightGrayTextColor() const { return colorForKey("tvBoxLightGrayTextColor"); }
Color TCThemeHelper::getTvBoxTipOrangeBgColor() const { return colorForKey("tvBoxTipOrangeBgColor"); }
Color TCThemeHelper::getTvBoxTipOrangeTextColor() const { return colorForKey("tvBoxTipOrangeTextColor"); }
Color TCThemeHelper::getTevomarBlackColor() const { return colorForKey("tevomarBlackColor"); }
Color TCThemeHelper::getTevomarBackgroundColor() const { return colorForKey("tevomarBackgroundColor"); }
Color TCThemeHelper::getTevomarGrayBtnBgColor() const { return colorForKey("tevomarGrayBtnBgColor"); }
Color TCThemeHelper::getTevomarGrayBtnTxtColor() const { return colorForKey("tevomarGrayBtnTxtColor"); }
Color TCThemeHelper::getTvBoxSettingBtnColor() const { return colorForKey("tvBoxSettingBtnColor"); }
Color TCThemeHelper::getTvBoxDialLineColor() const { return colorForKey("tvBoxDialLineColor"); }
Color TCThemeHelper::getTvBoxDialBottomLine() const { return colorForKey("tvBoxDialBottomLine"); }
Color TCThemeHelper::getTvBoxDialPlaceholderColor() const { return colorForKey("tvBoxDialPlaceholderColor"); }
Color TCThemeHelper::getTvBoxTipBgColor() const { return colorForKey("tvBoxTipBgColor"); }
Color TCThemeHelper::getTvBoxTipTextColor() const { return colorForKey("tvBoxTipTextColor"); }
Color TCThemeHelper::getTvBoxNullTextColor() const { return colorForKey("tvBoxNullTextColor"); }
Color TCThemeHelper::getTvBoxRedBtnColor() const { return colorForKey("tvBoxRedBtnColor"); }

// Lays a dimming view over the given one, replacing any that an earlier call left. Without the
// removal the layers would add up: two at 0.5 would cover 0.75 of what lies below. Size, corner
// radius and opacity are taken at the time of the call, so call it again after a theme change or
// when the view's shape changes.
void TCThemeHelper::addAlphaToView(platform::View& view) const {
  // Matches are gathered first because removing a subview changes the list being walked; the
  // shared pointers also keep each one alive until it has been taken out.
  std::vector<std::shared_ptr<platform::View>> old;
  for (const auto& sub : view.subviews()) {
    if (sub->tag() == kAlphaViewTag) old.push_back(sub);
  }
  for (auto& sub : old) sub->removeFromSuperview();
  auto overlay = std::make_shared<platform::View>(view.bounds());
  overlay->setTag(kAlphaViewTag);
  overlay->layer().cornerRadius = view.layer().cornerRadius;
  overlay->setBackgroundColor(getPicAlpha());
  // The overlay is added last and so lies above the other subviews; with interaction off, touches
  // go through it to the controls below.
  overlay->setUserInteractionEnabled(false);
  overlay->setExclusiveTouch(false);
  view.addSubview(overlay);
}

// Lists the keys read through colorForKey, in the order of the getters above. A getter added there
// needs its key added here too, as nothing ties the two together. PicAlpha, ConfToolButtonColor
// and the two status style keys are left out, since they are read in other ways.
const std::vector<std::string>& TCThemeHelper::colorKeys() {
  static const std::vector<std::string> keys = {
    "NavigationBarTintColor",
    "NavigationBarTitleColor",
    "MenuViewBg",
    "MenuItemTextColor",
    "AvatarBordorColor",
    "ContentViewBackgroundColor",
    "DefaultBgColor",
    "error_bg",
    "error_border",
    "app_main_bg",
    "app_main_color",
    "app_main_color_deep",
    "app_red",
    "font_gray",
    "mediaViewBorder",
    "TabBarTitleColor",
    "TabBarTintColor",
    "CellLineColor",
    "ConfSideBarBackColor",
    "btnHighLighted",
    "btnDisabledColor",
    "btnDisabledTextColor",
    "btnEnabledTextColor",
    "btnHighLightedTextColor",
    "conf_manage_bg",
    "fontColorBlack",
    "fontColorInputColor",
    "fontSectionColor",
    "fontValueColor",
    "tvboxBgColor",
    "searchBarBgColor",
    "tvBoxBackBtnColor",
    "tvBoxScanExplain",
    "tvBoxBtnOrange",
    "tvBoxSliderMin",
    "tvBoxSliderPopUp",
    "tvBoxTextLigthGrayColor",
    "tvBoxTextDeepGrayColor",
    "tvBoxBgColor",
    "tvBoxDeepBgColor",
    "tvBoxOrangeColor",
    "tvBoxOrangeBtnColor",
    "tvBoxPopBgColor",
    "tvBoxTextDeepYellowColor",
    "tvBoxPopBgDeepColor",
    "tvBoxTextLightGrayColor",
    "black_gray",
    "tvBoxSettingHeadBgColor",
    "tvBoxtableCellViewLineColor",
    "tvBoxSettingTextLeftColor",
    "tvBoxSettingTextRightColor",
    "tvBoxRedTextColor",
    "tvBoxDeepYellowBtnColor",
    "tvBoxLightGrayTextColor",
    "tvBoxTipOrangeBgColor",
    "tvBoxTipOrangeTextColor",
    "tevomarBlackColor",
    "tevomarBackgroundColor",
    "tevomarGrayBtnBgColor",
    "tevomarGrayBtnTxtColor",
    "tvBoxSettingBtnColor",
    "tvBoxDialLineColor",
    "tvBoxDialBottomLine",
    "tvBoxDialPlaceholderColor",
    "tvBoxTipBgColor",
    "tvBoxTipTextColor",
    "tvBoxNullTextColor",
    "tvBoxRedBtnColor",
  };
  return keys;
}
