/*
 * Supplies the ids, addresses and message texts used to share a meeting invitation, and runs the
 * sharing itself. Settings are looked up with fallbacks, an empty value counting as unset. There
 * are two routes to `send`: shareMeeting composes the text and asks the invite service for a link,
 * while shareOwnRoom builds the link locally from stored values. Problems on either route reach
 * the caller through `fail`, and `send` is then not called.
 */
#include "app/invite/TCInviteSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/invite/TCInviteService.h"
#include "app/uikit/TCNameText.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/string_format.h"

namespace TCInviteSettings {
namespace {

// Turns a stored empty text into "no value", so clearing a setting brings its fallback back.
std::optional<std::string> nonEmpty(const platform::SettingsStore& store, const char* key) {
  auto value = store.string(key);
  if (value && value->empty()) value.reset();
  return value;
}

std::string settingOr(const platform::SettingsStore& store, const char* key, const char* fallback) {
  return nonEmpty(store, key).value_or(fallback);
}

}  // namespace

std::string weChatAppId(const platform::SettingsStore& store) {
  return settingOr(store, kWeChatAppIdKey, kDefaultWeChatAppId);
}

std::string qqAppId(const platform::SettingsStore& store) { return settingOr(store, kQQAppIdKey, kDefaultQQAppId); }

std::string dialInNumber(const platform::SettingsStore& store) {
  return settingOr(store, kDialInNumberKey, kDefaultDialInNumber);
}

// The first non-empty source wins: the plain "shareBaseUrl" key, then kShareBaseUrlKey, then the
// environment variable, then the built-in default.
std::string shareBaseUrl(const platform::SettingsStore& store) {
  if (auto stored = nonEmpty(store, "shareBaseUrl")) return *stored;
  if (auto ours = nonEmpty(store, kShareBaseUrlKey)) return *ours;
  const char* env = std::getenv(kShareBaseUrlEnvironment);
  return env != nullptr && *env != '\0' ? std::string(env) : std::string(kDefaultShareBaseUrl);
}

// Walks down the bundle's icon entries, each step guarded because any level may be absent. The
// last file listed is the one read. An empty string means there is no icon, and a file that cannot
// be opened gives the same.
std::string appIconData() {
  const auto info = platform::Bundle::main().infoDictionary();
  const platform::PlistValue* files = info.find("CFBundleIcons");
  if (files) files = files->find("CFBundlePrimaryIcon");
  if (files) files = files->find("CFBundleIconFiles");
  const auto* list = files ? files->array() : nullptr;
  if (list == nullptr || list->empty() || list->back().string() == nullptr) return {};
  const auto path = platform::Bundle::main().pathForRelativePath(*list->back().string());
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void report(const FailBlock& fail, const FailureRecord& failure) {
  // Calling an empty std::function would throw, so a caller may leave `fail` unset.
  if (fail) fail(failure);
}

FailureRecord notice(const std::string& text) { return FailureRecord::make(FailureRecord::kHud, text); }

Message meetingMessage(const std::string& title, const std::string& name, const std::string& time) {
  using platform::localized;
  // The name is the service's: shown, it keeps the words around it in order on the title's line.
  return {platform::format("%@:%@%@", localized("邀请您参加"), TCNameText::shown(name), localized("的会议")),
          platform::format("%@:%@\n%@:%@", localized("时间"), time, localized("主题"), title),
          {}};
}

std::optional<Message> ownRoomMessage(const FailBlock& fail, const platform::SettingsStore& store) {
  using platform::localized;
  const auto name = nonEmpty(store, "name");
  const auto pcode2 = nonEmpty(store, "pcode2");
  // Both values go into the text and the code also into the link, so lacking either one means a
  // notice and no message.
  if (!name || !pcode2) {
    report(fail, notice(localized("没有会议室的用户名或参会人密码，无法邀请")));
    return std::nullopt;
  }
  // The base address is joined without a slash, so it must end in one: base "B/" and code 1234
  // give "B/conference/mobile_join/1234".
  return Message{localized("朗越云会议"),
                 platform::format("%@%@%@\r\n%@%@", localized("邀请您参加:"), TCNameText::shown(*name),
                                  localized("的会议"), localized("参会人密码:"), *pcode2),
                 platform::format("%@conference/mobile_join/%@", shareBaseUrl(store), *pcode2)};
}

void requestMeetingLink(const std::string& name, const std::string& pcode2, const std::string& confId,
                        std::function<void(const std::string& link)> linked, const FailBlock& fail) {
  // Converting the link to a string cannot throw on a wrong type, as the service calls ok with
  // non-empty text only.
  TCInviteService::sharedInviteService()->getConfLinkNamePcodeConferenceIdTempUserIdOkBlockNgBlock(
      name, pcode2, confId, "",
      [linked](const nlohmann::json& link) { linked(link.get<std::string>()); },
      [fail](const FailureRecord& failure) { report(fail, failure); });
}

// Hands `installed` back unchanged, so a caller can use it as a condition and have the notice sent
// along the way.
bool installedOrReport(bool installed, const char* missing, const FailBlock& fail) {
  if (!installed) report(fail, notice(platform::localized(missing)));
  return installed;
}

void shareMeeting(const std::string& title, const std::string& name, const std::string& pcode2,
                  const std::string& time, const std::string& confId, Send send, const FailBlock& fail) {
  // Composed before the request and captured by value, because the reference parameters may be
  // gone when the reply comes. The handler is mutable since it writes the link into its own copy.
  auto message = meetingMessage(title, name, time);
  requestMeetingLink(
      name, pcode2, confId,
      [message, send = std::move(send)](const std::string& link) mutable {
        message.link = link;
        send(message);
      },
      fail);
}

void shareOwnRoom(const Send& send, const FailBlock& fail) {
  // Needs no server request; ownRoomMessage has already reported the reason when it returns
  // nothing.
  if (const auto message = ownRoomMessage(fail)) send(*message);
}

}  // namespace TCInviteSettings
