#include "platform/services/mail_composer.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/html_text.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "platform/ui/web_page.h"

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

std::vector<std::string> splitRecipients(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  const auto separate = [&] {
    if (!current.empty()) out.push_back(std::move(current));
    current.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Full-width commas and semicolons, as a Chinese keyboard types them, separate too.
    if (text.compare(i, 3, "\xEF\xBC\x8C") == 0 || text.compare(i, 3, "\xEF\xBC\x9B") == 0) {
      separate();
      i += 2;
    } else if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      separate();
    } else {
      current.push_back(c);
    }
  }
  separate();
  return out;
}

std::string joinRecipients(const std::vector<std::string>& addresses) {
  std::string out;
  for (const auto& address : addresses) out += (out.empty() ? "" : ", ") + address;
  return out;
}

namespace {
constexpr double kCaptionWidth = 60;

std::shared_ptr<Label> fieldLabel(View& parent, double y, double height) {
  auto l = std::make_shared<Label>(Rect(15, y, Screen::mainScreen().bounds().width() - 30, height));
  l->setNumberOfLines(0);
  parent.addSubview(l);
  return l;
}

// A caption and the field a person types the addresses into, on one row.
std::shared_ptr<TextField> recipientsField(View& parent, double y, const std::string& caption) {
  auto label = std::make_shared<Label>(Rect(15, y, kCaptionWidth, 30));
  label->setText(caption);
  parent.addSubview(label);
  const double x = 15 + kCaptionWidth;
  auto field = std::make_shared<TextField>(Rect(x, y, Screen::mainScreen().bounds().width() - 15 - x, 30));
  field->setKeyboardType(KeyboardType::EmailAddress);
  field->setAutocapitalizationType(TextAutocapitalizationType::None);
  field->setAutocorrectionType(TextAutocorrectionType::No);
  parent.addSubview(field);
  return field;
}
}  // namespace

MailComposeViewController::MailComposeViewController() {
  auto page = std::make_shared<ViewController>();
  page->setTitle(systemText("New Message"));
  auto root = page->view();
  toField_ = recipientsField(*root, 74, systemText("To:"));
  ccField_ = recipientsField(*root, 108, systemText("Cc:"));
  subjectLabel_ = fieldLabel(*root, 142, 30);
  bodyLabel_ = fieldLabel(*root, 180, 300);
  htmlBody_ = std::make_shared<WebPageView>();
  htmlBody_->setFrame(bodyLabel_->frame());
  htmlBody_->setHidden(true);
  root->addSubview(htmlBody_);
  // The composer owns its root screen and so these buttons: `this` outlives them.
  auto finishWith = [this](MailComposeResult r) {
    return [this, r](BarButtonItem&) { finish(r); };
  };
  page->navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(systemText("Cancel"), finishWith(MailComposeResult::Cancelled)));
  page->navigationItem().setRightBarButtonItems({BarButtonItem::withTitle(systemText("Send"), finishWith(MailComposeResult::Sent))});
  pushViewController(page, false);
  refresh();
}

bool MailComposeViewController::canSendMail() { return MailOutbox::shared().hasMailAccount(); }

void MailComposeViewController::setToRecipients(std::vector<std::string> to) {
  toField_->setText(joinRecipients(to));
}

void MailComposeViewController::setCcRecipients(std::vector<std::string> cc) {
  ccField_->setText(joinRecipients(cc));
}

void MailComposeViewController::setSubject(std::string subject) {
  draft_.subject = std::move(subject);
  refresh();
}

void MailComposeViewController::setMessageBodyIsHTML(std::string body, bool isHTML) {
  draft_.body = std::move(body);
  draft_.bodyIsHTML = isHTML;
  htmlBody_->showDocument(isHTML ? html::parse(draft_.body) : html::Document{});
  refresh();
}

void MailComposeViewController::addAttachmentDataMimeTypeFileName(std::string data, std::string mimeType,
                                                                  std::string fileName) {
  draft_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
}

void MailComposeViewController::refresh() {
  subjectLabel_->setText(systemText("Subject:") + " " + draft_.subject);
  bodyLabel_->setText(draft_.bodyIsHTML ? std::string() : draft_.body);
  bodyLabel_->setHidden(draft_.bodyIsHTML);
  htmlBody_->setHidden(!draft_.bodyIsHTML);
}

MailDraft MailComposeViewController::draft() const {
  MailDraft d = draft_;
  d.toRecipients = splitRecipients(toField_->text());
  d.ccRecipients = splitRecipients(ccField_->text());
  return d;
}

void MailComposeViewController::finish(MailComposeResult result, std::optional<std::string> error) {
  if (finished_) return;
  finished_ = true;
  draft_ = draft();
  draft_.result = result;
  MailOutbox::shared().record(draft_);
  // The delegate usually dismisses the composer; keep it alive through the call.
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->mailComposeControllerDidFinishWithResult(*this, result, error);
}

}  // namespace platform
