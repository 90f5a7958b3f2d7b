#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

// A record that travels inside a box command envelope: it turns itself into a
// JSON object and fills itself from one. Reading never throws, whatever the
// shape of the JSON it is given.
class PRCCommandData {
public:
    virtual ~PRCCommandData() = default;

    // The record as a JSON object; a JSON null means "nothing to write".
    virtual nlohmann::json serializeToDictionary() const = 0;
    // False when the argument is not a JSON object, otherwise as the record defines.
    virtual bool deserializeFromDictionary(const nlohmann::json& dictionary) = 0;
};

using PRCCommandDataPtr = std::shared_ptr<PRCCommandData>;
using RCCommandList = std::vector<PRCCommandDataPtr>;

// The data an envelope carries: nothing, one record, a list of records, a text or a number.
using RCCommandValue =
    std::variant<std::monostate, PRCCommandDataPtr, RCCommandList, std::string, std::int64_t>;

// A record type able to create an empty record; empty when no type is given.
using RCRecordClass = std::function<PRCCommandDataPtr()>;

template <class Record>
RCRecordClass RCRecordClassOf() {
    return [] { return std::make_shared<Record>(); };
}
