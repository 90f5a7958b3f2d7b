#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/contacts/records/PersonCard.h"
#include "app/invite/UserInfo.h"
#include "platform/runloop/main_loop.h"

// The holder of the current conference's participant lists: the members to call in and
// the list shown to the user. Adding members keeps nothing yet; the presenter and self
// answers are fixed. A 1 s tick on the main loop rebuilds the list when asked to.
// Main thread only.
class TCConfUserService {
 public:
  using Block = std::function<void()>;

  explicit TCConfUserService(platform::MainLoop& loop = platform::MainLoop::shared());
  ~TCConfUserService();
  TCConfUserService(const TCConfUserService&) = delete;
  TCConfUserService& operator=(const TCConfUserService&) = delete;

  static TCConfUserService& sharedConfUserService();

  // Made on first read.
  std::vector<PersonCardPtr>& joinMembers();
  void setJoinMembers(std::vector<PersonCardPtr> m) { joinMembers_ = std::move(m); }
  std::vector<UserInfoPtr>& sortedUserDataSource();
  void setSortedUserDataSource(std::vector<UserInfoPtr> l) { sorted_ = std::move(l); }
  // Whether a list was made yet (for tests of the lazy lists).
  bool hasJoinMembers() const { return joinMembers_.has_value(); }
  bool hasSortedUserDataSource() const { return sorted_.has_value(); }

  std::int64_t getMyselfId() const { return myConfUserId_; }
  bool isUserReady() const { return isUserReady_; }
  bool needUserChange() const { return needUserChange_; }
  // True when a listed participant's tmpMobile equals the record's phoneNumber.
  bool sortedUserDataSourceContainContact(const UserInfo& user);
  void onConfLeft(std::int32_t reason);
  void onConfEnded(std::int64_t reason);
  void resetUserList();
  void actionClearProperyChange();

  std::int64_t presenterId() const { return 0; }
  bool hasPresenter() const { return false; }
  UserInfoPtr me() const { return nullptr; }
  void setMePresenterAndHost() {}
  void addJoinMembers(const std::vector<PersonCardPtr>&) {}
  void arrangeJoinMembers() {}
  void resetReadyToCall() {}
  void onConfJoined(std::int64_t) {}

  const Block& confUserListReadyBlock() const { return ready_; }
  void setConfUserListReadyBlock(Block b) { ready_ = std::move(b); }
  const Block& confUserListChangeBlock() const { return change_; }
  void setConfUserListChangeBlock(Block b) { change_ = std::move(b); }
  const Block& myAudioPropertyChangeBlock() const { return audio_; }
  void setMyAudioPropertyChangeBlock(Block b) { audio_ = std::move(b); }

 private:
  platform::MainLoop& loop_;
  platform::MainLoop::TimerId timer_ = 0;
  bool isUserReady_ = false;
  bool needUserChange_ = false;
  std::int64_t myConfUserId_ = 0;
  Block ready_, change_, audio_;
  std::optional<std::vector<PersonCardPtr>> joinMembers_;
  std::optional<std::vector<UserInfoPtr>> sorted_;
};
