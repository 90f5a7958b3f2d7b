/*
 * Relays joins, leaves and box device events to whichever box sub-screen is the service's
 * delegate. A notification is dropped if the box main view is hidden when it arrives; otherwise it
 * is logged and tellScreen queues the call on the main loop. No model is consulted, so the screen
 * gets just what the notification carried.
 */
#include "app/box/services/TBCommonViewService.h"

#include "app/box/services/TBDelegateDelivery.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCLog.h"

std::shared_ptr<TBCommonViewService> TBCommonViewService::sharedInstance() {
    static const std::shared_ptr<TBCommonViewService> instance = std::make_shared<TBCommonViewService>();
    return instance;
}

template <class Call>
void TBCommonViewService::tellScreen(Call call) {
    deliverToDelegate<TBCommonViewServiceDelegete>(*this, m_loop, std::move(call));
}

void TBCommonViewService::onConfUserEnterNotify(const ConfUserInfoList& users) {
    if (!TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView()) {
        return;
    }
    TC_FLOG << "common::onConfUserEnterNotify:" << users.size();
    tellScreen([users](TBCommonViewServiceDelegete& screen) { screen.onConfUserEnterNotify(users); });
}

void TBCommonViewService::onConfUserQuitNotifyUserName(std::int64_t userID,
                                                       const std::optional<std::string>& userName) {
    if (!TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView()) {
        return;
    }
    TC_FLOG << "common::onConfUserQuitNotify:" << userID;
    tellScreen([userID, userName](TBCommonViewServiceDelegete& screen) {
        screen.onConfUserQuitNotifyUserName(userID, userName);
    });
}

// The shared pointer captured by the queued call keeps the event alive until it runs. A null event
// is logged as 0 and still delivered as null.
void TBCommonViewService::onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) {
    if (!TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView()) {
        return;
    }
    TC_FLOG << "common::onBoxSMEventNotify:" << (event ? event->SMEvent() : 0);
    tellScreen([event](TBCommonViewServiceDelegete& screen) { screen.onBoxSMEventNotify(event); });
}
