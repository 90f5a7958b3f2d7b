/*
 * Draws the mail composer, judges its recipients and records each finished draft in an in-process
 * outbox. The text of the To and Cc fields is the one source for recipients: marking, the state of
 * Send and the recorded lists are derived from it, while subject, body and attachments live in
 * draft_. Cancel and Send both lead to finish, which takes the typed recipients into the draft,
 * records it in MailOutbox and then tells the delegate. A refused send leaves the composer open,
 * and send explains why in an alert.
 */
#include "platform/services/mail_composer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "platform/foundation/bundle.h"
#include "platform/foundation/string_format.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/console.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "platform/web/html_text.h"
#include "platform/web/web_page.h"

namespace platform {

// The console's mail command compares what a person types with these words, so changing one
// changes that command too. The return after the switch covers a value outside the enumeration.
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

// Where an entry lies in a recipients field's text, in bytes.
struct EntrySpan {
  size_t start = 0;
  size_t length = 0;
};

std::vector<EntrySpan> entrySpans(const std::string& text) {
  std::vector<EntrySpan> out;
  size_t start = 0;
  const auto separate = [&](size_t end) {
    if (end > start) out.push_back({start, end - start});
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Full-width commas and semicolons, as a Chinese keyboard types them, separate too.
    size_t width = 0;
    if (text.compare(i, 3, "\xEF\xBC\x8C") == 0 || text.compare(i, 3, "\xEF\xBC\x9B") == 0) {
      width = 3;
    } else if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      width = 1;
    }
    if (width == 0) continue;
    separate(i);
    // The loop's own ++i takes the last step, so a three-byte separator moves i by 2 here.
    // Otherwise its remaining bytes would begin the next entry.
    i += width - 1;
    start = i + 1;
  }
  separate(text.size());
  return out;
}

std::vector<std::string> entriesOf(const std::string& text, const std::vector<EntrySpan>& spans) {
  std::vector<std::string> out;
  for (const auto& span : spans) out.push_back(text.substr(span.start, span.length));
  return out;
}

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Letters and digits of any script; anything that is not UTF-8 is none.
bool allLettersDigitsOr(std::string_view text, std::string_view punctuation) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative value for ill-formed UTF-8; it has to be caught before the next
    // test, where it would count as below 0x80.
    if (c < 0) return false;
    const bool allowed = c < 0x80 ? isAsciiAlnum(static_cast<char>(c)) ||
                                        punctuation.find(static_cast<char>(c)) != std::string_view::npos
                                  : u_isalnum(c) != 0;
    if (!allowed) return false;
  }
  return true;
}

// The limit of 64 counts bytes, so a letter outside ASCII uses up more than one. Dots may only
// stand between other characters: "a.b" passes, while ".a", "a." and "a..b" do not.
bool isLocalPart(std::string_view local) {
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
      local.find("..") != std::string_view::npos) {
    return false;
  }
  return allLettersDigitsOr(local, ".!#$%&'*+/=?^_`{|}~-");
}

