#pragma once

#include <array>
#include <optional>
#include <string>

// The camera-control packets the phone sends through the box (as hexadecimal texts), and
// the camera's current zoom step. Main thread only.
class CCameraCtrlCmdWrapper {
public:
    static constexpr int kZoomSteps = 10;

    static CCameraCtrlCmdWrapper& sharedInstance();

    CCameraCtrlCmdWrapper() { setup(); }

    // "turn_top", "turn_bottom", "turn_left", "turn_right" (exact case); none otherwise.
    // The pad's right and left are the camera's own, so they drive the opposite pan.
    std::optional<std::string> getCmd_TurnStr(const std::string& direction) const;
    const std::string& getCmd_Stop() const { return m_cmdStop; }
    // The direct-zoom packet of a step, the step limited to 1..10.
    const std::string& getCmd_ZoomTo(int step) const;

    int getM_CurrentZoomRatio() const { return m_currentZoomRatio; }
    // Stores the step limited to 1..10.
    void setM_CurrentZoomRatio(int step) { m_currentZoomRatio = clampStep(step); }
    int currentZoomRatio() const { return m_currentZoomRatio; }
    void setCurrentZoomRatio(int step) { m_currentZoomRatio = step; }

    const std::string& getCmd_TurnTop() const { return m_cmdTurnTop; }
    const std::string& getCmd_TurnBottom() const { return m_cmdTurnBottom; }
    const std::string& getCmd_TurnLeft() const { return m_cmdTurnLeft; }
    const std::string& getCmd_TurnRight() const { return m_cmdTurnRight; }
    const std::string& getCmd_ZoomIn() const { return m_cmdZoomIn; }
    const std::string& getCmd_ZoomOut() const { return m_cmdZoomOut; }
    const std::string& getCmd_StopZoom() const { return m_cmdStopZoom; }
    const std::string& getCmd_Reset() const { return m_cmdReset; }

private:
    static int clampStep(int step) { return step > kZoomSteps ? kZoomSteps : (step < 1 ? 1 : step); }
    void setup();

    int m_currentZoomRatio = 0;
    std::string m_cmdTurnTop;
    std::string m_cmdTurnBottom;
    std::string m_cmdTurnLeft;
    std::string m_cmdTurnRight;
    std::string m_cmdStop;
    std::string m_cmdZoomIn;
    std::string m_cmdZoomOut;
    std::string m_cmdStopZoom;
    std::string m_cmdReset;
    std::array<std::string, kZoomSteps> m_lstDefaultZoomRatioFull;
};
