/*
 * Turns a scanned text into a bind request, sends the request to enter the conference and tells
 * the screen how both went. A scan runs through connectBoxEnterType, analyzeStr and bindBox,
 * leaving behind the serial and the enter type that reconnectBox uses again. The bind's outcome
 * comes back through onConnectStatusNotify, the enter request's through
 * onEnterConferenceCommandRltWith. A bound status does not itself lead to enterConference here;
 * that call is left to the service's user. Calls to the screen all pass through tellScreen.
 */
#include "app/box/services/TBScannerService.h"

#include <vector>

#include "app/box/services/TBDelegateDelivery.h"
#include "app/box/services/TBRemoteCltService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCLog.h"
#include "app/infra/Tool.h"
#include "app/rcmodel/CConnectStatusCodeAnalysor.h"
#include "platform/foundation/bundle.h"

namespace {

constexpr std::string_view kBoxIDKey = "boxid=";

// Empty parts are kept, so the result has one part more than there are separators: "a?" gives "a"
// and "", and an empty text gives one empty part. The parts are views into the caller's text and
// must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(begin));
            return parts;
        }
        parts.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

}  // namespace

std::string TBScannerService::printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast matters where char is signed: a UTF-8 byte from 0x80 up would otherwise be
        // negative, count as below 0x20 and be replaced.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return out;
}

std::shared_ptr<TBScannerService> TBScannerService::sharedInstance() {
    static const std::shared_ptr<TBScannerService> instance =
        std::make_shared<TBScannerService>(TBModelRef::processModel());
    return instance;
}

TBScannerService::TBScannerService(TBModelRef model, platform::SettingsStore& store,
                                   platform::MainLoop& loop)
    : m_model(std::move(model)), m_store(store), m_loop(loop) {}

