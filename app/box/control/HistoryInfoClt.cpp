/*
 * Keeps a short list of dialled numbers for each login name in one property list, nested as root,
 * "recentCallNum", login name, array of texts. Reading and recording both go through readHistory,
 * which seeds a missing file, and numbersOf, which checks the entry's shape. Recording changes one
 * account's list and writes the whole root back, so the other accounts and root keys are carried
 * along.
 */
#include "app/box/control/HistoryInfoClt.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/infra/TCLog.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/stored_dictionary.h"
#include "platform/foundation/system_folders.h"

namespace {

constexpr const char* kRecentCallNum = "recentCallNum";

// The root dictionary, the seed copied in first when there is no file; empty when the file
// cannot be read, which is then kept aside, or left where it is and not to be written over.
platform::StoredDictionary readHistory(const std::string& path) {
  // The error_code overloads keep file errors from throwing; a failed seeding just leaves
  // readStoredDictionary to deal with the path.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (auto seed = platform::Bundle::main().pathForResource("HistoryInfo", "plist")) {
      std::filesystem::copy_file(*seed, path, ec);
      if (!ec) {
        // The copy can take over the seed's permissions, which may be read-only, so they are
        // replaced by owner read and write.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, ec);
      }
    }
  }
  return platform::readStoredDictionary(path, "recent numbers");
}

// The file is ours but may have been damaged: only a list made of texts counts as a list of
// numbers.
std::optional<std::vector<std::string>> numbersOf(const platform::PlistValue& entry) {
  const auto* list = entry.array();
  if (!list) return std::nullopt;
  std::vector<std::string> numbers;
  for (const auto& item : *list) {
    const std::string* text = item.string();
    // One item that is not text rejects the whole list, while an empty array passes and gives an
    // empty list rather than nothing.
    if (!text) return std::nullopt;
    numbers.push_back(*text);
  }
  return numbers;
}

bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

}  // namespace

std::string HistoryInfoClt::getHistroyInfoFilePath() { return platform::SystemFolders::library() + "/HistoryInfo.plist"; }

std::optional<std::vector<std::string>> HistoryInfoClt::getRecentCallNum(const std::optional<std::string>& loginName) {
  if (isEmpty(loginName)) {
    TC_FLOG << "HistoryInfoClt::getRecentCallNum --loginName is nil";
    return std::nullopt;
  }
  const auto root = readHistory(getHistroyInfoFilePath()).values;
  std::optional<std::vector<std::string>> numbers;
  if (auto all = root.find(kRecentCallNum); all != root.end()) {
    if (const auto* accounts = all->second.dictionary()) {
      if (auto entry = accounts->find(*loginName); entry != accounts->end()) numbers = numbersOf(entry->second);
    }
  }
  if (!numbers) {
    TC_FLOG << "HistoryInfoClt::getRecentCallNum --loginName is nil";
    return std::nullopt;
  }
  TC_FLOG << "HistoryInfoClt::getRecentCallNum count:" << numbers->size();
  return numbers;
}

bool HistoryInfoClt::addRecentCallNumWithCallNum(const std::optional<std::string>& loginName,
                                                 const std::optional<std::string>& callNum) {
  if (isEmpty(loginName)) {
    TC_FLOG << "HistoryInfoClt::addRecentCallNum --loginName is nil";
    return false;
  }
  if (isEmpty(callNum)) {
    TC_FLOG << "HistoryInfoClt::addRecentCallNum --callNum is nil";
    return false;
  }
  TC_FLOG << "HistoryInfoClt::addRecentCallNum loginName:" << duv::LogExcerptOf(*loginName)
          << " callNum:" << duv::LogExcerptOf(*callNum);
  const std::string path = getHistroyInfoFilePath();
  auto [root, mayWrite] = readHistory(path);
  // The root is empty in this case, so going on would replace the unread file with a single
  // account's list.
  if (!mayWrite) {
    TC_FLOG_WARNING << "HistoryInfoClt::addRecentCallNum not written over:" << path;
    return false;
  }

  platform::PlistValue::Dictionary accounts;
  if (auto all = root.find(kRecentCallNum); all != root.end() && all->second.dictionary()) {
    accounts = *all->second.dictionary();
  }
  std::vector<std::string> numbers;
  if (auto entry = accounts.find(*loginName); entry != accounts.end()) {
    // A damaged entry counts as empty here, so the new list replaces it.
    numbers = numbersOf(entry->second).value_or(std::vector<std::string>{});
  }
  // Erasing before inserting makes a repeated number move instead of appearing twice: with A, B, C
  // stored, adding B gives B, A, C. Adding D gives D, A, B, C, which is then cut to D, A, B.
  std::erase(numbers, *callNum);
  numbers.insert(numbers.begin(), *callNum);
  if (numbers.size() > kMaxRecentCallNums) numbers.resize(kMaxRecentCallNums);

  platform::PlistValue::Array list(numbers.begin(), numbers.end());
  accounts[*loginName] = platform::PlistValue(std::move(list));
  // The accounts were copied out of the root above, so the changed copy has to be put back before
  // writing.
  root[kRecentCallNum] = platform::PlistValue(std::move(accounts));
  const bool written = platform::writeStoredDictionary(path, root, "recent numbers");
  if (!written) TC_FLOG_WARNING << "HistoryInfoClt::addRecentCallNum write failed:" << path;
  return written;
}
