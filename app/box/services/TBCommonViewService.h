#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/box/services/TBRemoteCltServiceDelegate.h"
#include "app/infra/TCBaseService.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/geometry.h"

// The box sub-screens (dial pad, conference information, attendee names). Every operation is
// optional; the last three are the screens' base talking to itself.
class TBCommonViewServiceDelegete : public BaseServiceDelegate {
public:
    virtual void onConfUserInfoUpdateNotifyWith(bool /*flag*/, const ConfUserInfoPtr& /*user*/) {}
    virtual void onConfUserEnterNotify(const ConfUserInfoList& /*users*/) {}
    virtual void onConfUserQuitNotifyUserName(std::int64_t /*userID*/, const std::optional<std::string>& /*name*/) {}
    virtual void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& /*event*/) {}
    virtual void onRefreshAllAttendeeList() {}
    virtual void onShowTipDelayToast(const platform::Rect& /*frame*/) {}
    virtual void onExitShowTipDelayToast() {}
};

// Passes joins, leaves and box device events to the box sub-screens while the box main view
// is shown; the screen is called on the main loop, after the current operation. Holds no
// model. Main thread only.
class TBCommonViewService : public TCBaseService, public TBRemoteCltServiceDelegate {
public:
    static std::shared_ptr<TBCommonViewService> sharedInstance();

    explicit TBCommonViewService(platform::MainLoop& loop = platform::MainLoop::shared()) : m_loop(loop) {}

    void onConfUserEnterNotify(const ConfUserInfoList& users) override;
    void onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>& userName) override;
    void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) override;

private:
    template <class Call>
    void tellScreen(Call call);

    platform::MainLoop& m_loop;
};
