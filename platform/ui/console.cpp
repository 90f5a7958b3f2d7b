#include "platform/ui/console.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <iostream>
#include <istream>
#include <ostream>
#include <set>
#include <sstream>

#include "platform/foundation/device.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/system_services.h"
#include "platform/media/audio.h"
#include "platform/media/camera.h"
#include "platform/media/png_codec.h"
#include "platform/media/qr_code.h"
#include "platform/media/system_sound.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/renderer.h"
#include "platform/ui/screen.h"
#include "platform/ui/slider.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/text_view.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

bool parseInt(const std::string& s, int& out) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  out = std::atoi(s.c_str());
  return true;
}

// A distance typed: a plain number of points or rows, within the screen's reach.
bool parseDistance(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == '\0' && std::isfinite(out) && std::abs(out) <= 10000;
}

// Whether a finger aimed at the view goes down on the screen: wherever it shows.
bool fingerGoesDown(const View& view) { return view.isVisibleOnScreen() && view.window(); }

// The console's own commands, as `help` lists them.
struct Usage {
  const char* usage;
  const char* summary;
};
constexpr Usage kOwnCommands[] = {
    {"tap <number|text> [at <x> <y>]",
     "tap the numbered view, or the control that takes a tap on the text (else say what is in the way); at: "
     "that point of the view, x and y points from its top left corner (in a text field the caret goes there)"},
    {"tap-at <x> <y>", "tap the screen at a point"},
    {"drag <number|text> <dx> <dy>",
     "put a finger on the view's middle (a slider's thumb), move it by points right and down, lift it: a row "
     "dragged up scrolls its table, an edited field's line follows it; drag <number|text> wheel <w> <rows>: turn "
     "a date picker's wheel w (1 the leftmost) by rows, + bringing later rows into the band (the finger moves up)"},
    {"type [<number>] <text>", "replace the text of the numbered field (or the one being edited); \"\" clears; "
                               "a date picker takes its value: 2026-12-24 15:30, 今天 15:30, 15:30, a length 1:30 or 90"},
    {"insert [<number>] <text>", "type the text at the caret of the field being edited (the numbered one), "
                                 "as its keys would: type replaces the whole text"},
    {"delete [<number> [<times>]]", "press the delete key at the caret of the field being edited (the numbered one), once "
                                    "or that many times; each press takes the whole character before the caret (a flag, "
                                    "a letter with its accent, an emoji with its skin tone)"},
    {"clear [<number>]", "tap the clear button of the numbered field (or the one being edited) where it shows "
                         "(clear-button in the outline): it empties the whole field, unless the screen keeps the text"},
    {"select [<section>] <row>", "select a row of the table on screen"},
    {"back [<screens>]", "go back one screen, or that many (the bar's back button, or close what was presented)"},
    {"wait <seconds>", "let time pass"},
    {"await <text> [<seconds>]", "wait until the outline shows the text (10 s by default); \"<text>\": a view's whole text"},
    {"expect <text>", "fail unless the outline shows the text; expect-not <text>: unless it is not (\"<text>\" as for await)"},
    {"show", "print the screen again"},
    {"shot <file.png>", "save the screen as a picture"},
    {"scan <file>",
     "hold a picture (PNG) or a code's text (first line of a file) before the camera; says when a picture holds "
     "no code"},
    {"scan-text <text>", "hold a code's text before the camera"},
    {"camera allow|deny|ask|none", "the camera permission (ask: not asked yet), or no camera"},
    {"idiom phone|tablet", "the kind of device the screens lay out for"},
    {"background", "leave the application for the home screen; foreground: come back"},
    {"urls", "the system URLs opened so far"},
    {"help [<command>]", "this list, or the line of one command"},
    {"quit", "stop"},
};

// The words of a command's arguments.
std::vector<std::string> wordsOf(const std::string& args) {
  std::istringstream in(args);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The first `count` words joined again: a target's text that holds spaces.
std::string joined(const std::vector<std::string>& words, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count && i < words.size(); ++i) text += (i ? " " : "") + words[i];
  return text;
}

// A text typed in quotes stands for itself: "" is no text, "a b" keeps its spaces.
std::string unquoted(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

std::string escapeControlCharacters(const std::string& text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c == 0x7f) out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    else out += ch;
  }
  return out;
}

// What the reading thread shares with the console: a line is handed over and the thread
// waits until the main loop has run it. Guarded by mutex.
struct Console::Reader {
  std::mutex mutex;
  std::condition_variable done;
  bool stop = false;
  std::uint64_t handed = 0, finished = 0;
};

Console::Console(std::istream& in, std::ostream& out, std::shared_ptr<Window> window, Mode mode)
    : in_(in), out_(out), driver_(std::move(window)), mode_(mode), self_(std::make_shared<Console*>(this)) {
  // The observers may run on other threads, even while the console goes away: they hold
  // only a weak reference and leave the printing to the main loop.
  std::weak_ptr<Console*> self = self_;
  SystemUrlOpener::shared().setObserver([self](const std::string& url) { note(self, "opens " + url); });
  SystemSound::shared().setObserver([self](SystemSound::SoundId id) {
    note(self, id == SystemSound::kVibrate ? std::string("vibrates") : "plays system sound " + std::to_string(id));
  });
}

