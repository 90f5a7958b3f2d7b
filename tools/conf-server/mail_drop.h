#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace confserver {

// Whether `text` can be a mail's recipient: one address, "local@domain.tld", nothing a mail
// header would read otherwise (no blank, line break, control character, bracket, comma,
// semicolon or quote), at most 254 bytes.
bool isPlausibleAddress(const std::string& text);

// One mail of the service; UTF-8 texts. `link`, when not empty, is the one address the mail
// asks its reader to open (it stands in the text too, for a person): it travels in a header of
// its own, where no text a user chose (a name) can stand in for it.
struct Mail {
  std::string to, subject, text;
  std::string link = {};
};

// The service's outgoing mail, delivered where a person on this machine reads it: each mail
// one file "<yyyyMMdd-HHmmss>-<n>.eml" (a whole RFC 5322 message, UTF-8 text) in the folder,
// written whole or not at all, the user's alone. Used from the server's worker threads:
// guarded by mutex_.
class MailDrop {
 public:
  static constexpr const char* kFrom = "no-reply@tvbox.cn";
  // The header that carries Mail::link.
  static constexpr const char* kLinkHeader = "X-Confirm-Link";

  explicit MailDrop(std::string folder) : folder_(std::move(folder)) {}

  // The mail's file; none, with `error`, when it could not be written, the recipient is no
  // address or the link no single http(s) address. A drop without a folder sends nothing and
  // says so.
  std::optional<std::string> send(const Mail& mail, std::string& error);

 private:
  const std::string folder_;
  std::mutex mutex_;
};

// A mail file as a mail program shows it.
struct ReceivedMail {
  std::string file, from, to, subject, date, text;
  // The address the mail was sent to have opened (Mail::link), or "": never one picked out of
  // the text, which may quote what a user typed.
  std::string link;
};
// The mail files of `folder`, oldest first.
std::vector<std::string> mailFiles(const std::string& folder);
// The mail in `path`, its headers decoded; none when it is no mail file.
std::optional<ReceivedMail> readMail(const std::string& path);

}  // namespace confserver
