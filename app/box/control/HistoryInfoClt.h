#pragma once

#include <optional>
#include <string>
#include <vector>

// The telephone numbers that the box was last asked to dial, per signed-in account, newest
// first, at most three: the property list "HistoryInfo.plist" in the sandbox's Library
// folder, seeded from the resource of the same name when missing. Every call reads the
// whole file; recording writes it whole through a temporary file and a rename, readable by
// the user only. Main thread only.
class HistoryInfoClt {
 public:
  static constexpr std::size_t kMaxRecentCallNums = 3;

  static std::string getHistroyInfoFilePath();
  // The account's numbers as stored; nothing for an empty account or one without numbers.
  static std::optional<std::vector<std::string>> getRecentCallNum(const std::optional<std::string>& loginName);
  // Moves or puts the number in front of the account's list; false for an empty account or
  // number and when the file could not be written, or was neither read nor kept aside (it is
  // then left as it was).
  static bool addRecentCallNumWithCallNum(const std::optional<std::string>& loginName,
                                          const std::optional<std::string>& callNum);
};
