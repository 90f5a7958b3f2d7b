/*
 * Answers the console's mail command by driving the composer on screen and reading MailOutbox. The
 * handler splits off the verb and passes the rest to finish or calls listOutbox. Failures go
 * through reportError, which prints a "! " line and yields the false that the command returns.
 */
#include "platform/services/mail_console.h"

#include <ostream>
#include <string>

#include "platform/services/mail_composer.h"
#include "platform/ui/console.h"

namespace platform {
namespace {

// Matches against toString, so the console takes the same words it prints. On failure `result` is
// left as it was, and the caller must not read it.
bool parseResult(const std::string& text, MailComposeResult& result) {
  for (auto r : {MailComposeResult::Sent, MailComposeResult::Saved, MailComposeResult::Cancelled,
                 MailComposeResult::Failed}) {
    if (text == toString(r)) {
      result = r;
      return true;
    }
  }
  return false;
}

bool reportError(Console& console, const std::string& message) {
  console.out() << "! " << message << "\n";
  return false;
}

bool finish(Console& console, const std::string& how) {
  MailComposeResult result;
  if (!parseResult(how, result)) return reportError(console, "mail finish needs sent, saved, cancelled or failed");
  auto* composer = dynamic_cast<MailComposeViewController*>(console.driver().presentedController());
  // dynamic_cast of a null pointer is null, so no screen and another kind of screen give the same
  // message.
  if (composer == nullptr || composer->isFinished()) return reportError(console, "no mail is being written");
  if (!composer->finish(result, result == MailComposeResult::Failed ? std::optional<std::string>("failed at the console")
                                                                      : std::nullopt)) {
    // A finished composer was ruled out above, so what finish turns down here is a send.
    return reportError(console, composer->sendRefusal().value_or("the mail cannot end so"));
  }
  console.driver().wait(0);
  return true;
}

void listOutbox(Console& console) {
  const auto drafts = MailOutbox::shared().drafts();
  if (drafts.empty()) console.out() << "  (no mail)\n";
  for (const auto& d : drafts) {
    console.out() << "  " << toString(d.result) << ": to " << escapeControlCharacters(joinRecipients(d.toRecipients))
                  << " | " << escapeControlCharacters(d.subject) << " | "
                  << escapeControlCharacters(d.body) << "\n";
  }
}

}  // namespace

void addMailCommands(Console& console) {
  console.addCommand("mail account|finish|outbox",
                     "mail account on|off (the phone has one), finish sent|saved|cancelled|failed, outbox",
                     [](Console& c, const std::string& args) {
    const auto space = args.find(' ');
    const std::string verb = args.substr(0, space);
    // "finish sent" splits into "finish" and "sent". Without a blank the rest is set to empty by
    // hand, since npos + 1 wraps to 0 and would give the whole text again.
    const std::string rest = space == std::string::npos ? std::string() : args.substr(space + 1);
    if (verb == "account" && (rest == "on" || rest == "off")) {
      MailOutbox::shared().setHasMailAccount(rest == "on");
      return true;
    }
    if (verb == "finish") return finish(c, rest);
    if (verb == "outbox" && rest.empty()) {
      listOutbox(c);
      return true;
    }
    return reportError(c, "mail account on|off, mail finish sent|saved|cancelled|failed, or mail outbox");
  });
}

}  // namespace platform
