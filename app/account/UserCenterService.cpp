/*
 * Posts changes to the user's profile as JSON and turns each answer into a success or a failure
 * that carries a text to show. Simple requests are judged by the outer status alone and pass on
 * the reply's result. The others check the outer status first and then give the reply to a judge
 * of their own, which reads a second status or a word nested inside the result. Requests share
 * nothing but the REST layer, so they don't depend on each other's order.
 */
#include "app/account/UserCenterService.h"

#include "app/account/TCLoginService.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCHttpUtil.h"
#include "app/infra/TCJSON.h"
#include "platform/foundation/bundle.h"

namespace {

using NSObjectJSON::integerValue;

FailureRecord hud(const std::string& text) { return FailureRecord::make(FailureRecord::kHud, text); }

std::string serverTroubleText() { return platform::localized(TCLoginService::kServerTrouble); }

// The result is dereferenced directly, so commonStatusText must have a text for -1.
std::string networkTrouble() { return *TCHttpUtil::commonStatusText(-1); }

// Without a stored user the id is an empty string, and the request is still sent with it.
std::string storedUserId() { return NSUserDefaultsTCUserDefaults().userID().value_or(std::string()); }

// `result` of a reply, and the member `key` of that; null when either is missing.
nlohmann::json inner(const nlohmann::json& reply, const char* key) {
  // For {"status":0,"result":{"result":"emailExist"}} and the key "result" this gives
  // "emailExist"; for {"result":[]} it gives null. find() on a reply that is no object returns
  // end(), so such a reply gives null too.
  const auto result = reply.find("result");
  if (result == reply.end() || !result->is_object()) return nullptr;
  return result->value(key, nlohmann::json());
}

bool innerWord(const nlohmann::json& reply, const char* word) {
  const auto v = inner(reply, "result");
  // The type is tested first because get_ref throws on a value that is not a string.
  return v.is_string() && v.get_ref<const std::string&>() == word;
}

bool innerStatusIsOne(const nlohmann::json& reply) {
  const auto v = inner(reply, "status");
  // The outer status says the request was handled, this inner one that the change was made:
  // {"status":0,"result":{"status":1}} passes, while a missing inner status does not.
  return !v.is_null() && integerValue(v) == 1;
}

}  // namespace

// Only a reference is kept, so the REST layer must outlive the service.
UserCenterService::UserCenterService(TCHttpUtil& http) : http_(http) {}

std::shared_ptr<UserCenterService> UserCenterService::sharedUserCenterService() {
  static const std::shared_ptr<UserCenterService> instance = [] {
    auto service = std::make_shared<UserCenterService>();
    service->setup();
    return service;
  }();
  return instance;
}

void UserCenterService::postSimple(const std::string& url, const nlohmann::json& body, OkBlock ok, NgBlock ng) {
  // Has to come before the lambdas copy ok and ng, since they call both without testing for empty
  // ones.
  fillCallbacks(ok, ng);
  http_.postRequestUrlParaOkBlockNgBlock(
      url, body,
      [ok, ng](const nlohmann::json& reply) {
        // A reply without a numeric status is no success: nothing says the change was made.
        const auto status = reply.is_object() ? reply.find("status") : reply.end();
        // {"status":0,"result":5} reaches ok with 5. {"status":3}, {"status":"0"} and a bare array
        // all end in the same alert, the second because its status is a string. The object test
        // comes first and short-circuits the rest, so status is only dereferenced when it was
        // found.
        if (!reply.is_object() || status == reply.end() || !status->is_number() || integerValue(*status) != 0) {
          ng(FailureRecord::make(FailureRecord::kAlert, serverTroubleText()));
          return;
        }
        ok(reply.value("result", nlohmann::json()));
      },
      [ng](const FailureRecord&) { ng(FailureRecord::make(FailureRecord::kAlert, serverTroubleText())); });
}

// The reply handler captures `this`, so the service must live until the answer is in, as the
// shared instance does.
void UserCenterService::postWithWords(
    const nlohmann::json& body, const std::string& failingText,
    std::function<void(const nlohmann::json& reply, const OkBlock&, const NgBlock&)> judge, OkBlock ok, NgBlock ng) {
  fillCallbacks(ok, ng);
  http_.postRequestUrlParaOkBlockNgBlock(
      http_.uploadUserInfo(), body,
      [this, failingText, judge = std::move(judge), ok, ng](const nlohmann::json& reply) {
        // Must stay ahead of the next line: operator[] on a const json requires the key to exist.
        // Nothing is reported here on false, so the check itself has to have called ng.
        if (!checkStatusNgBlock(reply, ng)) return;
        if (integerValue(reply["status"]) != 0) {
          ng(hud(failingText));
          return;
        }
        judge(reply, ok, ng);
      },
      [ng](const FailureRecord& failure) {
        // An unreadable reply means the server did answer, so it is shown as server trouble in an
        // alert; other failures get the network text in the passing overlay.
        ng(isUnreadableReply(failure) ? FailureRecord::make(FailureRecord::kAlert, serverTroubleText())
                                      : hud(networkTrouble()));
      });
}

