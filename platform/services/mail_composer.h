#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/navigation_controller.h"

namespace platform {

class Label;
class RecipientsField;
class View;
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
// Whether an entry is a mail address the composer sends to: a local part and a domain of
// two or more labels apart by one "@", in letters, digits and the punctuation addresses
// allow (letters of any script; no blanks, symbols or pictographs).
bool isMailAddress(std::string_view entry);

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
// recipients are rows right under the bar that a person types into (addresses apart by
// commas, semicolons or blanks), holding at first what the application set; an entry that
// is not an address is drawn in red once it is complete (a separator follows it, or the
// field is left). An HTML body is drawn as the page it makes, a plain one as text.
// "发送" waits for a recipient; it finishes the draft as sent, or, while an entry is not an
// address, leaves it open with an alert naming the entries to mend. "取消" finishes it as
// cancelled; `finish` ends it any other way (the test driver and the console), and never as
// sent to nobody or to an entry that is not an address. The draft it records holds the recipients as
// typed. It finishes once. Main thread only.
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
  // The entries of both recipients fields drawn as no address now, in order.
  std::vector<std::string> markedRecipients() const;
  // Why the draft cannot be sent as it stands (no recipient, or entries that are not
  // addresses); none when it can.
  std::optional<std::string> sendRefusal() const;

  // False when the composer has finished already, or when `result` is sent and there is no
  // recipient or an entry is not an address (the entries are then marked and the composer
  // stays).
  bool finish(MailComposeResult result, std::optional<std::string> error = std::nullopt);
  bool isFinished() const { return finished_; }

 private:
  explicit MailComposeViewController(std::shared_ptr<ViewController> page);
  void refresh();
  void recipientsChanged();
  void send();

  MailDraft draft_;
  std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
  std::shared_ptr<ViewController> page_;
  std::shared_ptr<BarButtonItem> sendItem_;
  std::shared_ptr<RecipientsField> toField_, ccField_;
  std::shared_ptr<Label> subjectLabel_, bodyLabel_;
  std::shared_ptr<WebPageView> htmlBody_;
  bool finished_ = false;
};

}  // namespace platform
