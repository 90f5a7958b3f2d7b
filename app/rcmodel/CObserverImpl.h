#pragma once

#include <functional>
#include <memory>

#include "app/rcmodel/CObserverWrapper.h"
#include "engine/tvbox/tvbox_remote_engine.h"

// The box engine's observer: engine events become connect-status codes and box texts are
// handed to the wrapper. Called by the engine on the main thread.
class CObserverImpl : public tvboxremote::TVBoxRemoteEngine::Observer {
public:
    // Whether the local Wi-Fi is reachable: tells code 1 from code 2 after a failure.
    using WiFiProbe = std::function<bool()>;

    // The default probe asks the platform's reachability monitor.
    explicit CObserverImpl(std::shared_ptr<CObserverWrapper> wrapper, WiFiProbe wifiProbe = {});

    void OnFindTVBoxResult(int error, const char* text) override;
    void OnConnectTVBoxResult(int error) override;
    void OnError(int error, bool reconnecting) override;
    void OnTVBoxCommand(const char* text) override;
    void OnPanTiltCommand(const char* text) override;

private:
    std::int64_t disconnectedCode() const;

    std::shared_ptr<CObserverWrapper> m_pclWrapper;
    WiFiProbe m_wifiProbe;
};
