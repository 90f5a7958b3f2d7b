#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Alphabetical sections of a locale, as section-indexed lists show them: the locale's index
// letters (A to Z for Chinese and English, Chinese names under the letter of their Mandarin
// reading) and then "#" for everything before, between or after them (digits, symbols,
// other scripts). Sorting uses the locale's collation.
// Immutable after construction; any thread.
class IndexedCollation {
 public:
  // The index entry that stands for the search field in front of the letters.
  static constexpr const char* kSearchIndexTitle = "{search}";

  // The collation of DUV_LOCALE, else "zh_CN".
  static const IndexedCollation& current();
  explicit IndexedCollation(const std::string& locale);
  ~IndexedCollation();
  IndexedCollation(const IndexedCollation&) = delete;
  IndexedCollation& operator=(const IndexedCollation&) = delete;

  const std::string& locale() const { return locale_; }
  const std::vector<std::string>& sectionTitles() const { return titles_; }
  // The search entry, then the section titles.
  std::vector<std::string> sectionIndexTitles() const;
  // The section for an index entry: -1 for the search entry, else its letter's section.
  int sectionForSectionIndexTitleAtIndex(int index) const;
  // The section a text key falls into.
  int sectionForKey(std::string_view key) const;
  // <0, 0, >0 as a sorts before, with or after b in the locale.
  int compare(std::string_view a, std::string_view b) const;

  // Stable sort of records by a text key.
  template <class T, class KeyOf>
  void sort(std::vector<T>& items, KeyOf keyOf) const;

 private:
  struct Index;
  std::string locale_;
  std::unique_ptr<Index> index_;
  std::vector<std::string> titles_;
};

}  // namespace platform

#include <algorithm>

template <class T, class KeyOf>
void platform::IndexedCollation::sort(std::vector<T>& items, KeyOf keyOf) const {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return compare(keyOf(a), keyOf(b)) < 0; });
}
