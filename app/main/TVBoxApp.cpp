/*
 * Joins the application's features together and runs the program. The helpers at the top convert
 * between the meeting side's plain contacts and the contact side's cards, and pack the share,
 * invitation and contact classes into one set of callbacks for the meeting screens. Registration
 * hands over that set along with the named screen factories and the remaining hooks. The entry
 * function registers first, then creates the delegate, connects the console and stays in the
 * platform's loop until it ends. Afterwards it clears the state source, the page fetcher, the main
 * windows and the delegate, in that order.
 */
#include "app/main/TVBoxApp.h"

#include <iostream>
#include <memory>

#include "app/account/TCChoseServerViewController.h"
#include "app/account/TCEnterpriseLoginViewController.h"
#include "app/account/TCLoginViewController.h"
#include "app/account/TCRegisterViewController.h"
#include "app/account/TCUserProfileViewController.h"
#include "app/box/conference/TBMeetingInfoHook.h"
#include "app/box/conference/TBSideViewController.h"
#include "app/box/control/TBApplicationState.h"
#include "app/box/pairing/TBScannerController.h"
#include "app/contacts/TCContactPresenterView.h"
#include "app/infra/TCPushSignInHook.h"
#include "app/invite/ShareMail.h"
#include "app/invite/ShareQQ.h"
#include "app/invite/ShareWX.h"
#include "app/invite/TCContactInviteViewController.h"
#include "app/invite/TCDialPhoneViewController.h"
#include "app/invite/TCInviteMainViewController.h"
#include "app/invite/TCQRCodeViewController.h"
#include "app/invite/TCInviteService.h"
#include "app/meetings/TCArrangeViewController.h"
#include "app/meetings/TCConfRecordListViewController.h"
#include "app/meetings/TCMeetingArrangeMentViewController.h"
#include "app/meetings/TCPCodeViewController.h"
#include "app/meetings/TCMeetingInvitation.h"
#include "app/meetings/MeetingService.h"
#include "app/rcmodel/CDevudiRCCom.h"
#include "app/rcmodel/RCBoxEngine.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/NaviManager.h"
#include "app/shell/ShellScreens.h"
#include "app/shell/TCSideViewController.h"
#include "app/shell/push/TCPushMessage.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/services/image_picker.h"
#include "platform/services/mail_console.h"
#include "platform/services/share_kits.h"
#include "platform/ui/application.h"
#include "platform/ui/application_main.h"
#include "platform/web/web_view.h"

