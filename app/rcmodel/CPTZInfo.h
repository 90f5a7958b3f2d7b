#pragma once

#include <cstdint>

#include "app/rcmodel/PRCCommandData.h"

// The camera's state: its zoom step and whether pan or tilt reached the end of its range.
class CPTZInfo : public PRCCommandData {
public:
    std::int64_t ZoomRatio() const { return m_lZoomRatio; }
    void setZoomRatio(std::int64_t value) { m_lZoomRatio = value; }
    bool TurnLimit() const { return m_bTurnLimit; }
    void setTurnLimit(bool value) { m_bTurnLimit = value; }

    nlohmann::json serializeToDictionary() const override;
    bool deserializeFromDictionary(const nlohmann::json& dictionary) override;

private:
    std::int64_t m_lZoomRatio = 0;
    bool m_bTurnLimit = false;
};
