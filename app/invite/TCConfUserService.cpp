/*
 * Keeps the state of one conference: two lists made on first read, and flags that a repeating
 * timer looks at. A change request is only noted in needUserChange_, so several within one second
 * lead to a single rebuild at the next tick. Leaving and ending the conference share one reset.
 */
#include "app/invite/TCConfUserService.h"

#include <chrono>

TCConfUserService::TCConfUserService(platform::MainLoop& loop) : loop_(loop) {
  timer_ = loop_.postRepeating(std::chrono::seconds(1), [this] { actionClearProperyChange(); });
}

// The timer's closure holds a bare this, so the timer must be cancelled before the object goes.
TCConfUserService::~TCConfUserService() { loop_.cancel(timer_); }

TCConfUserService& TCConfUserService::sharedConfUserService() {
  // Lives as long as the process, as its tick does.
  static TCConfUserService* service = new TCConfUserService();
  return *service;
}

std::vector<PersonCardPtr>& TCConfUserService::joinMembers() {
  if (!joinMembers_) {
    joinMembers_.emplace();
    joinMembers_->reserve(5);
  }
  return *joinMembers_;
}

std::vector<UserInfoPtr>& TCConfUserService::sortedUserDataSource() {
  if (!sorted_) {
    sorted_.emplace();
    sorted_->reserve(3);
  }
  return *sorted_;
}

bool TCConfUserService::sortedUserDataSourceContainContact(const UserInfo& user) {
  for (const auto& u : sortedUserDataSource()) {
    if (u && u->tmpMobile == user.phoneNumber) return true;
  }
  return false;
}

void TCConfUserService::onConfLeft(std::int32_t) { onConfEnded(0); }

void TCConfUserService::onConfEnded(std::int64_t) {
  myConfUserId_ = 0;
  isUserReady_ = false;
  needUserChange_ = false;
  // A list that was never read stays unmade, so hasJoinMembers and hasSortedUserDataSource keep
  // their answers across a reset.
  if (joinMembers_) joinMembers_->clear();
  if (sorted_) sorted_->clear();
}

void TCConfUserService::resetUserList() {
  if (!isUserReady_) return;
  auto& list = sortedUserDataSource();
  list.clear();
  if (auto self = me()) list.push_back(self);
}

void TCConfUserService::actionClearProperyChange() {
  // The request is used up by this tick whether or not the list was rebuilt.
  if (needUserChange_ && isUserReady_) resetUserList();
  needUserChange_ = false;
}
