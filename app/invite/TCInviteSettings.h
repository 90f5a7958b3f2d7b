#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/baselib/FailureRecord.h"
#include "platform/foundation/settings_store.h"

// What the sharers take from the deployment and the stored account, and what they share
// between them. Values a deployment may replace through the settings store, each with a
// default of ours:
//   "weChatAppId"         the program's WeChat application identifier
//   "qqAppId"             the program's QQ application identifier
//   "dialInNumber"        the telephone number for joining by phone, at the end of the mail
//   "inviteShareBaseURL"  the start of own-room links while the account has no stored
//                         `shareBaseUrl` (else the environment variable TVBOX_SHARE_BASE_URL)
// Any thread for the settings (the store is thread-safe); the rest main thread only.
namespace TCInviteSettings {

inline constexpr const char* kWeChatAppIdKey = "weChatAppId";
inline constexpr const char* kDefaultWeChatAppId = "wx3f6b0d92c41e8a75";
inline constexpr const char* kQQAppIdKey = "qqAppId";
inline constexpr const char* kDefaultQQAppId = "1108340276";
inline constexpr const char* kDialInNumberKey = "dialInNumber";
inline constexpr const char* kDefaultDialInNumber = "400-000-0000";  // visibly no real line
inline constexpr const char* kShareBaseUrlKey = "inviteShareBaseURL";
inline constexpr const char* kShareBaseUrlEnvironment = "TVBOX_SHARE_BASE_URL";
inline constexpr const char* kDefaultShareBaseUrl = "https://meet.tvbox.example/";

std::string weChatAppId(const platform::SettingsStore& store = platform::SettingsStore::standard());
std::string qqAppId(const platform::SettingsStore& store = platform::SettingsStore::standard());
std::string dialInNumber(const platform::SettingsStore& store = platform::SettingsStore::standard());
// The stored `shareBaseUrl`, else the setting, else the environment variable, else ours.
std::string shareBaseUrl(const platform::SettingsStore& store = platform::SettingsStore::standard());

// The bytes of the application icon: the bundle file named by the last entry of the
// information key path CFBundleIcons.CFBundlePrimaryIcon.CFBundleIconFiles ("" without one).
std::string appIconData();

// Reports a failure to a caller that asked for it; the sharers' callers may pass none.
using FailBlock = std::function<void(const FailureRecord&)>;
void report(const FailBlock& fail, const FailureRecord& failure);
// A passing notice (1002) with `text`, for what keeps a share from being made.
FailureRecord notice(const std::string& text);

// The texts of one message.
struct Message {
  std::string title, description, link;
};
// A meeting invitation's title and description ("邀请您参加:<name>的会议",
// "时间:<time>\n主题:<title>").
Message meetingMessage(const std::string& title, const std::string& name, const std::string& time);
// The invitation to the user's own meeting room, from the stored `name` and `pcode2`;
// nothing (and a failure reported) when either is absent or empty.
std::optional<Message> ownRoomMessage(const FailBlock& fail,
                                      const platform::SettingsStore& store = platform::SettingsStore::standard());
// Fetches the join link of a meeting; `linked` gets it, a failed request is reported.
void requestMeetingLink(const std::string& name, const std::string& pcode2, const std::string& confId,
                        std::function<void(const std::string& link)> linked, const FailBlock& fail);

// The steps WeChat and QQ share. `installed` is the target application's check; when it
// fails, `missing` is reported and nothing else happens. `send` hands one message over.
using Send = std::function<void(const Message&)>;
bool installedOrReport(bool installed, const char* missing, const FailBlock& fail);
// A meeting invitation: the join link first, then the message.
void shareMeeting(const std::string& title, const std::string& name, const std::string& pcode2,
                  const std::string& time, const std::string& confId, Send send, const FailBlock& fail);
// The invitation to the user's own meeting room.
void shareOwnRoom(const Send& send, const FailBlock& fail);

}  // namespace TCInviteSettings
