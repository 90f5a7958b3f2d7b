#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {
struct HttpError;
class ViewController;
}

// Domains of failure records. Consumers look only at the code.
inline constexpr const char* NSMachErrorDomain = "NSMachErrorDomain";
inline constexpr const char* NSURLErrorKey = "NSURLErrorKey";
inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";

// Names of the user-information entries, as screens and services refer to them.
inline constexpr const char* ERRORMESSAGE = "ERRORMESSAGE";
inline constexpr const char* ERRORTITLE = "ERRORTITLE";
inline constexpr const char* ERRORLINK = "ERRORLINK";
inline constexpr const char* ERRORACTION = "ERRORACTION";

// The error handed to failure callbacks: a code that says how it is shown, the text to show
// and optionally an alert title and a link with its action. Transport failures carry the
// HTTP client's code (-999 cancelled, -1001 timed out, ...) in the NSURLErrorDomain.
struct FailureRecord {
  // How a record is shown by screens.
  enum Code : int {
    kBanner = 1000,      // inline red banner with a warning icon
    kInlineText = 1001,  // inline text
    kHud = 1002,         // HUD with an error icon, hidden after 3 s
    kAlert = 1003,       // alert with title, text, confirm and optional link button
    kInlineLink = 1004,  // inline text with an underlined link button
  };

  std::string domain = NSMachErrorDomain;
  int code = 0;
  std::string message;               // ERRORMESSAGE, always present
  std::optional<std::string> title;  // ERRORTITLE
  std::optional<std::string> link;   // ERRORLINK
  std::function<void()> action;      // ERRORACTION, run when the link is tapped
  // ERRORACTION of producers that act on the screen showing the record (present, push);
  // preferred over `action` when set. The screen may be null (a view outside any screen).
  using ScreenAction = std::function<void(platform::ViewController* screen)>;
  ScreenAction screenAction;

  // Transport details, when the record comes from the HTTP client.
  int httpStatus = 0;
  std::string responseBody;
  std::string url;

  bool hasAction() const { return screenAction || action; }
  // Runs the record's action, handing `screen` to a screen action.
  void runAction(platform::ViewController* screen) const;

  static FailureRecord make(int code, std::string message, std::string domain = NSMachErrorDomain);
  static FailureRecord fromHttpError(const platform::HttpError& error);
};
