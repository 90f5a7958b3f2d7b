#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace rcjson {

// A command for a log line: every password and passcode member, at any depth, shows as
// "******" (an empty one stays empty, so the line still tells whether one was given); a long
// command shows its start, as every log line shows a text from outside.
std::string maskedText(const nlohmann::json& dictionary);

}  // namespace rcjson
