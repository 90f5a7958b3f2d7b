#pragma once

#include <condition_variable>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/main_loop.h"
#include "platform/ui/application_main.h"
#include "platform/ui/outline_numbering.h"
#include "platform/ui/test_driver.h"

namespace platform {

// The stand-in for the touch screen: prints the outline of the current screen and takes
// one command a line (`help` lists them, each with one line). The outline's numbers hold
// while a screen is shown (see OutlineNumbering). Each system URL opened
// ("opens tel:...") and each vibration is printed, control characters escaped; a player
// playing is shown below the outline ("♪ file"). Text typed into a secure field is echoed
// as dots. Other commands can be added, each with its line for `help`.
//
// As the application's front end, the console runs inside the main loop: a thread of its
// own reads the input and hands it to the loop one line at a time, so timers and
// deliveries go on while nobody types. Interactively it prints the outline again when the
// screen changed by itself and then stayed still for 0.3 s (it looks after work on the
// loop, so a resting application stays asleep). When only numbers on the screen changed (a
// countdown, a reported volume, a moved view) it prints just the changed lines, and a line
// whose numbers keep changing (a ticking countdown) only once until something else changes.
// From a command file it stops at the first command that fails, prints the outline and
// ends with status 1; there an `await` fails when its text was on screen before the last
// command that acted already, since it would then wait for nothing.
// Main thread only, but for the reading thread, which touches only reader_.
class Console : public FrontEnd {
 public:
  using Command = std::function<bool(Console&, const std::string& args)>;
  enum class Mode { Interactive, CommandFile };

  Console(std::istream& in, std::ostream& out, std::shared_ptr<Window> window = nullptr,
          Mode mode = Mode::Interactive);
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Runs commands until "quit" or the end of the input on the calling thread, without a
  // main loop of its own; returns how many failed.
  int run();

  // FrontEnd: reading on a thread, commands on the main loop.
  void begin() override;
  void end() override;
  void applicationEnded(int status) override;
  int exitStatus() const override { return exitStatus_; }

  // One command line; false (with a message) when it could not be done.
  bool execute(const std::string& line);
  // `usage` starts with the command's name ("box <command>"); `summary` is its line in help.
  void addCommand(const std::string& usage, const std::string& summary, Command fn);
  void showScreen();
  // An added command that only looked (at what the back ends saw, say) calls this while it
  // runs, so that a command file's next `await` still measures from the step before it.
  void onlyLooked() { looked_ = true; }
  // Prints a line, from any thread (through the main loop off it), control characters
  // escaped; nothing once the console is gone. For callbacks that outlive a command.
  std::function<void(const std::string&)> printer() const;
  TestDriver& driver() { return driver_; }
  std::ostream& out() { return out_; }
  bool quitRequested() const { return quit_; }
  // How long the screen must stay still before the interactive console shows it again.
  static constexpr double kQuietSeconds = 0.3;
  // How soon after work on the main loop the interactive console looks at the screen.
  static constexpr double kLookSeconds = 0.1;
  // A line whose numbers change again this soon after their last change is ticking.
  static constexpr double kTickSeconds = 1.5;

