#pragma once

#include "app/rcmodel/CDevudiRCCom.h"
#include "engine/tvbox/tvbox_remote_engine.h"

// The process's box engine as the model's engine provider. Whoever includes this links
// the box engine (tvbox_engine) and calls, before RemoteControllerModel::initializeModule:
//   CDevudiRCCom::setDefaultEngineProvider(boxEngineProvider());
inline RCEngineProvider boxEngineProvider() {
    return RCEngineProvider{
        [] { return tvboxremote::CreateTVBoxRemoteEngine(); },
        [](tvboxremote::TVBoxRemoteEngine*& engine) { return tvboxremote::ReleaseTVBoxRemoteEngine(engine); },
    };
}
