/*
 * Turns box texts and connect-status codes into cached state and delegate calls. A text is parsed
 * and its id checked in onCommand, then posted to the main loop, where dispatchCommand picks a
 * handler that reads the envelope over a typed prototype. Connect codes take a similar posted
 * route. Handlers usually update the cache before telling the delegate, so a delegate that queries
 * the state sees the new values; the quit handlers do the reverse so that the old data can still
 * be read.
 */
#include "app/rcmodel/CObserverWrapper.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/rcmodel/CRCCommandRespWrapper.h"
#include "app/rcmodel/CRCCommandWrapper.h"
#include "app/rcmodel/RCJSONFields.h"
#include "app/rcmodel/RCJSONText.h"
#include "platform/runloop/main_loop.h"

namespace {

// The default result of 1 is not success, since the handlers treat only 0 as success.
struct Answer {
    std::int64_t result = 1;
    PRCCommandDataPtr payload;
};

// Gives nullptr when the variant holds a number or a list, which lets callers treat a wrong
// payload like an absent one.
PRCCommandDataPtr recordOf(const RCCommandValue& value) {
    if (const auto* record = std::get_if<PRCCommandDataPtr>(&value)) {
        return *record;
    }
    return nullptr;
}

// An answer envelope read over the given prototype; nullopt when it does not read (no "Rlt").
std::optional<Answer> readAnswer(const nlohmann::json& envelope, PRCCommandDataPtr prototype) {
    CRCCommandRespWrapper answer;
    // Without a prototype the payload type is left unset, which suits answers where only the
    // result matters.
    if (prototype) {
        answer.setCommandData(std::move(prototype));
    }
    if (!answer.deserializeFromDictionary(envelope)) {
        return std::nullopt;
    }
    return Answer{answer.Result(), recordOf(answer.CommandData())};
}

// A notification envelope read over the given prototype; nullopt when it does not read.
std::optional<RCCommandValue> readNotification(const nlohmann::json& envelope, RCCommandValue prototype,
                                               RCRecordClass clazz = {}) {
    // The 0 is only a placeholder id: the real one was already used to choose the handler. The
    // prototype tells the reader what type of data to expect, and the class does so for list
    // elements.
    CRCCommandWrapper notification(0, std::move(prototype), std::move(clazz));
    if (!notification.deserializeFromDictionary(envelope)) {
        return std::nullopt;
    }
    return notification.CommandData();
}

// Reports two outcomes: read is false when the envelope itself fails, while a null return with
// read true means that it was read but holds no record of this type.
template <class Record>
std::shared_ptr<Record> readRecord(const nlohmann::json& envelope, bool* read) {
    auto value = readNotification(envelope, PRCCommandDataPtr(std::make_shared<Record>()));
    *read = value.has_value();
    return value ? std::dynamic_pointer_cast<Record>(recordOf(*value)) : nullptr;
}

// Anything that is not a number becomes 0, which the user lookups and removals treat as no user.
std::int64_t numberOf(const RCCommandValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return *number;
    }
    return 0;
}

}  // namespace

std::shared_ptr<CObserverWrapper> CObserverWrapper::initWithRCModelDelegate(std::weak_ptr<PRCModelDelegate> delegate) {
    std::shared_ptr<CObserverWrapper> wrapper(new CObserverWrapper());
    wrapper->clearCache();
    wrapper->m_idRCModelDelegate = std::move(delegate);
    return wrapper;
}

// Resets the link and conference state, including volume and box serial. The preview, the PTZ data
// and the reconnecting flag are not touched.
void CObserverWrapper::clearCache() {
    m_lStatus = kNotInited;
    m_lSelfUserID = 0;
    m_lConferenceID = 0;
    m_iLoudSpeakerVolume = 0;
    m_pclConfUserInfosDic.reset();
    m_pclBoxSN.reset();
    m_pclConfRoomInfo->clear();
}

