#pragma once

#include <cstdint>

// Connect-status codes: 0 relay found the box, 1 disconnected without Wi-Fi, 2 disconnected
// with Wi-Fi, 3 reconnecting, 4 bound, 5 binding failed, 6 kicked out, 7 box already in use.
class CConnectStatusCodeAnalysor {
public:
    enum Code : std::int64_t {
        kConnected = 0,
        kDisconnectedNoWiFi = 1,
        kDisconnectedWiFi = 2,
        kReconnecting = 3,
        kBinded = 4,
        kBindFailed = 5,
        kKickouted = 6,
        kHadUser = 7,
    };

    static bool isConnected(std::int64_t code) { return code == kConnected; }
    static bool isReconnecting(std::int64_t code) { return code == kReconnecting; }
    static bool isNormalStatus(std::int64_t code) { return code == kConnected || code == kBinded; }
    static bool isAbnormalStatus(std::int64_t code) { return !isNormalStatus(code); }
    static bool isBinded(std::int64_t code) { return code == kBinded; }
    static bool isUnBinded(std::int64_t code) { return !isBinded(code); }
    static bool isKickouted(std::int64_t code) { return code == kKickouted; }
    static bool isHadUser(std::int64_t code) { return code == kHadUser; }
};
