#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "app/baselib/BaseService.h"
#include "app/baselib/FailureRecord.h"
#include "app/baselib/HttpUtil.h"

// Base of the application's services: the reply status check, the delegate guard and the
// registration of box services with the box-event hub. A service registers with the hub
// only when it is owned by a shared_ptr (services are process-wide shared instances).
// Main thread only.
class TCBaseService : public BaseService {
 public:
  using NgBlock = HttpUtil::NgBlock;

  using BaseService::BaseService;

  // The text of the failure made when a reply's status is not a number.
  static constexpr const char* kStatusTypeComplaint = "真服了，连status的类型都不对!";

  // True when `reply` is an object whose `status` is a number. Otherwise calls `ng` once
  // (when given) with code 1002 and the complaint text, and returns false: a missing, text,
  // null or list status, or a reply that is no object at all, is never read as status 0.
  bool checkStatusNgBlock(const nlohmann::json& reply, const NgBlock& ng) const;

  // True for a transport failure whose reply arrived but could not be read as JSON (a body
  // that is not JSON, or another content type): the server's fault, not the network's.
  static bool isUnreadableReply(const FailureRecord& failure);

  // The delegate when it is alive and implements Protocol; nullptr otherwise.
  template <class Protocol>
  std::shared_ptr<Protocol> delegateAs() const {
    return std::dynamic_pointer_cast<Protocol>(delegate());
  }
  template <class Protocol>
  bool isDelegateRespondsToSelector() const {
    return delegateAs<Protocol>() != nullptr;
  }

  // Registration with the box-event hub for delivery on the main loop.
  void addDelegateToRemoteCltService();
  void removeDelegateFromRemoteCltService();

 protected:
  // Absent callbacks become ones that do nothing, so every path of a request may call them.
  static void fillCallbacks(HttpUtil::OkBlock& ok, NgBlock& ng);

 private:
  std::weak_ptr<TCBaseService> self();
};
