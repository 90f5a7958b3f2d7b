#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/baselib/FailureRecord.h"
#include "platform/foundation/http_client.h"
#include "platform/foundation/system_services.h"

namespace platform {
class SettingsStore;
}

// The check at launch for a newer build of the application: a GET of the version document
// on the online server, a comparison with the bundle's build version and, when the server
// has a newer one, an alert whose only button opens the over-the-air installation link.
// The main control service runs it. Main thread only.
class TBAppVersionCheck : public std::enable_shared_from_this<TBAppVersionCheck> {
public:
    using OkBlock = std::function<void(const nlohmann::json& result)>;
    using NgBlock = std::function<void(const FailureRecord&)>;

    static constexpr const char* kVersionPath = "/rs/boxs/getVersion/app/ios";
    // A server version that never asks for an upgrade.
    static constexpr const char* kNoUpgradeVersion = "1201700E";
    static constexpr const char* kInstallUrlFormat = "itms-services://?action=download-manifest&url=";

    static std::shared_ptr<TBAppVersionCheck> sharedInstance();
    // The online environment's base address (which the REST base-URL setting replaces for
    // tests and the demo) and the version path; the server choice does not change it.
    static std::string versionUrl(const platform::SettingsStore& store);

    // Sends through `client` (the shared one when null) and opens links with `opener`.
    TBAppVersionCheck(std::string versionUrl, platform::HttpClient* client = nullptr,
                      platform::SystemUrlOpener& opener = platform::SystemUrlOpener::shared());

    void checkAppNeedUpgrade();
    void requestAppVersionOkBlockNgBlock(OkBlock ok, NgBlock ng);
    // The reply's `result`: offers the upgrade when the server's build is newer.
    void handleVersionResult(const nlohmann::json& result);
    void alertNewVersion(const std::string& link);
    // False when the link is refused or the platform does not open the address.
    bool upgradeNewestVersion(const std::string& link);

    // An absolute https address with a host: the only kind of manifest link accepted.
    static bool isAcceptableManifestLink(std::string_view link);
    // The installation address for an accepted link, the link escaped as the query value.
    static std::string installUrlForLink(std::string_view link);

private:
    std::string m_versionUrl;
    platform::HttpClient* m_client;
    platform::SystemUrlOpener& m_opener;
};
