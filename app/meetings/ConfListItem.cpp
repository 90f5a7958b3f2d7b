#include "app/meetings/ConfListItem.h"

#include "app/meetings/RecordFields.h"

using recordfields::makeRecord;
using recordfields::text;

std::optional<ConfListItem> ConfListItem::fromDictionary(const nlohmann::json& d) {
  using C = ConfListItem;
  return makeRecord<C>(d, {
                              {"email", text(&C::setEmail)},
                              {"hostName", text(&C::setHostName)},
                              {"pcode2", text(&C::setPcode2)},
                              {"selfName", text(&C::setSelfName)},
                          });
}
