#include "app/box/services/TBAttendeeListService.h"

#include "app/box/services/TBRemoteCltService.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/string_format.h"

std::shared_ptr<TBAttendeeListService> TBAttendeeListService::sharedInstance() {
    static const std::shared_ptr<TBAttendeeListService> instance =
        std::make_shared<TBAttendeeListService>(TBRemoteCltService::sharedInstance()->model());
    return instance;
}

std::shared_ptr<ConfUserInfoTable> TBAttendeeListService::getConferenceUserInfos() const {
    return m_model ? m_model->getConferenceUserInfos() : nullptr;
}

ConfUserInfoPtr TBAttendeeListService::getConferenceUserInfo(std::int64_t userID) const {
    return m_model ? m_model->getConferenceUserInfo(userID) : nullptr;
}

std::optional<std::string> TBAttendeeListService::getConfUserJoinMeetingStr(const ConfUserInfoList& users) {
    if (users.empty()) {
        return std::nullopt;
    }
    const auto& first = users.front();
    const std::string name = first && first->UserName() ? *first->UserName() : std::string();
    if (users.size() == 1) {
        return platform::format(platform::localized("confUserJoinMeeting"), name);
    }
    return platform::format(platform::localized("confUsersJoinMeeting"), name, static_cast<std::uint64_t>(users.size()));
}

std::string TBAttendeeListService::getConfUserQuitMeetingStr(const std::optional<std::string>& userName) {
    if (userName && !userName->empty()) {
        return platform::format(platform::localized("confUserLeaveMeeting"), *userName);
    }
    return platform::localized("leaveMeeting");
}
