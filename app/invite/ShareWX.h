#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/invite/TCInviteSettings.h"

// Sends invitations to WeChat. The one instance registers the program's WeChat identifier
// with the kit when it is made. A share that cannot be made (WeChat not installed, the
// join link not fetched, no stored passcode or name) sends nothing and is reported to the
// optional failure callback; without one it ends silently.
// Main thread only.
class ShareWX {
 public:
  using FailBlock = TCInviteSettings::FailBlock;

  static std::shared_ptr<ShareWX> shareWX();

  bool isWXInstalled() const;
  // A meeting invitation: fetches the meeting's join link, then a web-page message to a chat.
  void sendMeetingInfoByWeixinTitleNamePcode2TimeConfId(const std::string& title, const std::string& name,
                                                        const std::string& pcode2, const std::string& time,
                                                        const std::string& confId, FailBlock fail = {});
  // The invitation to the user's own meeting room, to a chat.
  void wxInvite(FailBlock fail = {});
  // A web-page message to a chat (scene 0).
  void shareTitleDescriptionTmpClickUrlTmp(const std::string& title, const std::string& description,
                                           const std::optional<std::string>& clickUrl, FailBlock fail = {});
  // An application-content message to `scene`.
  void shareWXTitleDescriptionClickUrlInScene(const std::string& title, const std::string& description,
                                              const std::optional<std::string>& clickUrl, std::int32_t scene,
                                              FailBlock fail = {});

  ShareWX();

 private:
  bool installedOrReport(const FailBlock& fail) const;
  // Hands a finished message to this sharer's own send step.
  static TCInviteSettings::Send sender(FailBlock fail);
};
