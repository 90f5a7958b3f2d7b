/*
 * Shows the standard dial pad plus a call key and, as the pad's delegate, rules on each key press.
 * Ordinary keys are let through to be typed; the call key is swallowed and turned into a step back
 * followed by the dialPhone block.
 */
#include "app/invite/TCDialPhoneViewController.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/icon_font_view.h"
#include "platform/ui/navigation_controller.h"

void TCDialPhoneViewController::viewDidLoad() {
  TCBaseViewController::viewDidLoad();
  setTitle(platform::localized("输入号码"));
  setEdgesForExtendedLayout(0);
}

void TCDialPhoneViewController::initViews() {
  TCBaseViewController::initViews();
  auto keys = TCDialPad::defaultButtons();
  keys.push_back(callButton());
  pad_ = TCDialPad::make(view()->bounds(), std::move(keys));
  // The pad holds its delegate weakly, so owning the pad here makes no ownership cycle.
  pad_->setDelegate(std::dynamic_pointer_cast<TCDialPhoneViewController>(shared_from_this()));
  pad_->setBackgroundColor(platform::Color::white(0.2, 0.75));
  view()->addSubview(pad_);
}

std::shared_ptr<TCPadButton> TCDialPhoneViewController::callButton() {
  auto icon = std::make_shared<platform::IconFontView>(platform::Rect(0, 0, 65, 65));
  icon->setBackgroundColor(platform::Color::clear());
  icon->setIconName("telephone");
  icon->setIconColor(platform::Color::whiteColor());
  icon->setInsets({15, 15, 15, 15});
  auto key = TCPadButton::initWithInputIconViewSubLabel(kCallInput, icon, "");
  const platform::Color green{0.261, 0.837, 0.319, 1};
  key->setBackgroundColor(green);
  key->setBorderColor(green);
  return key;
}

bool TCDialPhoneViewController::dialPadShouldInsertTextForButtonPress(TCDialPad& pad, const std::string& text,
                                                                      TCPadButton&) {
  if (text != kCallInput) return true;
  const std::string number = pad.rawText();
  // With no block set, the call key neither leaves the screen nor types.
  if (!dialPhone_) return false;
  // Back to the screen that opened this one only: the screens between it and the root
  // (an editor with unsaved changes among them) stay.
  const auto keep = shared_from_this();
  // The pop can drop the stack's hold on this screen; the two copies keep it and the block alive
  // until the end.
  const auto block = dialPhone_;
  if (auto* nav = navigationController()) {
    const auto& stack = nav->viewControllers();
    // Index 0 has nothing beneath it. With this screen at index 2, the pop goes to index 1.
    for (std::size_t i = 1; i < stack.size(); ++i) {
      if (stack[i].get() == this) {
        nav->popToViewController(stack[i - 1].get(), true);
        break;
      }
    }
  }
  block(number);
  return false;
}
