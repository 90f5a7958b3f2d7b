#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/infra/TCBaseService.h"
#include "app/rcmodel/PRCModelImpl.h"

// The attendee-list service: attendee lookup in the model's conference copy, and the tips
// queued when attendees join or leave. Main thread only.
class TBAttendeeListService : public TCBaseService {
public:
    static std::shared_ptr<TBAttendeeListService> sharedInstance();

    // The model is taken once, at set-up.
    explicit TBAttendeeListService(std::shared_ptr<PRCModelImpl> model) : m_model(std::move(model)) {}

    const std::shared_ptr<PRCModelImpl>& model() const { return m_model; }

    std::shared_ptr<ConfUserInfoTable> getConferenceUserInfos() const;
    ConfUserInfoPtr getConferenceUserInfo(std::int64_t userID) const;

    // None for an empty list; one name, or the first name and the count.
    static std::optional<std::string> getConfUserJoinMeetingStr(const ConfUserInfoList& users);
    static std::string getConfUserQuitMeetingStr(const std::optional<std::string>& userName);

private:
    std::shared_ptr<PRCModelImpl> m_model;
};