 private:
  struct Reader;
  // One input line: echoed, run, and in command-file mode the first failure ends the run.
  // False once the console is done.
  bool handleLine(const std::string& line);
  // One command, the line cut into its name and arguments.
  bool perform(const std::string& cmd, const std::string& args);
  void finish(int status);
  void watchScreen();
  // Prints the screen looked at after `before` was printed: whole, or only the changed
  // lines when nothing but numbers changed.
  void printChange(const std::string& before, const std::string& now, MainLoop::TimePoint at);
  void lookLater(double seconds);  // unless a look is due already
  // The screen as text; numbers given to new views are kept only when it is committed
  // (shown to a person or acted on), so a look that prints nothing uses none up.
  std::string screenText(bool commit);
  std::string echoOf(const std::string& line);
  // The field `type` (or `insert`) means and the text to type into it.
  std::shared_ptr<View> typeTarget(const std::string& args, std::string& text, std::string& error);
  // A text looked for: in quotes a view's whole text, else a part of one.
  struct Sought {
    std::string text;
    bool whole = false;
    static Sought of(const std::string& written);
    bool in(const std::string& shown) const;
  };
  bool seen(const Sought& sought);
  // The texts of the views a person can see.
  std::vector<std::string> visibleTexts() const;
  // A note, not a failure, when a tap left the screen as it was (`shownBefore`): what took
  // the tap, when that was not the view aimed at.
  void noteUnchanged(const std::string& shownBefore, const std::shared_ptr<View>& aimed,
                     const std::shared_ptr<View>& taker);
  // The view as the outline shows it now, with its number if it has one.
  std::string named(const std::shared_ptr<View>& view);
  // Why a touch aimed at the view does not reach it (disabled, held by a view that takes no
  // touches, or what lies over it and so took the touch); empty when that cannot be told.
  std::string whyNotTapped(const std::shared_ptr<View>& view);
  // A touch that did not reach what it was aimed at: fails with the message, and shows the
  // screen when a finger went down all the same.
  bool missed(const std::string& message, bool touched);
  bool await(const std::string& args);
  std::shared_ptr<View> resolve(const std::string& target);
  // Why nothing is found for the target.
  std::string missing(const std::string& target) const;
  bool fail(const std::string& message);
  bool tap(const std::string& args);
  // A tap at a point of the view, in points from its top left corner.
  bool tapWithin(const std::string& target, Point at);
  bool tapAt(const std::string& args);
  // A finger put on a view, moved and lifted; or a date picker's wheel turned by rows.
  bool drag(const std::string& args);
  bool type(const std::string& args);
  // Keystrokes at the caret of the field being edited.
  bool insert(const std::string& args);
  // The delete key at the caret of the field being edited, once or a number of times.
  bool pressDelete(const std::string& args);
  bool select(const std::string& args);
  // A tap on the clear button of the numbered field, or of the one being edited.
  bool clearField(const std::string& args);
  bool back(const std::string& args);
  // Goes back one screen; why not when it cannot.
  std::string backOnce();
  bool help(const std::string& args);
  bool shot(const std::string& path);
  bool scan(const std::string& args, bool isText);
  bool camera(const std::string& args);
  // Prints a line from any thread: at once on the main thread, else through the main loop;
  // nothing once the console is gone.
  static void note(const std::weak_ptr<Console*>& self, const std::string& line);

  std::istream& in_;
  std::ostream& out_;
  TestDriver driver_;
  struct Extra {
    std::string usage, summary;
    Command run;
  };
  std::map<std::string, Extra> extra_;
  bool quit_ = false;
  const Mode mode_;
  int exitStatus_ = 0;
  std::shared_ptr<Reader> reader_;
  std::thread readerThread_;
  MainLoop::TimerId watchTimer_ = 0;
  MainLoop::ListenerId busyListener_ = 0;
  OutlineNumbering numbering_;
  std::string lastShown_;  // the screen as last printed
  std::string lastSeen_;   // the screen at the last look
  MainLoop::TimePoint seenSince_{};
  // When each line of the last printed outline last changed in its numbers only.
  std::map<size_t, MainLoop::TimePoint> lineTicks_;
  // The last command of a command file that acted, and the texts on screen before it.
  struct Step {
    std::string line;
    std::vector<std::string> texts;
  };
  std::optional<Step> step_;
  bool looked_ = false;
  // Lets notes posted from other threads find out whether the console still exists.
  std::shared_ptr<Console*> self_;
};

// The text with control characters (and DEL) written as \n, \t or \xNN, so that a code or
// a URL read from outside cannot drive the terminal.
std::string escapeControlCharacters(const std::string& text);

}  // namespace platform
