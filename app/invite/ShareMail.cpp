/*
 * Builds a meeting invitation as an HTML mail and presents the system's composer over the window's
 * root screen. Sending starts by asking TCInviteSettings for the meeting link; once it arrives,
 * meetingBody makes the text and actionMailMessage shows it. Failures up to that point go to the
 * caller's fail block, but the composer's outcome is not reported: finishing only closes it. The
 * shared instance is the composer's delegate, and the window provider is one setting for the whole
 * process.
 */
#include "app/invite/ShareMail.h"

#include <algorithm>
#include <cctype>

#include "app/uikit/TCNameText.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/string_format.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace {

// Empty until setWindowProvider fills it, and as long as it is empty rootScreen takes the
// application's key window.
ShareMail::WindowProvider& windowProvider() {
  static ShareMail::WindowProvider provider;
  return provider;
}

std::shared_ptr<platform::ViewController> rootScreen() {
  const auto& provider = windowProvider();
  const auto window = provider ? provider() : platform::Application::shared().keyWindow();
  return window ? window->rootViewController() : nullptr;
}

bool isWebLink(const std::string& link) {
  std::string lower = link.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.starts_with("http://") || lower.starts_with("https://");
}

FailureRecord mailImpossible() {
  return TCInviteSettings::notice(platform::localized("无法发送邮件，请先设置邮件账户"));
}

}  // namespace

std::shared_ptr<ShareMail> ShareMail::sharedMail() {
  static const std::shared_ptr<ShareMail> instance = std::make_shared<ShareMail>();
  return instance;
}

void ShareMail::setWindowProvider(WindowProvider provider) { windowProvider() = std::move(provider); }

// One pass over the source, so the ampersand of an entity just written is not escaped again.
// Quotes are included because meetingBody puts the link inside an attribute.
std::string ShareMail::escapeHTML(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The localized phrases bring their own line breaks as HTML and go in as they are, so each value
// is escaped separately; escaping the finished text would show the tags.
std::string ShareMail::meetingBody(const std::string& title, const std::string& name, const std::string& pcode2,
                                   const std::string& time, const std::string& link) {
  using platform::localized;
  // Only a web link becomes an anchor around the passcode, so no other scheme reaches the href;
  // otherwise the passcode stands as plain text.
  const std::string passcode = isWebLink(link)
                                   ? platform::format("<a href=\"%@\">%@</a>", escapeHTML(link), escapeHTML(pcode2))
                                   : escapeHTML(pcode2);
  // The inviter's name is the service's: shown, it keeps the invitation's words in order.
  return platform::format("%@%@%@%@%@%@%@%@", escapeHTML(TCNameText::shown(name)),
                          localized("邀请您参加会议，<br />主题："),
                          escapeHTML(title), localized("<br />时间:"), escapeHTML(time),
                          localized("<br />会议密码:"), passcode,
                          localized("<br />电话入会:") + escapeHTML(TCInviteSettings::dialInNumber()));
}

void ShareMail::sendMeetingInfoByMailTitleNamePcode2TimeConfId(const std::string& title, const std::string& name,
                                                               const std::string& pcode2, const std::string& time,
                                                               const std::string& confId, FailBlock fail) {
  // Asked before the link is requested, so that a device without mail fails at once.
  // actionMailMessage asks again, since it can be called directly.
  if (!platform::MailComposeViewController::canSendMail()) return TCInviteSettings::report(fail, mailImpossible());
  TCInviteSettings::requestMeetingLink(
      name, pcode2, confId,
      [title, name, pcode2, time, fail](const std::string& link) {
        sharedMail()->actionMailMessage(platform::localized("邀请您参加会议"),
                                        meetingBody(title, name, pcode2, time, link), fail);
      },
      fail);
}

void ShareMail::actionMailMessage(const std::string& subject, const std::string& message, FailBlock fail) {
  if (!platform::MailComposeViewController::canSendMail()) return TCInviteSettings::report(fail, mailImpossible());
  const auto root = rootScreen();
  if (!root) return TCInviteSettings::report(fail, mailImpossible());
  auto composer = std::make_shared<platform::MailComposeViewController>();
  // Gives a usable delegate only while a shared_ptr owns this object, as it does for sharedMail().
  composer->setMailComposeDelegate(weak_from_this());
  composer->setToRecipients({});
  composer->setSubject(subject);
  composer->setMessageBodyIsHTML(message, true);
  if (!root->presentViewController(composer, true)) TCInviteSettings::report(fail, mailImpossible());
}

void ShareMail::mailComposeControllerDidFinishWithResult(platform::MailComposeViewController& controller,
                                                         platform::MailComposeResult,
                                                         const std::optional<std::string>&) {
  const auto root = rootScreen();
  // Compares the screen itself, so that another one presented by the root in the meantime is not
  // dismissed in the composer's place.
  if (root && root->presentedViewController() == &controller) {
    root->dismissViewController(true);
  } else {
    // The window changed under the composer: dismiss it from wherever it is shown.
    controller.dismissViewController(true);
  }
}
