#include "app/box/services/TBAttendeeListService.h"

#include <gtest/gtest.h>

#include "tests/app/box/services/FakeRCModel.h"
#include "tests/app/box/services/StringTableScope.h"

namespace {

constexpr const char* kTable =
    "\"confUserJoinMeeting\" = \"%@ joined\";\n"
    "\"confUsersJoinMeeting\" = \"%@ and %lu others joined\";\n"
    "\"confUserLeaveMeeting\" = \"%@ left\";\n"
    "\"leaveMeeting\" = \"someone left\";\n";

ConfUserInfoList usersNamed(std::vector<std::optional<std::string>> names) {
    ConfUserInfoList users;
    std::int64_t id = 1000;
    for (auto& name : names) {
        auto user = std::make_shared<CConfUserInfo>();
        user->setUserID(++id);
        user->setUserName(std::move(name));
        users.push_back(user);
    }
    return users;
}

TEST(TBAttendeeListServiceTest, JoinAndLeaveTips) {
    const StringTableScope strings(kTable);
    struct JoinCase {
        ConfUserInfoList users;
        std::optional<std::string> tip;
    };
    const std::vector<JoinCase> joins = {
        {{}, std::nullopt},
        {usersNamed({"Ann"}), "Ann joined"},
        {usersNamed({"Ann", "Bob", "Cy"}), "Ann and 3 others joined"},
        {usersNamed({std::nullopt}), " joined"},
    };
    for (const auto& c : joins) {
        EXPECT_EQ(TBAttendeeListService::getConfUserJoinMeetingStr(c.users), c.tip);
    }
    const std::vector<std::pair<std::optional<std::string>, std::string>> leaves = {
        {"Bob", "Bob left"}, {std::string(), "someone left"}, {std::nullopt, "someone left"}, {"100%", "100% left"},
    };
    for (const auto& [name, tip] : leaves) {
        EXPECT_EQ(TBAttendeeListService::getConfUserQuitMeetingStr(name), tip);
    }
}

TEST(TBAttendeeListServiceTest, LooksAttendeesUpInTheModel) {
    auto model = std::make_shared<FakeRCModel>();
    TBAttendeeListService service(model);
    EXPECT_EQ(service.getConferenceUserInfos(), nullptr);
    model->addUser(1001, "Ann");
    ASSERT_TRUE(service.getConferenceUserInfo(1001));
    EXPECT_EQ(service.getConferenceUserInfo(1001)->UserName(), "Ann");
    EXPECT_EQ(service.getConferenceUserInfo(1002), nullptr);
    EXPECT_EQ(service.getConferenceUserInfo(0), nullptr);
    EXPECT_EQ(service.getConferenceUserInfos(), model->users);
    EXPECT_EQ(TBAttendeeListService(nullptr).getConferenceUserInfo(1001), nullptr);
}

}  // namespace