namespace {

// What the meeting screens use of the contacts and invitation sides, as far as those exist.
PersonCardList personCards(const std::vector<MeetingContact>& contacts) {
  // Each contact gets a new card carrying just the name, phone and e-mail. Anything else a picked
  // card held is lost once it has passed through MeetingContact and back.
  PersonCardList cards;
  for (const auto& contact : contacts) {
    auto card = std::make_shared<PersonCard>();
    card->setCompositeName(contact.compositeName);
    card->setPrePhone(contact.prePhone);
    card->setPreEmail(contact.preEmail);
    cards.push_back(card);
  }
  return cards;
}

// The way back from cards to contacts. Null cards are dropped, so the result can be shorter than
// the input: three cards with one null give two contacts, and positions in the two lists need not
// match.
std::vector<MeetingContact> meetingContacts(const PersonCardList& cards) {
  std::vector<MeetingContact> contacts;
  for (const auto& card : cards) {
    if (card) contacts.push_back({card->compositeName(), card->prePhone(), card->preEmail()});
  }
  return contacts;
}

// What the meeting screens use of the contacts and invitation sides.
TCMeetingInvitation::Services meetingInvitationServices() {
  using Share = TCMeetingInvitation::MeetingShare;
  // The callbacks look up their shared objects inside their bodies, so filling this struct does
  // not yet touch the share or invitation singletons; that happens when a meeting screen first
  // uses one.
  TCMeetingInvitation::Services services;
  services.isWXInstalled = [] { return ShareWX::shareWX()->isWXInstalled(); };
  services.isQQInstalled = [] { return ShareQQ::shareQQ()->QQInstalled(); };
  // The five fields go over by position, in the order the method's name spells out: title, name,
  // pcode2, time, confId. Keep that order here and in the two callbacks below when changing either
  // side.
  services.sendByWeixin = [](const Share& s) {
    ShareWX::shareWX()->sendMeetingInfoByWeixinTitleNamePcode2TimeConfId(s.title, s.name, s.pcode2, s.time, s.confId);
  };
  services.sendByQQ = [](const Share& s) {
    ShareQQ::shareQQ()->sendMeetingInfoByQQTitleNamePcode2TimeConfId(s.title, s.name, s.pcode2, s.time, s.confId);
  };
  services.sendByMail = [](const Share& s) {
    ShareMail::sharedMail()->sendMeetingInfoByMailTitleNamePcode2TimeConfId(s.title, s.name, s.pcode2, s.time,
                                                                           s.confId);
  };
  // The result blocks arrive by value and are moved on, so this callback keeps no copy of them.
  services.cancelConference = [](const std::string& userId, const std::string& conferenceId,
                                 const std::string& endDate, TCMeetingInvitation::OkBlock ok,
                                 TCMeetingInvitation::NgBlock ng) {
    TCInviteService::sharedInviteService()->cancelConferenceUserIdConferenceIdEndDateOkBlockNgBlock(
        userId, conferenceId, endDate, std::move(ok), std::move(ng));
  };
  services.startArrange = [](const TCMeetingInvitation::ArrangeRequest& r, TCMeetingInvitation::OkBlock ok,
                             TCMeetingInvitation::NgBlock ng) {
    // Two fields change form on the way: the invitee contacts become cards and the group list
    // becomes a JSON value. The others pass through unchanged, again matched to the method's name
    // by position alone.
    TCInviteService::sharedInviteService()
        ->startArrangeTitleLengthStarttimeLocationSetingInviteeListInviteeGroupListUserIdActionJoinTypeConferenceIdArrangeTypeOkBlockNgBlock(
            r.title, r.length, r.starttime, r.location, r.seting, personCards(r.inviteeList),
            nlohmann::json(r.inviteeGroupList), r.userId, r.action, r.joinType, r.conferenceId, r.arrangeType,
            std::move(ok), std::move(ng));
  };
  services.contactPicker = [](const std::vector<MeetingContact>& seed, TCMeetingInvitation::ContactsBlock commit,
                              TCMeetingInvitation::ContactsBlock changed) -> std::shared_ptr<platform::ViewController> {
    // The default mode: "其他邀请" offers QQ and dialling, whose number joins the choice.
    auto picker = std::make_shared<TCContactInviteViewController>();
    // The earlier choice is put in before either callback is attached, so seeding the picker
    // cannot call back into the meeting screen.
    picker->setSelectedPeople(personCards(seed));
    // The wrapper turns the chosen cards back into contacts before the meeting screen sees them.
    // It is attached even when `commit` is empty, hence the test inside; the choice is then
    // dropped.
    picker->setContactInviteBlock([commit = std::move(commit)](const PersonCardList& chosen) {
      if (commit) commit(meetingContacts(chosen));
    });
    // Unlike the commit wrapper, this one calls `changed` without a test, because it is attached
    // only when there is something to call. Calling an empty std::function would throw.
    if (changed) {
      picker->setChoiceChangedBlock(
          [changed = std::move(changed)](const PersonCardList& ticked) { changed(meetingContacts(ticked)); });
    }
    // The caller gets the picker as a plain ViewController, so presenting it is left to the
    // meeting screen.
    return picker;
  };
  services.contactStrip = [](const std::vector<MeetingContact>& contacts) -> std::shared_ptr<platform::View> {
    // The strip starts with a default Rect and gets no other frame here; placing it is up to the
    // caller.
    auto strip = BaseView::make<TCContactPresenterView>(platform::Rect());
    strip->setChosedContact(personCards(contacts));
    return strip;
  };
  return services;
}

}  // namespace