Console::~Console() {
  end();
  SystemUrlOpener::shared().setObserver(nullptr);
  SystemSound::shared().setObserver(nullptr);
}

void Console::addCommand(const std::string& usage, const std::string& summary, Command fn) {
  const std::string name = usage.substr(0, usage.find(' '));
  extra_[name] = Extra{usage, summary, std::move(fn)};
}

bool Console::help(const std::string& args) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& c : kOwnCommands) lines.emplace_back(c.usage, c.summary);
  for (const auto& [name, c] : extra_) lines.emplace_back(c.usage, c.summary);
  if (!args.empty()) {
    // The line whose usage names the command, or whose summary names it after a "; "
    // (expect-not shares the line of expect, foreground that of background).
    const auto names = [&](const std::pair<std::string, std::string>& line) {
      if (line.first.substr(0, line.first.find(' ')) == args) return true;
      const size_t at = line.second.find("; " + args);
      const size_t after = at + 2 + args.size();
      return at != std::string::npos && after < line.second.size() &&
             (line.second[after] == ' ' || line.second[after] == ':');
    };
    std::erase_if(lines, [&](const auto& line) { return !names(line); });
    if (lines.empty()) return fail("no command is called " + args + " (help lists them)");
  }
  // Summaries line up after the usual usage's width; a longer usage pushes only its own.
  constexpr size_t kWidth = 28;
  for (const auto& [usage, summary] : lines) {
    out_ << "  " << usage << std::string(usage.size() < kWidth ? kWidth - usage.size() : 2, ' ') << summary << "\n";
  }
  return true;
}

std::function<void(const std::string&)> Console::printer() const {
  std::weak_ptr<Console*> self = self_;
  return [self](const std::string& line) { note(self, line); };
}

void Console::note(const std::weak_ptr<Console*>& self, const std::string& line) {
  const std::string text = escapeControlCharacters(line);
  auto print = [self, text] {
    if (auto s = self.lock()) (*s)->out_ << text << "\n" << std::flush;
  };
  // On the main thread the console cannot be going away meanwhile.
  if (MainLoop::shared().isMainThread()) print();
  else MainLoop::shared().post(print);
}

