/*
 * Holds the box's network settings as five optional texts that can be sent or read as command
 * data. The setters check nothing, so a record may be incomplete while it is being filled; isValid
 * decides whether it is fit to serialize.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/rcmodel/PRCCommandData.h"

// The box's network settings.
class CIPConfigInfo : public PRCCommandData {
public:
    using Text = std::optional<std::string>;

    // An unset optional and an empty string are different values here, but isValid rejects both.
    const Text& IP() const { return m_pclIP; }
    void setIP(Text value) { m_pclIP = std::move(value); }
    const Text& Mark() const { return m_pclMark; }
    void setMark(Text value) { m_pclMark = std::move(value); }
    const Text& Gateway() const { return m_pclGateway; }
    void setGateway(Text value) { m_pclGateway = std::move(value); }
    const Text& DNS() const { return m_pclDNS; }
    void setDNS(Text value) { m_pclDNS = std::move(value); }
    const Text& MAC() const { return m_pclMAC; }
    void setMAC(Text value) { m_pclMAC = std::move(value); }

    // All five texts present and not empty.
    bool isValid() const;
    // The texts are held by value, so changing the copy leaves this record untouched.
    std::shared_ptr<CIPConfigInfo> copy() const { return std::make_shared<CIPConfigInfo>(*this); }

    nlohmann::json serializeToDictionary() const override;
    bool deserializeFromDictionary(const nlohmann::json& dictionary) override;

private:
    Text m_pclIP;
    Text m_pclMark;
    Text m_pclGateway;
    Text m_pclDNS;
    Text m_pclMAC;
};
