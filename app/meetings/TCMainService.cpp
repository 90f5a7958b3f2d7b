/*
 * Builds the side menu, offers recent meetings for a typed passcode and refreshes the stored
 * meeting history from the server. Both ways into the history, a server reply and a list already
 * in the settings, pass through keptEntry, so the same limits apply to each. initAppDataNgBlock
 * writes only to the settings store; arrConfList notices the store's new change count and rebuilds
 * candidates_ through readHistoryIfChanged. The settings store is thus the link between the two,
 * and they need no direct call.
 */
#include "app/meetings/TCMainService.h"

#include "app/infra/TCReplyTextLimits.h"
#include "app/meetings/MeetingReply.h"
#include "app/meetings/MeetingService.h"
#include "app/meetings/TCMeetingInvitation.h"
#include "app/uikit/TCNameText.h"
#include "app/uikit/TCResourceImage.h"
#include "app/uikit/TCThemeHelper.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string_format.h"

// http_ is held as a reference, so the HTTP helper must outlive this service.
TCMainService::TCMainService(TCHttpUtil& http, platform::SettingsStore& store) : http_(http), defaults_(store) {}

std::shared_ptr<TCMainService> TCMainService::sharedMainService() {
  // Built on the first call with the default helper and store, and kept until the program ends.
  static const std::shared_ptr<TCMainService> instance = std::make_shared<TCMainService>();
  return instance;
}

std::vector<MenuItem> TCMainService::menuDataSource() const {
  using TCResourceImage::imageNamed;
  std::vector<MenuItem> rows;
  // The last number identifies the row whatever its position: with WeChat and the contacts both
  // left out, the settings row is second but still carries 6.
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

namespace {

using TCReplyTextLimits::Kind;

// What the history keeps of one entry: the host's name, cut to a name's bound, and the
// passcode; nothing for an entry that is no object, or whose name or passcode is a list, an
// object or a passcode past its bound.
std::optional<nlohmann::json> keptEntry(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  nlohmann::json kept = nlohmann::json::object();
  // A null name or passcode counts as absent and does not reject the entry, so an empty object is
  // kept as an empty object.
  if (const auto host = entry.find("hostName"); host != entry.end() && !host->is_null()) {
    auto name = TCReplyTextLimits::storedName(*host);
    if (!name) return std::nullopt;
    kept["hostName"] = std::move(*name);
  }
  if (const auto code = entry.find("pcode2"); code != entry.end() && !code->is_null()) {
    if (!TCReplyTextLimits::fits(*code, Kind::Code)) return std::nullopt;
    kept["pcode2"] = *code;
  }
  return kept;
}

// A stored entry as JSON, only the members the history keeps converted: a list or
// dictionary there becomes an empty list, which keptEntry refuses.
nlohmann::json storedEntry(const platform::PlistValue& entry) {
  // The null returned here is no object, so keptEntry drops the entry.
  if (!entry.dictionary()) return nullptr;
  nlohmann::json out = nlohmann::json::object();
  for (const char* key : {"hostName", "pcode2"}) {
    const auto* member = entry.find(key);
    if (!member) continue;
    // The empty list stands in for a nested value, which spares converting contents that would be
    // refused anyway.
    out[key] = member->array() || member->dictionary() ? nlohmann::json::array() : platform::jsonFromPlist(*member);
  }
  return out;
}

}  // namespace

nlohmann::json TCMainService::keptHistory(const nlohmann::json& list) {
  nlohmann::json kept = nlohmann::json::array();
  if (!list.is_array()) return kept;
  for (const auto& entry : list) {
    // The limit counts kept entries, so a refused one does not use up a place and the scan goes on
    // to the next.
    if (kept.size() == TCReplyTextLimits::kRecentMeetings) break;
    if (auto k = keptEntry(entry)) kept.push_back(std::move(*k));
  }
  return kept;
}

void TCMainService::readHistoryIfChanged() const {
  auto& store = defaults_.store();
  // historyReadAt_ is empty at first and equals no count, so the first call always reads.
  if (historyReadAt_ == store.changeCount()) return;
  candidates_.clear();
  nlohmann::json own = {{"email", ""}, {"hostName", platform::localized("我")}};
  // The user's own passcode is stored under pcode2 like that of any other entry, so the search in
  // arrConfList treats the own room the same way.
  if (auto pcode1 = store.string("pcode1")) own["pcode2"] = *pcode1;
  if (auto name = store.string("name")) own["selfName"] = *name;
  candidates_.push_back(*ConfListItem::fromDictionary(own));

  nlohmann::json kept = nlohmann::json::array();
  // A list stored by an earlier version may hold more than the history keeps: stored trimmed.
  bool trim = false;
  if (const auto stored = defaults_.confListHistory()) {
    if (const auto* list = stored->array()) {
      for (const auto& entry : *list) {
        if (kept.size() == TCReplyTextLimits::kRecentMeetings) break;
        ++storedEntriesRead_;
        if (auto k = keptEntry(storedEntry(entry))) kept.push_back(std::move(*k));
      }
    }
    // A stored value that is no list leaves kept empty and differs from it too, so it is replaced
    // by an empty list.
    trim = platform::plistFromJson(kept) != *stored;
  }
  if (trim) store.set("confListHistory", platform::plistFromJson(kept));
  // Taken after the write above, which itself may change the count; taken earlier, it would make
  // the next call read everything again.
  historyReadAt_ = store.changeCount();
  for (const auto& entry : kept) candidates_.push_back(*ConfListItem::fromDictionary(entry));
}

std::vector<ConfListItem> TCMainService::arrConfList(std::string_view typed) const {
  readHistoryIfChanged();
  std::vector<ConfListItem> out;
  for (const auto& candidate : candidates_) {
    // The own room counts towards the four, so with nothing typed at most three history entries
    // follow it.
    if (out.size() == kMaxRecentMeetings) break;
    if (typed.empty()) {
      out.push_back(candidate);
      continue;
    }
    const auto pcode2 = candidate.pcode2().text();
    // An entry without a passcode is treated as no match. Only the first occurrence counts: "23"
    // typed against "1234" gives at = 1, and the two characters from there are coloured.
    const auto at = pcode2 ? pcode2->find(typed) : std::string::npos;
    if (at == std::string::npos) continue;
    ConfListItem item = candidate;
    platform::AttributedString facade(*pcode2);
    facade.addColor(at, typed.size(), TCThemeHelper::sharedGTThemeHelper().getAppMainColor());
    facade.append(platform::AttributedString(
        platform::format("(%@%@)", TCNameText::shown(item.hostName().str()), platform::localized("的会议"))));
    item.setFacadName(std::move(facade));
    out.push_back(std::move(item));
  }
  return out;
}

void TCMainService::initAppDataNgBlock(ResultBlock ok, NgBlock ng) {
  const auto userId = defaults_.userId();
  const nlohmann::json body = {{"userId", userId ? platform::jsonFromPlist(*userId) : nlohmann::json("")}};
  // The received failure is dropped on purpose of uniformity: the caller gets the same record
  // whatever went wrong.
  auto fail = [ng](const FailureRecord&) {
    if (ng) ng(MeetingService::serverTrouble());
  };
  // The reply handler captures the store and not this service, so it does not need the service to
  // be alive when the reply arrives, but it does need the store.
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
        // The trimmed list is both stored and handed on, so the caller sees exactly what a later
        // read will find.
        const auto kept = keptHistory(*result);
        defaults.setConfListHistory(platform::plistFromJson(kept));
        if (ok) ok(kept);
      },
      fail);
}
