#pragma once

#include <memory>
#include <mutex>

#include "app/rcmodel/PRCModelImpl.h"

class CDevudiRCCom;

// Holds the process's one model. The class operations may race: the holder is made and
// removed under the module lock.
class RemoteControllerModel {
public:
    // Creates and attaches the model with the default engine; false when a model exists
    // already, no engine is registered or attaching fails.
    static bool initializeModule();
    static void unInitializeModule();
    static std::shared_ptr<PRCModelImpl> defaultRCModel();

    explicit RemoteControllerModel(std::shared_ptr<CDevudiRCCom> model = nullptr);

    std::shared_ptr<PRCModelImpl> RCModelImpl() const;
    void setRCModelImpl(std::shared_ptr<CDevudiRCCom> model);

private:
    mutable std::mutex m_mutex;  // guards m_pclModel
    std::shared_ptr<CDevudiRCCom> m_pclModel;
};
