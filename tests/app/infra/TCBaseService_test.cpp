/*
 * Exercises what the services share: the check of a reply's status member, the weakly held
 * delegate, and registration with the hub for remote client events. The delegate is queried by
 * protocol type, which stands in for asking whether it answers a selector. Registration goes
 * through a globally installed listener list, so each test that installs one ends by installing
 * nullptr, or the next test would find it.
 */
#include "app/infra/TCBaseService.h"

#include <gtest/gtest.h>

#include "app/infra/TCRemoteCltHub.h"

namespace {

class LoginDelegate : public BaseServiceDelegate {
 public:
  virtual void loginDone() {}
};
class OtherDelegate : public BaseServiceDelegate {};

TEST(TCBaseServiceTest, StatusMustBeANumberElseOneFailure1002) {
  struct Case {
    const char* name;
    nlohmann::json reply;
    bool passes;
  };
  // Only the type of status is judged, not its value: 50402 and 1.5 pass because they are numbers,
  // while the text "0" fails. A list fails even when it holds a valid reply object.
  const std::vector<Case> cases = {
      {"number 0", {{"status", 0}}, true},
      {"number 50402", {{"status", 50402}}, true},
      {"real number", {{"status", 1.5}}, true},
      {"text 0", {{"status", "0"}}, false},
      {"missing", {{"result", {}}}, false},
      {"null", {{"status", nullptr}}, false},
      {"list", {{"status", {0}}}, false},
      {"reply is a list", nlohmann::json::array({{{"status", 0}}}), false},
      {"reply is a bare number", 0, false},
  };
  TCBaseService service;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FailureRecord> failures;
    const bool ok = service.checkStatusNgBlock(c.reply, [&](const FailureRecord& f) { failures.push_back(f); });
    EXPECT_EQ(ok, c.passes);
    // Stops the test here if the count is wrong, because failures[0] is read below.
    ASSERT_EQ(failures.size(), c.passes ? 0u : 1u);
    if (!c.passes) {
      EXPECT_EQ(failures[0].code, 1002);
      EXPECT_EQ(failures[0].domain, NSMachErrorDomain);
      EXPECT_EQ(failures[0].message, "真服了，连status的类型都不对!");
    }
  }
  EXPECT_FALSE(service.checkStatusNgBlock({{"status", "x"}}, nullptr));  // no callback: no crash
}

TEST(TCBaseServiceTest, DelegateAnswersOnlyWhileAliveAndImplementingTheProtocol) {
  TCBaseService service;
  EXPECT_FALSE(service.isDelegateRespondsToSelector<LoginDelegate>());
  auto other = std::make_shared<OtherDelegate>();
  service.setDelegate(other);
  EXPECT_FALSE(service.isDelegateRespondsToSelector<LoginDelegate>());
  auto login = std::make_shared<LoginDelegate>();
  service.setDelegate(login);
  EXPECT_TRUE(service.isDelegateRespondsToSelector<LoginDelegate>());
  // This was the only owner. The service must not keep the delegate alive, so both the query and
  // the cast now find nothing.
  login.reset();
  EXPECT_FALSE(service.isDelegateRespondsToSelector<LoginDelegate>());
  EXPECT_EQ(service.delegateAs<LoginDelegate>(), nullptr);
}

TEST(TCBaseServiceTest, RegisteringTwiceAndRemovingOnceLeavesTheServiceUnregistered) {
  auto hub = std::make_shared<TCRemoteCltListenerList>();
  TCRemoteCltHub::install(hub);
  auto service = std::make_shared<TCBaseService>();
  service->addDelegateToRemoteCltService();
  service->addDelegateToRemoteCltService();
  EXPECT_TRUE(hub->contains(service.get()));
  // The second registration adds no second entry, which is why a single removal below is enough.
  EXPECT_EQ(hub->snapshot().size(), 1u);
  service->removeDelegateFromRemoteCltService();
  EXPECT_FALSE(hub->contains(service.get()));
  service->removeDelegateFromRemoteCltService();  // not listed: nothing changes
  EXPECT_TRUE(hub->snapshot().empty());
  TCRemoteCltHub::install(nullptr);
}

TEST(TCBaseServiceTest, ServicesRegisteredBeforeTheHubIsInstalledGoOverToIt) {
  // With no hub installed, registrations have to wait somewhere until one is. Both services
  // register in that state, but the one destroyed before the hub arrives must not be handed over,
  // which leaves one entry.
  TCRemoteCltHub::install(nullptr);
  auto early = std::make_shared<TCBaseService>();
  auto gone = std::make_shared<TCBaseService>();
  early->addDelegateToRemoteCltService();
  gone->addDelegateToRemoteCltService();
  gone.reset();
  auto hub = std::make_shared<TCRemoteCltListenerList>();
  TCRemoteCltHub::install(hub);
  const auto live = hub->snapshot();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].listener.lock(), early);
  EXPECT_EQ(live[0].queue, &platform::MainLoop::shared());
  TCRemoteCltHub::install(nullptr);
}

TEST(TCBaseServiceTest, HubDropsServicesThatAreGone) {
  auto hub = std::make_shared<TCRemoteCltListenerList>();
  TCRemoteCltHub::install(hub);
  auto a = std::make_shared<TCBaseService>();
  auto b = std::make_shared<TCBaseService>();
  a->addDelegateToRemoteCltService();
  b->addDelegateToRemoteCltService();
  // The service is destroyed without removing itself; the snapshot leaves out its entry and still
  // lists the other.
  a.reset();
  const auto live = hub->snapshot();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].listener.lock(), b);
  EXPECT_EQ(live[0].queue, &platform::MainLoop::shared());
  TCRemoteCltHub::install(nullptr);
}

}  // namespace
