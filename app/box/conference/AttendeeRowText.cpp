/*
 * Measures and builds the text parts of an attendee row: its frames and fonts, the labels, the tag
 * string, and the device icon placed behind them. A row gets its tag string from roleTags, passes
 * it to layoutNameAndTags to place both labels, then hands the returned right edge to deviceIcon
 * as the anchor. Distances are shares of a 750 by 1334 screen scaled to the main screen, while
 * font sizes are fixed points. Nothing is kept between calls; the screen bounds are read afresh
 * each time.
 */
#include "app/box/conference/AttendeeRowText.h"

#include <algorithm>
#include <vector>

#include "app/infra/Tool.h"
#include "app/rcmodel/CConfUserInfo.h"
#include "app/rcmodel/CConfUserPreviewInfo.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_layout.h"

namespace AttendeeRowText {

namespace {

// layoutNameAndTags measures with these two sizes, so the labels handed to it must be drawn in the
// same sizes, or the computed widths will not fit the text.
constexpr double kNameFont = 18;
constexpr double kTagFont = 15;

}  // namespace

platform::Size screenSize() {
  const platform::Rect b = platform::Screen::mainScreen().bounds();
  return {b.width(), b.height()};
}

// On a 375 by 667 screen this gives 332.5 by 57.5 points. The origin stays at 0, 0, so only the
// size carries meaning.
platform::Rect rowFrame() {
  const platform::Rect screen = platform::Screen::mainScreen().bounds();
  return platform::Rect(0, 0, screen.width() * 665 / 750, screen.height() * 115 / 1334);
}

double nameLeft() {
  const double W = platform::Screen::mainScreen().bounds().width();
  return W * 40 / 750 + W * 36 / 750 + W * 20 / 750;
}

// The height is cut to a whole number before the comparison, so 568 and 568.5 both take `small`
// and 569 is the first to take `large`.
platform::Font screenFont(double large, double small) {
  return platform::Font::systemFontOfSize(static_cast<int>(platform::Screen::mainScreen().bounds().height()) > 568
                                              ? large
                                              : small);
}

std::shared_ptr<platform::Label> makeTextLabel(double fontSize) {
  auto label = std::make_shared<platform::Label>();
  label->setFont(platform::Font::systemFontOfSize(fontSize));
  label->setTextAlignment(platform::TextAlignment::Left);
  label->setTextColor(TCThemeHelper::sharedGTThemeHelper().getTvBoxTextDeepGrayColor());
  return label;
}

// The label starts at the name column and runs to the row's right edge. It stays hidden and
// without text until showPlaceholder fills it.
std::shared_ptr<platform::Label> makePlaceholder() {
  const platform::Rect row = rowFrame();
  const double left = nameLeft();
  auto label = std::make_shared<platform::Label>(platform::Rect(left, 0, row.width() - left, row.height() + 10));
  label->setTextAlignment(platform::TextAlignment::Left);
  label->setFont(platform::Font::systemFontOfSize(Tool::cellSmallFontSize()));
  label->setTextColor(TCThemeHelper::sharedGTThemeHelper().getTvBoxNullTextColor());
  label->setHidden(true);
  return label;
}

void showPlaceholder(platform::Label& placeholder) {
  placeholder.setText(platform::localized("unDisplayNullAttendNames"));
  placeholder.setHidden(false);
}

std::optional<std::string> roleTags(const CConfUserPreviewInfo& entry, const CConfUserInfo& user,
                                    std::int64_t selfUserID) {
  // Tested first, so a desktop share never carries the roles of the user who shares it.
  if (entry.PreviewType() == CConfUserPreviewInfo::CNFPT_DESKTOP) return platform::localized("isDesktop");
  std::vector<std::string> tags;
  const bool own = entry.UserID() == selfUserID;
  if (own) tags.push_back(platform::localized("me"));
  // For the user's own row both roles shrink to one tag: host and speaker gives "me" and
  // "isSpeaker", while host alone still gives "me" and "isMaster".
  if (own && user.isMaster() && user.isSpeaker()) {
    tags.push_back(platform::localized("isSpeaker"));
  } else {
    if (user.isMaster()) tags.push_back(platform::localized("isMaster"));
    if (user.isSpeaker()) tags.push_back(platform::localized("isSpeaker"));
  }
  if (tags.empty()) return std::nullopt;
  std::string text = platform::localized("leftBracket");
  const std::string comma = platform::localized("comma");
  // The comma goes before each tag but the first, so a single tag gets none.
  for (std::size_t i = 0; i < tags.size(); ++i) text += (i ? comma : std::string()) + tags[i];
  return text + platform::localized("rightBracket");
}

// With left 48, a name 120 wide, tags 40 wide and limit 200, the name would end at 168 but is cut
// at 160. It then gets a width of 112, the tags fill 160 to 200, and 200 is returned. With a limit
// of 300 nothing is cut: the tags start at 168 and 208 is returned.
double layoutNameAndTags(platform::Label& name, platform::Label& tags, const std::string& userName,
                         const std::optional<std::string>& tagText, double left, double limit, double height) {
  // The box's name for the attendee, kept to its line and in order before the tags.
  const std::string shownName = TCNameText::shown(userName);
  const double nameEnd = left + platform::measureText(shownName, platform::Font::systemFontOfSize(kNameFont)).width;
  double anchor;
  if (tagText) {
    const double tagWidth = platform::measureText(*tagText, platform::Font::systemFontOfSize(kTagFont)).width;
    const double end = std::min(nameEnd, limit - tagWidth);
    name.setFrame(platform::Rect(left, 0, end - left, height));
    tags.setFrame(platform::Rect(end, 0, tagWidth, height));
    tags.setText(*tagText);
    tags.setHidden(false);
    anchor = end + tagWidth;
  } else {
    const double end = std::min(limit, nameEnd);
    name.setFrame(platform::Rect(left, 0, end - left, height));
    tags.setHidden(true);
    anchor = end;
  }
  name.setText(shownName);
  name.setHidden(false);
  return anchor;
}

// The desktop test comes before the client tests because it looks at the entry, while those look
// at the user, who has a client kind as well. On a 375 by 667 screen the desktop icon starts 10
// points after the anchor, 23 points down, and measures 14.5 by 13.5.
std::optional<DeviceIcon> deviceIcon(const CConfUserPreviewInfo& entry, const CConfUserInfo& user, double anchor,
                                     Row row) {
  const platform::Rect screen = platform::Screen::mainScreen().bounds();
  const double W = screen.width(), H = screen.height();
  if (entry.PreviewType() == CConfUserPreviewInfo::CNFPT_DESKTOP) {
    return DeviceIcon{"desktop", platform::Rect(anchor + W * 20 / 750, H * 46 / 1334, W * 29 / 750, H * 27 / 1334)};
  }
  if (user.isPCClient()) {
    if (row == Row::Manager) return std::nullopt;
    return DeviceIcon{"pc", platform::Rect(anchor + W * 29 / 750, H * 46 / 1334, W * 29 / 750, H * 27 / 1334)};
  }
  if (user.isPhoneClient()) {
    const platform::Size size = row == Row::Editor ? platform::Size{W * 22 / 750, H * 32 / 1334}
                                                   : platform::Size{W * 24 / 750, H * 29 / 1334};
    return DeviceIcon{"phone", platform::Rect(anchor + W * 20 / 750, H * 42 / 1334, size.width, size.height)};
  }
  return std::nullopt;
}

}  // namespace AttendeeRowText
