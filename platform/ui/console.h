#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/test_driver.h"

namespace platform {

// The stand-in for the touch screen: prints the outline of the current screen and takes
// one command a line:
//   tap <number|text>           tap the numbered view of the outline, or the view showing the text
//   type [<number>] <text>      type into the numbered field (or the field being edited, or the first field)
//   select [<section>] <row>    select a row of the table on screen
//   back                        go back one screen (pop, or dismiss a presented screen)
//   wait <seconds>              let time pass on the main loop
//   shot <file.png>             save the screen as a PNG at the screen's scale
//   idiom phone|tablet          the kind of device the screens lay out for
//   show                        print the outline again
//   scan <file>                 hold a picture (PNG) or a code's text (first line of any
//                               other file) in front of the camera until a reader reads it
//   scan-text <text>            hold a code's text in front of the camera
//   camera allow|deny|ask|none  the camera permission (ask: not yet asked), or no camera
//   quit                        stop
// Each system URL opened ("opens tel:...") and each vibration is printed, control
// characters escaped. Other commands can be added. Main thread only.
class Console {
 public:
  using Command = std::function<bool(Console&, const std::string& args)>;

  Console(std::istream& in, std::ostream& out, std::shared_ptr<Window> window = nullptr);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Runs commands until "quit" or the end of the input; returns how many failed.
  int run();
  // One command line; false (with a message) when it could not be done.
  bool execute(const std::string& line);
  void addCommand(const std::string& name, Command fn) { extra_[name] = std::move(fn); }
  void showScreen();
  TestDriver& driver() { return driver_; }
  std::ostream& out() { return out_; }
  bool quitRequested() const { return quit_; }

 private:
  std::shared_ptr<View> resolve(const std::string& target);
  bool fail(const std::string& message);
  bool tap(const std::string& args);
  bool type(const std::string& args);
  bool select(const std::string& args);
  bool back();
  bool shot(const std::string& path);
  bool scan(const std::string& args, bool isText);
  bool camera(const std::string& args);
  // Prints a line from any thread: at once on the main thread, else through the main loop.
  void note(const std::string& line);

  std::istream& in_;
  std::ostream& out_;
  TestDriver driver_;
  std::map<std::string, Command> extra_;
  bool quit_ = false;
  // Lets notes posted from other threads find out whether the console still exists.
  std::shared_ptr<Console*> self_;
};

// The text with control characters (and DEL) written as \n, \t or \xNN, so that a code or
// a URL read from outside cannot drive the terminal.
std::string escapeControlCharacters(const std::string& text);

}  // namespace platform
