#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "app/rcmodel/PRCModelImpl.h"

// The model a box service drives: either one fixed when the service is made (tests hand in
// theirs, or none), or the process's model as it stands at each use. The process's services
// take the latter: they may be made before the model exists (a start-up whose model could not
// be initialised, brought up at the next scan) and must then find the model that came later.
// Main thread, as the services.
class TBModelRef {
public:
    TBModelRef() = default;
    TBModelRef(std::nullptr_t) {}
    template <class Model, class = std::enable_if_t<std::is_convertible_v<Model*, PRCModelImpl*>>>
    TBModelRef(std::shared_ptr<Model> model) : m_model(std::move(model)) {}

    // Follows RemoteControllerModel::defaultRCModel.
    static TBModelRef processModel();

    std::shared_ptr<PRCModelImpl> get() const;
    explicit operator bool() const { return get() != nullptr; }
    // The model stays alive for the call made through it.
    std::shared_ptr<PRCModelImpl> operator->() const { return get(); }

private:
    bool m_followsProcess = false;
    std::shared_ptr<PRCModelImpl> m_model;
};
