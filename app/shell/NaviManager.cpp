#include "app/shell/NaviManager.h"

#include <mutex>

#include "app/account/TCLoginViewController.h"
#include "app/box/services/TBMainCltService.h"
#include "app/box/services/TBScannerService.h"
#include "app/box/services/TCTVBoxCache.h"
#include "app/infra/NSUserDefaultsTCUserDefaults.h"
#include "app/infra/TCLog.h"
#include "app/infra/TCLoginStatusHook.h"
#include "app/shell/BrandViewController.h"
#include "app/shell/TCMainViewController.h"
#include "app/shell/TCNavigationController.h"
#include "app/shell/TCSideViewController.h"
#include "app/uikit/TCScreenRegistry.h"
#include "platform/foundation/settings_store.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace {

// The first screen of the stack that `match` accepts, searching from the bottom.
template <typename Match>
std::shared_ptr<platform::ViewController> firstInStack(const platform::NavigationController& navi, Match match) {
  for (const auto& vc : navi.viewControllers()) {
    if (match(*vc)) return vc;
  }
  return nullptr;
}

// Closes whatever is presented over the screen's stack (the conference information or the box
// settings over the box screens): presentations hang on the top of the parent chain, which
// neither a pop nor a new root of the window takes away.
void dismissPresentedOver(platform::ViewController* screen) {
  platform::ViewController* top = screen;
  while (top && top->parentViewController()) top = top->parentViewController();
  if (top && top->presentedViewController()) top->dismissViewController(false);
}

}  // namespace

std::shared_ptr<NaviManager> NaviManager::sharedNaviManager() {
  static std::once_flag once;
  static std::shared_ptr<NaviManager> manager;
  std::call_once(once, [] {
    manager.reset(new NaviManager());
    manager->setup();
    TCNavigation::install(manager);
    std::weak_ptr<NaviManager> weak = manager;
    TCLoginStatusHook::install([weak] {
      if (auto m = weak.lock()) m->loginStatusChange();
    });
  });
  return manager;
}

void NaviManager::setup() { setLoginWindow(); }

void NaviManager::setLoginWindow() {
  loginWindow_ = std::make_shared<platform::Window>(platform::Screen::mainScreen().bounds());
  loginWindow_->setWindowLevel(kStatusBarWindowLevel - 1);
  loginWindow_->setHidden(true);
  loginNavi_ = std::make_shared<TCNavigationController>(TCScreenRegistry::makeScreen("TCLoginViewController"));
  loginWindow_->setRootViewController(loginNavi_);
}

std::shared_ptr<platform::Window> NaviManager::mainWindow() const {
  return mainWindow_ ? mainWindow_ : platform::Application::shared().keyWindow();
}

std::shared_ptr<TBScannerService> NaviManager::scannerService() const {
  return scannerService_ ? scannerService_ : TBScannerService::sharedInstance();
}

bool NaviManager::loginStatus() const { return NSUserDefaultsTCUserDefaults().isLogin(); }

void NaviManager::loginStatusChange() { showLogin(!loginStatus()); }

void NaviManager::showLogin(bool show) {
  // The later change wins whatever fade is still running: a fade-out's end must not hide the
  // window a sign-out has just shown again.
  const std::uint64_t change = ++loginChanges_;
  if (show) {
    leaveBoxScreens();
    resetLoginWindow();
    loginWindow_->setHidden(false);
    if (auto window = mainWindow()) window->setRootViewController(std::make_shared<BrandViewController>());
    platform::View::animateWithDuration(kFadeInSeconds, [w = loginWindow_] { w->setAlpha(1); });
    return;
  }
  setUserTypeViewController();
  std::weak_ptr<platform::Window> weak = loginWindow_;
  platform::View::animateWithDuration(
      kFadeOutSeconds, [w = loginWindow_] { w->setAlpha(0); },
      [this, weak, change](bool) {  // the manager lives as long as the process
        auto w = weak.lock();
        if (w && change == loginChanges_) w->setHidden(true);
      });
}

void NaviManager::leaveBoxScreens() {
  if (TCTVBoxCache::sharedVideoCache().isShowTVBoxMainView()) {
    TC_FLOG << "signed out while the box screens show: give up the control";
    // The box stays in its conference, as when the scanner opens.
    TBMainCltService::sharedInstance()->giveUpControlNow();
  }
  auto window = mainWindow();
  if (auto root = window ? window->rootViewController() : nullptr) dismissPresentedOver(root.get());
}