int Console::run() {
  int failures = 0;
  showScreen();
  std::string line;
  while (!quit_ && std::getline(in_, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    out_ << "> " << echoOf(line) << "\n";
    if (!execute(line)) ++failures;
  }
  return failures;
}

void Console::begin() {
  quit_ = false;
  showScreen();
  reader_ = std::make_shared<Reader>();
  std::weak_ptr<Console*> self = self_;
  std::shared_ptr<Reader> reader = reader_;
  std::istream* in = &in_;
  readerThread_ = std::thread([self, reader, in] {
    std::string line;
    while (std::getline(*in, line)) {
      std::unique_lock<std::mutex> lock(reader->mutex);
      if (reader->stop) return;
      const std::uint64_t n = ++reader->handed;
      lock.unlock();
      MainLoop::shared().post([self, reader, line, n] {
        bool more = false;
        if (auto s = self.lock()) more = (*s)->handleLine(line);
        std::lock_guard<std::mutex> guard(reader->mutex);
        reader->finished = n;
        if (!more) reader->stop = true;
        reader->done.notify_all();
      });
      lock.lock();
      reader->done.wait(lock, [&] { return reader->stop || reader->finished >= n; });
      if (reader->stop) return;
    }
    // The end of the input ends the run.
    MainLoop::shared().post([self] {
      if (auto s = self.lock()) (*s)->finish((*s)->exitStatus_);
    });
  });
  if (mode_ == Mode::Interactive) {
    // Only work on the main loop changes the screen: it is looked at after such work, at most
    // every kLookSeconds, and not at all while the loop rests.
    busyListener_ = MainLoop::shared().addBusyListener([this] { lookLater(kLookSeconds); });
  }
}

void Console::lookLater(double seconds) {
  if (watchTimer_) return;
  watchTimer_ = MainLoop::shared().postDelayed(
      std::chrono::duration_cast<MainLoop::Duration>(std::chrono::duration<double>(seconds)), [this] {
        watchTimer_ = 0;
        watchScreen();
      });
}

void Console::end() {
  if (busyListener_) MainLoop::shared().removeBusyListener(busyListener_);
  busyListener_ = 0;
  if (watchTimer_) MainLoop::shared().cancel(watchTimer_);
  watchTimer_ = 0;
  if (!reader_) return;
  {
    std::lock_guard<std::mutex> lock(reader_->mutex);
    reader_->stop = true;
    reader_->done.notify_all();
  }
  // A thread blocked reading a terminal cannot be woken; it owns nothing of ours and ends
  // with the process.
  if (readerThread_.joinable()) {
    if (&in_ == &std::cin) readerThread_.detach();
    else readerThread_.join();
  }
  reader_.reset();
}

void Console::applicationEnded(int status) {
  out_ << "ended with status " << status << "\n" << std::flush;
  exitStatus_ = status;
  quit_ = true;  // no further line runs
}

void Console::finish(int status) {
  exitStatus_ = status;
  quit_ = true;
  MainLoop::shared().quit();
}

bool Console::handleLine(const std::string& raw) {
  if (quit_) return false;
  const std::string line = trim(raw);
  if (line.empty() || line[0] == '#') return true;
  out_ << "> " << echoOf(line) << "\n";
  const bool ok = execute(line);
  out_.flush();
  if (!ok && mode_ == Mode::CommandFile) {
    showScreen();
    finish(1);
    return false;
  }
  if (quit_) {
    finish(exitStatus_);
    return false;
  }
  return true;
}

std::string Console::screenText(bool commit) {
  std::string text;
  if (!driver_.window()) {
    text = "(no window)\n";
  } else if (commit) {
    text = formatOutline(numbering_.outline(driver_));
  } else {
    OutlineNumbering look = numbering_;
    text = formatOutline(look.outline(driver_));
  }
  for (const AudioPlayer* p : AudioPlayer::playingPlayers()) text += escapeControlCharacters(p->describe()) + "\n";
  return text;
}

void Console::showScreen() {
  // A person reads each outline printed and may act on any number in it; a command file
  // was written beforehand, so there only a command's use of a number gives numbers, and a
  // view shown for a moment (or not, as timing has it) takes none from those after it.
  lastShown_ = lastSeen_ = screenText(mode_ == Mode::Interactive);
  lineTicks_.clear();
  out_ << lastShown_ << std::flush;
}

// The screen changed by itself (a push, an alert, a HUD): shown again once it is still.
void Console::watchScreen() {
  const std::string now = screenText(false);
  const auto t = MainLoop::shared().now();
  const auto quiet = std::chrono::duration_cast<MainLoop::Duration>(std::chrono::duration<double>(kQuietSeconds));
  if (now != lastSeen_) {
    lastSeen_ = now;
    seenSince_ = t;
  }
  if (now == lastShown_) return;
  if (t - seenSince_ >= quiet) {
    const std::string shown = screenText(true);  // the same screen, its new numbers now kept
    printChange(lastShown_, shown, t);
    lastShown_ = shown;
    // Through a pipe nothing else would push it out until the next command's output.
    out_.flush();
  } else {
    lookLater(std::chrono::duration<double>(seenSince_ + quiet - t).count());  // whether it stays still
  }
}

void Console::printChange(const std::string& before, const std::string& now, MainLoop::TimePoint at) {
  const auto linesOf = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  // Each run of digits as one mark: "9 s" and "10 s" differ in their numbers only.
  const auto withoutNumbers = [](const std::string& line) {
    std::string shape;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] < '0' || line[i] > '9') shape += line[i];
      else if (i == 0 || line[i - 1] < '0' || line[i - 1] > '9') shape += '#';
    }
    return shape;
  };
  const auto old = linesOf(before), fresh = linesOf(now);
  bool numbersOnly = old.size() == fresh.size();
  for (size_t i = 0; numbersOnly && i < old.size(); ++i) numbersOnly = withoutNumbers(old[i]) == withoutNumbers(fresh[i]);
  if (!numbersOnly) {
    lineTicks_.clear();
    out_ << now;
    return;
  }
  // The same views with other numbers: only the changed lines, and a line that keeps
  // ticking only on its first change, until something else changes.
  const auto tick = std::chrono::duration_cast<MainLoop::Duration>(std::chrono::duration<double>(kTickSeconds));
  for (size_t i = 0; i < fresh.size(); ++i) {
    if (fresh[i] == old[i]) continue;
    const auto last = lineTicks_.find(i);
    const bool ticking = last != lineTicks_.end() && at - last->second < tick;
    lineTicks_[i] = at;
    if (!ticking) out_ << "~ " << fresh[i] << "\n";
  }
}

bool Console::fail(const std::string& message) {
  out_ << "! " << message << "\n";
  return false;
}

std::shared_ptr<View> Console::resolve(const std::string& target) {
  int number = 0;
  if (parseInt(target, number)) {
    for (auto& e : numbering_.outline(driver_)) {
      if (e.number == number) return e.view;
    }
    return nullptr;
  }
  return driver_.findByText(target);
}

std::string Console::missing(const std::string& target) const {
  int number = 0;
  if (parseInt(target, number) && numbering_.given(number)) return target + " has gone from the screen";
  return "nothing on screen is " + target;
}

