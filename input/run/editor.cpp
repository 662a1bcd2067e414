#include "input/run/editor.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "clipboard/clipboard.h"
#include "input/document/paste.h"
#include "input/keys/keys.h"
#include "input/render/layout.h"
#include "input/render/screen.h"
#include "input/render/display_text.h"
#include "input/run/completion_worker.h"
#include "input/run/display.h"
#include "input/run/external_editor.h"
#include "input/run/modes.h"
#include "input/run/print_above.h"
#include "input/run/session.h"
#include "input/terminal/draw.h"
#include "input/terminal/fatal_signals.h"
#include "input/terminal/io.h"
#include "input/terminal/key_reader.h"
#include "input/terminal/keyboard.h"
#include "input/terminal/live.h"
#include "input/terminal/terminal.h"
#include "input/terminal/terminal_kind.h"
#include "input/terminal/waker.h"

namespace input {
namespace {

using Clock = std::chrono::steady_clock;

// While a submit waits for a clipboard read, how often Ctrl+C is looked for.
constexpr int pending_submit_wait_ms = 60;
// Keys typed right after a Tab wait this long for its answer, so that Tab
// and Enter typed together complete and then submit, as with a completer
// that answers at once; after it they act, and the answer is dropped.
constexpr auto completion_hold = std::chrono::milliseconds(200);
constexpr int idle_wait_ms = 60000;
// Keys that keep coming after a burst (a paste without markers, squeezed
// through the terminal's small input buffer) join it: the frame waits for a
// pause this long, but is drawn at least this often while they last.
constexpr auto burst_pause = std::chrono::milliseconds(2);
constexpr auto burst_frame_interval = std::chrono::milliseconds(50);

std::once_flag locale_once;

// One run at a time: two would share the terminal, and the second would
// save the first one's raw attributes and "restore" them.
std::atomic<bool> run_active{false};

struct RunSlot {
  RunSlot() {
    if (run_active.exchange(true)) {
      throw std::runtime_error("another editing run is active: one run at a time");
    }
  }
  ~RunSlot() { run_active.store(false); }
  RunSlot(const RunSlot&) = delete;
  RunSlot& operator=(const RunSlot&) = delete;
};

// Gives the bytes the run read and did not use to the next run, on every
// way out.
struct HandOver {
  KeyReader& reader;
  std::string* to;
  ~HandOver() {
    if (to != nullptr) *to = reader.take_unread();
  }
};

const char* from_environment(const char* name) { return std::getenv(name); }

std::int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A clipboard read by the system's tool on a thread of its own; the text is
// looked at as it comes, so a clean one lands without another pass once the
// tool has ended.
class ToolRead : public ClipboardRead {
 public:
  ToolRead(Waker& waker, bool images)
      : read_([&waker] { waker.wake(); }, [this](std::string_view piece) { check_.add(piece); }, images) {}
  bool done() const override { return read_.done(); }
  std::optional<std::string> take() override { return read_.take(); }
  std::optional<ClipboardImage> take_image() override {
    std::optional<clipboard::Image> image = read_.take_image();
    if (!image) return std::nullopt;
    return ClipboardImage{std::move(image->data), std::move(image->mime)};
  }
  bool clean() const override { return check_.clean(); }

 private:
  PasteCheck check_;  // written by the read's thread until it is done; outlives it
  clipboard::BackgroundRead read_;
};

// While the run lives, the host's controls wake it; once it is over they
// change nothing.
struct ControlsAttached {
  CallControls* controls;
  ControlsAttached(CallControls* c, const Waker& waker) : controls(c) {
    if (controls != nullptr) controls->attach(waker);
  }
  ~ControlsAttached() {
    if (controls != nullptr) controls->detach();
  }
  ControlsAttached(const ControlsAttached&) = delete;
  ControlsAttached& operator=(const ControlsAttached&) = delete;
};

// One editing run: the terminal's modes, the session, and the screen.
// Members are destroyed in reverse order: the clipboard read is stopped and
// waited for while the terminal is still raw, the unread bytes are handed
// over, then the keyboard and bracketed paste go off, the attributes are
// restored, text printed and not yet drawn is written after the block, and
// last the fatal signals are the host's again, on every way out.
class Run : private SessionHost {
 public:
  Run(std::string_view prompt, Document doc, const EditorOptions& options)
      : options_(options),
        prompt_(prompt),
        in_(options.input_fd),
        out_(options.output_fd),
        fatal_(out_, clipboard::kill_reads_in_flight),
        display_(waker_, out_,
                 RewrapKind(terminal_rewraps(), terminal_rewraps_once_scrolled(from_environment),
                            terminal_keeps_wrap_marks(from_environment)),
                 [this] { update_restore(); }),
        raw_(in_),
        paste_mode_(out_),
        keyboard_(out_, keyboard_wanted(from_environment)),
        reader_(in_, options.unread_input != nullptr ? std::exchange(*options.unread_input, {}) : std::string()),
        hand_over_{reader_, options.unread_input},
        session_(std::move(doc), options, *this),
        controls_(options.controls.get(), waker_) {
    session_.set_status(options.status);
    if (options.completions && options.completer_may_block) {
      completer_.emplace(options.completions, [this] { waker_.wake(); });
    }
    fatal_.set_attributes(in_, raw_.saved);
    update_restore();
    keyboard_.switch_on();  // known from an earlier run
    use_synchronized_output(keyboard_.synchronized_output());
    // where the block starts, for a terminal whose re-flow depends on its scrollback
    position_asked_ = display_.wants_start_row();
    if (position_asked_) write_or_fail(out_, cursor_position_question);
    // known to answer from an earlier run, the terminal is asked now
    if (!keyboard_.asking()) start_width_probe();
  }

