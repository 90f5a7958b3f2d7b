#include "platform/services/mail_composer.h"

#include "platform/ui/label.h"
#include "platform/ui/screen.h"

namespace platform {

const char* toString(MailComposeResult result) {
  switch (result) {
    case MailComposeResult::Cancelled: return "cancelled";
    case MailComposeResult::Saved: return "saved";
    case MailComposeResult::Sent: return "sent";
    case MailComposeResult::Failed: return "failed";
  }
  return "failed";
}

MailOutbox& MailOutbox::shared() {
  static MailOutbox outbox;
  return outbox;
}

bool MailOutbox::hasMailAccount() const {
  std::lock_guard lock(mutex_);
  return hasAccount_;
}

void MailOutbox::setHasMailAccount(bool has) {
  std::lock_guard lock(mutex_);
  hasAccount_ = has;
}

std::vector<MailDraft> MailOutbox::drafts() const {
  std::lock_guard lock(mutex_);
  return drafts_;
}

std::vector<MailDraft> MailOutbox::sent() const {
  std::lock_guard lock(mutex_);
  std::vector<MailDraft> out;
  for (const auto& d : drafts_) {
    if (d.result == MailComposeResult::Sent) out.push_back(d);
  }
  return out;
}

void MailOutbox::clear() {
  std::lock_guard lock(mutex_);
  drafts_.clear();
}

void MailOutbox::record(MailDraft draft) {
  std::lock_guard lock(mutex_);
  drafts_.push_back(std::move(draft));
}

namespace {
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

std::shared_ptr<Label> fieldLabel(View& parent, double y, double height) {
  auto l = std::make_shared<Label>(Rect(15, y, Screen::mainScreen().bounds().width() - 30, height));
  l->setNumberOfLines(0);
  parent.addSubview(l);
  return l;
}
}  // namespace

MailComposeViewController::MailComposeViewController() {
  auto page = std::make_shared<ViewController>();
  page->setTitle("新邮件");
  auto root = page->view();
  toLabel_ = fieldLabel(*root, 74, 30);
  ccLabel_ = fieldLabel(*root, 108, 30);
  subjectLabel_ = fieldLabel(*root, 142, 30);
  bodyLabel_ = fieldLabel(*root, 180, 300);
  // The composer owns its root screen and so these buttons: `this` outlives them.
  auto finishWith = [this](MailComposeResult r) {
    return [this, r](BarButtonItem&) { finish(r); };
  };
  page->navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle("取消", finishWith(MailComposeResult::Cancelled)));
  page->navigationItem().setRightBarButtonItems({BarButtonItem::withTitle("发送", finishWith(MailComposeResult::Sent))});
  pushViewController(page, false);
  refresh();
}

bool MailComposeViewController::canSendMail() { return MailOutbox::shared().hasMailAccount(); }

void MailComposeViewController::setToRecipients(std::vector<std::string> to) {
  draft_.toRecipients = std::move(to);
  refresh();
}

void MailComposeViewController::setCcRecipients(std::vector<std::string> cc) {
  draft_.ccRecipients = std::move(cc);
  refresh();
}

void MailComposeViewController::setSubject(std::string subject) {
  draft_.subject = std::move(subject);
  refresh();
}

void MailComposeViewController::setMessageBodyIsHTML(std::string body, bool isHTML) {
  draft_.body = std::move(body);
  draft_.bodyIsHTML = isHTML;
  refresh();
}

void MailComposeViewController::addAttachmentDataMimeTypeFileName(std::string data, std::string mimeType,
                                                                  std::string fileName) {
  draft_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
}

void MailComposeViewController::refresh() {
  toLabel_->setText("收件人: " + joined(draft_.toRecipients));
  ccLabel_->setText("抄送: " + joined(draft_.ccRecipients));
  subjectLabel_->setText("主题: " + draft_.subject);
  bodyLabel_->setText(draft_.body);
}

void MailComposeViewController::finish(MailComposeResult result, std::optional<std::string> error) {
  if (finished_) return;
  finished_ = true;
  draft_.result = result;
  MailOutbox::shared().record(draft_);
  // The delegate usually dismisses the composer; keep it alive through the call.
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->mailComposeControllerDidFinishWithResult(*this, result, error);
}

}  // namespace platform
