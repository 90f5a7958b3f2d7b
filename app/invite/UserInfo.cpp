/*
 * Converts between contact cards and participant records, and turns a record's numeric codes into
 * display texts and groups. Only name, email and phone number pass between the two forms.
 */
#include "app/invite/UserInfo.h"

#include "platform/foundation/bundle.h"

std::shared_ptr<UserInfo> UserInfo::initWithContact(const PersonCard& contact) {
  auto u = std::make_shared<UserInfo>();
  u->userName = contact.compositeName();
  u->email = contact.preEmail();
  u->phoneNumber = contact.prePhone();
  u->audioStatus = 7;
  // Matches no case in strPhoneError, so a new record has no error text.
  u->phoneErrorCode = -1;
  return u;
}

PersonCardPtr UserInfo::toPersonCard() const {
  auto card = std::make_shared<PersonCard>();
  card->setCompositeName(userName);
  card->setPreEmail(email);
  card->setPrePhone(phoneNumber);
  return card;
}

std::string UserInfo::clientName() const {
  switch (clientType) {
    case 2:
      return platform::localized("PC");
    case 6:
      return platform::localized("手机");
    case 14:
      return platform::localized("盒子");
    default:
      return platform::localized("不明");
  }
}

// Within the groups of getSpeakMethod, 1 to 3 and 4 to 6, the first value is the one not muted.
bool UserInfo::isMute() const {
  return audioStatus == 2 || audioStatus == 3 || audioStatus == 5 || audioStatus == 6;
}

std::string UserInfo::strPhoneError() const {
  switch (phoneErrorCode) {
    case 0:
      return platform::localized("关机／无服务");
    case 1:
      return platform::localized("通过API挂断电话");
    case 2:
      return platform::localized("用户自己挂断电话");
    case 3:
      return platform::localized("号码无人接听");
    case 4:
      return platform::localized("号码占线");
    case 100:
      return platform::localized("号码错误");
    default:
      return "";
  }
}

// Values outside 0 to 7 come back unchanged, so callers can get more than 0, 1 and 2: 9 gives 9.
int UserInfo::getSpeakMethod() const {
  if (audioStatus == 0 || audioStatus == 7) return 0;
  if (audioStatus >= 1 && audioStatus <= 3) return 1;
  if (audioStatus >= 4 && audioStatus <= 6) return 2;
  return audioStatus;
}
