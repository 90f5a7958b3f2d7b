#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/baselib/FailureRecord.h"
#include "app/contacts/EnterpriseContact.h"
#include "app/contacts/Nodes.h"
#include "app/contacts/records/PersonCard.h"
#include "app/infra/TCBaseService.h"
#include "platform/foundation/indexed_collation.h"
#include "platform/foundation/settings_store.h"
#include "platform/services/address_book.h"

class TCHttpUtil;

// One unit of the directory as its reply carries it: the child units and the people.
// Elements that are not JSON objects are skipped.
struct TCDirectoryUnit {
  std::vector<NodesPtr> nodes;
  std::vector<EnterpriseContactPtr> contacts;
};

// The source of contacts: the address book split into alphabetical sections, the search
// predicate over contact records, and the enterprise directory of the conferencing service
// (one unit, a search, and whether the user has a directory at all).
// Main thread only, except reloadData(), which may be called from any thread.
class TCContactService : public TCBaseService {
 public:
  using Sections = std::vector<PersonCardList>;
  using ReloadCompletion = std::function<void(std::optional<Sections>, std::optional<FailureRecord>)>;
  // The reply's `result` (already checked to have the request's shape).
  using ResultBlock = std::function<void(const nlohmann::json& result)>;
  using NgBlock = std::function<void(const FailureRecord&)>;
  using Predicate = std::function<bool(const PersonCard&)>;
  using EnterpriseCompletion = std::function<void(bool hasEnterprise, NodesPtr root)>;

  static constexpr int kFailureCode = 1003;
  static constexpr const char* kFailureText = "朗越服务器出了小问题，等等再试…";

  TCContactService(TCHttpUtil& http, platform::AddressBook& addressBook, platform::SettingsStore& store,
                   const platform::IndexedCollation& collation = platform::IndexedCollation::current());
  ~TCContactService() override;

  // Over the shared REST client, address book, settings and collation.
  static TCContactService& sharedContactService();

  // Loads the address book and sections it; `done` runs once on the main thread with the
  // new sections, or with no sections and the failure record (the sections then stay).
  void reloadData(ReloadCompletion done);

  const Sections& partitionedContacts();
  void setPartitionedContacts(Sections sections) { partitioned_ = std::move(sections); }
  // One empty section per title of the collation.
  Sections emptyPartitionedArray() const;
  // Sections the records by family name (else display name), sorted by family name and then
  // given name.
  void setPartitionedContactsWithContacts(const PersonCardList& contacts);

  // Every typed term (split at blanks) must be found, ignoring case, in the display name,
  // an e-mail, the Latin search key, or (for a number) the digits of a phone.
  static Predicate searchPredicte(const std::string& text);

  // The directory unit `nodeId` ("0" the root).
  void getEnterpriseContactsByNodeIdUserIdOkBlockNgBlock(const std::string& nodeId, const std::string& userId,
                                                         ResultBlock ok, NgBlock ng);
  // A directory search; `limit` absent leaves the item out.
  void searchFromEnterpriseContactsByUserIdKeywordLimitOkBlockNgBlock(const std::string& userId,
                                                                      const std::string& keyword,
                                                                      const std::optional<std::string>& limit,
                                                                      ResultBlock ok, NgBlock ng);
  // True with the root unit when the signed-in user's directory has at least one unit.
  void checkHasEnterprise(EnterpriseCompletion done);

  // The addresses the two requests use.
  std::string enterpriseContactsUrl(const std::string& nodeId, const std::string& userId) const;
  std::string searchEnterpriseContactsUrl(const std::string& userId, const std::string& keyword,
                                          const std::optional<std::string>& limit) const;
  // "" for deployment 0, then "a" to "d"; 4 and above, and negatives, are "d".
  std::string deploymentLetter() const;

  // The records of a unit reply's `result` and of a search reply's `result`.
  static TCDirectoryUnit unitFromResult(const nlohmann::json& result);
  static std::vector<EnterpriseContactPtr> contactsFromResult(const nlohmann::json& result);

  // The one record every failure of this service gives.
  static FailureRecord failureRecord();

 private:
  enum class Shape { Unit, Search };
  void request(const std::string& url, Shape shape, ResultBlock ok, NgBlock ng);

  TCHttpUtil& http_;
  platform::AddressBook& addressBook_;
  platform::SettingsStore& store_;
  const platform::IndexedCollation& collation_;
  std::optional<Sections> partitioned_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // seen by queued completions
};
