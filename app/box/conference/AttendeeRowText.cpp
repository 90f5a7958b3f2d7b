#include "app/box/conference/AttendeeRowText.h"

#include <algorithm>
#include <vector>

#include "app/rcmodel/CConfUserInfo.h"
#include "app/rcmodel/CConfUserPreviewInfo.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_layout.h"

namespace AttendeeRowText {

namespace {

constexpr double kNameFont = 18;
constexpr double kTagFont = 15;

}  // namespace

std::optional<std::string> roleTags(const CConfUserPreviewInfo& entry, const CConfUserInfo& user,
                                    std::int64_t selfUserID) {
  if (entry.PreviewType() == CConfUserPreviewInfo::CNFPT_DESKTOP) return platform::localized("isDesktop");
  std::vector<std::string> tags;
  const bool own = entry.UserID() == selfUserID;
  if (own) tags.push_back(platform::localized("me"));
  if (own && user.isMaster() && user.isSpeaker()) {
    tags.push_back(platform::localized("isSpeaker"));
  } else {
    if (user.isMaster()) tags.push_back(platform::localized("isMaster"));
    if (user.isSpeaker()) tags.push_back(platform::localized("isSpeaker"));
  }
  if (tags.empty()) return std::nullopt;
  std::string text = platform::localized("leftBracket");
  const std::string comma = platform::localized("comma");
  for (std::size_t i = 0; i < tags.size(); ++i) text += (i ? comma : std::string()) + tags[i];
  return text + platform::localized("rightBracket");
}

double layoutNameAndTags(platform::Label& name, platform::Label& tags, const std::string& userName,
                         const std::optional<std::string>& tagText, double left, double limit, double height) {
  const double nameEnd = left + platform::measureText(userName, platform::Font::systemFontOfSize(kNameFont)).width;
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
  name.setText(userName);
  name.setHidden(false);
  return anchor;
}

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
