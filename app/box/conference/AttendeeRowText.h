#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

class CConfUserInfo;
class CConfUserPreviewInfo;

namespace platform {
class Label;
}  // namespace platform

// What the attendee rows of the layout editor and of the meeting manager write the same way.
namespace AttendeeRowText {

// The main screen's size in points.
platform::Size screenSize();
// Both rows' frame: W x 665 / 750 by H x 115 / 1334 of the main screen.
platform::Rect rowFrame();
// Where the name starts: W x 96 / 750.
double nameLeft();
// The system font of `large` points on screens over 568 points high, else of `small`.
platform::Font screenFont(double large, double small);
// A left-aligned label in the name colour.
std::shared_ptr<platform::Label> makeTextLabel(double fontSize);
// The hidden placeholder label of an empty section.
std::shared_ptr<platform::Label> makePlaceholder();
// Shows the placeholder text.
void showPlaceholder(platform::Label& placeholder);

// The tag text of an entry's row: "isDesktop" alone for a desktop share; otherwise "me",
// "isMaster" and "isSpeaker" in that order, joined by "comma" inside "leftBracket" and
// "rightBracket" (the user's own row as host and speaker tags "me" and "isSpeaker" only);
// none without any tag.
std::optional<std::string> roleTags(const CConfUserPreviewInfo& entry, const CConfUserInfo& user,
                                    std::int64_t selfUserID);

// Lays out the name from `left` and the tags right after it, the name cut short so that the
// whole tag text fits before `limit`; returns where the tags (or the name) end. Without tags
// the tag label hides. Both labels span `height`.
double layoutNameAndTags(platform::Label& name, platform::Label& tags, const std::string& userName,
                         const std::optional<std::string>& tagText, double left, double limit, double height);

// The rows that write attendees.
enum class Row { Editor, Manager };

// The device icon after the text's end `anchor`, by entry kind: a desktop share, a PC (in the
// editor only: the manager's avatar already says PC) or a phone; none otherwise.
struct DeviceIcon {
  std::string image;
  platform::Rect frame;
};
std::optional<DeviceIcon> deviceIcon(const CConfUserPreviewInfo& entry, const CConfUserInfo& user, double anchor,
                                     Row row);

}  // namespace AttendeeRowText