bool Console::execute(const std::string& raw) {
  const std::string line = trim(raw);
  const size_t space = line.find(' ');
  const std::string cmd = line.substr(0, space);
  const std::string args = space == std::string::npos ? std::string() : trim(line.substr(space + 1));
  // The commands that only look or let time pass; any other command is a step, and a
  // command file's next await waits for what that step brings.
  static const std::set<std::string> kLooks = {"await", "expect", "expect-not", "show", "shot",
                                               "wait",  "urls",   "help",       "quit"};
  if (mode_ != Mode::CommandFile || kLooks.contains(cmd)) return perform(cmd, args);
  Step step{line, visibleTexts()};
  looked_ = false;
  const bool ok = perform(cmd, args);
  if (!looked_) step_ = std::move(step);
  return ok;
}

bool Console::perform(const std::string& cmd, const std::string& args) {
  // These take nothing after their name: anything there is a mistake, not to be ignored.
  static const std::set<std::string> kBare = {"quit", "show", "background", "foreground", "urls"};
  if (kBare.contains(cmd) && !args.empty()) return fail(cmd + " takes nothing after it");
  bool ok;
  if (cmd == "quit") {
    quit_ = true;
    return true;
  } else if (cmd == "show") {
    showScreen();
    return true;
  } else if (cmd == "help") {
    return help(args);
  } else if (cmd == "tap") {
    ok = tap(args);
  } else if (cmd == "tap-at") {
    ok = tapAt(args);
  } else if (cmd == "drag") {
    ok = drag(args);
  } else if (cmd == "type") {
    ok = type(args);
  } else if (cmd == "insert") {
    ok = insert(args);
  } else if (cmd == "delete") {
    ok = pressDelete(args);
  } else if (cmd == "clear") {
    ok = clearField(args);
  } else if (cmd == "select") {
    ok = select(args);
  } else if (cmd == "back") {
    ok = back(args);
  } else if (cmd == "wait") {
    char* end = nullptr;
    double seconds = std::strtod(args.c_str(), &end);
    if (args.empty() || end == args.c_str() || *end != '\0' || seconds < 0 || seconds > 3600) {
      return fail("wait needs a number of seconds");
    }
    driver_.wait(seconds);
    ok = true;
  } else if (cmd == "shot") {
    return shot(args);
  } else if (cmd == "idiom") {
    if (args != "phone" && args != "tablet") return fail("idiom needs phone or tablet");
    Device::current().setUserInterfaceIdiom(args == "phone" ? UserInterfaceIdiom::Phone : UserInterfaceIdiom::Pad);
    ok = true;
  } else if (cmd == "scan" || cmd == "scan-text") {
    ok = scan(args, cmd == "scan-text");
  } else if (cmd == "camera") {
    return camera(args);
  } else if (cmd == "await") {
    ok = await(args);
  } else if (cmd == "expect" || cmd == "expect-not") {
    if (args.empty()) return fail(cmd + " needs a text");
    if (seen(Sought::of(args)) != (cmd == "expect")) return fail(cmd == "expect" ? args + " is not on screen" : args + " is on screen");
    return true;
  } else if (cmd == "background") {
    Application::shared().enterBackground();
    driver_.wait(0);
    ok = true;
  } else if (cmd == "foreground") {
    Application::shared().enterForeground();
    driver_.wait(0);
    ok = true;
  } else if (cmd == "urls") {
    const auto urls = SystemUrlOpener::shared().openedUrls();
    if (urls.empty()) out_ << "  (no URL opened yet)\n";
    for (const auto& url : urls) out_ << "  " << escapeControlCharacters(url) << "\n";
    return true;
  } else if (auto it = extra_.find(cmd); it != extra_.end()) {
    ok = it->second.run(*this, args);
  } else {
    return fail("unknown command: " + cmd + " (help lists them)");
  }
  if (ok) showScreen();
  return ok;
}

bool Console::tap(const std::string& args) {
  if (args.empty()) return fail("tap what?");
  // "<number|text> at <x> <y>": the numbers come last, a text before them may hold spaces.
  if (const auto words = wordsOf(args); words.size() >= 4 && words[words.size() - 3] == "at") {
    double x = 0, y = 0;
    if (!parseDistance(words[words.size() - 2], x) || !parseDistance(words.back(), y)) {
      return fail("tap <number|text> at <x> <y> needs a point of the view in points");
    }
    return tapWithin(joined(words, words.size() - 3), Point{x, y});
  }
  const std::string before = screenText(false);
  int number = 0;
  if (parseInt(args, number)) {
    auto v = resolve(args);
    if (!v) return fail(missing(args));
    const auto taker = driver_.tapTaker(v);
    // Why not, judged before the touch, which lands on whatever lies over the view.
    const std::string why = taker ? std::string() : whyNotTapped(v);
    const bool touches = fingerGoesDown(*v);
    if (!driver_.tap(v)) return missed(args + " cannot be tapped" + (why.empty() ? "" : ": " + why), touches);
    driver_.wait(0);
    noteUnchanged(before, v, taker);
    return true;
  }
  // A text may show in several places (a screen's title and its button): the front-most
  // place whose tap something takes, such as the button or row a label lies in.
  const auto shown = driver_.findAllByText(args);
  if (shown.empty()) return fail("nothing on screen is " + args);
  for (const auto& v : shown) {
    const auto taker = driver_.tapTaker(v);
    if (!taker) continue;
    driver_.tap(v);
    driver_.wait(0);
    noteUnchanged(before, v, taker);
    return true;
  }
  std::string seen;
  for (const auto& v : shown) {
    seen += (seen.empty() ? "" : ", ") + v->kind() + " " + toString(v->frameInWindow());
    if (auto* c = dynamic_cast<const Control*>(v.get()); c && !c->isEnabled()) seen += " disabled";
    else if (const auto cover = driver_.coverOf(v)) seen += " under " + named(cover);
  }
  return fail(args + " cannot be tapped: nothing takes a tap there (" + seen + ")");
}