// Ends the conference but not the binding: the status goes back to kBinded, while the box serial
// and the loudspeaker volume stay.
void CObserverWrapper::clearConfCache() {
    m_lStatus = kBinded;
    m_lSelfUserID = 0;
    m_lConferenceID = 0;
    m_pclConfUserInfosDic.reset();
    m_pclConfRoomInfo->clear();
}

// Returns the stored record itself and not a copy, so a change made through it shows up in the
// table.
ConfUserInfoPtr CObserverWrapper::getConferenceUserInfo(std::int64_t userID) const {
    if (userID <= 0 || !m_pclConfUserInfosDic) {
        return nullptr;
    }
    const auto it = m_pclConfUserInfosDic->find(userID);
    return it == m_pclConfUserInfosDic->end() ? nullptr : it->second;
}

bool CObserverWrapper::isExistConfUser(std::int64_t userID) const { return getConferenceUserInfo(userID) != nullptr; }

// Codes 0 and 5 give kRCServerConnected and 4 gives kBinded. Every other code, such as 1, 2 or 3,
// falls back to kStarted.
void CObserverWrapper::updateStatusByConnectStatusCode(std::int64_t code) {
    if (code == 0 || code == 5) {
        m_lStatus = kRCServerConnected;
    } else if (code == 4) {
        m_lStatus = kBinded;
    } else {
        m_lStatus = kStarted;
    }
}

// Merges into the table and does not replace it: a user missing from the list stays until a quit
// notification or a cache clear. Null and invalid entries are skipped.
void CObserverWrapper::updateConfUserDic(const ConfUserInfoList& users) {
    if (!m_pclConfUserInfosDic) {
        m_pclConfUserInfosDic = std::make_shared<ConfUserInfoTable>();
    }
    for (const auto& user : users) {
        if (user && user->isValidEx()) {
            (*m_pclConfUserInfosDic)[user->UserID()] = user;
        }
    }
}

// Unlike updateConfUserDic this does not create the table, so an update that arrives before the
// first attendee list is not stored. With a table present, an unknown user is added.
void CObserverWrapper::updateConfUserInfo(const ConfUserInfoPtr& user) {
    if (user && user->isValidEx() && m_pclConfUserInfosDic) {
        (*m_pclConfUserInfosDic)[user->UserID()] = user;
    }
}

void CObserverWrapper::removeConfUserInfo(std::int64_t userID) {
    if (userID > 0 && m_pclConfUserInfosDic) {
        m_pclConfUserInfosDic->erase(userID);
    }
}

void CObserverWrapper::updateConfUserAudioStatus(const std::shared_ptr<CAudioSelectorJSON>& audio) {
    if (!audio || !audio->isValidEx() || !m_pclConfUserInfosDic) {
        return;
    }
    // Changes the shared record in place, so there is no need to write it back to the table.
    if (auto user = getConferenceUserInfo(audio->UserID())) {
        user->setAudioStatus(audio->AudioStatus());
    }
}

void CObserverWrapper::onConnectStatusNotify(std::int64_t code) {
    // The posted task holds only a weak reference: it must not keep the wrapper alive, and it does
    // nothing if the wrapper is gone by the time it runs.
    std::weak_ptr<CObserverWrapper> weak = weak_from_this();
    platform::MainLoop::shared().post([weak, code] {
        if (auto self = weak.lock()) {
            self->onConnectStatusNotifyOnMainThread(code);
        }
    });
}

void CObserverWrapper::onConnectStatusNotifyOnMainThread(std::int64_t code) {
    // Must come before the cache clearing below, since clearConfCache sets the status itself and
    // would otherwise be overwritten.
    updateStatusByConnectStatusCode(code);
    // Code 3 sets the flag and clears the conference data; the next code 4 clears it once more and
    // drops the flag. A first bind, with no code 3 before it, skips this branch.
    if (code == 4 && m_bReConnecting) {
        m_bReConnecting = false;
        clearConfCache();
    } else if (code == 3) {
        m_bReConnecting = true;
        clearConfCache();
    }
    if (auto d = delegate()) {
        d->onConnectStatusNotify(code);
    }
}