  EditorResult go() {
    try {
      for (;;) {
        if (take_controls()) return end(Ending::Ended);
        if (session_.reading() && session_.take_read()) last_activity_ = Clock::now();
        take_completions();
        redraw();
        if (session_.waiting_to_submit()) {
          if (!session_.reading()) return end(Ending::Submit);
          if (interrupted_within(pending_submit_wait_ms)) return end(Ending::Interrupt);
          continue;
        }
        if (session_.matches_option()) {
          if (session_.submit()) return end(Ending::Submit);
          continue;
        }
        if (session_.waiting_for_completions() && Clock::now() < hold_keys_until_) {
          // the answer wakes the wait
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(hold_keys_until_ - Clock::now());
          if (interrupted_within(static_cast<int>(left.count()))) return end(Ending::Interrupt);
          continue;
        }
        if (auto ending = wait_and_take_keys()) return end(*ending);
      }
    } catch (...) {
      // An error leaves the block as an ending does, so what the caller
      // prints next starts on a clean line; a second failure changes nothing.
      try {
        close_modes();
      } catch (...) {
      }
      try {
        leave_frame(display_.screen(), out_);
      } catch (...) {
      }
      try {
        update_restore();
      } catch (...) {
      }
      throw;
    }
  }

 private:
  // Only Ctrl+C is taken while the run waits for a read or an answer: true
  // when it came within ms. A wake or a signal ends the wait sooner.
  bool interrupted_within(int ms) {
    if (reader_.wait_for_interrupt(ms, waker_.fd(), options_.signal_fd)) return true;
    waker_.clear();
    check_signals();
    return false;
  }

  // Waits for keys (or the time-out, a change of the window, a read that
  // finished) and takes every key already there: a burst costs one frame.
  // None: the loop goes on; an ending: the run ends so.
  std::optional<Ending> wait_and_take_keys() {
    for (;;) {
      int limit = idle_wait_ms;
      const bool timeout_enabled = options_.timeout_ms >= 1 && !session_.reading();
      if (timeout_enabled) {
        const std::int64_t remaining = options_.timeout_ms - elapsed_ms(last_activity_);
        if (remaining < 1) return Ending::TimedOut;
        limit = static_cast<int>(remaining);
      }
      limit = display_.wait_ms(limit);
      const WaitEnd wake = wait_watching(
          [&](int ms) {
            const WaitEnd end = reader_.wait(ms, waker_.fd(), options_.signal_fd);
            // At a signal, and at least every watch interval (for a host
            // with no signal_fd): not at each key or wake.
            if (end == WaitEnd::Signal || end == WaitEnd::TimedOut ||
                Clock::now() - signals_checked_ >= std::chrono::milliseconds(watch_interval_ms)) {
              check_signals();
            }
            return end;
          },
          out_, limit, display_.screen(), display_.window(), raw_);
      if (wake == WaitEnd::Input) break;
      // Whatever woke it (a window signal too) is looked at now or at the
      // redraw: left set, it would end every wait at once until then.
      waker_.clear();
      // a signal alone changes nothing on the screen
      const bool woken = wake == WaitEnd::Woken || wake == WaitEnd::Signal;
      if (woken && (!session_.reading() || !session_.read_done()) && !display_.printed_pending() &&
          !(completer_ && completer_->answered()) && !controls_pending()) {
        continue;
      }
      if (wake == WaitEnd::TimedOut && timeout_enabled && elapsed_ms(last_activity_) >= options_.timeout_ms) {
        return Ending::TimedOut;
      }
      return std::nullopt;
    }
    return take_keys();
  }

