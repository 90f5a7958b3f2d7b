#pragma once

#include <memory>
#include <string>

#include "platform/ui/view_controller.h"

namespace platform {
class ImageView;
class GestureRecognizer;
}  // namespace platform

// Supplies the two panes of a SidebarController and hears its panel open and close.
// Positions: 0 the side panel, 1 the main pane; other values are ignored.
class SidebarControllerDelegate {
 public:
  virtual ~SidebarControllerDelegate() = default;
  // The pane for the position, or none.
  virtual std::shared_ptr<platform::ViewController> addContainer(int position) = 0;
  // Called once for each position as the panel opens.
  virtual void onShowSideBar(int position) = 0;
  // Called once for each position once the panel has closed.
  virtual void onHideSideBar(int position) = 0;
  // The container has loaded; called with 1 only.
  virtual void onLoadFinish(int position) = 0;
};

// A container of a main pane that fills it and a side panel that slides in from the left
// over the dimmed main pane (0.28 s, ease-out), closed by a tap on the dimmed area. The
// panes are its children but get no appearance calls from it: they follow the panel's
// events instead. Main thread only.
class SidebarController : public platform::ViewController {
 public:
  static constexpr double kSlideSeconds = 0.28;

  SidebarController();
  ~SidebarController() override;
  std::string className() const override { return "SidebarController"; }

  void viewDidLoad() override;

  void showSideBar();
  void hideSideBar();
  // Opens a closed panel and closes an open one; true when it is open afterwards.
  bool flipStatus();
  bool isShow() const { return isShow_; }
  // The dimmed area's tap: closes an open panel.
  void tapped(platform::GestureRecognizer& recognizer);

  std::shared_ptr<SidebarControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SidebarControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  std::shared_ptr<platform::ViewController> sidebar() const { return sidebar_; }
  std::shared_ptr<platform::ViewController> right() const { return right_; }
  double maxOffset() const { return maxOffset_; }
  std::shared_ptr<platform::ImageView> aGrayBgImageV() const { return aGrayBgImageV_; }

 protected:
  bool forwardsAppearanceToChildren() const override { return false; }

 private:
  // The opening and closing layouts.
  void setSidebarView();
  void resetSidebarView();
  std::shared_ptr<platform::ViewController> addPane(int position);

  std::shared_ptr<platform::ViewController> sidebar_;
  std::shared_ptr<platform::ViewController> right_;
  bool isShow_ = false;
  std::weak_ptr<SidebarControllerDelegate> delegate_;
  double maxOffset_ = 0;
  std::shared_ptr<platform::ImageView> aGrayBgImageV_;
};
