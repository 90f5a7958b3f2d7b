/*
 * Builds alerts and action sheets out of labels, text fields and buttons, and runs the older
 * index-based alert on top of them. build() discards the old box and lays out a new one from the
 * stored title, message, fields and actions. A tap goes from a button to chooseAction(), which
 * starts the dismissal and then runs the action's handler; for the older alert that handler is
 * clicked(), which tells the delegate. An alert in its own window is kept alive by Application
 * until viewWillDisappear() gives the window back.
 */
#include "platform/ui/alert_controller.h"

#include <algorithm>

#include "platform/runloop/main_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"

namespace platform {

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
  // The dimmed root view is partly transparent, so what lies below has to stay on screen.
  setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

std::shared_ptr<AlertController> AlertController::make(std::optional<std::string> title,
                                                       std::optional<std::string> message, AlertControllerStyle style) {
  return std::make_shared<AlertController>(std::move(title), std::move(message), style);
}

bool AlertController::addAction(std::shared_ptr<AlertAction> action) {
  if (!action) return false;
  if (action->style() == AlertActionStyle::Cancel &&
      std::any_of(actions_.begin(), actions_.end(), [](const auto& a) { return a->style() == AlertActionStyle::Cancel; })) {
    return false;
  }
  actions_.push_back(std::move(action));
  // Buttons are made only in build(), so an action added after loading needs a new box to appear.
  if (isViewLoaded()) build();
  return true;
}

void AlertController::addTextFieldWithConfigurationHandler(std::function<void(TextField&)> configure) {
  if (style_ != AlertControllerStyle::Alert) return;
  auto f = std::make_shared<TextField>();
  f->setFont(Font::systemFontOfSize(13));
  f->setBorderStyle(TextBorderStyle::Line);
  // Runs after the defaults, so the caller can override font and border. It runs once per field:
  // build() places the same field object again instead of making a new one.
  if (configure) configure(*f);
  textFields_.push_back(f);
  if (isViewLoaded()) build();
}

std::vector<std::shared_ptr<AlertAction>> AlertController::shownActions() const {
  // Sorts a copy, so actions_ keeps the order of adding. The partitions are stable: A, Cancel, B
  // is shown as A, B, Cancel, while the pair A, Cancel is shown as Cancel, A.
  std::vector<std::shared_ptr<AlertAction>> out = actions_;
  if (style_ == AlertControllerStyle::ActionSheet || out.size() > 2) {
    std::stable_partition(out.begin(), out.end(), [](const auto& a) { return a->style() != AlertActionStyle::Cancel; });
  } else {
    // Two buttons side by side: cancel on the left.
    std::stable_partition(out.begin(), out.end(), [](const auto& a) { return a->style() == AlertActionStyle::Cancel; });
  }
  return out;
}

void AlertController::loadView() {
  auto v = std::make_shared<View>(Screen::mainScreen().bounds());
  v->setBackgroundColor(Color::black().withAlpha(0.4));
  // Must come before build(), which fetches the root through view().
  setView(v);
  build();
}

// setMessage() and an action's setEnabled() do not rebuild, so changes made since loading are
// picked up here.
void AlertController::viewWillAppear(bool) { build(); }

namespace {
// The root of an alert's own window: shows nothing itself, so the alert's dimmed ground
// lies over whatever the windows below show.
class AlertHostController : public ViewController {
 public:
  std::string className() const override { return "AlertHostController"; }
  void loadView() override { setView(std::make_shared<View>(Screen::mainScreen().bounds())); }
};
}  // namespace

void AlertController::showInOwnWindow(bool animated) {
  auto window = std::make_shared<Window>(Screen::mainScreen().bounds());
  window->setWindowLevel(WindowLevel::Alert);
  auto host = std::make_shared<AlertHostController>();
  window->setRootViewController(host);
  window->setHidden(false);
  // Application takes the owning reference; ownWindow_ is weak, and without this call the window
  // would have no lasting owner named here once the function returns.
  Application::shared().keepWindow(window);
  ownWindow_ = window;
  host->presentViewController(shared_from_this(), animated);
}

void AlertController::viewWillDisappear(bool) {
  auto window = ownWindow_.lock();
  // Empty for an alert presented the ordinary way, and after the first call, since the pointer is
  // cleared below; there is then no window to give back.
  if (!window) return;
  ownWindow_.reset();
  // Hidden at once, so the touches go below again; released once the call that closed the
  // alert (a touch in that very window) has returned.
  window->setHidden(true);
  MainLoop::shared().post([window] { Application::shared().releaseWindow(window.get()); });
}

// Lays rows out from top to bottom with y as the running height. An alert with no text or fields
// starts at 16, adds 12, and puts its buttons at 28: a pair side by side ends at 72, three stacked
// ones at 160.
void AlertController::build() {
  auto root = view();
  if (box_) box_->removeFromSuperview();
  bool sheet = style_ == AlertControllerStyle::ActionSheet;
  double screenW = root->bounds().size.width;
  double w = sheet ? screenW - 16 : 270;
  // The height is unknown until the last row is placed, so it starts at 0 and the real frame is
  // set at the end.
  box_ = std::make_shared<View>(Rect(0, 0, w, 0));
  box_->setBackgroundColor(Color::white(0.97));
  box_->layer().cornerRadius = 13;
  box_->setClipsToBounds(true);
  double y = 16;
  auto addLabel = [&](const std::string& text, Font font) {
    auto l = std::make_shared<Label>();
    l->setText(text);
    l->setFont(font);
    l->setNumberOfLines(0);
    l->setTextAlignment(TextAlignment::Center);
    // Measured against the box width less 16 on each side, 238 in an alert; the label is then
    // centred by its measured width.
    Size s = l->sizeThatFits({w - 32, 0});
    l->setFrame(Rect((w - s.width) / 2, y, s.width, s.height));
    box_->addSubview(l);
    y += s.height + 4;
  };
  if (title_ && !title_->empty()) addLabel(*title_, Font::boldSystemFontOfSize(sheet ? 13 : 17));
  if (message_ && !message_->empty()) addLabel(*message_, Font::systemFontOfSize(13));
  for (auto& f : textFields_) {
    f->setFrame(Rect(16, y + 4, w - 32, 24));
    box_->addSubview(f);
    y += 32;
  }
  y += 12;
  auto shown = shownActions();
  bool sideBySide = !sheet && shown.size() == 2;
  double bw = sideBySide ? w / 2 : w;
  for (size_t i = 0; i < shown.size(); ++i) {
    auto action = shown[i];
    auto b = Button::buttonWithType(ButtonType::System);
    b->setTitleForState(action->title(), ControlState::Normal);
    b->titleLabel()->setFont(action->style() == AlertActionStyle::Cancel ? Font::boldSystemFontOfSize(17)
                                                                           : Font::systemFontOfSize(17));
    if (action->style() == AlertActionStyle::Destructive) b->setTitleColorForState(Color::red(), ControlState::Normal);
    b->setEnabled(action->isEnabled());
    double bx = sideBySide ? bw * i : 0;
    b->setFrame(Rect(bx, y, bw, 44));
    // The controller owns the box and so its buttons. A strong pointer to the controller in the
    // button's callback would close a cycle and keep the alert alive for good.
    std::weak_ptr<AlertAction> weak = action;
    std::weak_ptr<ViewController> self = weak_from_this();
    b->addTargetActionForControlEvents(
        [weak, self](Control&) {
          auto me = std::static_pointer_cast<AlertController>(self.lock());
          auto a = weak.lock();
          if (me && a) me->chooseAction(a->title());
        },
        ControlEvent::TouchUpInside);
    box_->addSubview(b);
    // Stacked buttons each take a row of 44; a side-by-side pair shares one, counted after the
    // second button.
    if (!sideBySide || i + 1 == shown.size()) y += 44;
  }
  // On a root 320 wide, a sheet is 304 wide at x 8 with its bottom edge 8 above the root's, and an
  // alert is 270 wide at x 25, centred vertically.
  box_->setFrame(sheet ? Rect(8, root->bounds().size.height - y - 8, w, y)
                       : Rect((screenW - w) / 2, (root->bounds().size.height - y) / 2, w, y));
  root->addSubview(box_);
}

bool AlertController::chooseAction(const std::string& title) {
  auto it = std::find_if(actions_.begin(), actions_.end(), [&](const auto& a) { return a->title() == title; });
  if (it == actions_.end() || !(*it)->isEnabled() || chosen_) return false;
  // Set before the dismissal starts, so a second tap while the alert is closing is refused and no
  // other handler runs.
  chosen_ = true;
  // The handler may change actions_ or drop the last outside reference to this controller, so both
  // the action and the controller are held until it returns.
  auto action = *it;
  auto keep = shared_from_this();
  dismissViewController(true);
  action->run();
  return true;
}

void AlertController::dismissWithoutAction(bool animated) {
  // Blocks chooseAction() from here on, so a tap during the closing animation runs no handler.
  chosen_ = true;
  dismissViewController(animated);
}

// ---- the older interface ----

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)), hasCancel_(cancelButtonTitle.has_value()) {
  // The cancel title goes first, which is why cancelButtonIndex() can answer 0. Cancel "No" with
  // others "Yes" and "Later" gives indexes 0, 1 and 2; without a cancel title the others start at
  // 0.
  if (cancelButtonTitle) buttons_.push_back(*cancelButtonTitle);
  for (auto& t : otherButtonTitles) buttons_.push_back(t);
}

