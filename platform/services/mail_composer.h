#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/navigation_controller.h"

namespace platform {

class Label;
class TextField;
class WebPageView;

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };
const char* toString(MailComposeResult result);

struct MailAttachment {
  std::string data;
  std::string mimeType;
  std::string fileName;
};

// The addresses in a recipients field's text: apart by commas, semicolons (full-width
// ones too) or blanks, empty ones dropped.
std::vector<std::string> splitRecipients(const std::string& text);
// The addresses as a recipients field shows them: apart by ", ".
std::string joinRecipients(const std::vector<std::string>& addresses);

// What a finished draft held, and how it ended.
struct MailDraft {
  std::vector<std::string> toRecipients;
  std::vector<std::string> ccRecipients;
  std::string subject;
  std::string body;
  bool bodyIsHTML = false;
  std::vector<MailAttachment> attachments;
  MailComposeResult result = MailComposeResult::Cancelled;
};

class MailComposeViewController;

class MailComposeViewControllerDelegate {
 public:
  virtual ~MailComposeViewControllerDelegate() = default;
  // The composer has finished; the delegate dismisses it.
  virtual void mailComposeControllerDidFinishWithResult(MailComposeViewController& controller,
                                                        MailComposeResult result,
                                                        const std::optional<std::string>& error) = 0;
};

// Where finished drafts go: nothing leaves the machine; each draft is recorded with its
// result, and tests and the console read the record. Whether a mail account is set up is
// a switch here too. Any thread: guarded by mutex_.
class MailOutbox {
 public:
  static MailOutbox& shared();
  bool hasMailAccount() const;
  void setHasMailAccount(bool has);
  std::vector<MailDraft> drafts() const;
  std::vector<MailDraft> sent() const;
  void clear();
  void record(MailDraft draft);

 private:
  mutable std::mutex mutex_;
  bool hasAccount_ = true;
  std::vector<MailDraft> drafts_;
};

// The mail composer: a navigation screen with the draft's fields, "取消" and "发送". The
// recipients are fields a person types into (addresses apart by commas, semicolons or
// blanks), holding at first what the application set; an HTML body is drawn as the page
// it makes, a plain one as text. "发送" finishes it as sent and "取消" as cancelled; `finish`
// ends it any other way (the test driver and the console); the draft it records holds the
// recipients as typed. It finishes once. Main thread only.
class MailComposeViewController : public NavigationController {
 public:
  MailComposeViewController();
  std::string className() const override { return "MailComposeViewController"; }

  // Whether a mail account is set up (MailOutbox's switch).
  static bool canSendMail();

  void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> d) { delegate_ = std::move(d); }
  void setToRecipients(std::vector<std::string> to);
  void setCcRecipients(std::vector<std::string> cc);
  void setSubject(std::string subject);
  void setMessageBodyIsHTML(std::string body, bool isHTML);
  void addAttachmentDataMimeTypeFileName(std::string data, std::string mimeType, std::string fileName);
  // The draft as it stands, recipients as typed so far.
  MailDraft draft() const;

  void finish(MailComposeResult result, std::optional<std::string> error = std::nullopt);
  bool isFinished() const { return finished_; }

 private:
  void refresh();

  MailDraft draft_;
  std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
  std::shared_ptr<TextField> toField_, ccField_;
  std::shared_ptr<Label> subjectLabel_, bodyLabel_;
  std::shared_ptr<WebPageView> htmlBody_;
  bool finished_ = false;
};

}  // namespace platform