// The length limit is inclusive: 64 bytes pass, 65 do not. Bytes from 0x80 up are accepted, as
// only blanks, control characters and 0x7f are refused.
bool TBScannerService::isAcceptableBoxID(std::string_view serial) {
    if (serial.empty() || serial.size() > kMaxBoxIDLength) {
        return false;
    }
    for (const char c : serial) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

// For example "address?boxid=AB12&t=1" splits into "address" and "boxid=AB12&t=1"; the first item
// of the second part, less the six characters of the key, leaves the serial "AB12".
bool TBScannerService::analyzeStr(std::string_view text) {
    // Decoding comes first, so an escaped "?" or "&" separates like a plain one.
    const auto decoded = Tool::decodeString(text);
    if (!decoded) {
        TC_FLOG << "symbolStr does not decode";
        return false;
    }
    TC_FLOG << "symbolStr decodeString=" << printable(*decoded);
    // These views point into `decoded`, which lives until the method returns; what is kept beyond
    // that is copied into strings below. Exactly one "?" is required.
    const auto parts = split(*decoded, '?');
    if (parts.size() != 2) {
        return false;
    }
    const auto items = split(parts[1], '&');
    // At least one "&" must follow the serial: "address?boxid=AB12" is rejected, while
    // "address?boxid=AB12&" passes with an empty second item.
    if (items.size() < 2) {
        return false;
    }
    const auto key = items[0].find(kBoxIDKey);
    if (key == std::string_view::npos) {
        return false;
    }
    const std::string_view serial = items[0].substr(key + kBoxIDKey.size());
    // The cut bounds the log line, and the one extra character still lets an overlong serial show
    // as such: 65 characters are logged, one above the limit.
    TC_FLOG << " boxID=" << printable(serial.substr(0, kMaxBoxIDLength + 1));
    if (!isAcceptableBoxID(serial)) {
        return false;
    }
    // Only an accepted code changes what the phone remembers of the box.
    TCTVBoxCache::sharedVideoCache().setQtCodeUrl(std::string(parts[0]));
    m_boxID = std::string(serial);
    return true;
}

// The checks run from model to network to text, and the first that fails decides the one message
// the screen gets. A text is therefore not analysed, and the remembered box not changed, while the
// model or the network is missing.
void TBScannerService::connectBoxEnterType(std::string_view text, std::int64_t enterType) {
    if (!m_model) {
        // The start-up could not bring the box side up: a scan is the moment to try again.
        TBRemoteCltService::startModelIfMissing();
    }
    if (!m_model) {
        onShowErrorMessageDelegate(platform::localized("LoadReomteControllerModelInvalid"));
        return;
    }
    if (!Tool::haveNetworkAvailable()) {
        onInvalidNetworkDelegate();
        return;
    }
    if (analyzeStr(text) && m_boxID && !m_boxID->empty()) {
        // Stored before the bind is asked for, so that a later reconnectBox enters with the type
        // of this scan. A rejected text leaves the former type in place.
        m_lEnterType = enterType;
        bindBox();
        return;
    }
    onShowErrorMessageDelegate(platform::localized("MessageIllegalQTcode"));
}

bool TBScannerService::bindBox() {
    if (!m_model) {
        onShowErrorMessageDelegate(platform::localized("LoadReomteControllerModelInvalid"));
        return false;
    }
    if (!m_model->isStarted()) {
        TC_FLOG << "scan::bindBox model isUnStarted";
        // Without a started model no status will ever come: the screen must not wait for one.
        onShowErrorMessageDelegate(platform::localized("call bindToBox falied"));
        return false;
    }
    // An existing bind is no error for the screen, so only the log tells of it; the false result
    // says that no new status is to be expected.
    if (m_model->isBindedToBox()) {
        TC_FLOG << "scan::bindBox model isBindedToBox";
        return false;
    }
    // The serial is checked again because this method can be called without a scan, when m_boxID
    // may be unset. The model's call stands last, so it is reached only with an acceptable serial.
    if (!m_boxID || !isAcceptableBoxID(*m_boxID) || !m_model->bindToBox(m_boxID)) {
        TC_FLOG << "scan::call bindToBox falied";
        onShowErrorMessageDelegate(platform::localized("call bindToBox falied"));
        return false;
    }
    return true;
}

bool TBScannerService::reconnectBox() {
    if (m_model && m_model->isBindedToBox()) {
        // The link stayed up and the box refused to enter: ask again, as the pairing did.
        TC_FLOG << "scan::reconnectBox enter again type:" << m_lEnterType;
        return enterConference(m_lEnterType);
    }
    return bindBox();
}

// The type given here replaces the kept one before the request goes out, so a repeat through
// reconnectBox uses it even if the model refuses this request.
bool TBScannerService::enterConference(std::int64_t enterType) {
    if (enterType != m_lEnterType) {
        m_lEnterType = enterType;
    }
    const NSUserDefaultsTCUserDefaults defaults(m_store);
    auto login = std::make_shared<CUserLoginJSON>();
    // Without a selected passcode the request carries an empty code rather than an unset one.
    login->setConfCode(m_selectedPcode && !m_selectedPcode->empty() ? *m_selectedPcode : std::string());
    login->setUser(defaults.loginId());
    login->setPwd(defaults.password());
    login->setEnterType(m_lEnterType);
    // A stored product type of 0 gives login type 0; any other value gives 2.
    login->setLoginType(m_store.integer("productType") != 0 ? 2 : 0);
    // The passcode admits anyone to the conference: the log only says whether there is one.
    const std::string empty = platform::localized("emptyStr");
    TC_FLOG << "TBScannerService::enterConference pcode:" << (login->ConfCode() && !login->ConfCode()->empty() ? "***" : empty)
            << " userName:" << printable(login->User().value_or(empty));
    if (!m_model || !m_model->enterConference(login)) {
        TC_FLOG << "scan::call enterConference falied";
        onShowErrorMessageDelegate(platform::localized("call enterConference falied"));
        return false;
    }
    return true;
}

void TBScannerService::unBindFromBox() {
    if (!m_model) {
        // Nothing is bound without a model. No error either: the pairing screen unbinds on
        // every error it shows, and an error from here would come back to it for ever.
        TC_FLOG << "scan::unBindFromBox without a model";
        return;
    }
    if (m_model->isBindedToBox()) {
        TC_FLOG << "unBindFromBox false";
        m_model->unBindFromBox(false);
    } else {
        TC_FLOG << "is already unBindFromBox";
    }
}

// The tests run in order: a bound code is settled first, then codes that are not abnormal are
// dropped, and what remains becomes an error message.
void TBScannerService::onConnectStatusNotify(std::int64_t code) {
    if (TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView()) {
        return;
    }
    TC_FLOG << "scan::onConnectStatusNotify:" << code;
    if (CConnectStatusCodeAnalysor::isBinded(code)) {
        // A bound code alone is not enough: when the model does not confirm the bind, the screen
        // gets an error instead of waiting on.
        if (!m_model || !m_model->isBindedToBox()) {
            onShowErrorMessageDelegate(platform::localized("MessageCheckTheBoxNetwork"));
        }
        return;
    }
    if (!CConnectStatusCodeAnalysor::isAbnormalStatus(code)) {
        return;
    }
    // The general reconnect text stands unless the code is one of the two disconnect codes that
    // have a text of their own.
    const char* key = "MessageReConnectTip";
    if (code == CConnectStatusCodeAnalysor::kDisconnectedWiFi) {
        key = "MessageCheckTheBoxNetwork";
    } else if (code == CConnectStatusCodeAnalysor::kDisconnectedNoWiFi) {
        key = "MessageNotFoundedBox";
    }
    onShowErrorMessageDelegate(platform::localized(key));
}

// Result 0 means the box let the user in; any other value goes to the screen unchanged, as the
// failure code.
void TBScannerService::onEnterConferenceCommandRltWith(std::int64_t result, const std::shared_ptr<CUserLoginJSON>&) {
    if (TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView()) {
        return;
    }
    TC_FLOG << "scan::onEnterConferenceCommandRlt:" << result;
    if (result != 0) {
        onShowEnterConferenceFailedDelegate(result);
        return;
    }
    tellScreen([](TBScannerServiceDelegete& screen) { screen.onEnterConference(); });
}

template <class Call>
void TBScannerService::tellScreen(Call call) {
    deliverToDelegate<TBScannerServiceDelegete>(*this, m_loop, std::move(call));
}

// The lambda captures the text by value because the call runs later, when the caller's string may
// be gone.
void TBScannerService::onShowErrorMessageDelegate(const std::string& text) {
    tellScreen([text](TBScannerServiceDelegete& screen) { screen.onShowErrorMessage(text); });
}

void TBScannerService::onInvalidNetworkDelegate() {
    TC_FLOG << "scan::OnInvalidNetwork";
    tellScreen([](TBScannerServiceDelegete& screen) { screen.onInvalidNetwork(); });
}

void TBScannerService::onShowEnterConferenceFailedDelegate(std::int64_t code) {
    tellScreen([code](TBScannerServiceDelegete& screen) { screen.onShowEnterConferenceFailed(code); });
}
