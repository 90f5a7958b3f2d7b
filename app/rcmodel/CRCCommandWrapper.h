#pragma once

#include <cstdint>

#include "app/rcmodel/PRCCommandData.h"

// The request envelope of every message between the phone and the box: a
// command identifier and its data. Before reading, CommandData holds the
// prototype of what to expect (and ClazzData the element type of a list).
class CRCCommandWrapper : public PRCCommandData {
public:
    CRCCommandWrapper() = default;
    explicit CRCCommandWrapper(RCRecordClass clazzData);
    CRCCommandWrapper(std::int32_t commandID, RCCommandValue commandData, RCRecordClass clazzData = {});

    std::int32_t CommandID() const { return m_iCommandID; }
    void setCommandID(std::int32_t commandID) { m_iCommandID = commandID; }
    const RCCommandValue& CommandData() const { return m_idCommandData; }
    void setCommandData(RCCommandValue commandData) { m_idCommandData = std::move(commandData); }
    const RCRecordClass& ClazzData() const { return m_clazzData; }
    void setClazzData(RCRecordClass clazzData) { m_clazzData = std::move(clazzData); }

    // Null for a negative identifier (such a command cannot be sent).
    nlohmann::json serializeToDictionary() const override;
    bool deserializeFromDictionary(const nlohmann::json& dictionary) override;

private:
    std::int32_t m_iCommandID = 0;
    RCCommandValue m_idCommandData;
    RCRecordClass m_clazzData;
};