  // A key that submits or makes a match stops the burst; the keys after
  // it stay in the reader, for this run or the next.
  std::optional<Ending> take_keys() {
    const auto burst_start = Clock::now();
    std::size_t keys = 0;
    for (;;) {
      // the keys read together arrived together: one look at the clock
      // for all of them (a key that took long, Ctrl+G, sets its own time)
      const auto arrived = Clock::now();
      while (auto event = reader_.next()) {
        if (const Reply* reply = std::get_if<Reply>(&*event)) {
          // the terminal's replies are no keys: no activity, no edit
          if (keyboard_.on_reply(*reply)) {
            update_restore();
            keyboard_.switch_on();
          }
          use_synchronized_output(keyboard_.synchronized_output());
          if (reply->kind == Reply::Kind::CursorPosition) on_cursor_position(*reply);
          // a terminal that answers: how wide it draws pictographs is asked next
          if (reply->kind == Reply::Kind::DeviceAttributes) start_width_probe();
          continue;
        }
        last_activity_ = std::max(last_activity_, arrived);
        ++keys;
        const KeyOutcome outcome = session_.on_key(std::get<KeyEvent>(*event));
        // A mode closed by this burst may still show: drawn away while the
        // text is here, before an ending takes it or a submit waits.
        if (outcome.ending != Ending::None) {
          close_modes();
          return outcome.ending;
        }
        if (session_.frame_had_rows() && session_.waiting_to_submit()) redraw();
        // the keys after a Tab wait for its answer a moment
        if (outcome.draw_first || session_.waiting_for_completions()) return std::nullopt;
      }
      // a single key (a person typing) is drawn at once
      if (keys < 2 || Clock::now() - burst_start >= burst_frame_interval ||
          !reader_.wait(static_cast<int>(burst_pause.count()))) {
        return std::nullopt;
      }
    }
  }

  // An ending leaves no mode's rows and no status on the screen: the text
  // is drawn without them first.
  void close_modes() {
    session_.close_modes();
    session_.set_status({});
    if (session_.frame_had_rows()) redraw();
  }

  // An answer to the run's question of where the block starts, or to the
  // probe of pictograph widths.
  void on_cursor_position(const Reply& at) {
    if (position_asked_) {
      position_asked_ = false;
      display_.on_start_row(at.row);
      return;
    }
    if (width_probe_ && width_probe_->on_position(at.column)) {
      width_probe_.reset();
      note_edit(session_.viewport(), 0);  // pictographs of a kind now shown are laid out again
    }
  }

  // Once per process, where the terminal answers: the samples go on the
  // cursor's row, which is erased after them and drawn again whole with the
  // next frame (a lone ESC is no row's text). A row too narrow for the
  // widest a terminal may draw them leaves it to a later run.
  void start_width_probe() {
    if (width_probe_ || !WidthProbe::wanted() || !keyboard_wanted(from_environment)) return;
    if (read_terminal_size(out_).columns < WidthProbe::columns_needed) return;
    width_probe_.emplace();
    write_or_fail(out_, WidthProbe::bytes());
    ScreenState& screen = display_.screen();
    if (screen.cursor_row < screen.rows.size()) screen.rows[screen.cursor_row].assign(1, '\x1b');
  }

  bool controls_pending() const { return options_.controls && options_.controls->pending(); }

  // What the host changed from its other threads: drawn with the next
  // frame. True when it asked the run to end.
  bool take_controls() {
    if (!options_.controls) return false;
    CallControls::Changes changes = options_.controls->take();
    if (changes.status) session_.set_status(std::move(*changes.status));
    if (changes.prompt) {
      prompt_ = std::move(*changes.prompt);
      session_.prompt_changed();
    }
    return changes.end;
  }

  void redraw() {
    // time spent stopped is no idle time at the terminal
    if (take_back_if_lost(display_.screen(), raw_, keyboard_, out_)) last_activity_ = Clock::now();
    display_.draw(frame_);
  }

  // what a fatal signal writes to give the terminal back as it stands now
  void update_restore() {
    std::string bytes = render_leave_frame(display_.screen());
    bytes += keyboard_.off_bytes();
    bytes += bracketed_paste_off;
    fatal_.set_restore_bytes(bytes);
  }

