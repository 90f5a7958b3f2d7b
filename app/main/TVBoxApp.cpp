#include "app/main/TVBoxApp.h"

#include <iostream>
#include <memory>

#include "app/account/TCLoginViewController.h"
#include "app/account/TCRegisterViewController.h"
#include "app/box/conference/TBSideViewController.h"
#include "app/box/control/TBApplicationState.h"
#include "app/box/pairing/TBScannerController.h"
#include "app/contacts/TCContactPresenterView.h"
#include "app/infra/TCPushSignInHook.h"
#include "app/meetings/TCMeetingInvitation.h"
#include "app/rcmodel/CDevudiRCCom.h"
#include "app/rcmodel/RCBoxEngine.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/push/TCPushMessage.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/services/mail_console.h"
#include "platform/ui/application_main.h"

namespace {

// What the meeting screens use of the contacts and invitation sides, as far as those exist.
TCMeetingInvitation::Services meetingInvitationServices() {
  TCMeetingInvitation::Services services;
  services.contactStrip = [](const std::vector<MeetingContact>& contacts) -> std::shared_ptr<platform::View> {
    PersonCardList cards;
    for (const auto& contact : contacts) {
      auto card = std::make_shared<PersonCard>();
      card->setCompositeName(contact.compositeName);
      card->setPrePhone(contact.prePhone);
      card->setPreEmail(contact.preEmail);
      cards.push_back(card);
    }
    auto strip = BaseView::make<TCContactPresenterView>(platform::Rect());
    strip->setChosedContact(std::move(cards));
    return strip;
  };
  return services;
}

}  // namespace

void registerApplicationScreens() {
  TCScreenRegistry::registerScreen("TCLoginViewController",
                                   [] { return std::make_shared<TCLoginViewController>(); });
  registerBoxPairingScreens();
  registerBoxConferenceScreens();
  TCLoginViewController::installOpener();
  TCRegisterViewController::installOpener();
  TCMeetingInvitation::install(meetingInvitationServices());
  TCPushSignInHook::install([](const std::string& userId, const std::string& signUrl) {
    TCPushMessage::startPushMsgServerUserIdSignUrl(userId, signUrl);
  });
}

int tvboxAppMain(int argc, char** argv, const TVBoxAppOptions& options) {
  CDevudiRCCom::setDefaultEngineProvider(boxEngineProvider());
  registerApplicationScreens();
  auto delegate = std::make_shared<AppDelegate>();
  std::weak_ptr<AppDelegate> weak = delegate;
  // The box screens read the state the delegate keeps.
  TBApplicationState::setSource([weak] {
    auto d = weak.lock();
    return d ? d->applicationState() : TBApplicationState::kActive;
  });

  platform::Console console(options.in ? *options.in : std::cin, options.out ? *options.out : std::cout, nullptr,
                            options.mode);
  platform::addMailCommands(console);
  if (options.addCommands) options.addCommands(console);
  const int status = platform::applicationMain(argc, argv, delegate, console);
  TBApplicationState::setSource({});
  return status;
}
