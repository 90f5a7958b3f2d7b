/*
 * Sorts texts into a locale's alphabetical sections and compares them with ICU. The constructor
 * flattens ICU's index buckets into a title list and a bucket-to-section table, which the const
 * lookups then only read. Either ICU object may be null after a failure, so lookups test for it
 * and fall back to the "#" section or to byte order.
 */
#include "platform/foundation/indexed_collation.h"

#include <cstdlib>

#include <unicode/alphaindex.h>
#include <unicode/coll.h>
#include <unicode/unistr.h>

namespace platform {

// Buckets of the locale's index mapped onto our sections: every letter bucket its own
// section, the others (underflow, inflow, overflow) the trailing "#".
struct IndexedCollation::Index {
  std::unique_ptr<icu::Collator> collator;
  std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> buckets;
  std::vector<int> sectionOfBucket;
};

namespace {

icu::UnicodeString unicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

}  // namespace

const IndexedCollation& IndexedCollation::current() {
  // The environment is read on the first call only; a later change of the variable has no effect.
  // An empty value counts as unset.
  static const IndexedCollation collation([] {
    const char* env = std::getenv("DUV_LOCALE");
    return std::string(env && *env ? env : "zh_CN");
  }());
  return collation;
}

IndexedCollation::IndexedCollation(const std::string& locale) : locale_(locale), index_(std::make_unique<Index>()) {
  const icu::Locale loc(locale.c_str());
  UErrorCode status = U_ZERO_ERROR;
  index_->collator.reset(icu::Collator::createInstance(loc, status));
  if (U_FAILURE(status)) index_->collator.reset();

  status = U_ZERO_ERROR;
  icu::AlphabeticIndex builder(loc, status);
  if (U_SUCCESS(status)) index_->buckets.reset(builder.buildImmutableIndex(status));
  // Catches a failure of the builder's own construction as well as of the build, since both report
  // through `status`.
  if (U_FAILURE(status)) index_->buckets.reset();

  std::vector<int> others;
  if (index_->buckets) {
    for (int32_t i = 0; i < index_->buckets->getBucketCount(); ++i) {
      const auto* bucket = index_->buckets->getBucket(i);
      if (bucket->getLabelType() == U_ALPHAINDEX_NORMAL) {
        std::string label;
        bucket->getLabel().toUTF8String(label);
        index_->sectionOfBucket.push_back(static_cast<int>(titles_.size()));
        titles_.push_back(label);
      } else {
        // A placeholder: the "#" section's number is known only once every letter is counted. With
        // one bucket before A to Z and one after, A gets 0, Z gets 25, and both outer buckets are
        // later set to 26.
        index_->sectionOfBucket.push_back(-1);
        others.push_back(i);
      }
    }
  }
  const int other = static_cast<int>(titles_.size());
  titles_.push_back("#");
  for (int i : others) index_->sectionOfBucket[static_cast<std::size_t>(i)] = other;
}

// Defined here, where Index is complete, as unique_ptr needs that to delete it.
IndexedCollation::~IndexedCollation() = default;

std::vector<std::string> IndexedCollation::sectionIndexTitles() const {
  std::vector<std::string> titles{kSearchIndexTitle};
  titles.insert(titles.end(), titles_.begin(), titles_.end());
  return titles;
}

int IndexedCollation::sectionForSectionIndexTitleAtIndex(int index) const {
  // Entry 0 is the search field, so valid entries run from 1 to the number of titles: entry 1
  // gives section 0.
  if (index <= 0 || index > static_cast<int>(titles_.size())) return -1;
  return index - 1;
}

int IndexedCollation::sectionForKey(std::string_view key) const {
  const int last = static_cast<int>(titles_.size()) - 1;
  if (!index_->buckets) return last;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t bucket = index_->buckets->getBucketIndex(unicode(key), status);
  if (U_FAILURE(status) || bucket < 0 || bucket >= static_cast<int32_t>(index_->sectionOfBucket.size())) return last;
  return index_->sectionOfBucket[static_cast<std::size_t>(bucket)];
}

int IndexedCollation::compare(std::string_view a, std::string_view b) const {
  if (!index_->collator) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  const auto r = index_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a.compare(b);
  return r;
}

}  // namespace platform
