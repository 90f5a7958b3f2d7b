#pragma once

#include <cstdint>

#include "app/rcmodel/PRCCommandData.h"

// The answer envelope: the request's identifier plus one, the box's result
// ("Rlt", 0 is success) and the data.
class CRCCommandRespWrapper : public PRCCommandData {
public:
    CRCCommandRespWrapper() = default;
    CRCCommandRespWrapper(std::int32_t commandID, std::int64_t result, RCCommandValue commandData,
                          RCRecordClass clazzData = {});

    std::int32_t CommandID() const { return m_iCommandID; }
    void setCommandID(std::int32_t commandID) { m_iCommandID = commandID; }
    std::int64_t Result() const { return m_lResult; }
    void setResult(std::int64_t result) { m_lResult = result; }
    const RCCommandValue& CommandData() const { return m_idCommandData; }
    void setCommandData(RCCommandValue commandData) { m_idCommandData = std::move(commandData); }
    const RCRecordClass& ClazzData() const { return m_clazzData; }
    void setClazzData(RCRecordClass clazzData) { m_clazzData = std::move(clazzData); }

    nlohmann::json serializeToDictionary() const override;
    bool deserializeFromDictionary(const nlohmann::json& dictionary) override;

private:
    std::int32_t m_iCommandID = 0;
    std::int64_t m_lResult = 1;  // not success until an answer says so
    RCCommandValue m_idCommandData;
    RCRecordClass m_clazzData;
};