// Lists exactly the ids that dispatchCommand has a case for, so a new command has to be added in
// both places or it is dropped before dispatch.
bool CObserverWrapper::isKnownCommandID(std::int64_t commandID) {
    switch (commandID) {
    case 1: case 3: case 6: case 8: case 10: case 21: case 24: case 29:
        return true;
    default:
        return commandID >= 1000 && commandID <= 1010;
    }
}

void CObserverWrapper::onCommand(std::string_view text) {
    // Outside input: anything but an object with a positive, known numeric id is dropped.
    nlohmann::json envelope = rcjson::parseText(text);
    if (!envelope.is_object()) {
        return;
    }
    const auto it = envelope.find("CommandID");
    if (it == envelope.end()) {
        return;
    }
    const auto commandID = rcjson::numberAsInt64(*it);
    // The optional is tested first, because reading it is valid only when the id was numeric.
    if (!commandID || *commandID <= 0 || !isKnownCommandID(*commandID)) {
        return;
    }
    std::weak_ptr<CObserverWrapper> weak = weak_from_this();
    // The text is only a view that may not outlive this call, so the task carries the parsed
    // envelope, moved in to avoid copying it.
    platform::MainLoop::shared().post([weak, id = *commandID, envelope = std::move(envelope)] {
        if (auto self = weak.lock()) {
            self->dispatchCommand(id, envelope);
        }
    });
}

void CObserverWrapper::dispatchCommand(std::int64_t commandID, const nlohmann::json& envelope) {
    switch (commandID) {
    case 1: break;  // version answer: the phone never asks
    case 3: onEnterConferenceCommandRlt(envelope); break;
    // Ids 6 and 8 share a handler because both answers carry a preview; the flag tells a query
    // from a change. Pairs 24 and 29, and 1000 and 1010, are split the same way.
    case 6: onQueryBoxPreviewInfoCommandRlt(envelope, false); break;
    case 8: onQueryBoxPreviewInfoCommandRlt(envelope, true); break;
    case 10: onSelectAudioCommandRlt(envelope); break;
    case 21: onQueryBoxConfigInfoCommandRlt(envelope); break;
    case 24: onBoxLogCommandRlt(envelope, false); break;
    case 29: onBoxLogCommandRlt(envelope, true); break;
    case 1000: onSyncConferenceUserInfos(envelope, false); break;
    case 1001: onSyncConferenceUserInfo(envelope); break;
    case 1002: onSyncConfUserQuit(envelope); break;
    case 1003: onQuitConferenceNotify(envelope); break;
    case 1004: onLoudSpeakerVolumeNotify(envelope); break;
    case 1005: onConferenceRoomInfoNotify(envelope); break;
    case 1006: onPTZInfoNotify(envelope); break;
    case 1007: onBoxSMEventNotify(envelope); break;
    case 1008: onBoxConfigInfoSyncNotify(envelope); break;
    case 1009: onBoxPreviewInfoSyncNotify(envelope); break;
    case 1010: onSyncConferenceUserInfos(envelope, true); break;
    default: break;
    }
}

// A result other than 0 leaves status and ids as they were, but the delegate still hears of it.
void CObserverWrapper::onEnterConferenceCommandRlt(const nlohmann::json& envelope) {
    const auto answer = readAnswer(envelope, std::make_shared<CUserLoginJSON>());
    if (!answer) {
        return;
    }
    const auto login = std::dynamic_pointer_cast<CUserLoginJSON>(answer->payload);
    if (answer->result == 0) {
        m_lStatus = kConferenceDataReady;
        // A successful answer without a login record still counts as entered, with both ids 0.
        m_lSelfUserID = login ? login->UserID() : 0;
        m_lConferenceID = login ? login->ConferenceID() : 0;
    }
    if (auto d = delegate()) {
        d->onEnterConferenceCommandRltWith(answer->result, login);
    }
    // Asked again after the callback, which may have changed the state or released the delegate;
    // that is why the delegate is fetched a second time as well.
    if (isConferenceDataReady()) {
        if (auto d = delegate()) {
            d->onConferenceDataReadyNotify();
        }
    }
}

