/*
 * Builds a ConfListItem from a server dictionary through a table pairing keys with setters.
 */
#include "app/meetings/ConfListItem.h"

#include "app/meetings/RecordFields.h"

std::optional<ConfListItem> ConfListItem::fromDictionary(const nlohmann::json& d) {
  using recordfields::makeRecord, recordfields::text;
  using C = ConfListItem;
  // An object without these keys still gives an item, not nothing; its fields stay empty.
  return makeRecord<C>(d, {
                              {"email", text(&C::setEmail)},
                              {"hostName", text(&C::setHostName)},
                              {"pcode2", text(&C::setPcode2)},
                              {"selfName", text(&C::setSelfName)},
                          });
}
