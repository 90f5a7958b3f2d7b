#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/infra/TCBaseService.h"
#include "app/invite/TCInviteSettings.h"

// Sends invitations to QQ as news messages. The one instance creates the kit's
// authorisation object with the program's QQ identifier when it is made. A share that
// cannot be made (QQ not installed, the join link not fetched, no stored passcode or name)
// sends nothing and is reported to the optional failure callback; without one it ends
// silently. Main thread only.
class ShareQQ : public TCBaseService {
 public:
  using FailBlock = TCInviteSettings::FailBlock;

  static std::shared_ptr<ShareQQ> shareQQ();

  bool QQInstalled() const;
  void sendMeetingInfoByQQTitleNamePcode2TimeConfId(const std::string& title, const std::string& name,
                                                    const std::string& pcode2, const std::string& time,
                                                    const std::string& confId, FailBlock fail = {});
  void qqInvite(FailBlock fail = {});
  void shareTitleDescriptionTmpClickUrlTmp(const std::string& title, const std::string& description,
                                           const std::optional<std::string>& clickUrl, FailBlock fail = {});

  ShareQQ();

 private:
  bool installedOrReport(const FailBlock& fail) const;
  // Hands a finished message to this sharer's own send step.
  static TCInviteSettings::Send sender(FailBlock fail);
};
