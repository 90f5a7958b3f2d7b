/*
 * Checks that joins, leaves and box events reach a sub-screen through the main loop, and only
 * while the shared cache says the main view is shown. Two recording delegates, one of them
 * partial, note what arrives. A test sets the flag first, then notifies, then runs the loop.
 */
#include "app/box/services/TBCommonViewService.h"

#include <gtest/gtest.h>

#include "tests/app/box/services/BoxServiceFixture.h"

namespace {

class SubScreen : public TBCommonViewServiceDelegete {
public:
    std::vector<std::string> calls;
    void onConfUserEnterNotify(const ConfUserInfoList& users) override {
        calls.push_back("joined " + std::to_string(users.size()));
    }
    void onConfUserQuitNotifyUserName(std::int64_t id, const std::optional<std::string>& name) override {
        // A missing name is written as (none), so it cannot be mistaken for an empty one.
        calls.push_back("left " + std::to_string(id) + " " + name.value_or("(none)"));
    }
    void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& e) override {
        calls.push_back("event " + std::to_string(e->SMEvent()));
    }
};

// A screen that implements box events only.
class EventsOnly : public TBCommonViewServiceDelegete {
public:
    std::vector<std::int64_t> events;
    void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& e) override { events.push_back(e->SMEvent()); }
};

class TBCommonViewServiceTest : public BoxServiceTest {
protected:
    // Sends three notifications, one of each kind, which is the number of queued calls the last
    // test expects.
    void notifyAll() {
        m_service->onConfUserEnterNotify({std::make_shared<CConfUserInfo>(), std::make_shared<CConfUserInfo>()});
        m_service->onConfUserQuitNotifyUserName(8, std::nullopt);
        m_service->onBoxSMEventNotify(std::make_shared<CBoxSMEvent>(2));
    }
    std::shared_ptr<TBCommonViewService> m_service = std::make_shared<TBCommonViewService>();
};

TEST_F(TBCommonViewServiceTest, JoinsLeavesAndBoxEventsReachTheSubScreenOnlyWhileTheMainViewIsShown) {
    auto screen = std::make_shared<SubScreen>();
    m_service->setDelegate(screen);
    notifyAll();
    runMainLoop();
    EXPECT_TRUE(screen->calls.empty());

    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
    notifyAll();
    EXPECT_TRUE(screen->calls.empty());  // queued, not called within the notification
    runMainLoop();
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"joined 2", "left 8 (none)", "event 2"}));
}

TEST_F(TBCommonViewServiceTest, AScreenHearsOnlyWhatItImplementsAndAGoneScreenNothing) {
    TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
    auto screen = std::make_shared<EventsOnly>();
    m_service->setDelegate(screen);
    notifyAll();
    runMainLoop();
    // The join and leave calls fall to the base class's own versions, so a screen may override
    // just the handlers it needs.
    EXPECT_EQ(screen->events, std::vector<std::int64_t>{2});

    notifyAll();
    screen.reset();
    // The count shows that the calls queued for the released screen still run.
    EXPECT_EQ(runMainLoop(), 3u);
}

}  // namespace
