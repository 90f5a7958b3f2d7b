/*
 * Turns an invitation into a QQ news message in stages: check that QQ is installed, let
 * TCInviteSettings build the message, then send it through the kit. The two invitation methods
 * begin with the check and pass sender on as the last stage, which ends in
 * shareTitleDescriptionTmpClickUrlTmp. The failure callback goes to both the building and the
 * sending, so either can report.
 */
#include "app/invite/ShareQQ.h"

#include "platform/foundation/bundle.h"
#include "platform/services/share_kits.h"

ShareQQ::ShareQQ() { platform::QQKit::shared().createOAuth(TCInviteSettings::qqAppId()); }

std::shared_ptr<ShareQQ> ShareQQ::shareQQ() {
  static const std::shared_ptr<ShareQQ> instance = std::make_shared<ShareQQ>();
  return instance;
}

bool ShareQQ::QQInstalled() const { return platform::QQKit::shared().isAppInstalled(); }

bool ShareQQ::installedOrReport(const FailBlock& fail) const {
  return TCInviteSettings::installedOrReport(QQInstalled(), "您还没有安装QQ", fail);
}

void ShareQQ::sendMeetingInfoByQQTitleNamePcode2TimeConfId(const std::string& title, const std::string& name,
                                                           const std::string& pcode2, const std::string& time,
                                                           const std::string& confId, FailBlock fail) {
  if (!installedOrReport(fail)) return;
  TCInviteSettings::shareMeeting(title, name, pcode2, time, confId, sender(fail), fail);
}

void ShareQQ::qqInvite(FailBlock fail) {
  if (installedOrReport(fail)) TCInviteSettings::shareOwnRoom(sender(fail), fail);
}

// Goes through shareQQ() instead of capturing an object and copies fail, so the closure stays
// valid after the calling method has returned.
TCInviteSettings::Send ShareQQ::sender(FailBlock fail) {
  return [fail](const TCInviteSettings::Message& m) {
    shareQQ()->shareTitleDescriptionTmpClickUrlTmp(m.title, m.description, m.link, fail);
  };
}

void ShareQQ::shareTitleDescriptionTmpClickUrlTmp(const std::string& title, const std::string& description,
                                                  const std::optional<std::string>& clickUrl, FailBlock fail) {
  // Checked here too, since this public method can be entered without passing through the
  // invitation methods.
  if (!installedOrReport(fail)) return;
  platform::QQSendRequest request;
  request.news = {clickUrl, title, description, TCInviteSettings::appIconData()};
  platform::QQKit::shared().sendReq(request);
}
