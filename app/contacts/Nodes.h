#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// One unit of the enterprise directory, read from a node object of a directory reply.
// Main thread.
class Nodes {
 public:
  // Nothing when `node` is not a JSON object. Members other than the three are ignored.
  static std::shared_ptr<Nodes> fromDictionary(const nlohmann::json& node);

  const std::optional<std::string>& name() const { return name_; }
  void setName(std::optional<std::string> v) { name_ = std::move(v); }
  // The key for fetching this unit's children.
  const std::optional<std::string>& node_id() const { return node_id_; }
  void setNode_id(std::optional<std::string> v) { node_id_ = std::move(v); }
  // How many members the unit has; absent when the reply leaves it out.
  const std::optional<std::int64_t>& number() const { return number_; }
  void setNumber(std::optional<std::int64_t> v) { number_ = v; }

 private:
  std::optional<std::string> name_, node_id_;
  std::optional<std::int64_t> number_;
};

using NodesPtr = std::shared_ptr<Nodes>;
