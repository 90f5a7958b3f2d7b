/*
 * Hands messages to the WeChat and QQ kits and lets the console switch each application on or off
 * and list or await what was sent. Both sendReq methods pass the request to record first and then
 * answer from the reach it reports. sentListing turns both kits' messages into text, WeChat before
 * QQ, and awaitSent searches that same text while the main loop turns.
 */
#include "platform/services/share_kits.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/runloop/main_loop.h"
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
  // Asked first, so a kit that is neither installed nor registered answers NotInstalled.
  if (!reach.installed) return QQSendResult::NotInstalled;
  return reach.registered ? QQSendResult::Sent : QQSendResult::NotRegistered;
}

namespace {

// Keeps a missing text apart from an empty one: the first prints "(none)", the second nothing.
std::string textOrNone(const std::optional<std::string>& text) { return text ? escapeControlCharacters(*text) : "(none)"; }

// Every message handed to the two kits, one line each, as the console lists them.
std::string sentListing() {
  std::ostringstream out;
  const auto wechat = WeChatKit::shared().sent();
  const auto qq = QQKit::shared().sent();
  if (wechat.empty() && qq.empty()) out << "  (no message)\n";
  for (const auto& r : wechat) {
    out << "  wechat scene " << r.scene << ": ";
    if (r.bText) {
      out << "text " << escapeControlCharacters(r.text) << "\n";
      continue;
    }
    const auto& m = r.message;
    out << escapeControlCharacters(m.title) << " | " << escapeControlCharacters(m.description);
    if (const auto* page = std::get_if<WeChatWebPageObject>(&m.mediaObject)) {
      out << " | page " << textOrNone(page->webpageUrl);
    } else if (const auto* ext = std::get_if<WeChatAppExtendObject>(&m.mediaObject)) {
      out << " | app " << textOrNone(ext->url) << " ext " << textOrNone(ext->extInfo);
    }
    if (m.mediaTagName) out << " | tag " << escapeControlCharacters(*m.mediaTagName);
    if (m.messageExt) out << " | message ext " << escapeControlCharacters(*m.messageExt);
    if (m.messageAction) out << " | action " << escapeControlCharacters(*m.messageAction);
    out << " | thumbnail " << m.thumbData.size() << " bytes\n";
  }
  for (const auto& r : qq) {
    out << "  qq news: " << escapeControlCharacters(r.news.title) << " | " << escapeControlCharacters(r.news.description)
        << " | " << textOrNone(r.news.url) << " | preview " << r.news.previewImageData.size() << " bytes\n";
  }
  return out.str();
}

// `share sent <text> [seconds]`: the application hands a message over when a reply it
// waits for has come, so a command file waits for the message (the main loop turning)
// instead of hoping it was sent already.
bool awaitSent(Console& console, std::string text) {
  double seconds = 10;
  if (const auto space = text.find_last_of(' '); space != std::string::npos) {
    const std::string tail = text.substr(space + 1);
    char* end = nullptr;
    const double s = std::strtod(tail.c_str(), &end);
    // "hello 5" waits 5 seconds for "hello"; "hello world" and "hello 5000" stay whole with the
    // default of 10. A text that ends in a number therefore needs its own seconds: "room 12 10"
    // looks for "room 12". The empty check matters after a trailing blank, where strtod stops at
    // once on the terminator and the tail would pass as 0.
    if (!tail.empty() && end && *end == '\0' && s >= 0 && s <= 3600) {
      seconds = s;
      text.erase(space);
    }
  }
  const auto holds = [&] {
    const std::string listing = sentListing();
    // The last test keeps the placeholder line from counting: waiting for "message" would
    // otherwise succeed with nothing sent. The search covers the whole listing, labels and both
    // kits included, not just the newest message.
    return !text.empty() && listing.find(text) != std::string::npos && listing != "  (no message)\n";
  };
  const auto timeout = std::chrono::duration_cast<MainLoop::Duration>(std::chrono::duration<double>(seconds));
  // Asking holds first answers at once for a message that is already there, without turning the
  // loop.
  const bool came = holds() || MainLoop::shared().runUntil(holds, timeout);
  console.out() << sentListing();
  if (!came) console.out() << "! no message holding " << text << " was sent\n";
  return came;
}

}  // namespace

void addShareCommands(Console& console) {
  console.addCommand("share wechat|qq|sent",
                     "share wechat|qq on|off (the chat application installed), share sent [<text> [seconds]] (wait for "
                     "a message holding the text)",
                     [](Console& c, const std::string& args) {
    const auto space = args.find(' ');
    const std::string verb = args.substr(0, space);
    // Only the first blank splits, so "sent hello 5" leaves "hello 5" here and awaitSent takes the
    // seconds off the end.
    const std::string rest = space == std::string::npos ? std::string() : args.substr(space + 1);
    if ((verb == "wechat" || verb == "qq") && (rest == "on" || rest == "off")) {
      if (verb == "wechat") {
        WeChatKit::shared().setAppInstalled(rest == "on");
      } else {
        QQKit::shared().setAppInstalled(rest == "on");
      }
      return true;
    }
    if (verb == "sent") {
      c.onlyLooked();
      if (rest.empty()) {
        c.out() << sentListing();
        return true;
      }
      return awaitSent(c, rest);
    }
    c.out() << "! share wechat on|off, share qq on|off, or share sent [<text> [seconds]]\n";
    return false;
  });
}

}  // namespace platform
