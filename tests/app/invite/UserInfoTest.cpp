/*
 * Checks the participant record and the service that holds the participant list during a
 * conference. One test takes a contact card into a record and back; another drives the values a
 * record derives from its raw codes. The last puts the holder on the shared main loop under a
 * manual clock, so its periodic tick runs only when the test advances time.
 */
#include "app/invite/UserInfo.h"

#include <gtest/gtest.h>

#include "app/invite/TCConfUserService.h"
#include "platform/runloop/main_loop.h"

namespace {

TEST(UserInfoTest, RecordFromAContactAndBack) {
  PersonCard bare;
  bare.setCompositeName("Anna");
  bare.setPrePhone("");
  bare.setPreEmail("");
  const auto u = UserInfo::initWithContact(bare);
  EXPECT_EQ(u->phoneNumber, "");
  EXPECT_EQ(u->email, "");
  EXPECT_EQ(u->userName, "Anna");
  // The starting codes are neutral ones: status 7 reads as unmuted with speak method 0, and error
  // -1 has no text. Error 0 could not serve here, since it already means a phone that is off or
  // without service.
  EXPECT_EQ(u->audioStatus, 7);
  EXPECT_EQ(u->phoneErrorCode, -1);
  EXPECT_FALSE(u->isMute());
  EXPECT_EQ(u->getSpeakMethod(), 0);
  EXPECT_EQ(u->strPhoneError(), "");
  EXPECT_EQ(u->messageCount(), 0);

  PersonCard full;
  full.setCompositeName("李四");
  full.setPrePhone("139");
  // A missing email must come back missing, while the empty strings above stay empty strings.
  full.setPreEmail(std::nullopt);
  const auto back = UserInfo::initWithContact(full)->toPersonCard();
  EXPECT_EQ(back->compositeName(), "李四");
  EXPECT_EQ(back->prePhone(), "139");
  EXPECT_FALSE(back->preEmail());
  EXPECT_TRUE(back->isEqual(full));
}

TEST(UserInfoTest, DerivedTextsAndStates) {
  UserInfo u;
  const std::vector<std::pair<std::uint64_t, const char*>> clients = {{2, "PC"}, {6, "手机"}, {14, "盒子"}, {3, "不明"}, {0, "不明"}};
  for (const auto& [type, name] : clients) {
    u.clientType = type;
    EXPECT_EQ(u.clientName(), name) << type;
  }
  // Codes outside the table, here -1 and 5, give an empty text, unlike an unknown client type,
  // which gets a name of its own.
  const std::vector<std::pair<std::int64_t, const char*>> outcomes = {
      {0, "关机／无服务"}, {1, "通过API挂断电话"}, {2, "用户自己挂断电话"}, {3, "号码无人接听"},
      {4, "号码占线"},     {100, "号码错误"},      {-1, ""},               {5, ""}};
  for (const auto& [code, text] : outcomes) {
    u.phoneErrorCode = code;
    EXPECT_EQ(u.strPhoneError(), text) << code;
  }
  struct Audio {
    std::int32_t status;
    bool mute;
    int method;
  };
  // Statuses 1 to 3 share method 1 and 4 to 6 share method 2, with 2, 3, 5 and 6 muted. Status 7
  // gives 0, but 9 comes back as its own method.
  for (const auto& a : std::vector<Audio>{{0, false, 0}, {1, false, 1}, {2, true, 1}, {3, true, 1}, {4, false, 2},
                                          {5, true, 2}, {6, true, 2}, {7, false, 0}, {9, false, 9}}) {
    u.audioStatus = a.status;
    EXPECT_EQ(u.isMute(), a.mute) << a.status;
    EXPECT_EQ(u.getSpeakMethod(), a.method) << a.status;
  }
}

TEST(TCConfUserServiceTest, HolderKeepsNothingAddedAndClearsOnTheEnd) {
  auto& loop = platform::MainLoop::shared();
  loop.reset();
  loop.useManualClock();
  {
    TCConfUserService holder(loop);
    holder.onConfEnded(3);
    EXPECT_FALSE(holder.hasJoinMembers());
    EXPECT_FALSE(holder.hasSortedUserDataSource());
    EXPECT_EQ(holder.getMyselfId(), 0);

    auto card = std::make_shared<PersonCard>();
    card->setPrePhone("123");
    holder.addJoinMembers({card});
    EXPECT_TRUE(holder.joinMembers().empty());

    auto listed = std::make_shared<UserInfo>();
    // The two numbers differ to show which field is matched: the asked phoneNumber is compared
    // with the listed tmpMobile, so 123 is found and 999 is not.
    listed->tmpMobile = "123";
    listed->phoneNumber = "999";
    holder.setSortedUserDataSource({listed});
    UserInfo asked;
    asked.phoneNumber = "123";
    EXPECT_TRUE(holder.sortedUserDataSourceContainContact(asked));
    asked.phoneNumber = "999";
    EXPECT_FALSE(holder.sortedUserDataSourceContainContact(asked));

    loop.advance(std::chrono::seconds(5));  // five ticks
    EXPECT_EQ(holder.sortedUserDataSource().size(), 1u);
    EXPECT_FALSE(holder.needUserChange());
    EXPECT_FALSE(holder.isUserReady());
    EXPECT_EQ(holder.presenterId(), 0);
    EXPECT_FALSE(holder.hasPresenter());
    EXPECT_FALSE(holder.me());

    holder.onConfLeft(1);
    EXPECT_TRUE(holder.sortedUserDataSource().empty());
  }
  // The holder's tick went with it.
  loop.advance(std::chrono::seconds(2));
  loop.reset();
}

}  // namespace
