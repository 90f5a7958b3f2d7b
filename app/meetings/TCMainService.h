#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCBaseService.h"
#include "app/infra/TCHttpUtil.h"
#include "app/meetings/ConfListItem.h"
#include "app/uikit/TCAction.h"

// The side menu's rows, the recent meetings the passcode field offers and the refresh of the
// stored meeting history (setting "confListHistory"). The history keeps what the passcode
// field reads: at most TCReplyTextLimits::kRecentMeetings entries, each its host's name (cut
// to a name's bound) and its passcode; an entry of another shape is left out, both when a
// reply is stored and when a list stored before is read (which is then stored trimmed). The
// list read is kept until the store changes, so typing converts nothing.
// Main thread only.
class TCMainService : public TCBaseService {
 public:
  using ResultBlock = std::function<void(const nlohmann::json& result)>;
  static constexpr std::size_t kMaxRecentMeetings = 4;

  explicit TCMainService(TCHttpUtil& http = TCHttpUtil::sharedHttpUtil(),
                         platform::SettingsStore& store = platform::SettingsStore::standard());

  static std::shared_ptr<TCMainService> sharedMainService();

  // The user (cell id 0), the WeChat invitation when WeChat is installed (1), the contacts
  // when "showContacts" is on (3) and the settings (6), built anew on each call.
  std::vector<MenuItem> menuDataSource() const;
  // The own room followed by the stored history; with a typed text, only the entries whose
  // passcode contains it, each with its styled `facadName`; at most four.
  std::vector<ConfListItem> arrConfList(std::string_view typed) const;
  // Posts {userId}; status 0 with a list stores what the history keeps of it and hands that
  // to `ok`; another status stores an empty history; every failure reaches `ng` with the 1003
  // server-trouble record, a transport failure or an unusable reply leaving the history.
  void initAppDataNgBlock(ResultBlock ok, NgBlock ng);

  // What the history keeps of a list of recent meetings, in order.
  static nlohmann::json keptHistory(const nlohmann::json& list);
  // Entries of the stored history looked at so far (each stored entry read, kept or not).
  std::uint64_t storedEntriesRead() const { return storedEntriesRead_; }

 private:
  // The own room and the stored history as records, read again after the store changed.
  void readHistoryIfChanged() const;

  TCHttpUtil& http_;
  NSUserDefaultsTCUserDefaults defaults_;
  mutable std::optional<std::uint64_t> historyReadAt_;  // the store's change count then
  mutable std::vector<ConfListItem> candidates_;         // the own room, then the history
  mutable std::uint64_t storedEntriesRead_ = 0;
};