bool isDomain(std::string_view domain) {
  if (domain.empty() || domain.size() > 253) return false;
  size_t labels = 0;
  std::string_view last;
  for (size_t start = 0;;) {
    const size_t dot = domain.find('.', start);
    const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        !allLettersDigitsOr(label, "-")) {
      return false;
    }
    ++labels;
    last = label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A top-level label of digits only is a numeric address, not a mail domain.
  return labels >= 2 && last.find_first_not_of("0123456789") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> splitRecipients(const std::string& text) { return entriesOf(text, entrySpans(text)); }

// The comma and the blank are both separators, so splitRecipients takes this apart again. An
// address that itself holds a separator comes back as several entries: "a b" becomes "a" and "b".
std::string joinRecipients(const std::vector<std::string>& addresses) {
  std::string out;
  for (const auto& address : addresses) out += (out.empty() ? "" : ", ") + address;
  return out;
}

bool isMailAddress(std::string_view entry) {
  const size_t at = entry.find('@');
  if (at == std::string_view::npos || entry.size() > 254) return false;
  return isLocalPart(entry.substr(0, at)) && isDomain(entry.substr(at + 1));
}

// A recipients field: entries that are not addresses are drawn in red and named in the
// outline. The entry being typed at the end is judged only once something follows it or
// the field is left, so a half-typed address is not marked.
class RecipientsField : public TextField {
 public:
  static Color markColor() { return Color::rgb(224, 32, 32); }
  using TextField::TextField;

  std::vector<std::string> entries() const { return splitRecipients(text()); }
  std::vector<std::string> markedEntries() const { return entriesOf(text(), marked()); }
  std::string outlineNotes() const override {
    std::string notes = TextField::outlineNotes();
    const auto entries = markedEntries();
    if (!entries.empty()) {
      notes += (notes.empty() ? "" : " ") + std::string("marked=") + escapeControlCharacters(joinRecipients(entries));
    }
    return notes;
  }

 protected:
  AttributedString styledDisplayText() const override {
    AttributedString shown(displayText());
    if (isSecureTextEntry()) return shown;
    for (const auto& span : marked()) shown.addColor(span.start, span.length, markColor());
    return shown;
  }

 private:
  std::vector<EntrySpan> marked() const {
    const std::string_view all = text();
    auto spans = entrySpans(text());
    if (isEditing() && !spans.empty() && spans.back().start + spans.back().length == all.size()) spans.pop_back();
    std::erase_if(spans, [&](const EntrySpan& span) { return isMailAddress(all.substr(span.start, span.length)); });
    return spans;
  }
};

namespace {
constexpr double kMargin = 15;
constexpr double kRowHeight = 44;

// A row's hairline along its bottom, from the margin to the right edge, as the phone
// separates the composer's fields.
void addRowLine(View& parent, double rowTop) {
  const double width = Screen::mainScreen().bounds().width();
  auto line = std::make_shared<View>(Rect(kMargin, rowTop + kRowHeight - 0.5, width - kMargin, 0.5));
  line->setBackgroundColor(Color::white(0.78));
  parent.addSubview(line);
}

// A caption in the phone's grey and the field a person types the addresses into, on one row.
std::shared_ptr<RecipientsField> recipientsField(View& parent, double y, const std::string& caption) {
  auto label = std::make_shared<Label>();
  label->setText(caption);
  label->setTextColor(Color::white(0.45));
  label->sizeToFit();
  label->setFrame(Rect(kMargin, y, label->frame().width(), kRowHeight));
  parent.addSubview(label);
  const double x = label->frame().maxX() + 6;
  auto field = std::make_shared<RecipientsField>(Rect(x, y, Screen::mainScreen().bounds().width() - kMargin - x, kRowHeight));
  field->setKeyboardType(KeyboardType::EmailAddress);
  field->setAutocapitalizationType(TextAutocapitalizationType::None);
  field->setAutocorrectionType(TextAutocorrectionType::No);
  parent.addSubview(field);
  addRowLine(parent, y);
  return field;
}
}  // namespace

MailComposeViewController::MailComposeViewController() : MailComposeViewController(std::make_shared<ViewController>()) {}

MailComposeViewController::MailComposeViewController(std::shared_ptr<ViewController> page)
    : NavigationController(page), page_(std::move(page)) {
  page_->setTitle(systemText("New Message"));
  // The fields begin right under the bar, whatever the bar's look.
  page_->setEdgesForExtendedLayout(kRectEdgeNone);
  auto root = page_->view();
  toField_ = recipientsField(*root, 0, systemText("To:"));
  ccField_ = recipientsField(*root, kRowHeight, systemText("Cc:"));
  const double width = Screen::mainScreen().bounds().width();
  subjectLabel_ = std::make_shared<Label>(Rect(kMargin, 2 * kRowHeight, width - 2 * kMargin, kRowHeight));
  root->addSubview(subjectLabel_);
  addRowLine(*root, 2 * kRowHeight);
  const double bodyTop = 3 * kRowHeight + 8;
  const double pageHeight = Screen::mainScreen().bounds().height() - Screen::kStatusBarHeight - NavigationBar::kHeight;
  bodyLabel_ = std::make_shared<Label>(Rect(kMargin, bodyTop, width - 2 * kMargin, std::max(0.0, pageHeight - bodyTop)));
  bodyLabel_->setNumberOfLines(0);
  root->addSubview(bodyLabel_);
  htmlBody_ = std::make_shared<WebPageView>();
  // refresh shrinks bodyLabel_ to its text, so this frame is what keeps the full body area.
  htmlBody_->setFrame(bodyLabel_->frame());
  htmlBody_->setHidden(true);
  root->addSubview(htmlBody_);
  // The composer owns its root screen and so these buttons and fields: `this` outlives them.
  page_->navigationItem().setLeftBarButtonItem(
      BarButtonItem::withTitle(systemText("Cancel"), [this](BarButtonItem&) { finish(MailComposeResult::Cancelled); }));
  sendItem_ = BarButtonItem::withTitle(systemText("Send"), [this](BarButtonItem&) { send(); });
  page_->navigationItem().setRightBarButtonItems({sendItem_});
  for (const auto& field : {toField_, ccField_}) {
    field->addTargetActionForControlEvents([this](Control&) { recipientsChanged(); }, ControlEvent::EditingChanged);
  }
  recipientsChanged();
  refresh();
}

bool MailComposeViewController::canSendMail() { return MailOutbox::shared().hasMailAccount(); }

void MailComposeViewController::setToRecipients(std::vector<std::string> to) {
  toField_->setText(joinRecipients(to));
  recipientsChanged();
}

void MailComposeViewController::setCcRecipients(std::vector<std::string> cc) {
  ccField_->setText(joinRecipients(cc));
  recipientsChanged();
}

void MailComposeViewController::setSubject(std::string subject) {
  draft_.subject = std::move(subject);
  refresh();
}

// The body is moved into the draft first and parsed from there, as the parameter no longer holds
// it after the move. A plain body gives the page view an empty document in place of an earlier
// HTML one.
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

// Shows the draft's subject and body, with just one of the two body views visible. The available
// area is read from htmlBody_, whose frame this method leaves alone; read from bodyLabel_, it
// would shrink with a short body and not grow back for a longer one.
void MailComposeViewController::refresh() {
  subjectLabel_->setText(systemText("Subject:") + " " + draft_.subject);
  bodyLabel_->setText(draft_.bodyIsHTML ? std::string() : draft_.body);
  // As high as its text, so a short body starts at the top of its place, not in its middle.
  const Rect area = htmlBody_->frame();
  bodyLabel_->setFrame(Rect(area.origin, {area.width(), std::min(area.height(), bodyLabel_->sizeThatFits(area.size).height)}));
  bodyLabel_->setHidden(draft_.bodyIsHTML);
  htmlBody_->setHidden(!draft_.bodyIsHTML);
}

// "发送" waits for a recipient, as on the phone.
void MailComposeViewController::recipientsChanged() {
  // An entry counts here whether or not it is an address: "foo" alone enables Send, and send then
  // explains what is wrong with it.
  const bool any = !toField_->entries().empty() || !ccField_->entries().empty();
  // This runs on each edit, so the bar is set again only when the state flips.
  if (sendItem_->isEnabled() == any) return;
  sendItem_->setEnabled(any);
  page_->navigationItem().setRightBarButtonItems({sendItem_});  // the bar shows the new state
}

std::vector<std::string> MailComposeViewController::markedRecipients() const {
  auto marked = toField_->markedEntries();
  for (auto& entry : ccField_->markedEntries()) marked.push_back(std::move(entry));
  return marked;
}

// Judges every entry in both fields, the one being typed too, so it can refuse a text in which
// nothing is marked yet. A value means the draft cannot go out; nullopt means it can.
std::optional<std::string> MailComposeViewController::sendRefusal() const {
  std::vector<std::string> wrong;
  bool any = false;
  for (const auto& field : {toField_, ccField_}) {
    for (auto& entry : field->entries()) {
      any = true;
      if (!isMailAddress(entry)) wrong.push_back(std::move(entry));
    }
  }
  // "发送" is disabled then; the console's ending must not send a mail to nobody either.
  if (!any) return systemText("There are no recipients. Add one, then send again.");
  if (wrong.empty()) return std::nullopt;
  return formatString(systemText("Not mail addresses: %@. Correct them, then send again."), {joinRecipients(wrong)});
}

// Tries to finish first and asks for the reason only after a failure. With no refusal to show, the
// composer had already finished and the tap does nothing.
void MailComposeViewController::send() {
  if (finish(MailComposeResult::Sent)) return;
  const auto refusal = sendRefusal();
  if (!refusal) return;
  auto alert = AlertController::make(systemText("Invalid Address"), *refusal);
  alert->addAction(AlertAction::make(systemText("OK"), AlertActionStyle::Cancel));
  presentViewController(alert, true);
}

// Recipients are read from the fields at each call; the lists inside draft_ stay empty until
// finish stores this result there.
MailDraft MailComposeViewController::draft() const {
  MailDraft d = draft_;
  d.toRecipients = splitRecipients(toField_->text());
  d.ccRecipients = splitRecipients(ccField_->text());
  return d;
}

// Only Sent looks at the recipients, so a draft with wrong entries or none can still end as
// Cancelled, Saved or Failed. The error goes to the delegate and is not kept in the draft.
bool MailComposeViewController::finish(MailComposeResult result, std::optional<std::string> error) {
  if (finished_) return false;
  if (result == MailComposeResult::Sent && sendRefusal()) {
    // Every entry is judged now, the one being typed too.
    for (const auto& field : {toField_, ccField_}) {
      // Leaving the field ends its editing, so marked() stops sparing the last entry.
      if (field->isFirstResponder()) field->resignFirstResponder();
    }
    return false;
  }
  // Set before the delegate is called, so a finish from inside that call returns false and the
  // draft is recorded once.
  finished_ = true;
  draft_ = draft();
  draft_.result = result;
  MailOutbox::shared().record(draft_);
  // The delegate usually dismisses the composer; keep it alive through the call.
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->mailComposeControllerDidFinishWithResult(*this, result, error);
  return true;
}

}  // namespace platform
