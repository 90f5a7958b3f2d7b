/*
 * Translates engine callbacks into connect-status codes, where error 0 means success, and forwards
 * box texts unparsed. The wrapper does all further work, including the move to the main loop.
 */
#include "app/rcmodel/CObserverImpl.h"

#include "app/rcmodel/CConnectStatusCodeAnalysor.h"
#include "platform/foundation/reachability.h"

namespace {

bool platformWiFiReachable() { return platform::Reachability::shared().isReachableViaWiFi(); }

}  // namespace

// An empty probe is replaced here, so m_wifiProbe can be called without a check.
CObserverImpl::CObserverImpl(std::shared_ptr<CObserverWrapper> wrapper, WiFiProbe wifiProbe)
    : m_pclWrapper(std::move(wrapper)), m_wifiProbe(wifiProbe ? std::move(wifiProbe) : WiFiProbe(&platformWiFiReachable)) {}

// Probes at the moment of failure, so the code reflects the Wi-Fi state then and not at connect
// time.
std::int64_t CObserverImpl::disconnectedCode() const {
    return m_wifiProbe() ? CConnectStatusCodeAnalysor::kDisconnectedWiFi
                         : CConnectStatusCodeAnalysor::kDisconnectedNoWiFi;
}

void CObserverImpl::OnFindTVBoxResult(int error, const char* /*text*/) {
    m_pclWrapper->onConnectStatusNotify(error == 0 ? CConnectStatusCodeAnalysor::kConnected : disconnectedCode());
}

void CObserverImpl::OnConnectTVBoxResult(int error) {
    m_pclWrapper->onConnectStatusNotify(error == 0 ? CConnectStatusCodeAnalysor::kBinded
                                                   : CConnectStatusCodeAnalysor::kBindFailed);
}

void CObserverImpl::OnError(int error, bool reconnecting) {
    std::int64_t code = 0;
    // Tested first: while the engine is reconnecting, even error -5 or -6 is reported as
    // kReconnecting.
    if (reconnecting) {
        code = CConnectStatusCodeAnalysor::kReconnecting;
    } else if (error == -5) {
        code = CConnectStatusCodeAnalysor::kKickouted;
    } else if (error == -6) {
        code = CConnectStatusCodeAnalysor::kHadUser;
    } else {
        code = disconnectedCode();
    }
    m_pclWrapper->onConnectStatusNotify(code);
}

void CObserverImpl::OnTVBoxCommand(const char* text) {
    // A null text has to stop here, because it cannot be turned into the string_view that
    // onCommand takes.
    if (text != nullptr) {
        m_pclWrapper->onCommand(text);
    }
}

void CObserverImpl::OnPanTiltCommand(const char* /*text*/) {}
