#include "platform/services/share_kits.h"

#include <ostream>

#include "platform/ui/console.h"

namespace platform {

WeChatKit& WeChatKit::shared() {
  static WeChatKit kit;
  return kit;
}

bool WeChatKit::sendReq(const WeChatSendRequest& request) {
  const auto reach = record(request);
  return reach.installed && reach.registered;
}

QQKit& QQKit::shared() {
  static QQKit kit;
  return kit;
}

QQSendResult QQKit::sendReq(const QQSendRequest& request) {
  const auto reach = record(request);
  if (!reach.installed) return QQSendResult::NotInstalled;
  return reach.registered ? QQSendResult::Sent : QQSendResult::NotRegistered;
}

namespace {

std::string shown(const std::optional<std::string>& text) { return text ? escapeControlCharacters(*text) : "(none)"; }

void listSent(Console& console) {
  const auto wechat = WeChatKit::shared().sent();
  const auto qq = QQKit::shared().sent();
  if (wechat.empty() && qq.empty()) console.out() << "  (no message)\n";
  for (const auto& r : wechat) {
    console.out() << "  wechat scene " << r.scene << ": ";
    if (r.bText) {
      console.out() << "text " << escapeControlCharacters(r.text) << "\n";
      continue;
    }
    const auto& m = r.message;
    console.out() << escapeControlCharacters(m.title) << " | " << escapeControlCharacters(m.description);
    if (const auto* page = std::get_if<WeChatWebPageObject>(&m.mediaObject)) {
      console.out() << " | page " << shown(page->webpageUrl);
    } else if (const auto* ext = std::get_if<WeChatAppExtendObject>(&m.mediaObject)) {
      console.out() << " | app " << shown(ext->url) << " ext " << shown(ext->extInfo);
    }
    if (m.mediaTagName) console.out() << " | tag " << escapeControlCharacters(*m.mediaTagName);
    if (m.messageExt) console.out() << " | message ext " << escapeControlCharacters(*m.messageExt);
    if (m.messageAction) console.out() << " | action " << escapeControlCharacters(*m.messageAction);
    console.out() << " | thumbnail " << m.thumbData.size() << " bytes\n";
  }
  for (const auto& r : qq) {
    console.out() << "  qq news: " << escapeControlCharacters(r.news.title) << " | "
                  << escapeControlCharacters(r.news.description) << " | " << shown(r.news.url) << " | preview "
                  << r.news.previewImageData.size() << " bytes\n";
  }
}

}  // namespace

void addShareCommands(Console& console) {
  console.addCommand("share wechat|qq|sent", "share wechat|qq on|off (the chat application installed), share sent",
                     [](Console& c, const std::string& args) {
    const auto space = args.find(' ');
    const std::string verb = args.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : args.substr(space + 1);
    if ((verb == "wechat" || verb == "qq") && (rest == "on" || rest == "off")) {
      if (verb == "wechat") {
        WeChatKit::shared().setAppInstalled(rest == "on");
      } else {
        QQKit::shared().setAppInstalled(rest == "on");
      }
      return true;
    }
    if (verb == "sent" && rest.empty()) {
      listSent(c);
      return true;
    }
    c.out() << "! share wechat on|off, share qq on|off, or share sent\n";
    return false;
  });
}

}  // namespace platform
