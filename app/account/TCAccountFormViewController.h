#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/uikit/TCBaseViewController.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"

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

  // The field's text with `range` replaced by `text`.
  static std::string wouldBeText(const platform::TextField& field, platform::TextRange range,
                                 const std::string& text);

 protected:
  // A form field with the given placeholder, 15 pt, this screen as its delegate; appended as
  // the next row.
  std::shared_ptr<platform::TextField> addFormField(const std::string& placeholder);
  // The confirm button titled `title`, disabled, running `action`.
  std::shared_ptr<UIButtonEnlargeEdge> makeConfirmButton(const std::string& title, std::function<void()> action);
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
