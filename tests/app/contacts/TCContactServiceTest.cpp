/*
 * Tests the service behind the contact screens: loading and sorting the phone's address book,
 * matching search text, and asking the company directory over HTTP. Requests go to a local test
 * server that records what it received, so both the query sent and the handling of the reply can
 * be checked. All results come back through blocks run by the main loop, which is why the helpers
 * pump that loop until an answer is in. Failures of every kind tried here must reach the caller as
 * one and the same record.
 */
#include "app/contacts/TCContactService.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/app/contacts/contacts_fixture.h"

namespace {

using confserver::Reply;
using nlohmann::json;
using platform::AddressBookLabeled;
using platform::AddressBookPerson;

// The id of the unit is appended to this path.
constexpr const char* kUnitPath = "/rest/contacts/organization/getNodeInfoById/";

AddressBookPerson person(std::optional<std::string> first, std::optional<std::string> last,
                         std::optional<std::string> organization = std::nullopt) {
  AddressBookPerson p;
  p.firstName = std::move(first);
  p.lastName = std::move(last);
  p.organization = std::move(organization);
  return p;
}

class TCContactServiceTest : public ::testing::Test, public ContactServiceFixture {
 protected:
  // The main loop is one shared object, so it is reset on both sides of a test to keep leftovers
  // of one test out of the next.
  void SetUp() override { platform::MainLoop::shared().reset(); }
  void TearDown() override { platform::MainLoop::shared().reset(); }

  struct Reloaded {
    // The wait depends on this flag and not on the two optionals, so a call that delivered neither
    // would still be noticed.
    bool done = false;
    std::optional<TCContactService::Sections> sections;
    std::optional<FailureRecord> failure;
  };
  Reloaded reload() {
    Reloaded r;
    service->reloadData([&](std::optional<TCContactService::Sections> s, std::optional<FailureRecord> f) {
      r = {true, std::move(s), std::move(f)};
    });
    // The block writes into the local r by reference, so the loop is pumped here until it has run
    // and r can be returned.
    EXPECT_TRUE(pumpUntil([&] { return r.done; }));
    return r;
  }
  // The display names of one section, by its title.
  std::vector<std::string> section(const TCContactService::Sections& sections, const std::string& title) {
    const auto& titles = collation().sectionTitles();
    // An unknown title gives the index just past the last title. With as many sections as titles,
    // at() below then throws instead of reading a wrong section.
    const auto at = std::find(titles.begin(), titles.end(), title) - titles.begin();
    std::vector<std::string> names;
    for (const auto& c : sections.at(static_cast<std::size_t>(at))) names.push_back(c->compositeName().value_or("?"));
    return names;
  }