bool Console::tapWithin(const std::string& target, Point at) {
  auto v = resolve(target);
  if (!v) return fail(missing(target));
  const Rect b = v->bounds();
  if (at.x < 0 || at.y < 0 || at.x > b.width() || at.y > b.height()) {
    std::ostringstream why;
    why << "at " << at.x << " " << at.y << " lies outside " << named(v) << " (its points run from 0 0 to " << b.width()
        << " " << b.height() << ")";
    return fail(why.str());
  }
  const std::string before = screenText(false);
  const std::string why = whyNotTapped(v);
  const bool touches = fingerGoesDown(*v);
  if (!driver_.tapAt(v, Point{b.minX() + at.x, b.minY() + at.y})) {
    return missed(target + " cannot be tapped there" + (why.empty() ? "" : ": " + why), touches);
  }
  driver_.wait(0);
  noteUnchanged(before, nullptr, nullptr);
  return true;
}

std::string Console::named(const std::shared_ptr<View>& view) {
  // Numbered as a person would see it now, without giving numbers a command file has not used.
  OutlineNumbering look = numbering_;
  for (const auto& e : look.outline(driver_)) {
    if (e.view == view && !e.layer && e.number) return "[" + std::to_string(e.number) + "] " + describeView(*view);
  }
  return describeView(*view);
}

std::string Console::whyNotTapped(const std::shared_ptr<View>& view) {
  if (auto* c = dynamic_cast<const Control*>(view.get()); c && !c->isEnabled()) return "it is disabled";
  for (View* p = view->superview(); p; p = p->superview()) {
    if (!p->isUserInteractionEnabled()) return "it lies in " + named(p->sharedSelf()) + ", which takes no touches";
  }
  if (const auto cover = driver_.coverOf(view)) return named(cover) + " lies over it and took the touch";
  return {};
}

bool Console::missed(const std::string& message, bool touched) {
  fail(message);
  // The finger went down all the same, and what it landed on may have acted: the screen
  // after it, as after any touch. A command file shows it as it stops anyway.
  if (touched && mode_ == Mode::Interactive) showScreen();
  return false;
}

bool Console::drag(const std::string& args) {
  const std::string usage = "drag needs a view and how far: <number|text> <dx> <dy>, or <number|text> wheel <w> <rows>";
  const std::vector<std::string> words = wordsOf(args);
  if (words.size() < 3) return fail(usage);
  // The numbers come last; a text before them may hold spaces.
  const bool wheel = words.size() >= 4 && words[words.size() - 3] == "wheel";
  const std::string target = joined(words, words.size() - (wheel ? 3 : 2));
  double a = 0, b = 0;
  if (!parseDistance(words[words.size() - 2], a) || !parseDistance(words.back(), b)) return fail(usage);
  auto v = resolve(target);
  if (!v) return fail(missing(target));

  // Where a finger takes hold: a slider by its thumb, a wheel in its band, else the middle.
  Point from{v->bounds().midX(), v->bounds().midY()};
  if (const auto* slider = dynamic_cast<const Slider*>(v.get())) from = slider->thumbCenter();
  Point to{from.x + a, from.y + b};
  if (wheel) {
    const auto* picker = dynamic_cast<const DatePicker*>(v.get());
    if (!picker) return fail(target + " has no wheels to turn (a date picker has)");
    const int wheels = picker->numberOfWheels();
    if (a != std::floor(a) || a < 1 || a > wheels || b != std::floor(b)) {
      return fail("a wheel from 1 to " + std::to_string(wheels) + " of this date picker, and whole rows");
    }
    const Rect strip = picker->wheelRect(static_cast<int>(a) - 1);
    from = {strip.midX(), strip.midY()};
    to = {from.x, from.y - b * DatePicker::kRowHeight};  // up brings later rows in
  }
  const std::string before = screenText(false);
  // An edited field's line moved along shows in the picture alone: the outline gives the
  // field's whole text either way.
  const std::vector<uint8_t> pictureBefore = renderScreen(1).data();
  const std::string why = whyNotTapped(v);
  const bool touches = fingerGoesDown(*v);
  if (!driver_.pan(v, from, to)) return missed(target + " cannot be dragged" + (why.empty() ? "" : ": " + why), touches);
  driver_.wait(0);
  if (renderScreen(1).data() == pictureBefore) noteUnchanged(before, nullptr, nullptr);
  return true;
}

