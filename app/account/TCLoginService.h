#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/baselib/FailureRecord.h"
#include "app/baselib/HttpUtil.h"
#include "app/infra/TCBaseService.h"
#include "app/infra/TCHttpUtil.h"

// The account service: checks what the sign-in screens typed, signs in (account or
// enterprise site), registers a mobile number and activates it with an SMS code, resets a
// forgotten password by phone or mail, and sends an SMS code again. Every request is a JSON
// POST through the REST layer (the shared one unless another is given); every reply becomes
// exactly one callback: the whole reply, or a failure record for the screen's showMessage. A
// request the REST layer cancelled calls neither.
//
// It is the one place where a sign-in becomes stored state: the user record is copied into
// the settings, and "isLogin" is stored last, just before the success callback. The
// passwords and SMS codes it handles are never logged.
// Main thread only.
class TCLoginService : public TCBaseService {
 public:
  using OkBlock = HttpUtil::OkBlock;
  using NgBlock = HttpUtil::NgBlock;

  static constexpr const char* kServerTrouble = "朗越服务器出了小问题，等等再试…";

  explicit TCLoginService(TCHttpUtil& http = TCHttpUtil::sharedHttpUtil());

  static std::shared_ptr<TCLoginService> sharedLoginService();
  void setup() {}

  // True when the input may be sent; else false with a code-1003 record in `error`. Only the
  // empty text counts as empty; an absent user name reaches the format checks and fails them.
  bool validateUserNamePasswordTypeError(const std::optional<std::string>& userName,
                                         const std::optional<std::string>& password, int type,
                                         FailureRecord& error) const;

  void loginUserNamePasswordCountryCodeOkBlockNgBlock(const std::string& userName, const std::string& password,
                                                      const std::string& countryCode, OkBlock ok, NgBlock ng);
  void siteLoginUserNamePasswordCountryCodeAppkeyOtherFromSiteUrlOkBlockNgBlock(
      const std::string& userName, const std::string& password, const std::string& countryCode,
      const std::string& appkey, const std::string& other, const std::string& from, const std::string& siteUrl,
      OkBlock ok, NgBlock ng);
  void registerUserNameMobileCountryCodeOkBlockNgBlock(const std::string& name, const std::string& mobile,
                                                       const std::string& countryCode, OkBlock ok, NgBlock ng);
  void verifyPhoneCodeMobileCountryCodeOkBlockNgBlock(const std::string& activeCode, const std::string& mobile,
                                                      const std::string& countryCode, OkBlock ok, NgBlock ng);
  void sendResetByPhoneCountryCodeOkBlockNgBlock(const std::string& mobile, const std::string& countryCode,
                                                 OkBlock ok, NgBlock ng);
  void sendResetByMailOkBlockNgBlock(const std::string& email, OkBlock ok, NgBlock ng);
  // Without `userId` the stored one is sent.
  void resendActiveCodeCountryCodeUserIdOkBlockNgBlock(const std::string& mobile, const std::string& countryCode,
                                                       const std::optional<std::string>& userId, OkBlock ok,
                                                       NgBlock ng);
  void resetValidActiveCodeMobileCountryCodeOkBlockNgBlock(const std::string& activeCode, const std::string& mobile,
                                                           const std::string& countryCode, OkBlock ok, NgBlock ng);
  void resetPasswordByPhoneCountryCodePasswordOkBlockNgBlock(const std::string& mobile,
                                                             const std::string& countryCode,
                                                             const std::string& password, OkBlock ok, NgBlock ng);

  // The record of a transport failure: the server-trouble text for a reply that could not be
  // read, the network-trouble text for anything else (offline included); code 1003 both.
  static FailureRecord transportFailure(const FailureRecord& failure);

 private:
  // Posts `body` to `url`; a reply with a numeric status reaches `judge`, any other failure
  // `ng` (never empty) as our record.
  void post(const std::string& url, const nlohmann::json& body,
            std::function<void(const nlohmann::json& reply)> judge, const NgBlock& ng);
  // The reply of a sign-in with a password.
  void judgeSignIn(const nlohmann::json& reply, const OkBlock& ok, const NgBlock& ng);
  // Status 0 of the SMS activation and of the new password after a reset by phone.
  void smsSignIn(const std::string& mobile, const nlohmann::json& reply, const OkBlock& ok, const NgBlock& ng);
  // Forgets the previous account when the reply's user is another one.
  static void forgetOtherAccount(const nlohmann::json& record);

  TCHttpUtil& http_;
};
