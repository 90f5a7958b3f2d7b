#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/baselib/FailureRecord.h"
#include "app/baselib/HttpUtil.h"
#include "app/infra/TCBaseService.h"
#include "app/infra/TCHttpUtil.h"

// The signed-in user's profile changes (avatar, name, mobile number with its SMS code,
// e-mail, password) and the feedback text, each a JSON POST through the REST layer
// (the shared one unless another is given).
// It stores nothing: the calling screens store the new values after a success. Exactly one
// callback per request (none for a request the REST layer cancelled). Passwords and SMS codes
// are never logged.
// Main thread only.
class UserCenterService : public TCBaseService {
 public:
  using OkBlock = HttpUtil::OkBlock;
  using NgBlock = HttpUtil::NgBlock;

  explicit UserCenterService(TCHttpUtil& http = TCHttpUtil::sharedHttpUtil());

  static std::shared_ptr<UserCenterService> sharedUserCenterService();
  void setup() {}

  // Simple replies: the success callback gets the reply's `result` (null when absent).
  void uploadAvatorUserIdFilenameOkBlockNgBlock(const std::string& filedata, const std::string& userId,
                                                const std::string& filename, OkBlock ok, NgBlock ng);
  void changeUserNameUserIdOkBlockNgBlock(const std::string& name, const std::string& userId, OkBlock ok,
                                          NgBlock ng);
  void uploadLogsDescriptionOkBlockNgBlock(const std::string& description, OkBlock ok, NgBlock ng);

  // Replies with words: the success callback gets the whole reply.
  void modifyPhoneCountryCodeOkBlockNgBlock(const std::string& mobile, const std::string& countryCode, OkBlock ok,
                                            NgBlock ng);
  void verifyCodeMobileCountryCodeOkBlockNgBlock(const std::string& code, const std::string& mobile,
                                                 const std::string& countryCode, OkBlock ok, NgBlock ng);
  void modifyEmailOkBlockNgBlock(const std::string& email, OkBlock ok, NgBlock ng);
  void modifyPWDNewPwdOkBlockNgBlock(const std::string& oldPwd, const std::string& newPwd, OkBlock ok, NgBlock ng);

 private:
  void postSimple(const std::string& url, const nlohmann::json& body, OkBlock ok, NgBlock ng);
  // `judge` sees replies whose status is 0; a failing status gives 1002 `failingText`.
  void postWithWords(const nlohmann::json& body, const std::string& failingText,
                     std::function<void(const nlohmann::json& reply, const OkBlock&, const NgBlock&)> judge,
                     OkBlock ok, NgBlock ng);

  TCHttpUtil& http_;
};
