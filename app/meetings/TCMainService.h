#pragma once

#include <functional>
#include <memory>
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
// stored meeting history (setting "confListHistory"). Holds no state of its own.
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
  // Posts {userId}; status 0 with a list stores it as the history and hands it to `ok`;
  // another status stores an empty history; every failure reaches `ng` with the 1003
  // server-trouble record, a transport failure or an unusable reply leaving the history.
  void initAppDataNgBlock(ResultBlock ok, NgBlock ng);

 private:
  TCHttpUtil& http_;
  NSUserDefaultsTCUserDefaults defaults_;
};
