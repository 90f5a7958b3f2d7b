#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/box/services/TBSettingService.h"
#include "app/uikit/TBBaseViewController.h"
#include "platform/ui/table_view.h"

// The base of the box settings pages: while a page is on screen it is the settings
// service's one listener, and it shows the box's queued tips in the strip across its top,
// 0.8 s after appearing and after each join, leave (not the user's own) and device event.
// Error texts of the service show over the window. Main thread only.
class UIButtonEnlargeEdge;

class TBSettingController : public TBBaseViewController, public TBSettingServiceDelegete {
 public:
  static constexpr double kFirstTipDelay = 0.8;

  ~TBSettingController() override;
  std::string className() const override { return "TBSettingController"; }

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void onConfUserEnterNotify(const ConfUserInfoList& users) override;
  void onConfUserQuitNotifyUserName(std::int64_t userID, const std::optional<std::string>& userName) override;
  void onBoxSMEventNotify(const std::shared_ptr<CBoxSMEvent>& event) override;
  void onShowErrorMessage(const std::string& text) override;

  void showTipDelayToastOnView();
  void exitTipDelayToastOnView();
  void onShowTipDelayToast();

  const platform::Rect& rcTipMessage() const { return rcTipMessage_; }
  bool hasPendingFirstTip() const { return firstTip_ != 0; }

 protected:
  bool isViewHidden();
  // The page's navigation controller pops it.
  void popSelf();
  // The part of the page's view that no navigation bar covers: all of it when the page
  // starts below an opaque bar, what lies under the bar's bottom when the bar lies over it.
  platform::Rect contentFrame();
  // Pins the view to the page's left and right edges (20 points in) and `height` high, its
  // top `distance` above the page's bottom: it follows the page's final size, which the
  // navigation gives only after the page has been told it will appear.
  void pinAboveBottom(const std::shared_ptr<platform::View>& view, double distance, double height);
  // The pages' plain list over the whole view: clear, no separators of its own (the rows
  // draw theirs), no bouncing; the page is its data source and delegate.
  std::shared_ptr<platform::TableView> addSettingTableView(const std::string& reuseIdentifier,
                                                           platform::TableView::CellFactory factory);
  // The pages' wide button: the localised title in light grey on "button_normal" ("button_press"
  // while pressed), stretched; added to the view.
  std::shared_ptr<UIButtonEnlargeEdge> addGreyButton(const std::string& titleKey);
  // The named box picture stretched with caps of 2 points; null when missing.
  static std::shared_ptr<const platform::Image> stretchedImage(const std::string& name);
  // The device pages' one row: the name, checked, no marker and no accessory.
  static std::shared_ptr<platform::TableViewCell> checkedRow(platform::TableView& table, platform::IndexPath ip,
                                                             const std::string& reuseIdentifier,
                                                             const std::string& name);

 private:
  void cancelFirstTip();
  // The list fills the page below what a bar covers, whatever size the page takes.
  void pinToContent(const std::shared_ptr<platform::TableView>& table);

  platform::Rect rcTipMessage_;
  std::uint64_t firstTip_ = 0;
  std::weak_ptr<platform::TableView> settingTable_;
};
