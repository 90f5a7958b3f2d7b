/*
 * Builds WeChat requests and hands them to the kit once the application is known to be installed.
 * The two invitation methods check first, then let TCInviteSettings compose the text and link, and
 * get the finished message back through sender, which sends it as a web page. The method that
 * takes a scene stands apart: callers give it the finished texts and the target directly.
 */
#include "app/invite/ShareWX.h"

#include "platform/foundation/bundle.h"
#include "platform/services/share_kits.h"

ShareWX::ShareWX() { platform::WeChatKit::shared().registerApp(TCInviteSettings::weChatAppId()); }

// The instance is made on the first call, so the identifier is registered before a request goes
// out through it.
std::shared_ptr<ShareWX> ShareWX::shareWX() {
  static const std::shared_ptr<ShareWX> instance = std::make_shared<ShareWX>();
  return instance;
}

bool ShareWX::isWXInstalled() const { return platform::WeChatKit::shared().isAppInstalled(); }

bool ShareWX::installedOrReport(const FailBlock& fail) const {
  return TCInviteSettings::installedOrReport(isWXInstalled(), "您还没有安装微信", fail);
}

void ShareWX::sendMeetingInfoByWeixinTitleNamePcode2TimeConfId(const std::string& title, const std::string& name,
                                                               const std::string& pcode2, const std::string& time,
                                                               const std::string& confId, FailBlock fail) {
  // Checking before shareMeeting avoids fetching a join link that could not be sent.
  if (!installedOrReport(fail)) return;
  TCInviteSettings::shareMeeting(title, name, pcode2, time, confId, sender(fail), fail);
}

void ShareWX::wxInvite(FailBlock fail) {
  if (installedOrReport(fail)) TCInviteSettings::shareOwnRoom(sender(fail), fail);
}

// The closure holds a copy of fail and looks the instance up when it runs, so it depends on
// nothing from the call that made it.
TCInviteSettings::Send ShareWX::sender(FailBlock fail) {
  return [fail](const TCInviteSettings::Message& m) {
    shareWX()->shareTitleDescriptionTmpClickUrlTmp(m.title, m.description, m.link, fail);
  };
}

void ShareWX::shareTitleDescriptionTmpClickUrlTmp(const std::string& title, const std::string& description,
                                                  const std::optional<std::string>& clickUrl, FailBlock fail) {
  if (!installedOrReport(fail)) return;
  platform::WeChatSendRequest request;
  request.message.title = title;
  request.message.description = description;
  request.message.thumbData = TCInviteSettings::appIconData();
  // The link travels inside the media object, while title, description and icon belong to the
  // message around it. An absent link is passed on as absent.
  request.message.mediaObject = platform::WeChatWebPageObject{clickUrl};
  request.message.mediaTagName = "WECHAT_TAG_JUMP_SHOWRANK";
  request.scene = platform::kWeChatSession;
  platform::WeChatKit::shared().sendReq(request);
}

void ShareWX::shareWXTitleDescriptionClickUrlInScene(const std::string& title, const std::string& description,
                                                     const std::optional<std::string>& clickUrl, std::int32_t scene,
                                                     FailBlock fail) {
  if (!installedOrReport(fail)) return;
  platform::WeChatSendRequest request;
  request.message.title = title;
  request.message.description = description;
  request.message.thumbData = TCInviteSettings::appIconData();
  request.message.mediaObject = platform::WeChatAppExtendObject{"<xml>extend info</xml>", clickUrl, std::string(1, '\0')};
  request.message.messageExt = "这是第三方带的测试字段";
  request.message.messageAction = "<action>dotaliTest</action>";
  // The scene is the caller's and goes into the request unchecked, where the web-page method fixes
  // it to a chat.
  request.scene = scene;
  platform::WeChatKit::shared().sendReq(request);
}
