/*
 * Redirects the process-wide log seam into a list for as long as the object lives, then resets all
 * the seams. Lines may come from other threads, so a mutex guards the list.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/duv_logging.h"

// Collects the log lines written while in scope (they reach the console seam) instead of
// printing them.
class LogCapture {
public:
    LogCapture() {
        duv::SetLogSeams({[this](std::string_view line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.emplace_back(line);
        }, {}, {}});
    }
    ~LogCapture() { duv::SetLogSeams({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Returns a copy made under the lock, so callers, including contains(), search it without
    // holding up threads that are logging.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool contains(std::string_view text) const {
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
