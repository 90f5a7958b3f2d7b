/*
 * Stamps each query with a counter value that its reply must still match before the people are
 * applied.
 */
#include "app/contacts/TCDirectorySearch.h"

void TCDirectorySearch::search(const std::string& text, Apply apply) {
  const std::uint64_t sequence = ++*latest_;
  std::weak_ptr<std::uint64_t> latest = latest_;
  service_.searchFromEnterpriseContactsByUserIdKeywordLimitOkBlockNgBlock(
      store_.string("userId").value_or(""), text, limit_,
      [latest, sequence, apply = std::move(apply)](const nlohmann::json& result) {
        // The lock fails once the search object is gone, so a late reply is dropped.
        const auto current = latest.lock();
        if (!current || *current != sequence || !apply) return;
        apply(TCContactService::contactsFromResult(result));
      },
      [](const FailureRecord&) {});
}
