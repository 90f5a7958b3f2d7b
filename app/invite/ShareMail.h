#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/invite/TCInviteSettings.h"
#include "platform/services/mail_composer.h"

namespace platform {
class Window;
}

// Opens the mail composer with a meeting invitation, presented from the root screen of the
// application's window; every ending of the composer dismisses it there. Values put into
// the HTML body are escaped, and the passcode links to the join link only when that is an
// http or https address. A mail that cannot be offered (no mail account, the join link not
// fetched, a screen already presented over the root) is reported to the optional failure
// callback; without one it ends silently. Main thread only.
class ShareMail : public platform::MailComposeViewControllerDelegate,
                  public std::enable_shared_from_this<ShareMail> {
 public:
  using FailBlock = TCInviteSettings::FailBlock;
  // The window whose root presents the composer; the key window until the application
  // installs its own.
  using WindowProvider = std::function<std::shared_ptr<platform::Window>()>;

  static std::shared_ptr<ShareMail> sharedMail();
  static void setWindowProvider(WindowProvider provider);

  void sendMeetingInfoByMailTitleNamePcode2TimeConfId(const std::string& title, const std::string& name,
                                                      const std::string& pcode2, const std::string& time,
                                                      const std::string& confId, FailBlock fail = {});
  void actionMailMessage(const std::string& subject, const std::string& message, FailBlock fail = {});
  void mailComposeControllerDidFinishWithResult(platform::MailComposeViewController& controller,
                                                platform::MailComposeResult result,
                                                const std::optional<std::string>& error) override;

  // The invitation's HTML body.
  static std::string meetingBody(const std::string& title, const std::string& name, const std::string& pcode2,
                                 const std::string& time, const std::string& link);
  static std::string escapeHTML(const std::string& text);
};
