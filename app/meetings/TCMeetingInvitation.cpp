/*
 * Stands between the meeting screens and whatever services the app installs, so the screens need
 * not know who sends, cancels or picks contacts. Calls go through one shared Services set, and
 * each entry is tested before use. An empty entry has a fixed outcome: app checks answer no, sends
 * do nothing, conference requests report failure, and view factories return a plain substitute.
 */
#include "app/meetings/TCMeetingInvitation.h"

#include <algorithm>
#include <cstdint>

#include "app/infra/NSDateTCDateFormat.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/meetings/TCArrangeView.h"
#include "app/uikit/TCBaseViewController.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/color.h"
#include "platform/ui/view.h"

namespace {
FailureRecord notAvailable() {
  return FailureRecord::make(FailureRecord::kAlert, platform::localized("朗越服务器出了小问题，等等再试…"));
}
}  // namespace

// Created on first use and shared by the whole program; its entries stay as Services leaves them
// until install() runs.
TCMeetingInvitation::Services& TCMeetingInvitation::installed() {
  static Services services;
  return services;
}

TCMeetingInvitation::ArrangeRequest TCMeetingInvitation::requestFromForm(const TCArrangeView& form) {
  ArrangeRequest request;
  request.title = form.title().value_or("");
  // The cast drops fractions and the integer division drops the remainder: 5400 and 5430 both give
  // "90".
  request.length = std::to_string(static_cast<std::int64_t>(form.timeDuration()) / 60);
  request.starttime = NSDateTCDateFormat::simpleDateFormat(form.startTime());
  // Every space is replaced, so a text such as "2030-01-02 09:30" would become "2030-01-02T09:30".
  std::replace(request.starttime.begin(), request.starttime.end(), ' ', 'T');
  request.seting = {{"isShowInfo", "true"}, {"isShowVideo", "true"}, {"isAllowUnmute", "true"}, {"isOnly", "false"}};
  request.userId = NSUserDefaultsTCUserDefaults().userID().value_or("");
  request.joinType = std::string("1");
  return request;
}

// Replaces the whole set, so entries left empty in the new one do not keep their former functions.
void TCMeetingInvitation::install(Services services) { installed() = std::move(services); }

bool TCMeetingInvitation::isWXInstalled() { return installed().isWXInstalled && installed().isWXInstalled(); }
bool TCMeetingInvitation::isQQInstalled() { return installed().isQQInstalled && installed().isQQInstalled(); }

void TCMeetingInvitation::sendMeetingInfoByWeixin(const MeetingShare& share) {
  if (installed().sendByWeixin) installed().sendByWeixin(share);
}
void TCMeetingInvitation::sendMeetingInfoByQQ(const MeetingShare& share) {
  if (installed().sendByQQ) installed().sendByQQ(share);
}
void TCMeetingInvitation::sendMeetingInfoByMail(const MeetingShare& share) {
  if (installed().sendByMail) installed().sendByMail(share);
}

void TCMeetingInvitation::cancelConference(const std::string& userId, const std::string& conferenceId,
                                           const std::string& endDate, OkBlock ok, NgBlock ng) {
  // Only one path runs. Without a service the failure is reported before this returns, so callers
  // must have their state ready beforehand; ng may be empty.
  if (installed().cancelConference) return installed().cancelConference(userId, conferenceId, endDate, ok, ng);
  if (ng) ng(notAvailable());
}

void TCMeetingInvitation::startArrange(const ArrangeRequest& request, OkBlock ok, NgBlock ng) {
  if (installed().startArrange) return installed().startArrange(request, ok, ng);
  if (ng) ng(notAvailable());
}

std::shared_ptr<platform::ViewController> TCMeetingInvitation::contactPicker(const std::vector<MeetingContact>& seed,
                                                                             ContactsBlock commit,
                                                                             ContactsBlock changed) {
  if (installed().contactPicker) {
    // A null picker also leads to the plain screen below, which calls neither block. Both blocks
    // have been moved from by then, so do not use them after this line.
    if (auto picker = installed().contactPicker(seed, std::move(commit), std::move(changed))) return picker;
  }
  return std::make_shared<TCBaseViewController>();
}

// The result is not null, even when the installed factory returns nothing, so callers can add it
// to a view directly.
std::shared_ptr<platform::View> TCMeetingInvitation::contactStrip(const std::vector<MeetingContact>& contacts) {
  if (installed().contactStrip) {
    if (auto strip = installed().contactStrip(contacts)) return strip;
  }
  auto plain = std::make_shared<platform::View>();
  plain->setBackgroundColor(platform::Color::whiteColor());
  return plain;
}