void Console::noteUnchanged(const std::string& shownBefore, const std::shared_ptr<View>& aimed,
                            const std::shared_ptr<View>& taker) {
  if (screenText(false) != shownBefore) return;
  out_ << "  (the screen has not changed";
  // A caption's tap goes to what holds it, which may be a whole panel that ignores it.
  if (taker && taker != aimed) {
    out_ << ": the tap went through the " << aimed->kind() << " to the " << taker->kind() << " "
         << toString(taker->frameInWindow()) << " that holds it";
  }
  out_ << ")\n";
}

bool Console::tapAt(const std::string& args) {
  std::istringstream in(args);
  double x = 0, y = 0;
  std::string extra;
  if (!(in >> x >> y) || (in >> extra)) return fail("tap-at needs a point: x y");
  const std::string before = screenText(false);
  if (!driver_.tapAt(Point{x, y})) return fail("nothing takes a tap at " + args);
  driver_.wait(0);
  noteUnchanged(before, nullptr, nullptr);
  return true;
}

std::shared_ptr<View> Console::typeTarget(const std::string& args, std::string& text, std::string& error) {
  std::shared_ptr<View> field;
  text = unquoted(args);

  size_t space = args.find(' ');
  int number = 0;
  if (space != std::string::npos && parseInt(args.substr(0, space), number)) {
    field = resolve(args.substr(0, space));
    text = unquoted(trim(args.substr(space + 1)));
    if (!field) error = missing(args.substr(0, space));
    return field;
  } else if (auto* r = dynamic_cast<View*>(Responder::currentFirstResponder())) {
    field = r->sharedSelf();
  } else {
    field = driver_.find<TextField>();
    if (!field) field = driver_.find<TextView>();
  }
  if (!field) error = "no field to type into";
  return field;
}

bool Console::type(const std::string& args) {
  if (args.empty()) return fail("type needs a text (\"\" clears the field)");
  std::string text, error;
  auto field = typeTarget(args, text, error);
  if (!field) return fail(error);
  std::string why;
  if (!driver_.replaceText(field, text, &why)) return fail(why.empty() ? "cannot type there" : why);
  return true;
}

bool Console::insert(const std::string& args) {
  std::string text, error;
  auto field = args.empty() ? nullptr : typeTarget(args, text, error);
  if (text.empty()) return fail("insert needs a text");
  if (!field) return fail(error);
  auto* tf = dynamic_cast<TextField*>(field.get());
  if (!tf) return fail("only a text field has a caret to type at, not " + named(field));
  if (!tf->isEditing()) return fail(named(field) + " is not being edited: tap it where the text goes");
  if (!driver_.type(field, text)) return fail("cannot type there");
  return true;
}

bool Console::pressDelete(const std::string& args) {
  const std::string usage =
      "delete [<number> [<times>]]: the delete key at the caret of the field being edited (the numbered one), once or "
      "1 to 10000 times";
  const std::vector<std::string> words = wordsOf(args);
  int number = 0, times = 1;
  if (words.size() > 2 || (!words.empty() && !parseInt(words[0], number)) ||
      (words.size() == 2 && (!parseInt(words[1], times) || times < 1 || times > 10000))) {
    return fail(usage);
  }
  std::shared_ptr<View> field;
  if (!words.empty()) {
    field = resolve(words[0]);
    if (!field) return fail(missing(words[0]));
  } else if (auto* r = dynamic_cast<View*>(Responder::currentFirstResponder())) {
    field = r->sharedSelf();
  }
  if (!field) return fail("no field is being edited: tap it where the text goes");
  auto* tf = dynamic_cast<TextField*>(field.get());
  if (!tf) return fail("only a text field has a caret to delete at, not " + named(field));
  if (!tf->isEditing()) return fail(named(field) + " is not being edited: tap it where the text goes");
  for (int done = 0; done < times; ++done) {
    const bool atStart = tf->caretOffset() == 0;
    if (!atStart && tf->deleteBackward()) continue;
    const std::string refused = named(field) + " refused the delete";
    if (done == 0) return fail(atStart ? "nothing stands before the caret of " + named(field) : refused);
    // What was deleted stays deleted: the screen as it is now, and why no more went.
    fail("deleted " + std::to_string(done) + (done == 1 ? " character" : " characters") + ", then " +
         (atStart ? "nothing stood before the caret of " + named(field) : refused));
    if (mode_ == Mode::Interactive) showScreen();
    return false;
  }
  return true;
}