void NaviManager::resetLoginWindow() {
  // What earlier visits presented or pushed in the sign-in window (a registration's code page
  // with its countdown, a password reset) closes: a sign-out shows the sign-in screen itself.
  if (loginNavi_->presentedViewController()) loginNavi_->dismissViewController(false);
  loginNavi_->popToRootViewController(false);
  if (auto* signIn = dynamic_cast<TCLoginViewController*>(loginNavi_->topViewController().get())) {
    // As at a launch: a user who signed in with a mobile number finds the phone form.
    if (signIn->isViewLoaded()) {
      signIn->restoreRememberedSignIn();
      signIn->showRemenberdLoginType();
    }
  }
}

void NaviManager::setUserTypeViewController() {
  auto side = std::make_shared<TCSideViewController>();
  sideViewController_ = side;
  if (auto window = mainWindow()) window->setRootViewController(side);
}

void NaviManager::togleMainViewAnimated() {
  if (auto side = sideViewController()) side->togleMainViewAnimated(true);
}

void NaviManager::hideMenuView() {
  if (auto side = sideViewController()) side->showMainViewAnimated(true);
}

void NaviManager::showMenuView() {
  if (auto side = sideViewController()) side->showLeftView();
}

void NaviManager::showMainViewController(platform::ViewController* current) {
  dismissPresentedOver(current);
  platform::Application::shared().setStatusBarHidden(false, platform::Application::StatusBarAnimation::Fade);
  auto* navi = current ? current->navigationController() : nullptr;
  if (!navi) return;  // a screen outside any stack has nowhere to return to
  auto home = platform::SettingsStore::standard().integer("productType") != 0
                  ? nullptr
                  : firstInStack(*navi, [](const platform::ViewController& vc) {
                      return dynamic_cast<const TCMainViewController*>(&vc) != nullptr;
                    });
  if (home) {
    navi->popToViewController(home.get(), true);
  } else {
    navi->popToRootViewController(true);
  }
  // The box container hid the bar; without it the home screen would lose its menu button.
  if (navi->isNavigationBarHidden()) navi->setNavigationBarHidden(false, false);
}

void NaviManager::showScannerControllerEnterType(platform::ViewController* current, std::int64_t enterType) {
  TC_FLOG << "showScannerController unBindFromBox";
  showScanner(current ? current->navigationController() : nullptr, enterType);
}

void NaviManager::showScannerControllerWithNaviEnterType(platform::NavigationController* navi, std::int64_t enterType) {
  TC_FLOG << "showScannerControllerNavi unBindFromBox";
  showScanner(navi, enterType);
}

void NaviManager::showScanner(platform::NavigationController* navi, std::int64_t enterType) {
  auto isScanner = [](const platform::ViewController& vc) { return vc.className() == "TBScannerController"; };
  auto scanner = navi ? firstInStack(*navi, isScanner) : nullptr;
  scannerService()->unBindFromBox();
  if (!navi) return;  // no stack to open the scanner in
  if (scanner) {
    navi->popToViewController(scanner.get(), true);
  } else {
    scanner = TCScreenRegistry::makeScreen("TBScannerController");
    navi->pushViewController(scanner, true);
  }
  if (auto* refreshable = dynamic_cast<TCScannerScreen*>(scanner.get())) refreshable->setIsRefresh(true);
  auto& cache = TCTVBoxCache::sharedVideoCache();
  cache.setLEnterType(enterType);
  cache.setIsShowTVBoxMainView(false);
  if (navi->isNavigationBarHidden()) navi->setNavigationBarHidden(false, false);
}

void NaviManager::showTvBoxMainWithCurrent(platform::ViewController* current) {
  platform::Application::shared().setStatusBarHidden(true, platform::Application::StatusBarAnimation::Fade);
  TC_FLOG << "goTvBoxMainWithCurrent";
  auto* navi = current ? current->navigationController() : nullptr;
  if (!navi) return;  // no stack to open the box container in
  auto box = firstInStack(*navi, [](const platform::ViewController& vc) { return vc.className() == "TBSideViewController"; });
  if (box) {
    navi->popToViewController(box.get(), true);
  } else {
    navi->pushViewController(TCScreenRegistry::makeScreen("TBSideViewController"), true);
  }
  TCTVBoxCache::sharedVideoCache().setIsShowTVBoxMainView(true);
}