  struct Outcome {
    // These are counts and not flags, so a block called twice, or both blocks called, can be told
    // from a single answer.
    int oks = 0, ngs = 0;
    json result;
    std::optional<FailureRecord> failure;
    bool done() const { return oks + ngs > 0; }
  };
  // The block keeps a reference to the outcome, so the outcome must live until the answer is in;
  // fetchUnit and search wait for that before they return.
  TCContactService::ResultBlock okInto(Outcome& o) {
    return [&o](const json& result) {
      ++o.oks;
      o.result = result;
    };
  }
  TCContactService::NgBlock ngInto(Outcome& o) {
    return [&o](const FailureRecord& f) {
      ++o.ngs;
      o.failure = f;
    };
  }
  Outcome fetchUnit(const std::string& node, const std::string& user) {
    Outcome o;
    service->getEnterpriseContactsByNodeIdUserIdOkBlockNgBlock(node, user, okInto(o), ngInto(o));
    EXPECT_TRUE(pumpUntil([&] { return o.done(); }));
    return o;
  }
  Outcome search(const std::string& user, const std::string& keyword, std::optional<std::string> limit) {
    Outcome o;
    service->searchFromEnterpriseContactsByUserIdKeywordLimitOkBlockNgBlock(user, keyword, limit, okInto(o), ngInto(o));
    EXPECT_TRUE(pumpUntil([&] { return o.done(); }));
    return o;
  }
  static void expectTheFailureRecord(const Outcome& o) {
    EXPECT_EQ(o.oks, 0);
    // The fatal check leaves the function when there was no failure, so the optional is not read
    // while empty below.
    ASSERT_EQ(o.ngs, 1);
    EXPECT_EQ(o.failure->code, 1003);
    EXPECT_EQ(o.failure->domain, NSMachErrorDomain);
    EXPECT_EQ(o.failure->message, "朗越服务器出了小问题，等等再试…");
  }
};

TEST_F(TCContactServiceTest, SectionsOrderByFamilyNameThenGivenName) {
  source->setPeople({
      person("晓明", "张"),
      person("三", "张"),
      person(std::nullopt, "张"),             // no given name: ordered by "张" in its run
      person("丽", "李"),
      person("Anna", "Maria"),
      person(std::nullopt, std::nullopt, "Zeta"),  // no family name: by display name
      person("Zed", ""),                     // empty family name: under Z, first there
      person(std::nullopt, std::nullopt),    // no name at all: not listed
  });
  const auto r = reload();
  ASSERT_TRUE(r.sections);
  EXPECT_FALSE(r.failure);
  ASSERT_EQ(r.sections->size(), collation().sectionTitles().size());
  // Within the 张 run the order follows the sound of the given name: san, then xiaoming. The person
  // without a given name is compared as zhang and so comes last of the three.
  EXPECT_EQ(section(*r.sections, "Z"), (std::vector<std::string>{"Zed", "张三", "张晓明", "张", "Zeta"}));
  EXPECT_EQ(section(*r.sections, "L"), (std::vector<std::string>{"李丽"}));
  EXPECT_EQ(section(*r.sections, "M"), (std::vector<std::string>{"Anna Maria"}));
  std::size_t total = 0;
  for (const auto& s : *r.sections) total += s.size();
  // Eight people went in, and the one without any name is dropped, which leaves seven.
  EXPECT_EQ(total, 7u);
  // Equal addresses show that the accessor returns a reference to one kept object and does not
  // build a new list on each call.
  EXPECT_EQ(&service->partitionedContacts(), &service->partitionedContacts());
  EXPECT_EQ(section(service->partitionedContacts(), "Z"), section(*r.sections, "Z"));
  // The records carry the address-book mask.
  EXPECT_EQ(service->partitionedContacts()[25].front()->fieldMask(), PersonCard::kAddressBookMask);
}

TEST_F(TCContactServiceTest, RefusalEmptiesEverySectionAndAReadErrorKeepsThem) {
  source->setPeople({person("丽", "李")});
  // A good load comes first, so that there is something for the read error to keep and for the
  // refusal to clear.
  ASSERT_TRUE(reload().sections);

  source->setFailure(platform::AddressBookError{2, "broken file"});
  const auto failed = reload();
  EXPECT_FALSE(failed.sections);
  ASSERT_TRUE(failed.failure);
  EXPECT_EQ(failed.failure->code, 1003);
  EXPECT_EQ(failed.failure->message, "朗越服务器出了小问题，等等再试…");
  // The failed reload reported no sections to its caller, yet the partition from the earlier load
  // is still in place.
  EXPECT_EQ(section(service->partitionedContacts(), "L"), (std::vector<std::string>{"李丽"}));

  book.setAuthorizationStatus(platform::AddressBookAuthorization::Denied);
  const auto refused = reload();
  // The source is still set to fail at this point, so an answer without a failure shows that the
  // refusal takes precedence over the read error. The caller gets the usual sections, all of them
  // empty.
  EXPECT_FALSE(refused.failure);
  ASSERT_TRUE(refused.sections);
  for (const auto& s : *refused.sections) EXPECT_TRUE(s.empty());
}

TEST_F(TCContactServiceTest, ReloadFromAnotherThreadCompletesOnTheMainThread) {
  source->setPeople({person("丽", "李")});
  // The block might run on either thread if the hand-over went wrong, so both flags are atomic.
  std::atomic<bool> onMain{false}, done{false};
  std::thread t([&] {
    service->reloadData([&](std::optional<TCContactService::Sections> s, std::optional<FailureRecord>) {
      onMain = platform::MainLoop::shared().isMainThread() && s.has_value();
      done = true;
    });
  });
  // Nobody pumps the main loop during the join, so this ends because reloadData returns without
  // waiting for its completion. The block then runs in the pump below.
  t.join();
  EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
  EXPECT_TRUE(onMain);
}

TEST_F(TCContactServiceTest, PredicateNeedsEveryTermInANameKeyMailOrPhoneDigits) {
  AddressBookPerson li = person("明", "李");
  // The digits are compared without the dashes, as 12345678901. So 456 and 4567 are found in it,
  // but 1234568 is not.
  li.phones = {{platform::AddressBookLabel::kMobile, "123-4567-8901"}};
  li.emails = {{platform::AddressBookLabel::kWork, "Ming.Li@Example.com"}};
  const PersonCard card(li, PersonCard::kAddressBookMask);
  AddressBookPerson zh = person("三", "张");
  zh.phones = {{std::nullopt, "999"}};
  const PersonCard zhang(zh, PersonCard::kAddressBookMask);
  struct Case {
    const char* text;
    bool li, zhang;
  };
  // Text is split at white space and each term must be found somewhere: "li 456" matches by name
  // and by digits, while "li 000" fails on its second term. Case does not matter, and text without
  // any term matches every card.
  const std::vector<Case> cases = {
      {"li 456", true, false},     {"LI", true, false},         {"liming", true, false},
      {"李", true, false},          {"example.COM", true, false}, {"4567", true, false},
      {"1234568", false, false},   {"zh", false, true},          {"zhangsan 99", false, true},
      {"", true, true},            {"  \t ", true, true},        {" li ", true, false},
      {"li  456", true, false},    {"li 000", false, false},     {"999", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = TCContactService::searchPredicte(c.text);
    EXPECT_EQ(p(card), c.li);
    EXPECT_EQ(p(zhang), c.zhang);
  }
  // A term that is no number never looks at phone digits, even when they hold it literally.
  AddressBookPerson odd = person("x", "y");
  odd.phones = {{std::nullopt, "zh"}};
  EXPECT_FALSE(TCContactService::searchPredicte("zh")(PersonCard(odd, PersonCard::kAddressBookMask)));
}

TEST_F(TCContactServiceTest, DeploymentLetterFromTheSetting) {
  struct Case {
    std::optional<platform::PlistValue> stored;
    const char* letter;
  };
  // Unset and 0 give no letter, 1 to 3 give a to c, and the other numbers tried, even -1, give d.
  // Text is read as a number, so "3" gives c, while "x" counts like 0.
  const std::vector<Case> cases = {{std::nullopt, ""}, {0, ""},  {1, "a"},   {2, "b"},       {3, "c"},
                                   {4, "d"},           {9, "d"}, {-1, "d"}, {"3", "c"}, {"x", ""}};
  for (const auto& c : cases) {
    if (c.stored) {
      store.set("deployment", *c.stored);
    } else {
      // The store outlives the round, so a case for a missing setting has to remove what another
      // may have left.
      store.remove("deployment");
    }
    EXPECT_EQ(service->deploymentLetter(), c.letter);
  }
}

TEST_F(TCContactServiceTest, UnitRequestCarriesDeploymentAndUserAndHandsOverTheResult) {
  store.set("deployment", 2);
  const auto o = fetchUnit("0", "123");
  ASSERT_EQ(o.oks, 1);
  const auto reqs = server.requestsTo(std::string(kUnitPath) + "0");
  ASSERT_EQ(reqs.size(), 1u);
  // The stored 2 is sent as the letter b, ahead of the user id.
  EXPECT_EQ(reqs[0].query, "wqz_p=b&user_id=123");
  const auto unit = TCContactService::unitFromResult(o.result);
  ASSERT_EQ(unit.nodes.size(), 2u);
  EXPECT_EQ(unit.nodes[0]->name(), "研发部");
  EXPECT_EQ(unit.nodes[0]->node_id(), "10");

  const auto people = TCContactService::unitFromResult(fetchUnit("10", "123").result).contacts;
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0]->recordId(), "1001");
  EXPECT_EQ(people[0]->phone(), "13900000001");
  EXPECT_FALSE(people[1]->email());

