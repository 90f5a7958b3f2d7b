/*
 * Fetches the version document, decides whether the server's build is newer than the bundle, and
 * leads the user to its installation. checkAppNeedUpgrade starts the request, whose reply arrives
 * on the main loop and goes to handleVersionResult; that method leaves early at the first thing
 * missing or not newer, and otherwise shows the alert whose button calls upgradeNewestVersion.
 * Objects of this class must be owned by a shared_ptr, because the reply and the alert reach them
 * through weak references.
 */
#include "app/box/services/TBAppVersionCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/TCHttpUtil.h"
#include "app/infra/TCLog.h"
#include "app/infra/TCReplyBounds.h"
#include "app/infra/Tool.h"
#include "app/uikit/TCAlertView.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/json_util.h"
#include "platform/foundation/settings_store.h"
#include "platform/runloop/main_loop.h"

namespace {

// A non-empty text member of an object; nullopt for anything else.
std::optional<std::string> textMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    // The type is tested first because get<std::string> throws on a number or another non-text
    // value.
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    auto text = it->get<std::string>();
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::shared_ptr<TBAppVersionCheck> TBAppVersionCheck::sharedInstance() {
    // The address is worked out once, at the first call; a base address changed later has no
    // effect on this instance.
    static const std::shared_ptr<TBAppVersionCheck> instance =
        std::make_shared<TBAppVersionCheck>(versionUrl(platform::SettingsStore::standard()));
    return instance;
}

std::string TBAppVersionCheck::versionUrl(const platform::SettingsStore& store) {
    // The first server in the list is the default, so the list must not be empty. A non-empty
    // stored setting wins over it, and the environment variable is consulted only when that
    // setting is missing or empty.
    std::string base = TCHttpUtil::serverList().front().url;
    if (const auto over = store.string(TCHttpUtil::kBaseUrlSetting); over && !over->empty()) {
        base = *over;
    } else if (const char* env = std::getenv(TCHttpUtil::kBaseUrlEnvironment); env && *env) {
        base = env;
    }
    // The version path starts with its own slash, so a base ending in "host//" is cut to "host"
    // and gives "host/rs/boxs/getVersion/app/ios".
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + kVersionPath;
}

TBAppVersionCheck::TBAppVersionCheck(std::string versionUrl, platform::HttpClient* client,
                                     platform::SystemUrlOpener& opener)
    : m_versionUrl(std::move(versionUrl)), m_client(client), m_opener(opener) {}

void TBAppVersionCheck::checkAppNeedUpgrade() {
    std::weak_ptr<TBAppVersionCheck> weak = weak_from_this();
    requestAppVersionOkBlockNgBlock(
        [weak](const nlohmann::json& result) {
            if (const auto self = weak.lock()) {
                self->handleVersionResult(result);
            }
        },
        // A failed check shows nothing and is not retried.
        [](const FailureRecord&) {});
}

void TBAppVersionCheck::requestAppVersionOkBlockNgBlock(OkBlock ok, NgBlock ng) {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = m_versionUrl;
    request.maxBodyBytes = TCReplyBounds::forRequest(TCReplyBounds::kVersionCheck);
    Tool::JSONObjectFromRequestQueueCompletionHandler(
        std::move(request), platform::MainLoop::shared(),
        [ok = std::move(ok), ng = std::move(ng)](std::optional<nlohmann::json> reply, std::optional<std::string> error) {
            // An error and a reply without JSON are reported alike, with one localised text; the
            // error's own text is not passed on.
            if (error || !reply) {
                if (ng) {
                    ng(FailureRecord::make(FailureRecord::kAlert, platform::localized("serverHaveAProblem")));
                }
                return;
            }
            // Stands in for a missing "result", so ok still runs and gets a JSON null, in which
            // textMember finds nothing. What ok receives is a reference into the reply, to be used
            // during the call only.
            static const nlohmann::json kNoResult;
            const auto it = reply->find("result");
            if (ok) {
                ok(it == reply->end() ? kNoResult : *it);
            }
        },
        m_client ? *m_client : platform::HttpClient::shared());
}

void TBAppVersionCheck::handleVersionResult(const nlohmann::json& result) {
    // The reply is the service's to size: the line shows a bounded start of its compact text.
    TC_FLOG << "mainclt::requestAppVersionOkBlock:" << platform::jsonExcerpt(result, duv::LogExcerpt());
    const auto serverVersion = textMember(result, "version_number");
    if (!serverVersion) {
        return;
    }
    // Tested before the comparison, so this value ends the check however old the bundle is.
    if (*serverVersion == kNoUpgradeVersion) {
        TC_FLOG << "versionNum is 1201700E no upgrade";
        return;
    }
    const std::string bundleVersion = TCTVBoxCache::sharedVideoCache().bundleVersion().value_or("");
    // Only an older bundle is asked to change.
    if (Tool::compareWithVersionVersion(bundleVersion, *serverVersion) >= 0) {
        return;
    }
    const auto link = textMember(result, "downloadpackageurl");
    if (!link) {
        return;
    }
    // Checked before the alert, because its only button would otherwise lead to a link that
    // upgradeNewestVersion refuses.
    if (!isAcceptableManifestLink(*link)) {
        TC_FLOG << "mainclt::refused upgrade link:" << duv::LogExcerptOf(*link);
        return;
    }
    TC_FLOG << "mainclt::need upgrade:" << duv::LogExcerptOf(*serverVersion) << " url:" << duv::LogExcerptOf(*link);
    alertNewVersion(*link);
}

void TBAppVersionCheck::alertNewVersion(const std::string& link) {
    auto alert = TCAlertView::titleMessageCancelButtonTitleOtherButtonTitles(
        "", platform::localized("MessageUpdateTip"), platform::localized("MessageImmediateUpdates"), std::nullopt);
    std::weak_ptr<TBAppVersionCheck> weak = weak_from_this();
    // The one button installs: the alert offers no way to decline.
    alert->setAlertBlock([weak, link](bool) {
        if (const auto self = weak.lock()) {
            self->upgradeNewestVersion(link);
        }
    });
    if (!alert->show()) {
        TC_FLOG << "mainclt::alertNewVersion no screen to show the alert on";
    }
}

bool TBAppVersionCheck::upgradeNewestVersion(const std::string& link) {
    // Repeated here because this method is public and can be called without going through
    // handleVersionResult.
    if (!isAcceptableManifestLink(link)) {
        TC_FLOG << "mainclt::upgradeNewestVersion refused url:" << duv::LogExcerptOf(link);
        return false;
    }
    const bool opened = m_opener.openUrl(installUrlForLink(link));
    TC_FLOG << "mainclt::upgradeNewestVersion result:" << opened << " url:" << duv::LogExcerptOf(link);
    return opened;
}

bool TBAppVersionCheck::isAcceptableManifestLink(std::string_view link) {
    constexpr std::string_view kScheme = "https://";
    if (link.size() <= kScheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        // The scheme matches in any letter case. The cast matters because tolower is undefined for
        // negative char values.
        if (std::tolower(static_cast<unsigned char>(link[i])) != kScheme[i]) {
            return false;
        }
    }
    // Refuses spaces, control characters and DEL anywhere in the link; bytes above 0x7f pass this
    // test.
    if (std::any_of(link.begin(), link.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
        return false;
    }
    const auto rest = link.substr(kScheme.size());
    const auto hostEnd = rest.find_first_of("/?#");
    // Without a "/", "?" or "#" the whole rest is the authority. "host:8443/a?b" gives "host:8443"
    // and is accepted, while "user@host/a" and ":443/a" are refused; an "@" after the first slash
    // does not count.
    const auto authority = rest.substr(0, hostEnd);
    // A host is required; user information in front of it is not taken.
    return !authority.empty() && authority.find('@') == std::string_view::npos && authority.front() != ':';
}

std::string TBAppVersionCheck::installUrlForLink(std::string_view link) {
    // Unescaped, a link ending in "?a=1&b=2" would be split at the "&", and "b=2" would be read as
    // a parameter of the installation address.
    return std::string(kInstallUrlFormat) + TCHttpUtil::percentEncodeQueryComponent(link);
}
