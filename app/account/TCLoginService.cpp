/*
 * Talks to the account server for sign-in, registration, SMS codes and password resets. Each
 * request method passes its callbacks through fillCallbacks and then calls post(), which words
 * transport failures, lets checkStatusNgBlock stop a reply, and hands the rest to a judge. Judges
 * read "status", where 0 is success, and end in ok, or in ng with a FailureRecord to show.
 * Password sign-ins end in judgeSignIn; a confirmed activation code or a password reset by phone
 * ends in smsSignIn. Both write the user record before raising the signed-in flag.
 */
#include "app/account/TCLoginService.h"

#include <cstdint>

#include "app/account/TCAccountActions.h"
#include "app/baselib/NSStringRegular.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCHttpUtil.h"
#include "app/infra/TCJSON.h"
#include "app/infra/TCPushSignInHook.h"
#include "app/infra/TCServiceSettings.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/system_services.h"

namespace {

using NSObjectJSON::integerValue;
using NSObjectJSON::textValue;

// Product identity the account server expects with every sign-in.
constexpr const char* kProductId = "60000";
constexpr const char* kAppId = "6";
constexpr const char* kClientType = "6";

FailureRecord alertRecord(const std::string& text) { return FailureRecord::make(FailureRecord::kAlert, text); }

FailureRecord serverTrouble() { return alertRecord(platform::localized(TCLoginService::kServerTrouble)); }

// The reply must be a JSON object, as value() throws on other types. A missing "status" is passed
// on as null, so integerValue decides what it counts as.
std::int64_t statusOf(const nlohmann::json& reply) { return integerValue(reply.value("status", nlohmann::json())); }

// The user id of a reply's user record; nothing when the reply holds no usable record (one
// naming no user, or with a member the store cannot keep).
std::optional<std::string> recordUserId(const nlohmann::json& reply) {
  // The whole record has to fit the store before its id is looked at. The sign-in paths refuse a
  // reply for which this yields nothing, and forgetOtherAccount uses the id to tell accounts
  // apart.
  const auto result = reply.find("result");
  if (result == reply.end() || !NSUserDefaultsTCUserDefaults::userRecordFits(*result)) return std::nullopt;
  const auto id = result->find("userId");
  if (id == result->end()) return std::nullopt;
  auto text = textValue(*id);
  // An empty id counts as none, so callers that get a value can rely on it naming somebody.
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// A reply whose status has words of its own, else a general text.
struct StatusWords {
  std::int64_t status;
  // A key for platform::localized, looked up only when its status is met.
  const char* text;
};

// Calls exactly one of ok and ng: ok for status 0, else ng with the text listed for that status
// or, failing that, with `otherwise`. An empty list is allowed and gives every failure the general
// text. With the list in verifyPhoneCode, 52007 yields its own words, while an unlisted 52001
// yields "激活失败".
void judgeWithWords(const nlohmann::json& reply, std::initializer_list<StatusWords> words, const char* otherwise,
                    const HttpUtil::OkBlock& ok, const HttpUtil::NgBlock& ng) {
  const auto status = statusOf(reply);
  if (status == 0) {
    ok(reply);
    return;
  }
  for (const auto& w : words) {
    if (w.status == status) {
      ng(alertRecord(platform::localized(w.text)));
      return;
    }
  }
  ng(alertRecord(platform::localized(otherwise)));
}

}  // namespace

TCLoginService::TCLoginService(TCHttpUtil& http) : http_(http) {}

std::shared_ptr<TCLoginService> TCLoginService::sharedLoginService() {
  // Built once, on the first call; setup() has run before any caller gets the instance.
  static const std::shared_ptr<TCLoginService> instance = [] {
    auto service = std::make_shared<TCLoginService>();
    service->setup();
    return service;
  }();
  return instance;
}

bool TCLoginService::validateUserNamePasswordTypeError(const std::optional<std::string>& userName,
                                                       const std::optional<std::string>& password, int type,
                                                       FailureRecord& error) const {
  // The password is judged first, so with both fields empty the password message is the one shown.
  // Type 1 wants a number and type 0 a mail address; any other type, such as the enterprise
  // screen's 2, leaves the name untested. An absent password is let through, but an absent name
  // fails types 0 and 1 as badly formed. `error` is written only on a refusal.
  const char* problem = nullptr;
  const bool noName = userName && userName->empty();
  if (password && password->empty()) {
    problem = "请输入密码";
  } else if (type == 1) {
    if (noName) {
      problem = "请输入手机号";
    } else if (!userName || !NSStringRegular::isNumber(*userName)) {
      problem = "手机号格式不正确";
    }
  } else if (type == 0) {
    if (noName) {
      problem = "请输入邮箱";
    } else if (!userName || !NSStringRegular::isValidateEmail(*userName)) {
      problem = "邮箱格式不正确";
    }
  }
  if (!problem) return true;
  error = alertRecord(platform::localized(problem));
  return false;
}

FailureRecord TCLoginService::transportFailure(const FailureRecord& failure) {
  // A reply that came but could not be read counts as server trouble; any other failure gets the
  // common table's text for -1. The dereference relies on the table having an entry for -1.
  if (isUnreadableReply(failure)) return serverTrouble();
  return alertRecord(*TCHttpUtil::commonStatusText(-1));
}

void TCLoginService::post(const std::string& url, const nlohmann::json& body,
                          std::function<void(const nlohmann::json& reply)> judge, const NgBlock& ng) {
  // The reply handler captures `this`, so the service must still exist when the reply arrives; the
  // shared instance lives until the program ends.
  http_.postRequestUrlParaOkBlockNgBlock(
      url, body,
      [this, judge = std::move(judge), ng](const nlohmann::json& reply) {
        // On false the judge is skipped; the check has been given ng, so nothing more is reported
        // from here.
        if (!checkStatusNgBlock(reply, ng)) return;
        judge(reply);
      },
      [ng](const FailureRecord& failure) { ng(transportFailure(failure)); });
}

void TCLoginService::forgetOtherAccount(const nlohmann::json& record) {
  NSUserDefaultsTCUserDefaults defaults;
  const auto stored = defaults.userID();
  const auto incoming = recordUserId(record);
  // Clears only when both ids are known and differ: stored "7" with incoming "8" removes the old
  // record, while the same account signing in again keeps it. Must run before saveUserinfo, after
  // which the two ids would no longer differ.
  if (stored && !stored->empty() && incoming && *stored != *incoming) defaults.removeUserRecord();
}

void TCLoginService::judgeSignIn(const nlohmann::json& reply, const OkBlock& ok, const NgBlock& ng) {
  const auto status = statusOf(reply);
  if (status == 0) {
    // Nothing is stored from a reply that names no user: it could only sign in nobody.
    if (!recordUserId(reply)) {
      ng(serverTrouble());
      return;
    }
    // The order matters: the other account's data goes, the new record is stored, and the
    // signed-in flag comes last, so whoever reacts to it finds the record in place.
    forgetOtherAccount(reply);
    NSUserDefaultsTCUserDefaults defaults;
    // recordUserId has established that "result" exists, which operator[] on a const JSON object
    // requires.
    defaults.saveUserinfo(reply["result"]);
    defaults.setIsNeedResetPassword(false);
    defaults.setIsLogin(true);
    ok(reply);
    return;
  }
  // A table status carries the table's text whether or not the reply also has an "error".
  if (const auto text = TCHttpUtil::commonStatusText(status)) {
    ng(FailureRecord::make(FailureRecord::kHud, *text));
    return;
  }
  // Tested after the common table, so a status found in both would get the table's text. These
  // four share one wording, with the hotline as link and action.
  if (status == 50404 || status == 50406 || status == 50407 || status == 50408) {
    auto record = alertRecord(platform::localized("账号已停用"));
    record.link = TCAccountActions::hotlineLinkText();
    record.screenAction = TCAccountActions::callHotline(platform::SystemUrlOpener::shared());
    ng(record);
    return;
  }
  if (status == 50411) {
    // The wording follows the stored login type, not the reply, so the type has to be stored
    // before the reply is judged. Any value other than 1 gets the mail wording.
    const bool byPhone = NSUserDefaultsTCUserDefaults().loginType() == 1;
    auto record = alertRecord(platform::localized(byPhone ? "手机号码未注册，请重新输入" : "邮箱地址未注册，重新输入"));
    record.link = platform::localized(byPhone ? "短信注册" : "立即注册");
    record.screenAction = TCAccountActions::openRegistration();
    ng(record);
    return;
  }
  // All remaining statuses, including ones the server may add later, end here as general server
  // trouble.
  ng(serverTrouble());
}

void TCLoginService::smsSignIn(const std::string& mobile, const nlohmann::json& reply, const OkBlock& ok,
                               const NgBlock& ng) {
  // Refused before anything is written, so a reply without a usable record leaves the stored
  // account as it was.
  if (!recordUserId(reply)) {
    ng(serverTrouble());
    return;
  }
  // Comes ahead of the writes below, so that clearing the old record cannot take away what is
  // stored for the new account.
  forgetOtherAccount(reply);
  NSUserDefaultsTCUserDefaults defaults;
  defaults.setLoginType(1);
  defaults.setLoginId(mobile);
  // No password reaches this method, so a placeholder is remembered in its place.
  defaults.setPassword(TCServiceSettings::smsPlaceholderPassword(defaults.store()));
  defaults.saveUserinfo(reply["result"]);
  // The opposite of judgeSignIn, which clears this flag after a sign-in with a password.
  defaults.setIsNeedResetPassword(true);
  // Reads the user id back from the defaults, so it has to follow saveUserinfo.
  TCPushSignInHook::startPushMsgServerUserIdSignUrl(defaults.userID().value_or(std::string()),
                                                    http_.mainHost);
  defaults.setIsLogin(true);
  ok(reply);
}

void TCLoginService::loginUserNamePasswordCountryCodeOkBlockNgBlock(const std::string& userName,
                                                                    const std::string& password,
                                                                    const std::string& countryCode, OkBlock ok,
                                                                    NgBlock ng) {
  // The judges call ok and ng without testing them, so both are completed before the lambdas copy
  // them.
  fillCallbacks(ok, ng);
  const nlohmann::json body = {{"userName", userName},   {"password", password}, {"countryCode", countryCode},
                               {"productId", kProductId}, {"appId", kAppId},      {"clientType", kClientType}};
  post(http_.userLoginInterface(), body,
       [this, ok, ng](const nlohmann::json& reply) { judgeSignIn(reply, ok, ng); }, ng);
}

void TCLoginService::siteLoginUserNamePasswordCountryCodeAppkeyOtherFromSiteUrlOkBlockNgBlock(
    const std::string& userName, const std::string& password, const std::string& countryCode,
    const std::string& appkey, const std::string& other, const std::string& from, const std::string& siteUrl,
    OkBlock ok, NgBlock ng) {
  fillCallbacks(ok, ng);
  const nlohmann::json body = {{"userName", userName},   {"password", password}, {"countryCode", countryCode},
                               {"productId", kProductId}, {"appId", kAppId},      {"clientType", kClientType},
                               {"appkey", appkey},       {"other", other},       {"from", from},
                               {"siteUrl", siteUrl}};
  // Goes to the same interface as the plain sign-in and is judged by the same rules; appkey,
  // other, from and siteUrl are what this body has in addition.
  post(http_.userLoginInterface(), body,
       [this, ok, ng](const nlohmann::json& reply) { judgeSignIn(reply, ok, ng); }, ng);
}

void TCLoginService::registerUserNameMobileCountryCodeOkBlockNgBlock(const std::string& name,
                                                                     const std::string& mobile,
                                                                     const std::string& countryCode, OkBlock ok,
                                                                     NgBlock ng) {
  fillCallbacks(ok, ng);
  post(http_.sendActiveCodeInterface(),
       {{"name", name}, {"mobile", mobile}, {"countryCode", countryCode}},
       [ok, ng](const nlohmann::json& reply) {
         const auto status = statusOf(reply);
         if (status == 0) {
           ok(reply);
         } else if (status == 52000 || status == 52009) {
           // Both statuses get the text for an existing account, with a link and an action that
           // lead to sign-in instead of registration.
           auto record = alertRecord(platform::localized("你已开通朗越帐号"));
           record.link = platform::localized("直接登录");
           record.screenAction = TCAccountActions::openSignIn();
           ng(record);
         } else {
           ng(alertRecord(kServerTrouble));  // this one is shown without lookup
         }
       },
       ng);
}

void TCLoginService::verifyPhoneCodeMobileCountryCodeOkBlockNgBlock(const std::string& activeCode,
                                                                    const std::string& mobile,
                                                                    const std::string& countryCode, OkBlock ok,
                                                                    NgBlock ng) {
  fillCallbacks(ok, ng);
  post(http_.validActiveCodeInterface(),
       {{"activeCode", activeCode}, {"mobile", mobile}, {"countryCode", countryCode}},
       [this, mobile, ok, ng](const nlohmann::json& reply) {
         if (statusOf(reply) == 0) {
           // Success signs the user in, so the caller's ok arrives only after the record is
           // stored. The mobile is captured because smsSignIn keeps it as the login id.
           smsSignIn(mobile, reply, ok, ng);
           return;
         }
         // Status 0 has returned above, so only the wording of failures is left to this call.
         judgeWithWords(reply, {{52007, "激活码已过期"}, {52008, "激活码不正确"}, {52009, "帐号已经激活"}}, "激活失败",
                        ok, ng);
       },
       ng);
}

void TCLoginService::sendResetByPhoneCountryCodeOkBlockNgBlock(const std::string& mobile,
                                                               const std::string& countryCode, OkBlock ok,
                                                               NgBlock ng) {
  fillCallbacks(ok, ng);
  // Uses the same interface as the reset by mail; the body tells them apart, with mobile and
  // countryCode here and email there.
  post(http_.sendResetRequestInterface(), {{"mobile", mobile}, {"countryCode", countryCode}},
       [ok, ng](const nlohmann::json& reply) { judgeWithWords(reply, {}, "重发失败", ok, ng); }, ng);
}

void TCLoginService::sendResetByMailOkBlockNgBlock(const std::string& email, OkBlock ok, NgBlock ng) {
  fillCallbacks(ok, ng);
  post(http_.sendResetRequestInterface(), {{"email", email}},
       [ok, ng](const nlohmann::json& reply) {
         // Handled apart because judgeWithWords can supply only a text, while this answer also
         // needs a link and an action.
         if (statusOf(reply) == 52006) {
           auto record = alertRecord(platform::localized("邮箱未注册，请重新输入"));
           record.link = platform::localized("立即注册");
           record.screenAction = TCAccountActions::openRegistration();
           ng(record);
           return;
         }
         judgeWithWords(reply, {}, "重发失败", ok, ng);
       },
       ng);
}

void TCLoginService::resendActiveCodeCountryCodeUserIdOkBlockNgBlock(const std::string& mobile,
                                                                     const std::string& countryCode,
                                                                     const std::optional<std::string>& userId,
                                                                     OkBlock ok, NgBlock ng) {
  fillCallbacks(ok, ng);
  // A given id wins over the stored one, even if it is empty. With neither, "userId" is left out
  // of the body altogether.
  const auto id = userId ? userId : NSUserDefaultsTCUserDefaults().userID();
  // Here the number and its code are nested under "phone", not placed at the top level as in the
  // other requests.
  nlohmann::json body = {{"phone", {{"mobile", mobile}, {"countryCode", countryCode}}}};
  if (id) body["userId"] = *id;
  post(http_.resendActiveCodeInterface(), body,
       [ok, ng](const nlohmann::json& reply) { judgeWithWords(reply, {}, "重发失败", ok, ng); }, ng);
}

void TCLoginService::resetValidActiveCodeMobileCountryCodeOkBlockNgBlock(const std::string& activeCode,
                                                                         const std::string& mobile,
                                                                         const std::string& countryCode, OkBlock ok,
                                                                         NgBlock ng) {
  fillCallbacks(ok, ng);
  // Only checks the code: success goes back to the caller with nothing stored and nobody signed
  // in, unlike verifyPhoneCode, and every failure status gets the same wrong-code text.
  post(http_.resetValidActiveCodeInterface(),
       {{"activeCode", activeCode}, {"mobile", mobile}, {"countryCode", countryCode}},
       [ok, ng](const nlohmann::json& reply) { judgeWithWords(reply, {}, "验证码不正确", ok, ng); }, ng);
}

void TCLoginService::resetPasswordByPhoneCountryCodePasswordOkBlockNgBlock(const std::string& mobile,
                                                                           const std::string& countryCode,
                                                                           const std::string& password, OkBlock ok,
                                                                           NgBlock ng) {
  fillCallbacks(ok, ng);
  // Judged like every other reply: a status that is not a number must not sign anybody in.
  post(http_.resetPasswordInterface(),
       {{"mobile", mobile}, {"countryCode", countryCode}, {"password", password}},
       [this, mobile, ok, ng](const nlohmann::json& reply) {
         if (statusOf(reply) == 0) {
           // An accepted reset signs the user in, so its reply must carry a usable user record;
           // without one smsSignIn reports server trouble although the status was 0.
           smsSignIn(mobile, reply, ok, ng);
           return;
         }
         judgeWithWords(reply, {}, "重置密码失败", ok, ng);
       },
       ng);
}