// An index out of range gives an empty string, including the -1 that cancelButtonIndex() returns
// when there is no cancel button.
std::string AlertView::buttonTitleAtIndex(int index) const {
  return index >= 0 && index < numberOfButtons() ? buttons_[index] : std::string();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const {
  // The fields belong to the controller, so there are none to return before show() or once
  // controller_ has been cleared.
  const auto controller = controller_.lock();
  if (!controller || index < 0 || index >= static_cast<int>(controller->textFields().size())) return nullptr;
  return controller->textFields()[index];
}

bool AlertView::show() {
  if (isVisible()) return false;
  // Empty strings become absent values, so the controller gets no title or message at all.
  auto c = AlertController::make(title_.empty() ? std::nullopt : std::optional(title_),
                                 message_.empty() ? std::nullopt : std::optional(message_));
  // The login style passes both tests, in this order: its plain field gets index 0 and its secure
  // one index 1. The two single-field styles pass one test each.
  if (style_ == AlertViewStyle::PlainTextInput || style_ == AlertViewStyle::LoginAndPasswordInput) {
    c->addTextFieldWithConfigurationHandler();
  }
  if (style_ == AlertViewStyle::SecureTextInput || style_ == AlertViewStyle::LoginAndPasswordInput) {
    c->addTextFieldWithConfigurationHandler([](TextField& f) { f.setSecureTextEntry(true); });
  }
  // The alert stays alive while it is on screen, as the platform keeps it.
  auto self = shared_from_this();
  // Each handler captures its own index, so the delegate hears the index from buttons_ even where
  // shownActions() moves the button. With three buttons, cancel is shown last but still reports 0.
  for (int i = 0; i < numberOfButtons(); ++i) {
    c->addAction(AlertAction::make(buttons_[i], i == cancelButtonIndex() ? AlertActionStyle::Cancel : AlertActionStyle::Default,
                                   [self, i](AlertAction&) { self->clicked(i); }));
  }
  c->showInOwnWindow(true);
  controller_ = c;
  return true;
}

void AlertView::clicked(int index) {
  auto keep = shared_from_this();
  // The fields stay readable in the callbacks, as on the phone.
  auto d = delegate_.lock();
  // The delegate is locked once for both calls, so the same object hears both and cannot go away
  // between them.
  if (d) d->alertViewClickedButtonAtIndex(*this, index);
  // Cleared before the second callback, so isVisible() is already false there and show() can be
  // called again from it.
  controller_.reset();
  if (d) d->alertViewDidDismissWithButtonIndex(*this, index);
}

void AlertView::dismissWithClickedButtonIndexAnimated(int index, bool animated) {
  auto c = controller_.lock();
  // Cleared first, so a repeated call, or one on an alert that is not shown, ends at the next line
  // and the delegate is not told twice.
  controller_.reset();
  if (!c) return;
  auto keep = shared_from_this();
  c->dismissWithoutAction(animated);
  if (auto d = delegate_.lock()) d->alertViewDidDismissWithButtonIndex(*this, index);
}

}  // namespace platform
