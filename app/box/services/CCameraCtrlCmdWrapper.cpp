#include "app/box/services/CCameraCtrlCmdWrapper.h"

CCameraCtrlCmdWrapper& CCameraCtrlCmdWrapper::sharedInstance() {
    static CCameraCtrlCmdWrapper instance;  // thread-safe first use
    return instance;
}

void CCameraCtrlCmdWrapper::setup() {
    // Pan-tilt drive: 81 01 06 01 <pan speed> <tilt speed> <pan dir> <tilt dir> FF.
    m_cmdTurnTop = "81 01 06 01 18 03 03 01 FF";
    m_cmdTurnBottom = "81 01 06 01 18 03 03 02 FF";
    m_cmdTurnLeft = "81 01 06 01 05 17 01 03 FF";
    m_cmdTurnRight = "81 01 06 01 05 17 02 03 FF";
    m_cmdStop = "81 01 06 01 18 18 03 03 FF";
    m_cmdZoomIn = "81 01 04 07 34 FF";
    m_cmdZoomOut = "81 01 04 07 24 FF";
    m_cmdStopZoom = "81 01 04 07 00 FF";
    m_cmdReset = "81 01 06 04 FF";
    // Direct zoom: 81 01 04 47, the position as four one-digit bytes, FF; the box expects
    // the position digits in lower case.
    m_lstDefaultZoomRatioFull = {
        "8101044700000000FF", "8101044700070904FF", "8101044701000208FF", "810104470105070eFF",
        "81010447010b0306FF", "8101044702000206FF", "8101044702060408FF", "81010447020d0700FF",
        "8101044703070504FF", "8101044704000000FF",
    };
}

std::optional<std::string> CCameraCtrlCmdWrapper::getCmd_TurnStr(const std::string& direction) const {
    if (direction == "turn_top") {
        return getCmd_TurnTop();
    }
    if (direction == "turn_bottom") {
        return getCmd_TurnBottom();
    }
    if (direction == "turn_right") {
        return getCmd_TurnLeft();
    }
    if (direction == "turn_left") {
        return getCmd_TurnRight();
    }
    return std::nullopt;
}

const std::string& CCameraCtrlCmdWrapper::getCmd_ZoomTo(int step) const {
    return m_lstDefaultZoomRatioFull[static_cast<std::size_t>(clampStep(step) - 1)];
}
