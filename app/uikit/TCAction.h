#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/image.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/color.h"

// One choosable entry of the icon sheet, the grid chooser and the popup menu: a caption, an
// optional icon and ring colour, and a handler that receives the entry itself. Shared by
// reference (make it with the factories). Main thread only.
class TCAction : public std::enable_shared_from_this<TCAction> {
 public:
  using Handler = std::function<void(TCAction&)>;

  TCAction(std::string title, std::shared_ptr<const platform::Image> imgIcon, Handler handler)
      : title_(std::move(title)), imgIcon_(std::move(imgIcon)), handler_(std::move(handler)) {}
  virtual ~TCAction() = default;

  static std::shared_ptr<TCAction> actionWithTitleImgIconHandler(std::string title,
                                                                 std::shared_ptr<const platform::Image> icon,
                                                                 Handler handler);
  static std::shared_ptr<TCAction> actionWithTitleHandler(std::string title, Handler handler);
  static std::shared_ptr<TCAction> actionWithTitleImgIconBorderColorHandler(std::string title,
                                                                            std::shared_ptr<const platform::Image> icon,
                                                                            platform::Color borderColor,
                                                                            Handler handler);
  // Same title, icon, handler and enabled flag; the ring colour is not copied.
  virtual std::shared_ptr<TCAction> copy() const;

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  const std::shared_ptr<const platform::Image>& imgIcon() const { return imgIcon_; }
  void setImgIcon(std::shared_ptr<const platform::Image> i) { imgIcon_ = std::move(i); }
  const std::optional<platform::Color>& borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<platform::Color> c) { borderColor_ = c; }
  const Handler& handler() const { return handler_; }
  void setHandler(Handler h) { handler_ = std::move(h); }
  // Runs the handler with this entry, when it has one.
  void perform();

 private:
  std::string title_;
  bool enabled_ = false;
  std::shared_ptr<const platform::Image> imgIcon_;
  std::optional<platform::Color> borderColor_;
  Handler handler_;
};

// One row of a menu list: icon, name, badge number and the identifier that tells rows apart.
struct MenuItem {
  MenuItem() = default;
  MenuItem(std::shared_ptr<const platform::Image> icon, std::string name, std::int64_t badge, std::int64_t id)
      : iconImage(std::move(icon)), strName(std::move(name)), badgeNum(badge), cellId(id) {}
  static MenuItem initWithIconNameBadgeNumCellId(std::shared_ptr<const platform::Image> icon, std::string name,
                                                 std::int64_t badge, std::int64_t id) {
    return MenuItem(std::move(icon), std::move(name), badge, id);
  }

  std::shared_ptr<const platform::Image> iconImage;
  std::string strName;
  std::int64_t badgeNum = 0;
  std::int64_t cellId = 0;
};

// A cell of an action collection made ready for the entry at `ip`: taken from the reuse queue
// of `identifier` (or made), placed in its final frame (the platform places it only after
// asking), and emptied of what a reused cell showed.
std::shared_ptr<platform::CollectionViewCell> prepareActionCell(platform::CollectionView& cv,
                                                                platform::IndexPath ip,
                                                                const std::string& identifier);
