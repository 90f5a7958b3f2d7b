/*
 * Checks how the process-wide model is created and taken down over a fake engine. A provider
 * registered with CDevudiRCCom supplies the engine, initializeModule builds the model on it, and
 * defaultRCModel hands the model out until unInitializeModule. Provider and model are both static
 * state, so each test has to leave them empty for the next.
 */
#include "app/rcmodel/RemoteControllerModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/rcmodel/CDevudiRCCom.h"
#include "tests/app/rcmodel/FakeBoxEngine.h"

namespace {

class RemoteControllerModelTest : public ::testing::Test {
protected:
    // The model goes first, while the engine it uses is still a living member of the fixture.
    void TearDown() override {
        RemoteControllerModel::unInitializeModule();
        CDevudiRCCom::setDefaultEngineProvider({});
    }
    FakeBoxEngine engine;
};

TEST_F(RemoteControllerModelTest, RefusesWithoutARegisteredEngine) {
    EXPECT_FALSE(RemoteControllerModel::initializeModule());
    EXPECT_EQ(RemoteControllerModel::defaultRCModel(), nullptr);
}

TEST_F(RemoteControllerModelTest, RefusesWhenTheEngineDoesNotStart) {
    engine.initResult = -1;
    CDevudiRCCom::setDefaultEngineProvider(engine.provider());
    EXPECT_FALSE(RemoteControllerModel::initializeModule());
    EXPECT_EQ(RemoteControllerModel::defaultRCModel(), nullptr);
    EXPECT_EQ(engine.releases, 1) << "the failed model gave its engine back";
}

TEST_F(RemoteControllerModelTest, CreatesOneModelEvenWhenCallsRace) {
    CDevudiRCCom::setDefaultEngineProvider(engine.provider());
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // Each thread adds 1 if its call created the model, so a total of 1 means the other three
        // were refused.
        threads.emplace_back([&] { successes += RemoteControllerModel::initializeModule() ? 1 : 0; });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(successes.load(), 1);
    // This pointer keeps the model alive after unInitializeModule, so its stopped state can still
    // be asked at the end.
    const auto model = RemoteControllerModel::defaultRCModel();
    ASSERT_TRUE(model);
    EXPECT_FALSE(RemoteControllerModel::initializeModule());
    EXPECT_EQ(RemoteControllerModel::defaultRCModel(), model);
    EXPECT_EQ(engine.observers.size(), 1u);

    RemoteControllerModel::unInitializeModule();
    EXPECT_EQ(RemoteControllerModel::defaultRCModel(), nullptr);
    EXPECT_TRUE(engine.observers.empty());
    EXPECT_EQ(engine.calls.back(), "Uninit");
    EXPECT_FALSE(model->isStarted());
}

}  // namespace