void CObserverWrapper::onQueryBoxPreviewInfoCommandRlt(const nlohmann::json& envelope, bool adjust) {
    const auto answer = readAnswer(envelope, std::make_shared<CBoxPreviewInfo>());
    if (!answer) {
        return;
    }
    const auto preview = std::dynamic_pointer_cast<CBoxPreviewInfo>(answer->payload);
    // The box's answer to a change carries the layout it now shows, whatever the result.
    if (preview && (adjust || answer->result == 0)) {
        // A copy is cached because the delegate receives the original and could change it.
        m_pclBoxPreviewInfo = preview->copy();
    }
    if (auto d = delegate()) {
        if (adjust) {
            d->onAdjustBoxPreviewInfoCommandRltWith(answer->result, preview);
        } else {
            d->onQueryBoxPreviewInfoCommandRltWith(answer->result, preview);
        }
    }
}

void CObserverWrapper::onSelectAudioCommandRlt(const nlohmann::json& envelope) {
    const auto answer = readAnswer(envelope, std::make_shared<CAudioSelectorJSON>());
    if (!answer) {
        return;
    }
    const auto audio = std::dynamic_pointer_cast<CAudioSelectorJSON>(answer->payload);
    // Only a confirmed change reaches the attendee table; a refused one is just reported.
    if (answer->result == 0) {
        updateConfUserAudioStatus(audio);
    }
    if (auto d = delegate()) {
        d->onSelectAudioCommandRltWith(answer->result, audio);
    }
}

// Nothing is cached here: the configuration goes straight to the delegate, and may be null if the
// answer held no such record.
void CObserverWrapper::onQueryBoxConfigInfoCommandRlt(const nlohmann::json& envelope) {
    const auto answer = readAnswer(envelope, std::make_shared<CBoxConfigInfo>());
    if (!answer) {
        return;
    }
    if (auto d = delegate()) {
        d->onQueryBoxConfigInfoCommandRltWithConfigInfo(answer->result,
                                                        std::dynamic_pointer_cast<CBoxConfigInfo>(answer->payload));
    }
}

void CObserverWrapper::onBoxLogCommandRlt(const nlohmann::json& envelope, bool recent) {
    // No prototype is passed because both log answers are judged by their result alone.
    const auto answer = readAnswer(envelope, nullptr);
    if (!answer) {
        return;
    }
    if (auto d = delegate()) {
        if (recent) {
            d->onQueryRecentUploadBoxLogCommandRlt(answer->result);
        } else {
            d->onUploadBoxLogCommandRlt(answer->result);
        }
    }
}

// Serves both the full list and the list of newcomers. The two update the table alike, but only
// newcomers are announced to the delegate.
void CObserverWrapper::onSyncConferenceUserInfos(const nlohmann::json& envelope, bool enter) {
    const auto value =
        readNotification(envelope, RCCommandList{}, RCRecordClassOf<CConfUserInfo>());
    if (!value) {
        return;
    }
    ConfUserInfoList users;
    if (const auto* list = std::get_if<RCCommandList>(&*value)) {
        for (const auto& element : *list) {
            // The cast yields null for an element of another type, which is then left out of the
            // list.
            if (auto user = std::dynamic_pointer_cast<CConfUserInfo>(element)) {
                users.push_back(std::move(user));
            }
        }
    }
    // The table takes only valid users, while the delegate below gets the whole list, so an
    // announced user is not necessarily found by a lookup.
    updateConfUserDic(users);
    if (enter) {
        if (auto d = delegate()) {
            d->onConfUserEnterNotify(users);
        }
    }
}

void CObserverWrapper::onSyncConferenceUserInfo(const nlohmann::json& envelope) {
    bool read = false;
    const auto user = readRecord<CConfUserInfo>(envelope, &read);
    if (!read) {
        return;
    }
    // The update may store nothing, for instance when there is no table yet, but the delegate is
    // told either way and can receive null.
    updateConfUserInfo(user);
    if (auto d = delegate()) {
        d->onConfUserInfoUpdateNotify(user);
    }
}

