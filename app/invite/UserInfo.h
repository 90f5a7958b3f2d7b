#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/contacts/records/PersonCard.h"

// One participant of a conference: who, which client, role, audio state and the outcome of
// the last call to its number. Converts to and from the contact record. Main thread only.
class UserInfo {
 public:
  UserInfo() = default;
  // From a picked contact: name, preferred e-mail and phone; audio 7, no call yet.
  static std::shared_ptr<UserInfo> initWithContact(const PersonCard& contact);
  PersonCardPtr toPersonCard() const;

  // "PC" 2, "手机" 6, "盒子" 14, else "不明".
  std::string clientName() const;
  // Audio 2, 3, 5 or 6.
  bool isMute() const;
  // The last call's outcome as a message ("" for none or an unknown code).
  std::string strPhoneError() const;
  // 0 none (audio 0 and 7), 1 network voice (1-3), 2 telephone (4-6); above 7 as it is.
  int getSpeakMethod() const;
  int messageCount() const { return 0; }

  std::uint64_t userType = 0;
  std::uint64_t userID = 0;
  std::optional<std::string> userName;
  std::optional<std::string> email;
  std::optional<std::string> mobile;
  std::optional<std::string> tmpMobile;
  std::uint64_t clientType = 0;
  std::uint64_t roles = 0;
  std::int32_t audioStatus = 0;
  std::int32_t videoStatus = 0;
  std::optional<std::string> phoneNumber;
  std::int64_t phoneErrorCode = 0;
  bool showChangeVoice = false;
};

using UserInfoPtr = std::shared_ptr<UserInfo>;