  void check_signals() {
    signals_checked_ = Clock::now();
    if (options_.check_signals) options_.check_signals();
  }

  // The completer's answer, if one came: what it threw ends the run, even
  // when the text has moved on since.
  void take_completions() {
    if (!completer_) return;
    std::optional<CompletionAnswer> answer = completer_->take();
    if (!answer) return;
    if (answer->error) std::rethrow_exception(answer->error);
    session_.take_completions(answer->text, answer->cursor, std::move(answer->candidates));
  }

  bool ask_completions(std::string_view text, std::size_t cursor) override {
    if (!completer_) return false;
    completer_->ask(std::string(text), cursor);
    hold_keys_until_ = Clock::now() + completion_hold;
    return true;
  }

  // images are read only when the host names them
  std::unique_ptr<ClipboardRead> start_clipboard_read() override {
    return std::make_unique<ToolRead>(waker_, static_cast<bool>(options_.images));
  }

  // Ctrl+Z: true when the process was stopped and continued.
  bool suspend() override {
    // keys of the same burst before this one show in the block left behind,
    // drawn for the window as it is, settled or not
    display_.draw(frame_, true);
    if (!suspend_run(display_.screen(), raw_, keyboard_, out_)) return false;
    last_activity_ = Clock::now();
    return true;
  }

  // The user's editor gets the terminal as it was before the run, the block
  // taken off; the frame is drawn anew where it was afterwards. A failure
  // shows only as the bell.
  void edit_externally(Document& doc) override {
    const bool edited = edit_in_external_editor(
        doc, in_, out_,
        [&] {
          step_aside(display_.screen(), raw_, keyboard_, out_, display_.reflow());
          update_restore();
        },
        [&] { step_back(display_.screen(), raw_, keyboard_, out_); });
    if (!edited) write_or_fail(out_, "\a");
    // the time in the editor is not idle time
    last_activity_ = Clock::now();
  }

  // The modes closed first, the text drawn as it ends, and only then taken
  // out of the session.
  EditorResult end(Ending ending) {
    close_modes();
    if (ending == Ending::Submit || ending == Ending::Ended) {
      const Document& doc = session_.document();
      display_.draw_final(frame_, [&](std::size_t columns, std::size_t) {
        const DisplayText display = build_display_text(doc.text, doc.cursor, doc.pastes);
        return build_frame(prompt_, display.text, display.cursor, columns);
      });
    } else {
      display_.leave(frame_);
    }
    update_restore();
    return result_of(ending);
  }

  EditorResult result_of(Ending ending) {
    switch (ending) {
      case Ending::Submit: {
        CollapsedPastes pastes = session_.document().pastes;
        return {.text = session_.take_text(), .pastes = std::move(pastes)};
      }
      case Ending::Interrupt:
        return {.text = session_.take_text(), .interrupted = true};
      case Ending::Ended:
        return {.text = session_.take_text(), .ended = true};
      case Ending::Abort:
        return {.aborted = true};
      case Ending::TimedOut:
      case Ending::None:
        break;
    }
    return {.timed_out = true};
  }

  const EditorOptions& options_;
  std::string prompt_;  // the host may change it while the run lives
  const int in_;
  const int out_;
  FatalSignalGuard fatal_;
  Waker waker_;
  Display display_;
  bool position_asked_ = false;            // the answer to cursor_position_question is still to come
  std::optional<WidthProbe> width_probe_;  // its answers are on their way
  RawModeGuard raw_;
  BracketedPasteMode paste_mode_;
  KeyboardMode keyboard_;
  KeyReader reader_;
  const HandOver hand_over_;
  Session session_;
  // after the waker it wakes: gone first, and a call still in progress then touches nothing of the run's
  std::optional<CompletionWorker> completer_;
  const ControlsAttached controls_;

  // the frame as the session shows it, for the window's size
  const FrameFor frame_ = [this](std::size_t columns, std::size_t rows) {
    return session_.frame(prompt_, columns, rows);
  };
  Clock::time_point signals_checked_ = Clock::now();
  Clock::time_point hold_keys_until_;
  Clock::time_point last_activity_ = Clock::now();
};

}  // namespace

EditorResult run_editor(std::string_view prompt, Document doc, const EditorOptions& options) {
  const RunSlot slot;
  std::call_once(locale_once, [] { std::setlocale(LC_CTYPE, ""); });
  Run run(prompt, std::move(doc), options);
  return run.go();
}

}  // namespace input
