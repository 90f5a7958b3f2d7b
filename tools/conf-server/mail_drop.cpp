/*
 * Delivers mails as files in a folder and reads them back. MailDrop::send checks the recipient and
 * the link, joins headers, a blank line and the text into one message, and writes it under a name
 * made of the local time and a number. mailFiles orders files by that name and readMail takes one
 * apart again, so the two directions must agree on file names, header names and the encoded form
 * shared by headerText and decodedHeader. Sends on one MailDrop take turns through its mutex; the
 * reading functions take no lock.
 */
#include "tools/conf-server/mail_drop.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/foundation/base64.h"
#include "platform/foundation/file_util.h"
#include "tools/conf-server/rest_routes.h"

namespace confserver {
namespace {

constexpr std::size_t kLargestMail = 1u << 20;

// RFC 2047: a header text beyond ASCII as one encoded word.
std::string headerText(const std::string& text) {
  // A line break is below 0x20, so a subject holding one is encoded and cannot begin a header line
  // of its own.
  const bool ascii = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
  if (ascii) return text;
  return "=?UTF-8?B?" + platform::base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) + "?=";
}

// Undoes headerText: each "=?UTF-8?B?...?=" in the text, the rest as it stands.
std::string decodedHeader(const std::string& text) {
  static const std::string kOpen = "=?UTF-8?B?";
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find(kOpen, at);
    // With no opening mark left, npos is carried over into close, so the one test below covers a
    // missing start and a missing end alike; the remainder is then copied unchanged.
    const std::size_t close = open == std::string::npos ? open : text.find("?=", open + kOpen.size());
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    out += decodeBase64(text.substr(open + kOpen.size(), close - open - kOpen.size()));
    at = close + 2;
  }
  return out;
}

// The date as a mail header gives it, in English whatever the locale.
std::string mailDate(std::time_t t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&t, &tm);
  // Minutes east of UTC. The sign is printed apart from the absolute value: -12600 seconds give
  // -210, written as -0330.
  const long offset = tm.tm_gmtoff / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

// Lines end in CR LF in a mail.
std::string crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    // A CR already there is dropped and a new one set before each LF, so a text that has CR LF
    // does not end up with CR CR LF.
    if (c != '\r') out += c;
  }
  return out;
}

// A link a header can carry as it stands: http(s), printable ASCII without blanks.
bool isPlainLink(const std::string& link) {
  if (!link.starts_with("http://") && !link.starts_with("https://")) return false;
  return std::all_of(link.begin(), link.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

}  // namespace

bool isPlausibleAddress(const std::string& text) {
  if (text.size() < 3 || text.size() > 254) return false;
  for (const unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f || std::strchr("<>()[],;:\"\\", c)) return false;
  }
  const std::size_t at = text.find('@');
  if (at == 0 || at == std::string::npos || text.find('@', at + 1) != std::string::npos) return false;
  const std::string domain = text.substr(at + 1);
  const std::size_t dot = domain.rfind('.');
  return dot != std::string::npos && dot != 0 && dot + 1 < domain.size() && domain.find("..") == std::string::npos;
}

std::optional<std::string> MailDrop::send(const Mail& mail, std::string& error) {
  if (folder_.empty()) {
    error = "the service has no folder to deliver mail to";
    return std::nullopt;
  }
  if (!isPlausibleAddress(mail.to)) {
    error = "not an address";
    return std::nullopt;
  }
  if (!mail.link.empty() && !isPlainLink(mail.link)) {
    error = "not a link";
    return std::nullopt;
  }
  // Held from the search for a free name until the file is written; otherwise two threads could
  // pick the same name within one second and one mail would replace the other.
  std::lock_guard lock(mutex_);
  // The folder is the user's alone, as the mails hold links that act on the account.
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + folder_ + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string path;
  for (int n = 1; n <= 1000 && path.empty(); ++n) {
    const std::string candidate = folder_ + "/" + stamp + "-" + std::to_string(n) + ".eml";
    // Only ENOENT counts as free; a name that cannot be checked for another reason is passed over.
    // Numbers start at 1 for each stamp, so a second mail within the same second gets "-2.eml".
    if (::access(candidate.c_str(), F_OK) != 0 && errno == ENOENT) path = candidate;
  }
  if (path.empty()) {
    error = "no free name for a mail in " + folder_;
    return std::nullopt;
  }
  // The first blank line ends the headers, and readMail splits there, so blank lines inside the
  // text stay part of the text.
  const std::string message = crlf("From: " + std::string(kFrom) + "\nTo: " + mail.to + "\nSubject: " +
                                    headerText(mail.subject) + "\nDate: " + mailDate(now) +
                                    (mail.link.empty() ? std::string() : "\n" + std::string(kLinkHeader) + ": " + mail.link) +
                                    "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                                    "Content-Transfer-Encoding: 8bit\n\n" +
                                    mail.text);
  if (!platform::writeFileAtomically(path, message, 0600)) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return path;
}

std::vector<std::string> mailFiles(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return files;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.ends_with(".eml") && name[0] != '.') files.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  // The stamp, then the number within its second.
  std::sort(files.begin(), files.end(), [](const std::string& x, const std::string& y) {
    // Splits at the last dash and compares the number as a number, since as text "-10.eml" would
    // sort before "-2.eml". atol stops at the dot of ".eml".
    const auto key = [](const std::string& path) {
      const std::size_t dash = path.rfind('-');
      return std::make_pair(path.substr(0, dash), std::atol(path.c_str() + dash + 1));
    };
    return key(x) < key(y);
  });
  return files;
}

std::optional<ReceivedMail> readMail(const std::string& path) {
  const auto read = platform::readRegularFile(path, kLargestMail, "mail file");
  if (!read.bytes) return std::nullopt;
  std::string text;
  for (const char c : *read.bytes) {
    if (c != '\r') text += c;
  }
  const std::size_t split = text.find("\n\n");
  if (split == std::string::npos) return std::nullopt;
  ReceivedMail mail;
  mail.file = path;
  mail.text = text.substr(split + 2);
  std::size_t at = 0;
  while (at < split) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos || end > split) end = split;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // A header that occurs twice keeps its last value, and one of another name is ignored. The
    // link must pass isPlainLink, as in send; otherwise it stays empty.
    if (name == "From") mail.from = decodedHeader(value);
    else if (name == "To") mail.to = decodedHeader(value);
    else if (name == "Subject") mail.subject = decodedHeader(value);
    else if (name == "Date") mail.date = value;
    else if (name == MailDrop::kLinkHeader && isPlainLink(value)) mail.link = value;
  }
  return mail;
}

}  // namespace confserver
