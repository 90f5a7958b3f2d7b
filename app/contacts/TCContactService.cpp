/*
 * Supplies contacts from two sources: the device address book and a remote directory. reloadData()
 * turns address book people into cards, files them into collation sections and keeps the result
 * for partitionedContacts(). Directory calls build a URL from settings and caller values, then
 * pass through request(), which checks the reply before the success block sees it and turns every
 * failure into one record. The static parsers then make typed records from that checked result.
 * Address book completions check a shared alive flag before touching the service, since they can
 * run after it is destroyed.
 */
#include "app/contacts/TCContactService.h"

#include <cstdlib>

#include "app/infra/TCHttpUtil.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/text_transform.h"
#include "platform/runloop/main_loop.h"

namespace {

bool isBlank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f'; }

// Leading and trailing white space removed (ASCII white space and the ideographic blank).
std::string trimmed(const std::string& text) {
  // In UTF-8 this blank takes three bytes, so it is compared and skipped as a unit; the
  // single-byte test in isBlank() cannot match it.
  static const std::string kIdeographicSpace = "\u3000";
  std::size_t b = 0, e = text.size();
  for (;;) {
    if (b < e && isBlank(static_cast<unsigned char>(text[b]))) {
      ++b;
    } else if (text.compare(b, kIdeographicSpace.size(), kIdeographicSpace) == 0 && b + kIdeographicSpace.size() <= e) {
      b += kIdeographicSpace.size();
    } else {
      break;
    }
  }
  // The end is trimmed down to b at most, so text made of blanks alone gives an empty string and
  // no range turns negative.
  for (;;) {
    if (e > b && isBlank(static_cast<unsigned char>(text[e - 1]))) {
      --e;
    } else if (e >= b + kIdeographicSpace.size() &&
               text.compare(e - kIdeographicSpace.size(), kIdeographicSpace.size(), kIdeographicSpace) == 0) {
      e -= kIdeographicSpace.size();
    } else {
      break;
    }
  }
  return text.substr(b, e - b);
}

// Cuts at the ASCII space alone, and neighbouring spaces give an empty piece: "li  138" becomes
// "li", "" and "138". There is always at least one piece, even for empty text.
std::vector<std::string> splitAtBlanks(const std::string& text) {
  std::vector<std::string> terms;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(' ', start);
    terms.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return terms;
    start = at + 1;
  }
}