  // A node id is one path segment: it cannot add query items.
  fetchUnit("1?user_id=9&x=/", "123");
  const auto odd = server.requests().back();
  // The server sees the question mark, ampersand and slash as part of the path, so the id was
  // escaped when the address was built.
  EXPECT_EQ(odd.path, std::string(kUnitPath) + "1?user_id=9&x=/");
  EXPECT_EQ(odd.params.count("user_id"), 1u);
  EXPECT_EQ(odd.params.find("user_id")->second, "123");
}

TEST_F(TCContactServiceTest, SearchQueryItemsInOrderWithOptionalLimitAndOrganisation) {
  store.set("deployment", 3);
  struct Case {
    const char* name;
    std::optional<platform::PlistValue> organization;
    std::optional<std::string> limit;
    const char* query;
  };
  // The quotes around the keyword appear as %27 in the raw query. An optional item without a value
  // is left out altogether and not sent empty, and an organisation of 57 looks the same whether
  // stored as a number or as text.
  const std::vector<Case> cases = {
      {"all items", platform::PlistValue(57), "10", "wqz_p=c&user_id=123&keyword=%27wang%27&limit=10&organization_id=57"},
      {"organisation absent", std::nullopt, "10", "wqz_p=c&user_id=123&keyword=%27wang%27&limit=10"},
      {"organisation empty", platform::PlistValue(""), "10", "wqz_p=c&user_id=123&keyword=%27wang%27&limit=10"},
      {"no limit", platform::PlistValue("57"), std::nullopt, "wqz_p=c&user_id=123&keyword=%27wang%27&organization_id=57"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.organization) {
      store.set("organizationId", *c.organization);
    } else {
      store.remove("organizationId");
    }
    // Earlier rounds are wiped, so the single request checked below belongs to this case.
    server.clearRequests();
    const auto o = search("123", "wang", c.limit);
    ASSERT_EQ(o.oks, 1);
    const auto reqs = server.requestsTo(kSearchPath);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].query, c.query);
    EXPECT_EQ(reqs[0].params.find("keyword")->second, "'wang'");
    const auto people = TCContactService::contactsFromResult(o.result);
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0]->name(), "王五");
  }
}