// A password typed into a secure field is not written out.
std::string Console::echoOf(const std::string& line) {
  const std::string command = line.substr(0, line.find(' '));
  if ((command != "type" && command != "insert") || command.size() == line.size()) return line;
  std::string text, error;
  auto field = typeTarget(trim(line.substr(command.size() + 1)), text, error);
  auto* tf = dynamic_cast<TextField*>(field.get());
  if (!tf || !tf->isSecureTextEntry()) return line;
  std::string dots;
  for (size_t i = wholeCharacterCount(text); i > 0; --i) dots += "•";  // as the field shows it
  // Only the command and the field's number stand before the dots.
  const std::string args = trim(line.substr(command.size() + 1));
  const size_t space = args.find(' ');
  int number = 0;
  const bool numbered = space != std::string::npos && parseInt(args.substr(0, space), number);
  return command + " " + (numbered ? args.substr(0, space) + " " : std::string()) + dots;
}

Console::Sought Console::Sought::of(const std::string& written) {
  const bool whole = written.size() >= 2 && written.front() == '"' && written.back() == '"';
  return Sought{whole ? written.substr(1, written.size() - 2) : written, whole};
}

bool Console::Sought::in(const std::string& shown) const {
  return whole ? shown == text : shown.find(text) != std::string::npos;
}

bool Console::seen(const Sought& sought) {
  // What the outline shows, as a person sees it: a text wholly covered is not on screen.
  const auto window = driver_.window();
  if (!window) return false;
  const auto shown = screenOutline(*window);
  return std::any_of(shown.begin(), shown.end(),
                     [&](const OutlineEntry& e) { return !e.layer && sought.in(e.view->displayText()); });
}

std::vector<std::string> Console::visibleTexts() const {
  std::vector<std::string> texts;
  for (const auto& v : driver_.findAll([](const View& v) { return !v.displayText().empty(); })) {
    texts.push_back(v->displayText());
  }
  return texts;
}

bool Console::await(const std::string& args) {
  std::string text = args;
  double seconds = 10;
  if (size_t space = args.find_last_of(' '); space != std::string::npos) {
    char* end = nullptr;
    const std::string tail = args.substr(space + 1);
    double s = std::strtod(tail.c_str(), &end);
    if (!tail.empty() && end && *end == '\0' && s >= 0 && s <= 3600) {
      seconds = s;
      text = trim(args.substr(0, space));
    }
  }
  if (text.empty()) return fail("await needs a text");
  const Sought sought = Sought::of(text);
  // A command file is written beforehand: an await there stands for the step before it, and
  // a text shown before that step and still there proves nothing about it (nor that what
  // the next command uses has come).
  if (mode_ == Mode::CommandFile && step_ && seen(sought)) {
    for (const auto& shown : step_->texts) {
      if (!sought.in(shown)) continue;
      return fail(text + " was on screen before \"" + step_->line +
                  "\" already, so awaiting it waits for nothing: await what that step brings");
    }
  }
  const auto timeout = std::chrono::duration_cast<MainLoop::Duration>(std::chrono::duration<double>(seconds));
  if (!MainLoop::shared().runUntil([&] { return seen(sought); }, timeout)) {
    return fail(text + " did not appear");
  }
  return true;
}

namespace {
// Why a field's clear button does not show now.
std::string whyNoClearButton(const TextField& field) {
  switch (field.clearButtonMode()) {
    case TextFieldViewMode::Never: return "it has none";
    case TextFieldViewMode::WhileEditing:
      if (!field.isEditing()) return "it shows while the field is being edited (tap the field first)";
      break;
    case TextFieldViewMode::UnlessEditing:
      if (field.isEditing()) return "it shows only while the field is not being edited";
      break;
    case TextFieldViewMode::Always: break;
  }
  return "the field holds no text";
}
}  // namespace

bool Console::clearField(const std::string& args) {
  std::shared_ptr<View> field;
  int number = 0;
  if (!args.empty()) {
    if (!parseInt(args, number)) return fail("clear takes the number of a field (the one being edited when left out)");
    field = resolve(args);
    if (!field) return fail(missing(args));
  } else if (auto* r = dynamic_cast<View*>(Responder::currentFirstResponder())) {
    field = r->sharedSelf();
  }
  if (!field) return fail("no field is being edited: clear <number> names one");
  auto* tf = dynamic_cast<TextField*>(field.get());
  if (!tf) return fail("only a text field has a clear button, not " + named(field));
  if (!tf->isClearButtonVisible()) return fail(named(field) + " shows no clear button: " + whyNoClearButton(*tf));
  const Rect button = tf->clearButtonRect();
  const std::string why = whyNotTapped(field);
  const bool touches = fingerGoesDown(*field);
  if (!driver_.tapAt(field, Point{button.midX(), button.midY()})) {
    return missed("the clear button of " + named(field) + " cannot be tapped" + (why.empty() ? "" : ": " + why), touches);
  }
  driver_.wait(0);
  // The screen's answer, not a failure of the tap.
  if (!tf->text().empty()) out_ << "  (" << named(field) << " kept its text: the screen did not let it clear)\n";
  return true;
}

