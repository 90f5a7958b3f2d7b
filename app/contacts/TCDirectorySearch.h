#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/contacts/TCContactService.h"
#include "platform/foundation/settings_store.h"

// Directory searches of one search screen, typed one after the other: only the reply to the
// latest text is applied, so a slow reply to an older text never replaces newer results.
// Failures change nothing. Main thread only.
class TCDirectorySearch {
 public:
  using Apply = std::function<void(std::vector<EnterpriseContactPtr> people)>;

  TCDirectorySearch(TCContactService& service, platform::SettingsStore& store, std::string limit)
      : service_(service), store_(store), limit_(std::move(limit)) {}

  // Searches for `text` as the signed-in user; `apply` runs with the people found, unless a
  // newer search was started meanwhile.
  void search(const std::string& text, Apply apply);

 private:
  TCContactService& service_;
  platform::SettingsStore& store_;
  const std::string limit_;
  std::shared_ptr<std::uint64_t> latest_ = std::make_shared<std::uint64_t>(0);
};
