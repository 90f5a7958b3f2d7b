#include "app/infra/TCBaseService.h"

#include "app/infra/TCRemoteCltHub.h"
#include "engine/base/duv_logging.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/http_client.h"

bool TCBaseService::checkStatusNgBlock(const nlohmann::json& reply, const NgBlock& ng) const {
  if (reply.is_object()) {
    const auto it = reply.find("status");
    // Any number passes, 0 and negative ones included; judging the value is left to the caller.
    if (it != reply.end() && it->is_number()) return true;
  }
  if (ng) ng(FailureRecord::make(FailureRecord::kHud, platform::localized(kStatusTypeComplaint), NSMachErrorDomain));
  return false;
}

bool TCBaseService::isUnreadableReply(const FailureRecord& failure) {
  return failure.domain == NSURLErrorDomain && (failure.code == platform::HttpError::CannotDecodeContentData ||
                                                failure.code == platform::HttpError::CannotParseResponse);
}

void TCBaseService::fillCallbacks(HttpUtil::OkBlock& ok, NgBlock& ng) {
  if (!ok) ok = [](const nlohmann::json&) {};
  if (!ng) ng = [](const FailureRecord&) {};
}

// Yields an expired pointer instead of throwing when no shared_ptr owns the service. That is also
// the case during destruction, so removal from the hub has to happen while an owner still exists.
std::weak_ptr<TCBaseService> TCBaseService::self() {
  return std::static_pointer_cast<TCBaseService>(weak_from_this().lock());
}

void TCBaseService::addDelegateToRemoteCltService() {
  auto me = self();
  if (me.expired()) {
    DUV_FLOG(LS_WARNING) << "TevomarUI:" << __func__ << "(" << __LINE__ << ") service not shared, not registered";
    return;
  }
  TCRemoteCltHub::shared()->addDelegateDelegateQueue(std::move(me), platform::MainLoop::shared());
}

void TCBaseService::removeDelegateFromRemoteCltService() {
  auto me = self();
  if (me.expired()) return;
  TCRemoteCltHub::shared()->removeDelegateDelegateQueue(std::move(me), platform::MainLoop::shared());
}