bool Console::select(const std::string& args) {
  auto table = driver_.find<TableView>();
  if (!table) return fail("no table on screen");
  std::istringstream in(args);
  std::vector<std::string> parts;
  for (std::string p; in >> p;) parts.push_back(p);
  int section = 0, row = 0;
  bool ok = (parts.size() == 1 && parseInt(parts[0], row)) ||
            (parts.size() == 2 && parseInt(parts[0], section) && parseInt(parts[1], row));
  if (!ok) return fail("select needs a row, or a section and a row");
  if (!driver_.select(table, section, row)) return fail("no row " + args);
  driver_.wait(0);
  return true;
}

bool Console::shot(const std::string& path) {
  if (path.empty()) return fail("shot needs a file name");
  if (!driver_.window()) return fail("no window");
  // The screen as a person sees it: an alert in a window of its own over the one it dims.
  std::string error;
  if (!png::writeFile(renderScreen(Screen::mainScreen().scale()), path, &error)) return fail(error);
  out_ << "saved " << path << "\n";
  return true;
}

bool Console::scan(const std::string& args, bool isText) {
  if (args.empty()) return fail(isText ? "scan-text needs a text" : "scan needs a file");
  auto& scene = CameraScene::shared();
  bool codeless = false;
  if (isText) {
    scene.showText(args, true);
  } else {
    // A picture is held up whole, so a path to a pipe or a device must not hang the console.
    constexpr std::size_t kMaxScannedFileBytes = 32u << 20;
    const RegularFileRead read = readRegularFile(args, kMaxScannedFileBytes, "picture or text file");
    if (!read.bytes) return fail(read.message);
    const std::string& bytes = *read.bytes;
    static const char kPng[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    if (bytes.size() >= 8 && std::equal(kPng, kPng + 8, bytes.begin())) {
      std::string error;
      auto picture = png::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()), &error);
      if (!picture) return fail(args + ": " + error);
      // Held up whole, the picture is read whole: what the decoder finds here, a reader finds.
      codeless = QRCodeDecoder::decode(*picture).empty();
      // The person holds the code up to the camera, inside the screen's scan window.
      scene.showPicture(std::move(*picture), true, true);
    } else {
      std::string first = bytes.substr(0, bytes.find('\n'));
      if (!first.empty() && first.back() == '\r') first.pop_back();
      if (first.empty()) return fail(args + " holds no code");
      scene.showText(first, true);
    }
  }
  if (codeless) {
    // Nothing will be read, so nothing is waited for.
    out_ << "  (no code was found in the picture " << escapeControlCharacters(args) << ")\n";
    driver_.wait(0);
    return true;
  }
  // Give a running reader the time to read it, then the screen shows what followed.
  const std::uint64_t shown = scene.current().serial;
  if (scene.hasObservers()) {
    MainLoop::shared().runUntil([&] { return scene.current().serial != shown; }, std::chrono::seconds(2));
  }
  driver_.wait(0);
  return true;
}

bool Console::camera(const std::string& args) {
  auto& auth = CameraAuthorization::shared();
  if (args == "allow" || args == "deny" || args == "ask") {
    Device::current().setHasBackCamera(true);
    auth.setRequestAnswer(true);
    auth.setStatus(args == "allow"  ? CameraAuthorizationStatus::Authorized
                   : args == "deny" ? CameraAuthorizationStatus::Denied
                                    : CameraAuthorizationStatus::NotDetermined);
  } else if (args == "none") {
    Device::current().setHasBackCamera(false);
  } else {
    return fail("camera needs allow, deny, ask or none");
  }
  out_ << "camera " << args << "\n";
  return true;
}

bool Console::back(const std::string& args) {
  int screens = 1;
  if (!args.empty() && (!parseInt(args, screens) || screens < 1)) {
    return fail("back takes a number of screens (1 when left out)");
  }
  for (int gone = 0; gone < screens; ++gone) {
    const std::string refused = backOnce();
    if (refused.empty()) {
      driver_.wait(0);
      continue;
    }
    if (gone == 0) return fail(refused);
    return fail("went back " + std::to_string(gone) + " of " + args + " screens; then " + refused);
  }
  return true;
}

std::string Console::backOnce() {
  if (auto* nav = driver_.navigationController(); nav && nav->viewControllers().size() > 1) {
    // A person goes back by the bar's back button: a screen that hides the bar (the box
    // screens) is left by its own controls.
    if (nav->isNavigationBarHidden()) return "the screen has no back button (its navigation bar is hidden)";
    nav->popViewController(false);
    return {};
  }
  if (ViewController* p = driver_.presentedController()) {
    p->dismissViewController(false);
    return {};
  }
  return "nowhere to go back to";
}

}  // namespace platform
