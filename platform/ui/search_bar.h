#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/text_field.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace platform {

class Button;
class SearchBar;

class SearchBarDelegate {
 public:
  virtual ~SearchBarDelegate() = default;
  virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
  virtual void searchBarTextDidBeginEditing(SearchBar&) {}
  virtual void searchBarTextDidEndEditing(SearchBar&) {}
  virtual void searchBarTextDidChange(SearchBar&, const std::string&) {}
  virtual void searchBarSearchButtonClicked(SearchBar&) {}
  virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

// A search field with an optional cancel button. Main thread only.
class SearchBar : public View {
 public:
  SearchBar();
  explicit SearchBar(const Rect& frame);
  std::string kind() const override { return "SearchBar"; }
  std::string displayText() const override { return field_->displayText(); }

  std::string text() const { return field_->text(); }
  // Setting the text in code tells the delegate of the change, as the platform does.
  void setText(const std::string& t);
  const std::string& placeholder() const { return field_->placeholder(); }
  void setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }
  bool showsCancelButton() const { return showsCancel_; }
  void setShowsCancelButtonAnimated(bool shows, bool animated);
  Color barTintColor() const { return barTint_; }
  void setBarTintColor(Color c) { barTint_ = c; setBackgroundColor(c); }
  void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<TextField> textField() const { return field_; }
  std::shared_ptr<Button> cancelButton() const { return cancel_; }
  // Extra listener used by the search controller.
  void setOnChange(std::function<void()> fn) { onChange_ = std::move(fn); }
  void setOnBegin(std::function<void()> fn) { onBegin_ = std::move(fn); }
  void setOnCancel(std::function<void()> fn) { onCancel_ = std::move(fn); }

  Size sizeThatFits(Size s) const override { return {s.width > 0 ? s.width : 320, 44}; }
  void layoutSubviews() override;

 private:
  class FieldDelegate;
  void changed();
  std::shared_ptr<TextField> field_;
  std::shared_ptr<Button> cancel_;
  std::shared_ptr<FieldDelegate> fieldDelegate_;
  std::weak_ptr<SearchBarDelegate> delegate_;
  bool showsCancel_ = false;
  Color barTint_ = Color::rgb(201, 201, 206);
  std::function<void()> onChange_, onBegin_, onCancel_;
};

class SearchController;

class SearchResultsUpdating {
 public:
  virtual ~SearchResultsUpdating() = default;
  virtual void updateSearchResultsForSearchController(SearchController&) = 0;
};

// Ties a search bar to a results screen: editing makes it active and shows the results
// screen over the searching one; every change of the text asks the updater again. The
// search is presented in the searching screen's context: while a screen pushed over that one
// covers it, the navigation bar the search hid is back, and it goes again on return. While
// active, a bar that would lie under the status bar stands below it.
class SearchController {
 public:
  explicit SearchController(std::shared_ptr<ViewController> resultsController);
  ~SearchController();
  std::shared_ptr<SearchBar> searchBar() const { return bar_; }
  std::shared_ptr<ViewController> searchResultsController() const { return results_; }
  void setSearchResultsUpdater(std::weak_ptr<SearchResultsUpdating> u) { updater_ = std::move(u); }
  // The screen the results cover while active.
  void setPresentingViewController(std::weak_ptr<ViewController> vc) { presenter_ = std::move(vc); }
  bool isActive() const { return active_; }
  void setActive(bool active);
  bool dimsBackgroundDuringPresentation() const { return dims_; }
  void setDimsBackgroundDuringPresentation(bool d) { dims_ = d; }
  bool hidesNavigationBarDuringPresentation() const { return hidesBar_; }
  void setHidesNavigationBarDuringPresentation(bool h) { hidesBar_ = h; }

 private:
  class Presentation;
  void update();
  void keepBarBelowStatusBar();
  void putBarBack();
  std::shared_ptr<SearchBar> bar_;
  std::shared_ptr<Presentation> presentation_;
  std::shared_ptr<ViewController> results_;
  std::weak_ptr<SearchResultsUpdating> updater_;
  std::weak_ptr<ViewController> presenter_;
  // While active: where the bar stood before it moved below the status bar, and the strip
  // of its colour under the status bar.
  struct Home {
    std::weak_ptr<View> holder;
    size_t index = 0;
    Rect frame;
  };
  std::optional<Home> home_;
  std::shared_ptr<View> statusStrip_;
  bool active_ = false;
  bool dims_ = true;
  bool hidesBar_ = true;
};

}  // namespace platform