TEST_F(TCContactServiceTest, KeywordWithQuerySignsArrivesAsOneValue) {
  // Unescaped, an ampersand would start a second item and a hash sign would cut the query short.
  // The apostrophe in o'neil is passed on as it is within the outer quotes.
  for (const std::string keyword : {"a&user_id=9", "x=y", "#frag", "o'neil", "王 五"}) {
    SCOPED_TRACE(keyword);
    server.clearRequests();
    search("123", keyword, "10");
    const auto reqs = server.requestsTo(kSearchPath);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].params.count("keyword"), 1u);
    EXPECT_EQ(reqs[0].params.find("keyword")->second, "'" + keyword + "'");
    // One user_id with the caller's value shows that "a&user_id=9" stayed inside the keyword.
    EXPECT_EQ(reqs[0].params.count("user_id"), 1u);
    EXPECT_EQ(reqs[0].params.find("user_id")->second, "123");
    EXPECT_EQ(reqs[0].params.find("limit")->second, "10");
  }
}

TEST_F(TCContactServiceTest, EveryFailureAndEveryMisshapenReplyIsTheOneRecord) {
  const std::string unit0 = std::string(kUnitPath) + "0";
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
  };
  // The status must be a whole 0, as a number or as text; 0.5 is refused and not cut down to 0.
  // Members that are present with the wrong type fail the call, but a missing nodes member is
  // accepted as an empty unit.
  const std::vector<Case> cases = {
      {"status 50101", Reply::json({{"status", 50101}, {"result", json::object()}}), false},
      {"closed connection", Reply::closeWithoutReply(), false},
      {"not JSON", Reply::garbage(), false},
      {"a list", Reply::json(json::array({{{"status", 0}}})), false},
      {"status missing", Reply::json({{"result", json::object()}}), false},
      {"status text", Reply::json({{"status", "ok"}, {"result", json::object()}}), false},
      {"status real", Reply::json({{"status", 0.5}, {"result", json::object()}}), false},
      {"status null", Reply::json({{"status", nullptr}, {"result", json::object()}}), false},
      {"result missing", Reply::json({{"status", 0}}), false},
      {"result a list", Reply::json({{"status", 0}, {"result", json::array()}}), false},
      {"nodes a list", Reply::json({{"status", 0}, {"result", {{"nodes", json::array()}}}}), false},
      {"inner nodes an object", Reply::json({{"status", 0}, {"result", {{"nodes", {{"nodes", json::object()}}}}}}), false},
      {"contacts text", Reply::json({{"status", 0}, {"result", {{"nodes", {{"contacts", "x"}}}}}}), false},
      {"status text 0", Reply::json({{"status", "0"}, {"result", {{"nodes", json::object()}}}}), true},
      {"no nodes member", Reply::json({{"status", 0}, {"result", json::object()}}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reply("GET", unit0, c.reply);
    const auto o = fetchUnit("0", "1");
    if (c.ok) {
      EXPECT_EQ(o.oks, 1);
      EXPECT_EQ(o.ngs, 0);
    } else {
      expectTheFailureRecord(o);
    }
  }
  // A search reply has its contacts directly under result, and there too an object in place of a
  // list is a failure.
  server.reply("GET", kSearchPath, Reply::json({{"status", 0}, {"result", {{"contacts", json::object()}}}}));
  expectTheFailureRecord(search("1", "x", std::nullopt));

  http->setNetworkReachabilityStatus(0);
  // With reachability at 0 the call must fail before anything is sent, so the server's count may
  // not move.
  const auto before = server.requestCount();
  expectTheFailureRecord(fetchUnit("0", "1"));
  EXPECT_EQ(server.requestCount(), before);
}

TEST_F(TCContactServiceTest, DirectoryPresenceNeedsAUnitInTheRootReply) {
  store.set("userId", 123);
  struct Case {
    const char* name;
    std::optional<Reply> reply;
    bool has;
  };
  // The first case uses the server's default reply and so has to stand before those that replace
  // it. People alone are not enough: without a unit in the reply the answer is no, and a failure
  // gives the same answer.
  const std::vector<Case> cases = {
      {"default directory", std::nullopt, true},
      {"no units but people",
       Reply::json({{"status", 0}, {"result", {{"nodes", {{"nodes", json::array()}, {"contacts", json::array({{{"name", "x"}}})}}}}}}),
       false},
      {"no nodes member", Reply::json({{"status", 0}, {"result", json::object()}}), false},
      {"failure", Reply::json({{"status", 50101}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply) server.reply("GET", std::string(kUnitPath) + "0", *c.reply);
    server.clearRequests();
    // The optional stays empty until the block runs, so an answer of false can be told from no
    // answer yet.
    std::optional<std::pair<bool, NodesPtr>> answer;
    service->checkHasEnterprise([&](bool has, NodesPtr root) { answer.emplace(has, root); });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->first, c.has);
    EXPECT_EQ(answer->second != nullptr, c.has);
    if (c.has) {
      // The node handed over is the first unit listed in the reply for node 0, not the root
      // itself.
      EXPECT_EQ(answer->second->name(), "研发部");
    }
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].params.find("user_id")->second, "123");
  }
}

TEST_F(TCContactServiceTest, ListElementsThatAreNoObjectsAreSkipped) {
  const json result = {{"nodes",
                        {{"nodes", json::array({{{"name", "a"}}, 3, nullptr, {{"name", "b"}}})},
                         {"contacts", json::array({"x", {{"name", "p"}}})}}}};
  const auto unit = TCContactService::unitFromResult(result);
  ASSERT_EQ(unit.nodes.size(), 2u);
  // The list had four elements, and the two that are no objects leave no gaps, so "b" moves from
  // index 3 to index 1.
  EXPECT_EQ(unit.nodes[1]->name(), "b");
  ASSERT_EQ(unit.contacts.size(), 1u);
  EXPECT_EQ(unit.contacts[0]->name(), "p");
  EXPECT_TRUE(TCContactService::unitFromResult({{"nodes", {{"nodes", json::array()}}}}).contacts.empty());
  EXPECT_EQ(TCContactService::contactsFromResult({{"contacts", json::array({1, {{"name", "q"}}})}}).size(), 1u);
}

}  // namespace
