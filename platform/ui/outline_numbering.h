#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/test_driver.h"

namespace platform {

// Keeps the outline's numbers steady for as long as one screen is shown, so that a number
// read off the outline still means the same view after something else appears or goes:
// a view keeps the number it first got, also when it goes and comes back; a view that
// appears later gets the next number never given during this showing; a number whose view
// has gone stays retired. Rows and grid items count by their place (table and index path),
// not by their cell, since cells are reused. A view lying wholly off the screen has no
// number until it comes on, nor has one that nobody can see or touch (screenOutline gives
// those none). When another screen comes on top (a push, a
// pop, a presented screen or alert, another window), numbering starts afresh in the
// outline's order; coming back to a screen is a new showing too.
// Main thread only; a value, so a copy can number a look without committing it.
class OutlineNumbering {
 public:
  // The outline of the driver's window, its numbers those of the screen's showing.
  std::vector<OutlineEntry> outline(const TestDriver& driver);
  // Whether the number was given during this showing (in use or retired).
  bool given(int number) const { return number > 0 && number < next_; }

 private:
  // Gives the entries (one outline of the screen the driver shows) their numbers.
  void number(const TestDriver& driver, std::vector<OutlineEntry>& entries);
  // Which screen is shown: the window, its top-most presented screen and the screen on
  // top of the navigation stack shown (the one a person pushes and pops).
  struct Shown {
    std::weak_ptr<const void> window, top, page;
    bool operator==(const Shown& other) const;
  };
  // Where a view stands: the view itself, or for a view in a row or grid item, the table
  // or grid, the item's index path and the way down from the cell to the view.
  struct Place {
    const void* anchor = nullptr;
    int section = -1, row = -1;
    std::vector<size_t> path;
    auto operator<=>(const Place&) const = default;
  };
  struct Given {
    std::weak_ptr<const void> anchor;  // an anchor gone frees its address for another view
    int number = 0;
  };
  static Shown shownBy(const TestDriver& driver);
  static Place placeOf(const std::shared_ptr<View>& view, std::weak_ptr<const void>& anchor);

  Shown shown_;
  std::map<Place, Given> given_;
  int next_ = 1;
};

}  // namespace platform