// The strings are the names by which screens are opened, so renaming a class means keeping its
// string in step with whoever asks for it. A factory makes a new controller on each call, so two
// calls never share an instance.
void registerApplicationScreens() {
  TCScreenRegistry::registerScreen("TCLoginViewController",
                                   [] { return std::make_shared<TCLoginViewController>(); });
  TCScreenRegistry::registerScreen("TCRegisterViewController",
                                   [] { return std::make_shared<TCRegisterViewController>(); });
  TCScreenRegistry::registerScreen("TCChoseServerViewController",
                                   [] { return std::make_shared<TCChoseServerViewController>(); });
  TCScreenRegistry::registerScreen("TCUserProfileViewController",
                                   [] { return std::make_shared<TCUserProfileViewController>(); });
  TCScreenRegistry::registerScreen("TCMeetingArrangeMentViewController",
                                   [] { return std::make_shared<TCMeetingArrangeMentViewController>(); });
  TCScreenRegistry::registerScreen("TCPCodeViewController", [] { return std::make_shared<TCPCodeViewController>(); });
  TCScreenRegistry::registerScreen("TCConfRecordListViewController",
                                   [] { return std::make_shared<TCConfRecordListViewController>(); });
  TCScreenRegistry::registerScreen("TCContactInviteViewController",
                                   [] { return std::make_shared<TCContactInviteViewController>(); });
  TCScreenRegistry::registerScreen("TCQRCodeViewController", [] { return std::make_shared<TCQRCodeViewController>(); });
  TCScreenRegistry::registerScreen("TCInviteMainViewController",
                                   [] { return std::make_shared<TCInviteMainViewController>(); });
  // Screens the application makes directly (or never): here so that they can be opened by name.
  TCScreenRegistry::registerScreen("TCArrangeViewController", [] { return std::make_shared<TCArrangeViewController>(); });
  TCScreenRegistry::registerScreen("TCDialPhoneViewController",
                                   [] { return std::make_shared<TCDialPhoneViewController>(); });
  TCScreenRegistry::registerScreen("TCEnterpriseLoginViewController",
                                   [] { return std::make_shared<TCEnterpriseLoginViewController>(); });
  // The shell and the two box features register their own screens, which keeps their class names
  // out of this list.
  registerShellScreens();
  registerBoxPairingScreens();
  registerBoxConferenceScreens();
  TCLoginViewController::installOpener();
  TCRegisterViewController::installOpener();
  // The set is built anew on every call of this function, so a repeated registration passes on
  // fresh callbacks that behave the same.
  TCMeetingInvitation::install(meetingInvitationServices());
  // Lets the box screens request meeting information through MeetingService by way of a hook. The
  // four strings keep their order, and both result blocks are moved into the request.
  TBMeetingInfoHook::install([](const std::string& confId, const std::string& userId, const std::string& isMember,
                                const std::string& lang, TBMeetingInfoHook::OkBlock ok, TBMeetingInfoHook::NgBlock ng) {
    MeetingService::sharedMeetingService()->requestMeetingInfoWithConfIdUserIdIsMemberLangOkBlockNgBlock(
        confId, userId, isMember, lang, std::move(ok), std::move(ng));
  });
  TCSideViewController::setWxInvite([] { ShareWX::shareWX()->wxInvite(); });
  // Mail drafts are presented over the application's main window.
  ShareMail::setWindowProvider([] { return platform::Application::shared().mainWindow(); });
  // Here the push start is only connected; it runs when the hook is called with a user id and a
  // sign URL.
  TCPushSignInHook::install([](const std::string& userId, const std::string& signUrl) {
    TCPushMessage::startPushMsgServerUserIdSignUrl(userId, signUrl);
  });
}

// Works in three stages: connect everything, run the loop, take down. The connecting must be
// complete before applicationMain, since the launch may already open screens by name or use the
// hooks.
int tvboxAppMain(int argc, char** argv, const TVBoxAppOptions& options) {
  CDevudiRCCom::setDefaultEngineProvider(boxEngineProvider());
  registerApplicationScreens();
  auto delegate = std::make_shared<AppDelegate>();
  // The state source below outlives this function's local variables, so it holds the delegate
  // weakly; a strong pointer there would keep the delegate alive past the reset at the end.
  std::weak_ptr<AppDelegate> weak = delegate;
  // The box screens read the state the delegate keeps.
  TBApplicationState::setSource([weak] {
    // Once the delegate is gone the lock yields null and the box screens are told the application
    // is active.
    auto d = weak.lock();
    return d ? d->applicationState() : TBApplicationState::kActive;
  });

  // Web pages of the network (the box's handbook) are fetched as the phone's browser would.
  platform::WebView::setPageFetcher(platform::WebView::networkPageFetcher());
  // The console works on the caller's streams when given, otherwise on standard input and output.
  // The pointers in `options` are not owned, so those streams must last until this function
  // returns.
  platform::Console console(options.in ? *options.in : std::cin, options.out ? *options.out : std::cout, nullptr,
                            options.mode);
  platform::addMailCommands(console);
  platform::addShareCommands(console);
  platform::addImagePickerCommands(console);
  // The host program's commands come last, after the mail, share and image picker ones. An empty
  // function is skipped.
  if (options.addCommands) options.addCommands(console);
  // Control stays here for the whole run. The exit status is kept aside so that the teardown below
  // can finish before it is returned.
  const int status = platform::applicationMain(argc, argv, delegate, console);
  // Both global callbacks are emptied before the delegate goes, so a later run in the same process
  // starts by setting its own.
  TBApplicationState::setSource({});
  platform::WebView::setPageFetcher({});
  // The screens go while the application object is still there: screens still on the stack
  // (the box screens at a quit) unregister from it as they go, which its own destruction at
  // exit would no longer allow.
  NaviManager::sharedNaviManager()->setMainWindow(nullptr);
  auto& app = platform::Application::shared();
  app.setMainWindow(nullptr);
  app.setDelegate(nullptr);
  // Drops this function's own reference, after the application object has been told to let go of
  // the delegate.
  delegate.reset();
  return status;
}
