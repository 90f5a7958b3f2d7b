/*
 * Reads one directory unit from JSON, leaving a field absent when its member is missing or of an
 * unusable kind.
 */
#include "app/contacts/Nodes.h"

#include <cmath>

#include "app/contacts/EnterpriseContact.h"

std::shared_ptr<Nodes> Nodes::fromDictionary(const nlohmann::json& node) {
  if (!node.is_object()) return nullptr;
  auto n = std::make_shared<Nodes>();
  n->name_ = EnterpriseContact::textMember(node, "name");
  n->node_id_ = EnterpriseContact::textMember(node, "node_id");
  if (const auto it = node.find("number"); it != node.end()) {
    if (it->is_number_integer()) {
      n->number_ = it->get<std::int64_t>();
    } else if (it->is_number_float()) {
      const double d = it->get<double>();
      // The bound keeps the cast within 64 bits; the fraction is dropped, so 12.7 becomes 12.
      if (std::isfinite(d) && std::fabs(d) < 9e18) n->number_ = static_cast<std::int64_t>(d);
    }
  }
  return n;
}
