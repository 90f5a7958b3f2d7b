#include "app/meetings/TCMainService.h"

#include "app/meetings/MeetingReply.h"
#include "app/meetings/MeetingService.h"
#include "app/meetings/TCMeetingInvitation.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string_format.h"

TCMainService::TCMainService(TCHttpUtil& http, platform::SettingsStore& store) : http_(http), defaults_(store) {}

std::shared_ptr<TCMainService> TCMainService::sharedMainService() {
  static const std::shared_ptr<TCMainService> instance = std::make_shared<TCMainService>();
  return instance;
}

std::vector<MenuItem> TCMainService::menuDataSource() const {
  using TCResourceImage::imageNamed;
  std::vector<MenuItem> rows;
  rows.emplace_back(imageNamed("avatar_01"), defaults_.store().string("name").value_or(""), 0, 0);
  if (TCMeetingInvitation::isWXInstalled()) {
    rows.emplace_back(imageNamed("icon_wex"), platform::localized("微信邀请"), 0, 1);
  }
  if (defaults_.showContacts()) {
    rows.emplace_back(imageNamed("menu_contact"), platform::localized("通讯录"), 0, 3);
  }
  rows.emplace_back(imageNamed("menu_setting"), platform::localized("设置"), 0, 6);
  return rows;
}

std::vector<ConfListItem> TCMainService::arrConfList(std::string_view typed) const {
  const auto& store = defaults_.store();
  nlohmann::json candidates = nlohmann::json::array();
  nlohmann::json own = {{"email", ""}, {"hostName", platform::localized("我")}};
  if (auto pcode1 = store.string("pcode1")) own["pcode2"] = *pcode1;
  if (auto name = store.string("name")) own["selfName"] = *name;
  candidates.push_back(std::move(own));
  if (const auto history = defaults_.confListHistory()) {
    const auto list = platform::jsonFromPlist(*history);
    if (list.is_array()) candidates.insert(candidates.end(), list.begin(), list.end());
  }

  std::vector<ConfListItem> out;
  for (const auto& candidate : candidates) {
    if (out.size() == kMaxRecentMeetings) break;
    auto item = ConfListItem::fromDictionary(candidate);
    if (!item) continue;
    if (typed.empty()) {
      out.push_back(std::move(*item));
      continue;
    }
    const auto pcode2 = item->pcode2().text();
    const auto at = pcode2 ? pcode2->find(typed) : std::string::npos;
    if (at == std::string::npos) continue;
    platform::AttributedString facade(*pcode2);
    facade.addColor(at, typed.size(), TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
    facade.append(platform::AttributedString(
        platform::format("(%@%@)", TCNameText::shown(item->hostName().str()), platform::localized("的会议"))));
    item->setFacadName(std::move(facade));
    out.push_back(std::move(*item));
  }
  return out;
}

void TCMainService::initAppDataNgBlock(ResultBlock ok, NgBlock ng) {
  const auto userId = defaults_.userId();
  const nlohmann::json body = {{"userId", userId ? platform::jsonFromPlist(*userId) : nlohmann::json("")}};
  auto fail = [ng](const FailureRecord&) {
    if (ng) ng(MeetingService::serverTrouble());
  };
  platform::SettingsStore* store = &defaults_.store();
  http_.postRequestUrlParaOkBlockNgBlock(
      http_.getTimelyconfListInterface(), body,
      [store, ok, fail](const nlohmann::json& reply) {
        NSUserDefaultsTCUserDefaults defaults(*store);
        const auto status = MeetingReply::status(reply);
        if (!status) return fail({});
        if (*status != 0) {
          defaults.setConfListHistory(platform::PlistValue(platform::PlistValue::Array{}));
          return fail({});
        }
        const auto result = reply.find("result");
        if (result == reply.end() || !result->is_array()) return fail({});
        defaults.setConfListHistory(platform::plistFromJson(*result));
        if (ok) ok(*result);
      },
      fail);
}
