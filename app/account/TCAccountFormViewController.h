#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"

class TCCountryNumButton;
namespace platform {
class BarButtonItem;
}  // namespace platform
class TCUITableView;

// Base of the account screens built as a form: a grouped table of 54-point rows, one text
// field per row (x 15, width = the view's width − 30), separators in the theme's cell-line
// colour inset 15 points, and a confirm button (the themed main button, 90 % of the width,
// 44 high, corner radius 22) that is enabled only while every field holds text. Subclasses
// make their fields and footer, then call setupFormTable. Main thread only.
// Base of the account screens: the overlay of a running request and callbacks that stop at
// the screen's end. Main thread only.
class TCAccountScreen : public TCBaseViewController {
 public:
  // An overlay still shown goes with the screen: no reply will come back to hide it.
  ~TCAccountScreen() override;
  std::string className() const override { return "TCAccountScreen"; }

 protected:
  // The progress overlay of a request (HUD_), over the screen's window, animated.
  std::shared_ptr<platform::ProgressHUD> showRequestOverlay(const std::string& text);
  // Hides the request overlay, if any.
  void hideRequestOverlay(bool animated);

  // A callback that runs `fn` on this screen only while the screen is alive: a reply or a
  // tick that arrives later does nothing.
  template <class Self, class Fn>
  auto whileAlive(Fn fn) {
    std::weak_ptr<Self> weak = std::dynamic_pointer_cast<Self>(shared_from_this());
    return [weak, fn](auto&&... args) {
      if (auto self = weak.lock()) fn(*self, std::forward<decltype(args)>(args)...);
    };
  }

  double viewWidth();

  // The left bar item of a screen presented in a navigation controller of its own: a plain
  // "取消" in `color` (both states), 16 pt, sized to fit, running `action`.
  void setCancelItem(platform::Color color, std::function<void()> action);
  // A bar item of a plain button titled `title` in `color` (both states), sized to fit.
  static std::shared_ptr<platform::BarButtonItem> plainBarItem(const std::string& title, platform::Color color,
                                                               std::optional<double> fontSize,
                                                               std::function<void()> action);
  // A field on white with a thin light border, its text indented 20 points, 14 pt.
  static std::shared_ptr<platform::TextField> makeInsetField(const std::string& placeholder);
  // Addresses, accounts, names and codes are typed as they are: the keyboard neither
  // capitalises nor corrects them.
  static void typedAsIs(platform::TextField& field);
  // Dismisses this screen's navigation controller (the whole presented flow), animated.
  void dismissOwnNavigation();
  // Presents `screen` as the root of a navigation controller of its own, animated.
  void presentInOwnNavigation(const std::shared_ptr<platform::ViewController>& screen);
  // A number of digits only is confirmed in the alert "确认手机号码" (the shown calling code
  // and the number) and `send` runs on "确定"; any other text shows "手机号格式不正确".
  void confirmMobileThen(const std::string& shownCode, const std::string& mobile, std::function<void()> send);

  // The code screens' parts: a plain link button (clear, 14 pt, `color`), the round "确认"
  // button, and their layout: the link centred 30 under `above`, the button 40 under the
  // link, 90 % of the width, 44 high.
  static std::shared_ptr<platform::Button> makeLinkButton(const std::string& title, platform::Color color,
                                                          std::function<void()> action);
  static std::shared_ptr<platform::Button> makeSubmitButton(std::function<void()> action);
  void layoutLinkAndSubmit(const std::shared_ptr<platform::View>& above, const std::shared_ptr<platform::Button>& link,
                           const std::shared_ptr<platform::Button>& submit);

  // A request's failure callback: while the screen lives, hides the overlay and shows the
  // failure record.
  std::function<void(const FailureRecord&)> failureShown(bool animatedHide);

  // The calling-code button showing `code` (a member of this screen); a tap pushes the
  // country list.
  std::shared_ptr<TCCountryNumButton> makeCountryNumButton(std::string& code);
  // Pushes the country list; the code chosen there lands in `code` and on `button`.
  void pushCountryList(const std::shared_ptr<TCCountryNumButton>& button, std::string& code);

  // A new password of at least 6 characters, typed the same twice; else the failure HUD and
  // false.
  bool checkNewPassword(const std::string& password, const std::string& repeat);
  // The request overlay turns into the check mark with the detail "修改成功" (its text stays)
  // and hides 1 s later.
  void showChangedOverlay();

  std::shared_ptr<platform::ProgressHUD> HUD_;
};

class TCAccountFormViewController : public TCAccountScreen,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate,
                                    public platform::TextFieldDelegate {
 public:
  static constexpr const char* kCellIdentifier = "CellIdentifier";
  static constexpr double kRowHeight = 54;
  static constexpr double kFooterHeight = 88;

  std::string className() const override { return "TCAccountFormViewController"; }

  std::shared_ptr<TCUITableView> tableViewMain() const { return tableViewMain_; }
  const std::vector<std::shared_ptr<platform::TextField>>& formFields() const { return formFields_; }
  std::shared_ptr<UIButtonEnlargeEdge> confirmButton() const { return confirmButton_; }

  int tableViewNumberOfRowsInSection(platform::TableView&, int) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView&,
                                                                        platform::IndexPath ip) override;
  double tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
  void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView&, platform::TableViewCell& cell,
                                                 platform::IndexPath) override;

  // Enables the confirm button from the would-be text of the edited field and the others.
  bool textFieldShouldChangeCharactersInRangeReplacementString(platform::TextField& field, platform::TextRange range,
                                                               const std::string& text) override;

  // The clear button empties a field without a keystroke: the confirm button follows it all
  // the same, as the keystroke hook would for the text deleted.
  bool textFieldShouldClear(platform::TextField& field) override;

  // The field's text with `range` replaced by `text`.
  static std::string wouldBeText(const platform::TextField& field, platform::TextRange range,
                                 const std::string& text);

 protected:
  // A form field with the given placeholder, 15 pt, this screen as its delegate; appended as
  // the next row.
  std::shared_ptr<platform::TextField> addFormField(const std::string& placeholder);
  // The same field, not yet a row.
  std::shared_ptr<platform::TextField> makeFormField(const std::string& placeholder);
  // Appends a field made elsewhere as the next row, with this screen as its delegate.
  void adoptFormField(const std::shared_ptr<platform::TextField>& field);
  // The confirm button titled `title`, disabled, running `action`.
  std::shared_ptr<UIButtonEnlargeEdge> makeConfirmButton(const std::string& title, std::function<void()> action);
  // A footer of kFooterHeight holding the confirm button, its bottom 15 above the footer's.
  std::shared_ptr<platform::View> confirmFooter(const std::string& title, std::function<void()> action);
  // The grouped table with `header` and `footer`, added to the view.
  void setupFormTable(std::shared_ptr<platform::View> header, std::shared_ptr<platform::View> footer);
  // The form fills the view.
  void setUpContraint() override;

  // Resigns whichever form field has the keyboard.
  void resignFormFields();

 private:
  std::shared_ptr<TCUITableView> tableViewMain_;
  std::vector<std::shared_ptr<platform::TextField>> formFields_;
  std::shared_ptr<UIButtonEnlargeEdge> confirmButton_;
};
