#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace rcjson {

// A command's compact text with every password and passcode member, at any depth, shown as
// "******" (an empty one stays empty, so the text still tells whether one was given).
std::string maskedText(const nlohmann::json& dictionary);
// The same for a log line: of a long command only its start, as every log line shows a text
// from outside (duv::LogExcerpt).
std::string maskedLogText(const nlohmann::json& dictionary);

}  // namespace rcjson
