#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/box/services/TBRemoteCltServiceDelegate.h"
#include "app/infra/TCBaseService.h"
#include "app/box/services/TBModelRef.h"
#include "app/rcmodel/PRCModelImpl.h"
#include "platform/foundation/settings_store.h"
#include "platform/runloop/main_loop.h"

// The pairing screen, told about pairing trouble and the result of entering the conference.
class TBScannerServiceDelegete : public BaseServiceDelegate {
public:
    virtual void onInvalidNetwork() = 0;
    virtual void onShowErrorMessage(const std::string& text) = 0;
    virtual void onEnterConference() = 0;
    virtual void onShowEnterConferenceFailed(std::int64_t code) = 0;
};

// Pairs the phone with a box: reads the box's QR text, binds the model to the box it names
// and enters the conference with the user's account and passcode once the box is bound.
// Its screen is told on the main loop, after the current operation. Main thread only.
class TBScannerService : public TCBaseService, public TBRemoteCltServiceDelegate {
public:
    // A box serial longer than this is no box's; it never goes to the relay.
    static constexpr std::size_t kMaxBoxIDLength = 64;

    static std::shared_ptr<TBScannerService> sharedInstance();

    explicit TBScannerService(TBModelRef model,
                              platform::SettingsStore& store = platform::SettingsStore::standard(),
                              platform::MainLoop& loop = platform::MainLoop::shared());

    std::shared_ptr<PRCModelImpl> model() const { return m_model.get(); }
    const std::optional<std::string>& selectedPcode() const { return m_selectedPcode; }
    void setSelectedPcode(std::optional<std::string> pcode) { m_selectedPcode = std::move(pcode); }
    std::int64_t lEnterType() const { return m_lEnterType; }
    void setLEnterType(std::int64_t type) { m_lEnterType = type; }
    const std::optional<std::string>& boxID() const { return m_boxID; }

    // Reads a box QR text "address?boxid=SERIAL&...". On success stores the address as the
    // cache's qtCodeUrl and the serial as boxID; a rejected text changes neither.
    bool analyzeStr(std::string_view text);
    // Outside text as a log line may carry it: control characters become "?".
    static std::string printable(std::string_view text);
    // A serial the relay may see: not empty, not too long, no blanks or control characters.
    static bool isAcceptableBoxID(std::string_view serial);

    void connectBoxEnterType(std::string_view text, std::int64_t enterType);
    // Binds again to the box last scanned when the model is started and not bound; true
    // only when the model took the bind (a status will follow), false when nothing was asked.
    bool bindBox();
    // Asks the box into its conference with the user's account and the given enter type;
    // false when the model did not take the request (no answer will come).
    bool enterConference(std::int64_t enterType);
    // The reconnect question's answer: still bound (the box refused to enter while the link
    // stayed up), the enter request goes again with the kept enter type; not bound, the phone
    // binds again. True when the model took the request (a status or an answer will follow).
    bool reconnectBox();
    void unBindFromBox();

    // The hub's notifications, acted on while the box control screens are not shown.
    void onConnectStatusNotify(std::int64_t code) override;
    void onEnterConferenceCommandRltWith(std::int64_t result, const std::shared_ptr<CUserLoginJSON>& login) override;

    // Queue the screen's call on the main loop; made only if the screen still answers then.
    void onShowErrorMessageDelegate(const std::string& text);
    void onInvalidNetworkDelegate();
    void onShowEnterConferenceFailedDelegate(std::int64_t code);

private:
    template <class Call>
    void tellScreen(Call call);

    TBModelRef m_model;
    platform::SettingsStore& m_store;
    platform::MainLoop& m_loop;
    std::optional<std::string> m_selectedPcode;
    std::int64_t m_lEnterType = 0;
    std::optional<std::string> m_boxID;
};
