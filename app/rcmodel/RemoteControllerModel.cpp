/*
 * Keeps one model for the process behind a module-wide lock, with a second lock in the holder for
 * its model pointer. Where both are needed the module lock is taken first; keep that order, or two
 * threads can deadlock.
 */
#include "app/rcmodel/RemoteControllerModel.h"

#include "app/rcmodel/CDevudiRCCom.h"

namespace {

std::mutex& moduleLock() {
    static std::mutex mutex;
    return mutex;
}

// Guarded by moduleLock().
std::unique_ptr<RemoteControllerModel>& holder() {
    static std::unique_ptr<RemoteControllerModel> instance;
    return instance;
}

}  // namespace

RemoteControllerModel::RemoteControllerModel(std::shared_ptr<CDevudiRCCom> model) : m_pclModel(std::move(model)) {}

std::shared_ptr<PRCModelImpl> RemoteControllerModel::RCModelImpl() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pclModel;
}

void RemoteControllerModel::setRCModelImpl(std::shared_ptr<CDevudiRCCom> model) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pclModel = std::move(model);
}

bool RemoteControllerModel::initializeModule() {
    // Held through initializeCom, so nothing that call runs on this thread may come back to
    // defaultRCModel: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(moduleLock());
    if (holder()) {
        return false;
    }
    auto model = CDevudiRCCom::init();
    if (!model || !model->initializeCom()) {
        return false;
    }
    // Stored only after attaching succeeded, so a failed attempt leaves no holder and a later call
    // can try again.
    holder() = std::make_unique<RemoteControllerModel>(std::move(model));
    return true;
}

void RemoteControllerModel::unInitializeModule() {
    std::lock_guard<std::mutex> lock(moduleLock());
    if (!holder()) {
        return;
    }
    std::shared_ptr<CDevudiRCCom> model;
    {
        std::lock_guard<std::mutex> modelLock(holder()->m_mutex);
        // Moved out under the holder's lock but shut down after its release, so a reader of the
        // holder gets null instead of waiting for the shutdown.
        model = std::move(holder()->m_pclModel);
    }
    if (model) {
        model->unInitializeCom();
    }
    holder().reset();
}

std::shared_ptr<PRCModelImpl> RemoteControllerModel::defaultRCModel() {
    std::lock_guard<std::mutex> lock(moduleLock());
    return holder() ? holder()->RCModelImpl() : nullptr;
}