void CObserverWrapper::onSyncConfUserQuit(const nlohmann::json& envelope) {
    // The zero matters for its type: it makes the reader expect a number as the data.
    const auto value = readNotification(envelope, std::int64_t{0});
    if (!value) {
        return;
    }
    const std::int64_t userID = numberOf(*value);
    // The delegate may still look the departing attendee up.
    if (auto d = delegate()) {
        d->onConfUserQuitNotify(userID);
    }
    // Does nothing for an id of 0 or below, so a payload without a usable number removes nobody.
    removeConfUserInfo(userID);
}

void CObserverWrapper::onQuitConferenceNotify(const nlohmann::json& envelope) {
    bool read = false;
    const auto login = readRecord<CUserLoginJSON>(envelope, &read);
    if (!read) {
        return;
    }
    if (auto d = delegate()) {
        d->onQuitConferenceNotify(login);
    }
    // Runs after the callback so that the delegate can still read the ids and attendees of the
    // conference being left.
    clearConfCache();
}

void CObserverWrapper::onLoudSpeakerVolumeNotify(const nlohmann::json& envelope) {
    const auto value = readNotification(envelope, std::int64_t{0});
    if (!value) {
        return;
    }
    const std::int64_t volume = numberOf(*value);
    // Clamped before narrowing, so an oversized value keeps its sign: 3000000000 is stored as
    // 2147483647 instead of wrapping to a negative number.
    m_iLoudSpeakerVolume = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(volume, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
    if (auto d = delegate()) {
        d->onLoudSpeakerVolumeNotify(m_iLoudSpeakerVolume);
    }
}

void CObserverWrapper::onConferenceRoomInfoNotify(const nlohmann::json& envelope) {
    bool read = false;
    const auto room = readRecord<CConfRoomInfo>(envelope, &read);
    // A null record covers both a failed read and a wrong payload, so the read flag needs no check
    // of its own.
    if (!room) {
        return;
    }
    // The cached room object is updated in place and stays the same object, while the delegate
    // gets the record just received.
    m_pclConfRoomInfo->updateConfRoomInfo(room.get());
    if (auto d = delegate()) {
        d->onConferenceRoomInfoNotify(room);
    }
}

void CObserverWrapper::onPTZInfoNotify(const nlohmann::json& envelope) {
    bool read = false;
    auto ptz = readRecord<CPTZInfo>(envelope, &read);
    if (!ptz) {
        return;
    }
    // Cache and delegate share this one object, unlike the preview, which is copied; a change made
    // by the delegate would show in the cache.
    m_pclPTZInfo = ptz;
    if (auto d = delegate()) {
        d->onPTZInfoNotify(ptz);
    }
}

// Events are passed on without being stored, so a delegate that is not there at this moment misses
// them.
void CObserverWrapper::onBoxSMEventNotify(const nlohmann::json& envelope) {
    bool read = false;
    const auto event = readRecord<CBoxSMEvent>(envelope, &read);
    if (!event) {
        return;
    }
    if (auto d = delegate()) {
        d->onBoxSMEventNotify(event);
    }
}

// Like the answer to a query, a pushed configuration is not cached; here, though, a missing record
// ends the call before the delegate is reached.
void CObserverWrapper::onBoxConfigInfoSyncNotify(const nlohmann::json& envelope) {
    bool read = false;
    const auto config = readRecord<CBoxConfigInfo>(envelope, &read);
    if (!config) {
        return;
    }
    if (auto d = delegate()) {
        d->onBoxConfigInfoSyncNotify(config);
    }
}

void CObserverWrapper::onBoxPreviewInfoSyncNotify(const nlohmann::json& envelope) {
    bool read = false;
    const auto preview = readRecord<CBoxPreviewInfo>(envelope, &read);
    if (!preview) {
        return;
    }
    // Replaces the cached layout before the delegate is told, with a copy for the same reason as
    // in the query handler.
    m_pclBoxPreviewInfo = preview->copy();
    if (auto d = delegate()) {
        d->onBoxPreviewInfoSyncNotify(preview);
    }
}
