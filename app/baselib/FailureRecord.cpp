/*
 * Builds failure records from plain values or from an HTTP client's error, and runs the action a
 * record carries.
 */
#include "app/baselib/FailureRecord.h"

#include "platform/foundation/http_client.h"

FailureRecord FailureRecord::make(int code, std::string message, std::string domain) {
  FailureRecord r;
  r.domain = std::move(domain);
  r.code = code;
  r.message = std::move(message);
  return r;
}

FailureRecord FailureRecord::fromHttpError(const platform::HttpError& error) {
  FailureRecord r;
  r.domain = NSURLErrorDomain;
  r.code = error.code;
  r.message = error.message;
  r.httpStatus = error.httpStatus;
  r.responseBody = error.body;
  r.url = error.url;
  return r;
}

// With neither action set this does nothing. The screen is passed on unchecked, so a screen action
// must cope with null.
void FailureRecord::runAction(platform::ViewController* screen) const {
  if (screenAction) {
    screenAction(screen);
  } else if (action) {
    action();
  }
}
