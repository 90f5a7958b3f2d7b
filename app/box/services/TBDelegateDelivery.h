#pragma once

#include <memory>
#include <utility>

#include "app/infra/TCBaseService.h"
#include "platform/runloop/main_loop.h"

// Queues call(screen) on `loop`, after the current operation. When it runs, the call is made
// only if the service's screen at that time still lives and implements Protocol; a screen
// destroyed in between is never called. A service not owned by a shared_ptr tells the screen
// it has now.
template <class Protocol, class Call>
void deliverToDelegate(const TCBaseService& service, platform::MainLoop& loop, Call call) {
    std::weak_ptr<const BaseService> owner = service.weak_from_this();
    std::weak_ptr<Protocol> screenNow = service.delegateAs<Protocol>();
    const bool owned = !owner.expired();
    loop.post([owner = std::move(owner), screenNow = std::move(screenNow), owned, call = std::move(call)] {
        std::shared_ptr<Protocol> screen;
        if (owned) {
            if (auto self = std::static_pointer_cast<const TCBaseService>(owner.lock())) {
                screen = self->delegateAs<Protocol>();
            }
        } else {
            screen = screenNow.lock();
        }
        if (screen) {
            call(*screen);
        }
    });
}