void UserCenterService::uploadAvatorUserIdFilenameOkBlockNgBlock(const std::string& filedata,
                                                                 const std::string& userId,
                                                                 const std::string& filename, OkBlock ok,
                                                                 NgBlock ng) {
  // The user id comes from the caller here and in the name change; the other requests read the
  // stored one.
  postSimple(http_.uploadUserInfo(),
             {{"filedata", filedata}, {"userId", userId}, {"filename", filename}}, std::move(ok), std::move(ng));
}

void UserCenterService::changeUserNameUserIdOkBlockNgBlock(const std::string& name, const std::string& userId,
                                                           OkBlock ok, NgBlock ng) {
  postSimple(http_.uploadUserInfo(), {{"name", name}, {"userId", userId}}, std::move(ok),
             std::move(ng));
}

void UserCenterService::uploadLogsDescriptionOkBlockNgBlock(const std::string& description, OkBlock ok,
                                                            NgBlock ng) {
  // Feedback goes to an address of its own, not to the one the profile changes share.
  postSimple(http_.uploadLogsInterface(),
             {{"userId", storedUserId()}, {"description", description}}, std::move(ok), std::move(ng));
}

void UserCenterService::modifyPhoneCountryCodeOkBlockNgBlock(const std::string& mobile,
                                                             const std::string& countryCode, OkBlock ok,
                                                             NgBlock ng) {
  postWithWords({{"phone", {{"mobile", mobile}, {"countryCode", countryCode}}}, {"userId", storedUserId()}},
                serverTroubleText(),
                [](const nlohmann::json& reply, const OkBlock& ok, const NgBlock& ng) {
                  // Looser than the other judges: with an outer status of 0, anything but this
                  // word is a success, even a reply with no inner status.
                  if (innerWord(reply, "mobileExist")) {
                    ng(hud(platform::localized("此手机号码已存在！")));
                  } else {
                    ok(reply);
                  }
                },
                std::move(ok), std::move(ng));
}

void UserCenterService::verifyCodeMobileCountryCodeOkBlockNgBlock(const std::string& code, const std::string& mobile,
                                                                  const std::string& countryCode, OkBlock ok,
                                                                  NgBlock ng) {
  postWithWords(
      {{"phone", {{"mobile", mobile}, {"countryCode", countryCode}, {"autoCode", code}}}, {"userId", storedUserId()}},
      platform::localized(networkTrouble()),
      [](const nlohmann::json& reply, const OkBlock& ok, const NgBlock& ng) {
        // Only a confirmed change counts: the caller signs the user out next.
        if (innerWord(reply, "ativieCodeOverdue")) {
          ng(hud(platform::localized("验证码过期，请重新获取！")));
        } else if (innerWord(reply, "activeCodeError")) {
          // Both words are tested before the inner status, so a reply carrying one of them fails
          // even if its status is 1.
          ng(hud(platform::localized("验证码不正确")));
        } else if (innerStatusIsOne(reply)) {
          ok(reply);
        } else {
          ng(hud(platform::localized("修改失败，请稍后重试")));
        }
      },
      std::move(ok), std::move(ng));
}

void UserCenterService::modifyEmailOkBlockNgBlock(const std::string& email, OkBlock ok, NgBlock ng) {
  postWithWords({{"email", email}, {"userId", storedUserId()}}, serverTroubleText(),
                [](const nlohmann::json& reply, const OkBlock& ok, const NgBlock& ng) {
                  // The status is tested before the word here, so an inner status of 1 wins even
                  // if "emailExist" is present too.
                  if (innerStatusIsOne(reply)) {
                    ok(reply);
                  } else if (innerWord(reply, "emailExist")) {
                    ng(hud(platform::localized("此邮箱已绑定，请输入新邮箱")));
                  } else {
                    // A reply with neither mark fails, so an address is never taken as accepted by
                    // default.
                    ng(hud(serverTroubleText()));
                  }
                },
                std::move(ok), std::move(ng));
}

void UserCenterService::modifyPWDNewPwdOkBlockNgBlock(const std::string& oldPwd, const std::string& newPwd,
                                                      OkBlock ok, NgBlock ng) {
  postWithWords({{"oldPass", oldPwd}, {"newPass", newPwd}, {"userId", storedUserId()}}, serverTroubleText(),
                [](const nlohmann::json& reply, const OkBlock& ok, const NgBlock& ng) {
                  // {"status":0,"result":{"status":0,"result":"wrong old password"}} fails this
                  // test and gets the text about the old password. With any other word, or none,
                  // the general failure text is shown.
                  if (innerStatusIsOne(reply)) {
                    ok(reply);
                  } else if (innerWord(reply, "wrong old password")) {
                    ng(hud(platform::localized("旧密码输入有误，请重新输入！")));
                  } else {
                    ng(hud(platform::localized("修改失败，请稍后重试")));
                  }
                },
                std::move(ok), std::move(ng));
}
