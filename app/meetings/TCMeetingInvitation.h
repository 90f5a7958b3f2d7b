#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/baselib/FailureRecord.h"
#include "app/meetings/MeetingContact.h"

namespace platform {
class View;
class ViewController;
}  // namespace platform
class TCArrangeView;

// What the meeting screens and services use of the invitation and contacts sides: the
// sharers, the cancel and update requests, the contact picker and the contact strip. Those
// libraries sit beside or above this one, so the application's entry installs them here at
// start-up. Until then no sharing application counts as installed, sends do nothing, the
// requests fail with the 1003 record, and strip and picker are plain views and screens.
// Main thread only.
class TCMeetingInvitation {
 public:
  using OkBlock = std::function<void(const nlohmann::json& result)>;
  using NgBlock = std::function<void(const FailureRecord&)>;

  // One meeting as the sharers send it.
  struct MeetingShare {
    std::string title, name, pcode2, time, confId;
  };
  // A new or updated meeting, as the invitation service posts it.
  struct ArrangeRequest {
    std::string title, length, starttime, location;
    nlohmann::json seting;
    std::vector<MeetingContact> inviteeList;
    std::string inviteeGroupList, userId, action, joinType;
    long long conferenceId = 0;
    int arrangeType = 0;
  };
  using ContactsBlock = std::function<void(const std::vector<MeetingContact>&)>;
  // A contact picker seeded with `seed`; `commit` receives the chosen contacts. `changed`,
  // when given, hears the whole choice after every tick and untick, so an opener can keep
  // what was ticked when the picker is left without a commit.
  using PickerFactory = std::function<std::shared_ptr<platform::ViewController>(
      const std::vector<MeetingContact>& seed, ContactsBlock commit, ContactsBlock changed)>;
  // A strip showing the contacts in order.
  using StripFactory = std::function<std::shared_ptr<platform::View>(const std::vector<MeetingContact>&)>;

  struct Services {
    std::function<bool()> isWXInstalled;
    std::function<bool()> isQQInstalled;
    std::function<void(const MeetingShare&)> sendByWeixin;
    std::function<void(const MeetingShare&)> sendByQQ;
    std::function<void(const MeetingShare&)> sendByMail;
    std::function<void(const std::string& userId, const std::string& conferenceId, const std::string& endDate,
                       OkBlock ok, NgBlock ng)>
        cancelConference;
    std::function<void(const ArrangeRequest&, OkBlock ok, NgBlock ng)> startArrange;
    PickerFactory contactPicker;
    StripFactory contactStrip;
  };

  // The request for what the scheduling form holds: its subject, its length in whole minutes,
  // its start as "yyyy-MM-dd'T'HH:mm:ss", the fixed meeting settings, the stored user and
  // join type "1". A new meeting (action "", no identifier, arrange type 0) with no invitees
  // until the caller says otherwise.
  static ArrangeRequest requestFromForm(const TCArrangeView& form);

  // Replaces the installed services (missing members count as absent).
  static void install(Services services);
  static void uninstall() { install({}); }

  static bool isWXInstalled();
  static bool isQQInstalled();
  static void sendMeetingInfoByWeixin(const MeetingShare& share);
  static void sendMeetingInfoByQQ(const MeetingShare& share);
  static void sendMeetingInfoByMail(const MeetingShare& share);
  static void cancelConference(const std::string& userId, const std::string& conferenceId,
                               const std::string& endDate, OkBlock ok, NgBlock ng);
  static void startArrange(const ArrangeRequest& request, OkBlock ok, NgBlock ng);
  static std::shared_ptr<platform::ViewController> contactPicker(const std::vector<MeetingContact>& seed,
                                                                 ContactsBlock commit, ContactsBlock changed = {});
  static std::shared_ptr<platform::View> contactStrip(const std::vector<MeetingContact>& contacts);

 private:
  static Services& installed();
};
