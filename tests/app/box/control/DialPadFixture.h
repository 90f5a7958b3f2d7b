/*
 * Lets a test work the dial pad by its keys and read back the field, the history rows, the waiting
 * overlay and the tips. A test calls present first, since the key, field, overlay and list helpers
 * use the pad it creates. What the pad reports to its delegate collects in the listener.
 */
#pragma once

// The dial pad as the main control screen keeps it (made once, presented again and again),
// over a headless screen fixture of the caller's choice.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/baselib/NSUserDefaultsAddition.h"
#include "app/box/control/DailHistoryNumCell.h"
#include "app/box/control/HistoryInfoClt.h"
#include "app/box/control/TBDialViewController.h"
#include "app/uikit/TCViewUtil.h"
#include "app/uikit/UIButtonEnlargeEdge.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_hud.h"

namespace dialpad {

using platform::localized;

class DialListener : public TBDialViewControllerDelegate {
 public:
  std::vector<std::string> heard;
  // Optional hook, run after the hang-up is recorded; it is tested first because calling an empty
  // std::function throws.
  std::function<void()> whenHungUp;
  void onChoosePSTNVoiceWithNum(const std::string& number) override { heard.push_back("dial " + number); }
  void onHangUp() override {
    heard.push_back("hang up");
    if (whenHungUp) whenHungUp();
  }
};

// Base must supply the driver as well as SetUp and TearDown; its members are reached through
// this-> because Base is a template parameter.
template <class Base>
class DialPadFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    // Starts each test without stored history; removing a file that does not exist is not an
    // error.
    std::filesystem::remove(HistoryInfoClt::getHistroyInfoFilePath());
    NSUserDefaultsAddition().setLoginId("alice@example.com");
  }
  void TearDown() override {
    // The waiting view goes while the pad still exists and before Base takes the screen down.
    if (dial) dial->unloadLoginVoiceWaitingView();
    dial.reset();
    std::filesystem::remove(HistoryInfoClt::getHistroyInfoFilePath());
    Base::TearDown();
  }
  // The delegate is set only at creation, while loadData runs at every presentation, so a later
  // call shows the same pad with its data loaded again.
  std::shared_ptr<TBDialViewController> present(const std::shared_ptr<platform::ViewController>& from) {
    if (!dial) {
      dial = std::make_shared<TBDialViewController>();
      dial->setDelegate(listener);
    }
    TCViewUtil::showViewControllerAndWithCurrentAndWithSubType(from, dial, TCTransitionSubtype::FromLeft);
    dial->loadData();
    return dial;
  }
  // Digits 1 to 9 are their own tags, so '7' gives 7, but '0' gives 11. Other characters are not
  // checked: 'A' would give 17.
  static int tagOf(char key) {
    switch (key) {
      case '*': return 10;
      case '0': return 11;
      case '#': return 12;
      default: return key - '0';
    }
  }
  void press(const std::string& keys) {
    // A failed ASSERT leaves only this helper; the calling test runs on.
    for (char key : keys) ASSERT_TRUE(this->driver.tap(dial->getBtnByNum(tagOf(key)))) << key;
  }
  void dialNow() { ASSERT_TRUE(this->driver.tap(dial->btnDial())); }
  std::string field() const { return dial->autoCompleteField()->getTextField(); }
  bool overlayShown() const {
    auto overlay = dial->loginVoiceWaiting();
    return overlay && overlay->isDisplayedInScreen();
  }
  // A text tip over the window (the field's placeholder is no tip).
  bool tipShows(const std::string& key) {
    const std::string text = localized(key);
    return !this->driver
                .findAll([&](const platform::View& v) {
                  auto* hud = dynamic_cast<const platform::ProgressHUD*>(&v);
                  return hud && !hud->isHidden() && (hud->labelText() == text || hud->detailsLabelText() == text);
                })
                .empty();
  }
  std::vector<std::string> listed() {
    std::vector<std::string> rows;
    auto table = dial->autoCompleteField()->tableViewMain();
    // A hidden list and a shown list without rows both come back empty.
    if (table->isHidden()) return rows;
    // Layout is forced so that the cells match the current rows before they are read.
    table->setNeedsLayout();
    table->layoutIfNeeded();
    for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
      auto cell = std::dynamic_pointer_cast<DailHistoryNumCell>(table->cellForRowAtIndexPath({0, row}));
      // A row without a cell of this type keeps its place in the result, so later rows do not
      // shift.
      rows.push_back(cell ? cell->dailNumLabel()->text() : "(no cell)");
    }
    return rows;
  }

  std::shared_ptr<TBDialViewController> dial;
  std::shared_ptr<DialListener> listener = std::make_shared<DialListener>();
};

}  // namespace dialpad
