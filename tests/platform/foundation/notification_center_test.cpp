/*
 * Checks how notifications posted to a center reach its observers, by name and sender, and when
 * observers stop receiving them. Handlers run inside post, so each test can compare its record as
 * soon as post returns. An observer registered through observe lasts as long as its token, while
 * addObserver ties it to a weak owner or to an address that is removed explicitly.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;

namespace {

TEST(NotificationCenterTest, DeliversByNameAndSenderSynchronouslyWithUserInfo) {
  NotificationCenter center;
  int senderA = 0, senderB = 0;
  std::vector<std::string> seen;
  auto any = center.observe("Changed", [&](const Notification& n) {
    // any_cast needs the exact stored type, so the posts wrap their values in std::string; a bare
    // literal would make it throw.
    seen.push_back("any:" + std::any_cast<std::string>(n.userInfo.at("who")));
  });
  auto onlyA = center.observe("Changed", [&](const Notification&) { seen.push_back("onlyA"); }, &senderA);
  // An empty name matches every notification, including "Other" below.
  auto all = center.observe("", [&](const Notification& n) { seen.push_back("all:" + n.name); });

  center.post("Changed", &senderB, {{"who", std::string("b")}});
  center.post("Changed", &senderA, {{"who", std::string("a")}});
  center.post("Other");
  // Within one post, handlers run in the order they were registered.
  EXPECT_EQ(seen, (std::vector<std::string>{"any:b", "all:Changed", "any:a", "onlyA", "all:Changed", "all:Other"}));
}

TEST(NotificationCenterTest, ObserversGoAwayWithTheirOwnerTokenOrRemoval) {
  NotificationCenter center;
  // Each observer adds its own power of ten, so the total shows which ones ran: 1 + 10 + 1000 =
  // 1011 after the first "N".
  int calls = 0;
  auto owner = std::make_shared<int>(0);
  center.addObserver(std::weak_ptr<const void>(owner), "N", [&](const Notification&) { ++calls; });
  int screen = 0;
  center.addObserver(&screen, "N", [&](const Notification&) { calls += 10; });
  center.addObserver(&screen, "M", [&](const Notification&) { calls += 100; });
  auto token = center.observe("N", [&](const Notification&) { calls += 1000; });

  center.post("N");
  EXPECT_EQ(calls, 1011);
  owner.reset();
  token.reset();
  // Removal by name leaves the same address observing "M", which adds the 100 below.
  center.removeObserver(&screen, "N");
  center.post("N");
  EXPECT_EQ(calls, 1011);
  center.post("M");
  EXPECT_EQ(calls, 1111);
  center.removeObserver(&screen);  // every name
  center.post("M");
  EXPECT_EQ(calls, 1111);
}

TEST(NotificationCenterTest, AnObserverMayRemoveAnotherOrPostDuringDelivery) {
  NotificationCenter center;
  std::vector<std::string> seen;
  // Declared before the first handler, which captures it by reference, and filled in only
  // afterwards.
  NotificationCenter::Token second;
  auto first = center.observe("N", [&](const Notification&) {
    seen.push_back("first");
    // Dropping the token takes effect within the delivery already under way, so "second" is never
    // recorded. The nested post then runs to its end before the outer one continues.
    second.reset();
    center.post("Inner");
  });
  second = center.observe("N", [&](const Notification&) { seen.push_back("second"); });
  auto inner = center.observe("Inner", [&](const Notification&) { seen.push_back("inner"); });
  center.post("N");
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "inner"}));
}

TEST(NotificationCenterTest, PostsFromSeveralThreadsReachEveryObserver) {
  NotificationCenter center;
  // Handlers run on the posting threads, so the count has to be atomic.
  std::atomic<int> calls{0};
  auto token = center.observe("N", [&](const Notification&) { ++calls; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) center.post("N");
    });
  }
  // Once joined, all 4 * 250 posts have returned, and their handlers with them.
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), 1000);
}

}  // namespace