// A plain number: an optional sign, digits, and at most one decimal point among them.
bool isPlainNumber(const std::string& term) {
  // The sign is skipped here and the digit flag decides at the end, so "+86" and "1.5" pass while
  // "+", "." and "1.2.3" do not.
  std::size_t i = term.size() > 0 && (term[0] == '-' || term[0] == '+') ? 1 : 0;
  bool digit = false, point = false;
  for (; i < term.size(); ++i) {
    if (term[i] >= '0' && term[i] <= '9') {
      digit = true;
    } else if (term[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// foldedTerm must already be case-folded, as only the field is folded here. An absent field never
// matches; an empty term matches any field that is present.
bool containsFolded(const std::optional<std::string>& field, const std::string& foldedTerm) {
  return field && platform::TextTransform::foldCase(*field).find(foldedTerm) != std::string::npos;
}

bool anyContainsFolded(const std::optional<std::vector<std::string>>& fields, const std::string& foldedTerm) {
  if (!fields) return false;
  for (const auto& f : *fields) {
    if (platform::TextTransform::foldCase(f).find(foldedTerm) != std::string::npos) return true;
  }
  return false;
}

// A status that is an integer, or decimal text of one; anything else is no status.
std::optional<long long> integerStatus(const nlohmann::json& reply) {
  const auto it = reply.find("status");
  if (it == reply.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_number_unsigned()) return static_cast<long long>(it->get<unsigned long long>());
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    // Eighteen characters fit a 64-bit integer whatever the digits, so strtoll cannot overflow and
    // its range error needs no check.
    if (s.empty() || s.size() > 18) return std::nullopt;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // The whole text must be used up: "0" gives 0, while "0x" stops at the x and counts as no
    // status.
    if (end != s.c_str() + s.size()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

// A member that, when present and not null, must be a list.
bool listOrMissing(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() || it->is_array();
}

// Builds records in list order and leaves out elements for which make returns null, so the output
// can be shorter than the input. A value that is not a list, null included, gives no records.
template <class Record, class Make>
std::vector<std::shared_ptr<Record>> recordsOf(const nlohmann::json& list, Make make) {
  std::vector<std::shared_ptr<Record>> out;
  if (!list.is_array()) return out;
  for (const auto& e : list) {
    if (auto r = make(e)) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

TCContactService::TCContactService(TCHttpUtil& http, platform::AddressBook& addressBook,
                                   platform::SettingsStore& store, const platform::IndexedCollation& collation)
    : http_(http), addressBook_(addressBook), store_(store), collation_(collation) {}

// Queued completions share this flag by pointer, so they can still read it once the service is
// gone and return before using this.
TCContactService::~TCContactService() { *alive_ = false; }

TCContactService& TCContactService::sharedContactService() {
  static const auto service = std::make_shared<TCContactService>(
      TCHttpUtil::sharedHttpUtil(), platform::AddressBook::shared(), platform::SettingsStore::standard());
  return *service;
}

FailureRecord TCContactService::failureRecord() {
  return FailureRecord::make(kFailureCode, platform::localized(kFailureText), NSMachErrorDomain);
}

// --- address book

void TCContactService::reloadData(ReloadCompletion done) {
  auto& loop = platform::MainLoop::shared();
  // Off the main thread the call posts itself and returns at once; the second pass then takes the
  // path below. If the service is destroyed before that, done is never called.
  if (!loop.isMainThread()) {
    // The book and the sections belong to the main thread.
    loop.post([this, alive = alive_, done = std::move(done)]() mutable {
      if (*alive) reloadData(std::move(done));
    });
    return;
  }
  addressBook_.loadPeople([this, alive = alive_, done = std::move(done)](
                              std::vector<platform::AddressBookPerson> people,
                              std::optional<platform::AddressBookError> error) {
    if (!*alive) return;
    if (error) {
      // Returning before the sections are replaced keeps the last good ones on a failed load.
      if (done) done(std::nullopt, failureRecord());
      return;
    }
    PersonCardList contacts;
    contacts.reserve(people.size());
    for (const auto& p : people) {
      // People without any name part are not listed.
      if (!p.compositeName()) continue;
      contacts.push_back(PersonCard::initWithRecordRefFieldMask(p, PersonCard::kAddressBookMask));
    }
    setPartitionedContactsWithContacts(contacts);
    // done receives a copy of the sections, so later changes to the stored ones do not reach it.
    if (done) done(*partitioned_, std::nullopt);
  });
}

const TCContactService::Sections& TCContactService::partitionedContacts() {
  // Before the first load, callers get one empty section per collation title, so section indexes
  // already line up with the titles.
  if (!partitioned_) partitioned_ = emptyPartitionedArray();
  return *partitioned_;
}

TCContactService::Sections TCContactService::emptyPartitionedArray() const {
  return Sections(collation_.sectionTitles().size());
}

void TCContactService::setPartitionedContactsWithContacts(const PersonCardList& contacts) {
  // The new sections are built aside and moved in at the end, replacing the old ones whole rather
  // than adding to them.
  Sections sections = emptyPartitionedArray();
  for (const auto& c : contacts) {
    if (!c) continue;
    const auto& last = c->lastName();
    // An empty family name counts as missing, so such a card is filed under its composite name, or
    // under "" if that is absent too.
    const std::string key = last && !last->empty() ? *last : c->compositeName().value_or("");
    const int s = collation_.sectionForKey(key);
    // A card is left out when the collation's index falls outside the sections, which guards the
    // subscript.
    if (s >= 0 && static_cast<std::size_t>(s) < sections.size()) sections[static_cast<std::size_t>(s)].push_back(c);
  }
  auto text = [](const std::optional<std::string>& t) -> const std::string& {
    // The helper returns a reference, so absent text needs a string that outlives the call.
    static const std::string kEmpty;
    return t ? *t : kEmpty;
  };
  for (auto& section : sections) {
    collation_.sort(section, [&](const PersonCardPtr& p) -> const std::string& { return text(p->lastNameOrCompositeName()); });
    // Runs of one family name, each by given name.
    for (auto b = section.begin(); b != section.end();) {
      auto e = b;
      while (e != section.end() && text((*e)->lastNameOrCompositeName()) == text((*b)->lastNameOrCompositeName())) ++e;
      PersonCardList run(b, e);
      collation_.sort(run, [&](const PersonCardPtr& p) -> const std::string& { return text(p->firstNameOrCompositeName()); });
      std::copy(run.begin(), run.end(), b);
      b = e;
    }
  }
  partitioned_ = std::move(sections);
}

// Trims, splits and folds the text once, so the returned predicate does not repeat that for each
// card. It owns its terms and can outlive both the text and the service.
TCContactService::Predicate TCContactService::searchPredicte(const std::string& text) {
  const std::string t = trimmed(text);
  struct Term {
    std::string folded;
    bool number;
  };
  std::vector<Term> terms;
  if (!t.empty()) {
    for (auto& piece : splitAtBlanks(t)) terms.push_back({platform::TextTransform::foldCase(piece), isPlainNumber(piece)});
  }
  return [terms = std::move(terms)](const PersonCard& card) {
    // Terms are joined by "and", the fields for one term by "or". For "li 138", one field must
    // contain "li" and another, or the same one, "138". Without terms the loop is skipped and
    // every card matches.
    for (const auto& term : terms) {
      bool hit = containsFolded(card.compositeName(), term.folded) || anyContainsFolded(card.emails(), term.folded) ||
                 containsFolded(card.cnLetter(), term.folded);
      // Postal addresses are searched too, but only when the cheaper fields gave no hit.
      if (!hit && card.addresses()) {
        for (const auto& a : *card.addresses()) {
          if (containsFolded(a.street, term.folded) || containsFolded(a.city, term.folded) ||
              containsFolded(a.zip, term.folded) || containsFolded(a.country, term.folded) ||
              containsFolded(a.countryCode, term.folded)) {
            hit = true;
            break;
          }
        }
      }
      // Phones are tried for numeric terms alone, so letters never match through a phone field.
      if (!hit && term.number) hit = anyContainsFolded(card.sanitizedPhones(), term.folded);
      if (!hit) return false;
    }
    return true;
  };
}

// --- directory

std::string TCContactService::deploymentLetter() const {
  static const char* const kLetters[] = {"", "a", "b", "c", "d"};
  const std::int64_t i = store_.integer("deployment");
  // The range check comes before the subscript: 3 gives "c", while 4, 9 and -1 all give "d".
  if (i < 0 || i >= 4) return kLetters[4];
  return kLetters[i];
}

std::string TCContactService::enterpriseContactsUrl(const std::string& nodeId, const std::string& userId) const {
  // Every caller-given value is escaped as one component, so none can add query items.
  return http_.getEnterpriseContacts() + TCHttpUtil::percentEncodeQueryComponent(nodeId) + "?" +
         TCHttpUtil::queryString({{"wqz_p", deploymentLetter()}, {"user_id", userId}});
}

std::string TCContactService::searchEnterpriseContactsUrl(const std::string& userId, const std::string& keyword,
                                                          const std::optional<std::string>& limit) const {
  std::vector<std::pair<std::string, std::string>> items = {
      {"wqz_p", deploymentLetter()}, {"user_id", userId}, {"keyword", "'" + keyword + "'"}};
  if (limit) items.emplace_back("limit", *limit);
  // The organization item is added only when a non-empty id is stored; otherwise the search
  // carries no such item.
  if (auto organization = store_.string("organizationId"); organization && !organization->empty()) {
    items.emplace_back("organization_id", *organization);
  }
  return http_.searchFromEnterpriseContacts() + TCHttpUtil::queryString(items);
}

void TCContactService::getEnterpriseContactsByNodeIdUserIdOkBlockNgBlock(const std::string& nodeId,
                                                                         const std::string& userId, ResultBlock ok,
                                                                         NgBlock ng) {
  request(enterpriseContactsUrl(nodeId, userId), Shape::Unit, std::move(ok), std::move(ng));
}

void TCContactService::searchFromEnterpriseContactsByUserIdKeywordLimitOkBlockNgBlock(
    const std::string& userId, const std::string& keyword, const std::optional<std::string>& limit, ResultBlock ok,
    NgBlock ng) {
  request(searchEnterpriseContactsUrl(userId, keyword, limit), Shape::Search, std::move(ok), std::move(ng));
}

// Shared path of both directory calls. Exactly one of ok and ng is called for a delivered reply,
// and either may be empty. The callbacks do not capture the service, so they need no alive check.
void TCContactService::request(const std::string& url, Shape shape, ResultBlock ok, NgBlock ng) {
  auto fail = [ng] {
    if (ng) ng(failureRecord());
  };
  http_.requestUrlOkBlockNgBlock(
      url,
      [shape, ok = std::move(ok), fail](const nlohmann::json& reply) {
        // Only a reply of the expected shape is success; anything else is the one failure.
        if (!reply.is_object()) return fail();
        const auto status = integerStatus(reply);
        // Both a missing status and a nonzero one fail; 0 and "0" pass.
        if (!status || *status != 0) return fail();
        const auto result = reply.find("result");
        if (result == reply.end() || !result->is_object()) return fail();
        // A unit reply nests its lists one level deeper, as result.nodes.nodes and
        // result.nodes.contacts, while a search reply has result.contacts. Missing or null members
        // pass and are later read as empty lists.
        if (shape == Shape::Unit) {
          const auto nodes = result->find("nodes");
          if (nodes != result->end() && !nodes->is_null() &&
              (!nodes->is_object() || !listOrMissing(*nodes, "nodes") || !listOrMissing(*nodes, "contacts"))) {
            return fail();
          }
        } else if (!listOrMissing(*result, "contacts")) {
          return fail();
        }
        if (ok) ok(*result);
      },
      [fail](const FailureRecord&) { fail(); });
}

void TCContactService::checkHasEnterprise(EnterpriseCompletion done) {
  // With no stored user id the request still goes out, with an empty one.
  const std::string userId = store_.string("userId").value_or("");
  getEnterpriseContactsByNodeIdUserIdOkBlockNgBlock(
      "0", userId,
      [done](const nlohmann::json& result) {
        const auto unit = unitFromResult(result);
        // The answer rests on child units alone: a reply with people but no units gives false. The
        // node handed over is the first in the list.
        if (done) done(!unit.nodes.empty(), unit.nodes.empty() ? nullptr : unit.nodes.front());
      },
      [done](const FailureRecord&) {
        // A failed request reports the same as a user without a directory.
        if (done) done(false, nullptr);
      });
}

// Checks the outer shape itself, so it also accepts a result that has not been through request();
// an unexpected shape gives an empty unit.
TCDirectoryUnit TCContactService::unitFromResult(const nlohmann::json& result) {
  TCDirectoryUnit unit;
  if (!result.is_object()) return unit;
  const auto nodes = result.find("nodes");
  if (nodes == result.end() || !nodes->is_object()) return unit;
  if (const auto it = nodes->find("nodes"); it != nodes->end()) unit.nodes = recordsOf<Nodes>(*it, Nodes::fromDictionary);
  if (const auto it = nodes->find("contacts"); it != nodes->end()) {
    unit.contacts = recordsOf<EnterpriseContact>(*it, EnterpriseContact::initWithDictionary);
  }
  return unit;
}

// A missing contacts member and one that is not a list both give an empty vector.
std::vector<EnterpriseContactPtr> TCContactService::contactsFromResult(const nlohmann::json& result) {
  if (!result.is_object()) return {};
  const auto it = result.find("contacts");
  if (it == result.end()) return {};
  return recordsOf<EnterpriseContact>(*it, EnterpriseContact::initWithDictionary);
}
