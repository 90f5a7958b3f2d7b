#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "app/meetings/RecordText.h"
#include "platform/ui/attributed_string.h"

// One recent meeting offered by the passcode field, made from the server's dictionary key by
// key. A value type.
class ConfListItem {
 public:
  ConfListItem() = default;

  // Known keys set their field, others are ignored, null empties; nothing for a non-object.
  // `facadName` is never read from a dictionary.
  static std::optional<ConfListItem> fromDictionary(const nlohmann::json& dictionary);

  const RecordText& email() const { return email_; }
  void setEmail(RecordText v) { email_ = std::move(v); }
  const RecordText& hostName() const { return hostName_; }
  void setHostName(RecordText v) { hostName_ = std::move(v); }
  const RecordText& pcode2() const { return pcode2_; }
  void setPcode2(RecordText v) { pcode2_ = std::move(v); }
  const RecordText& selfName() const { return selfName_; }
  void setSelfName(RecordText v) { selfName_ = std::move(v); }
  // The drop-down text of an entry that matched a typed passcode; absent otherwise.
  const std::optional<platform::AttributedString>& facadName() const { return facadName_; }
  void setFacadName(std::optional<platform::AttributedString> v) { facadName_ = std::move(v); }

 private:
  RecordText email_, hostName_, pcode2_, selfName_;
  std::optional<platform::AttributedString> facadName_;
};
