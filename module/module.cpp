// The Python face of the editor and the clipboard: conversions, the
// interpreter lock around the editor, and Ctrl+C turned into KeyboardInterrupt.
#include <Python.h>

// Functions that Python 3.13 exports and earlier versions do not, used by the
// binding library. Python loads extensions with every symbol bound at once, so
// under another interpreter a strong reference would fail the load with
// "undefined symbol" before the entry function could check the version and
// say what is wrong. Weak, they resolve to null there and are never called.
#pragma weak PyThreadState_GetUnchecked
#pragma weak PyObject_ClearManagedDict
#pragma weak PyObject_VisitManagedDict
// ours: exported from 3.13 on
#pragma weak PySignal_SetWakeupFd
#pragma weak Py_IsFinalizing

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include <cerrno>
#include <climits>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clipboard/clipboard.h"
#include "input/run/multiline.h"
#include "input/run/print_above.h"
#include "input/terminal/signal_relay.h"
#include "input/text/text_units.h"
#include "module/host_controls.h"

namespace py = pybind11;

namespace {

// Any iterable of texts, taken as it came. The binding library's own check
// of an iterable calls iter() on it, which reads an iterator (or a class
// whose __iter__ starts afresh) once before the call reads it: this check
// only looks at the type, as iter() would.
bool has_iter(PyObject* o) { return Py_TYPE(o)->tp_iter != nullptr || PySequence_Check(o) != 0; }

class Texts : public py::object {
 public:
  PYBIND11_OBJECT_DEFAULT(Texts, object, has_iter)
};

// timeout_ms: an int, or what has __index__ or __int__ (never a float),
// within 32 bits. What __index__ or __int__ raises is the call's error.
struct TimeoutMs {
  int value = 0;
};

}  // namespace

namespace pybind11::detail {

template <>
struct handle_type_name<Texts> {
  static constexpr auto name = const_name("collections.abc.Iterable[str]");
};

template <>
struct type_caster<TimeoutMs> {
  PYBIND11_TYPE_CASTER(TimeoutMs, const_name("typing.SupportsInt | typing.SupportsIndex"));

  bool load(handle src, bool convert) {
    PyObject* o = src.ptr();
    if (o == nullptr || PyFloat_Check(o)) return false;
    object number;
    if (PyLong_Check(o)) {
      number = reinterpret_borrow<object>(src);
    } else if (PyIndex_Check(o)) {
      number = reinterpret_steal<object>(PyNumber_Index(o));
    } else if (convert && Py_TYPE(o)->tp_as_number != nullptr && Py_TYPE(o)->tp_as_number->nb_int != nullptr) {
      number = reinterpret_steal<object>(PyNumber_Long(o));
    } else {
      return false;
    }
    if (!number) throw error_already_set();
    int overflow = 0;
    const long v = PyLong_AsLongAndOverflow(number.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred() != nullptr) throw error_already_set();
    if (overflow != 0 || v < INT_MIN || v > INT_MAX) return false;
    value.value = static_cast<int>(v);
    return true;
  }

  static handle cast(TimeoutMs src, return_value_policy, handle) { return PyLong_FromLong(src.value); }
};

}  // namespace pybind11::detail

namespace {

// The run takes the interpreter lock only when a signal has come: another
// thread may hold the lock for seconds, and typing must not wait for it.
// Python runs handlers on its main thread alone, so only a run there watches
// for signals: while it lives Python's wake-up descriptor is the relay's,
// and the one before it (asyncio's, say) is given every byte that arrives.
class SignalWakeup {
 public:
  SignalWakeup() : previous_(PySignal_SetWakeupFd(relay_.write_fd())) { relay_.forward_to(previous_); }
  ~SignalWakeup() {
    const int now = PySignal_SetWakeupFd(previous_);
    // a handler that set a descriptor of its own during the run keeps it
    if (now != relay_.write_fd()) PySignal_SetWakeupFd(now);
    relay_.pass_on();
  }
  SignalWakeup(const SignalWakeup&) = delete;
  SignalWakeup& operator=(const SignalWakeup&) = delete;

  const input::SignalRelay& relay() const { return relay_; }

 private:
  input::SignalRelay relay_;
  const int previous_;
};

// The program is ending: the completer's thread, which may still be at work
// after its run, must not wait for the interpreter lock any more.
bool finalizing() { return Py_IsFinalizing != nullptr && Py_IsFinalizing() != 0; }

// threading's own source of its main thread's ident: importing threading
// itself would cost a program that never uses it a millisecond at start-up
bool on_main_thread() {
  const py::object main = py::module_::import("_thread").attr("_get_main_thread_ident")();
  return main.cast<unsigned long>() == PyThread_get_thread_ident();
}

// Python's handlers run while a run waits, as they do in input(): a handler
// that raises ends the run with its exception, the terminal given back.
input::RunHooks python_hooks(input::Completer completions, input::ImageLabeler images,
                             const std::optional<SignalWakeup>& wakeup) {
  input::RunHooks hooks;
  hooks.completions = std::move(completions);
  hooks.images = std::move(images);
  // a history file that fails is a RuntimeWarning: the call goes on without it
  hooks.warn = [](const std::string& message) {
    const py::gil_scoped_acquire gil;
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0) throw py::error_already_set();
  };
  if (!wakeup) return hooks;
  const input::SignalRelay& relay = wakeup->relay();
  hooks.signal_fd = relay.fd();
  hooks.check_signals = [&relay] {
    if (!relay.pass_on()) return;
    const py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  };
  return hooks;
}

// a str, bytes or os.PathLike, encoded as the system takes it
using HistoryFileArg = std::optional<std::filesystem::path>;

void add_history_file(input::RunHooks& hooks, const HistoryFileArg& path, long long size) {
  if (size < 1) throw py::value_error("history_size must be at least 1");
  hooks.history_size = static_cast<std::size_t>(size);
  if (!path) return;
  if (path->empty()) throw py::value_error("history_file must not be empty");
  hooks.history_file = path->native();
}

// Runs an editing run with the lock released (other Python threads go on
// meanwhile), then lets Python's handlers see the signals that arrived during
// it: the SIGINT raised for Ctrl+C becomes KeyboardInterrupt here.
template <class Run>
auto run_editor_released(Run&& run) {
  auto result = [&] {
    py::gil_scoped_release release;
    return run();
  }();
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  return result;
}

// The sentences every editor function's docstring ends with.
#define HISTORY_DOC \
  "history: earlier entries (any iterable of str, oldest first) that Up/Down and Page Up/Down step through and " \
  "Ctrl+R searches."

#define HISTORY_FILE_DOC \
  "history_file: a file (a path) whose entries follow history's; a submitted text is added to it. " \
  "history_size: how many of its newest entries it keeps (default 10000)."

#define COMPLETIONS_DOC \
  "completions: Tab's words (any iterable of str or of (text, description) pairs), or a callable " \
  "(text, cursor) -> such an iterable, whose words replace the word before the cursor; a description is shown " \
  "dimmed beside its word in the menu, never inserted. A callable is called on a thread of its own: typing and " \
  "Ctrl+C never wait for it.\n" \
  "completion_match: how a list's words match the word before the cursor: \"prefix\" (its head), \"substring\" " \
  "(a part of it) or \"fuzzy\" (its letters in order), the best matches first; case is ignored in the last two " \
  "unless the word typed has a capital.\n" \
  "complete_while_typing: the menu opens by itself as a word with candidates is typed, nothing selected (Enter " \
  "submits the text as typed; Tab or Down selects)."

// Where a text stops being UTF-8; "" when it is UTF-8 throughout.
std::string utf8_fault(std::string_view text) {
  const std::size_t at = input::first_invalid_utf8(text);
  if (at == std::string_view::npos) return {};
  static constexpr char digits[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(text[at]);
  const std::string hex = {'0', 'x', digits[byte >> 4], digits[byte & 0xF]};
  return "byte " + hex + " at offset " + std::to_string(at);
}

#define HOST_DOC \
  "keys: a mapping from key names (\"escape\", \"ctrl-d\", \"f5\") to action names (\"submit\", \"newline\") or to " \
  "callables given a KeyPress.\n" \
  "placeholder: shown dimmed while the text is empty. status: rows below the text; set_status changes them.\n" \
  "The KeyboardInterrupt of Ctrl+C has the text as it was in its attribute text; end_call(value) makes the call " \
  "return value."

using host_controls::HostCall;
using host_controls::KeyMap;
using host_controls::OptionalStrResult;
using host_controls::StrResult;

#define IMAGES_DOC \
  "images: a callable (data, mime) -> str called when Ctrl+V or /clip finds an image and no text on the " \
  "clipboard; the str it returns stands in the text for the image, as one unit."

// A text that becomes the editor's (the initial text, a history entry) must
// be UTF-8, as a str always is: the text returned is decoded strictly, and a
// stray byte is no character to show. Refused before the terminal is touched.
void require_utf8(std::string_view text, const std::string& what) {
  const std::string fault = utf8_fault(text);
  if (!fault.empty()) throw py::value_error(what + " is not valid UTF-8: " + fault);
}

// A str holding a lone surrogate (what os.listdir gives for a file name
// that is not UTF-8) has no UTF-8 form: its repr, cut short, and where the
// surrogate is.
std::string surrogate_fault(py::handle text) {
  const py::str repr = py::repr(text);
  const std::string shown = PyUnicode_GetLength(repr.ptr()) > 60
                                ? py::str(repr[py::slice(0, 57, 1)]).cast<std::string>() + "..."
                                : repr.cast<std::string>();
  const Py_ssize_t length = PyUnicode_GetLength(text.ptr());
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 c = PyUnicode_ReadChar(text.ptr(), i);
    if (c >= 0xD800 && c <= 0xDFFF) {
      static constexpr char digits[] = "0123456789ABCDEF";
      const std::string code = {digits[(c >> 12) & 0xF], digits[(c >> 8) & 0xF], digits[(c >> 4) & 0xF],
                                digits[c & 0xF]};
      return shown + " is not valid UTF-8: lone surrogate U+" + code + " at index " + std::to_string(i);
    }
  }
  return shown + " is not valid UTF-8";
}

// How an argument made of texts is named in what it raises.
struct TextsNames {
  const char* whole;  // "history must be an iterable of str, ..."
  const char* items;  // "history entries must be str, ..."
  const char* item;   // "history entry 3 ..."
};
constexpr TextsNames history_names{"history", "history entries", "history entry"};
constexpr TextsNames options_names{"options", "options entries", "options entry"};
constexpr TextsNames completions_names{"completions", "completions", "completions entry"};
constexpr TextsNames results_names{"completions results", "completions results", "completions results entry"};

// What becomes of an entry that cannot be the editor's text.
enum class Unfit {
  Refused,  // the call raises ValueError naming it
  Dropped,  // left out
};

// One text of an argument: a str, or bytes kept as they are (utf8: they
// must be UTF-8). None when it cannot be the editor's text, `fault` saying why.
std::optional<std::string> text_item(py::handle item, const TextsNames& names, bool utf8, std::string& fault) {
  if (PyUnicode_Check(item.ptr())) {
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(item.ptr(), &size);
    if (bytes != nullptr) return std::string(bytes, static_cast<std::size_t>(size));
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
    PyErr_Clear();
    fault = " " + surrogate_fault(item);
    return std::nullopt;
  }
  if (PyBytes_Check(item.ptr()) || PyByteArray_Check(item.ptr())) {
    std::string bytes = py::cast<std::string>(item);
    if (utf8) fault = utf8_fault(bytes);
    if (fault.empty()) return bytes;
    fault = " is not valid UTF-8: " + fault;
    return std::nullopt;
  }
  throw py::type_error(std::string(names.items) + " must be str, not " +
                       py::type::of(item).attr("__name__").cast<std::string>());
}

void refuse_text(const char* whole, py::handle texts) {
  if (py::isinstance<py::str>(texts) || py::isinstance<py::bytes>(texts)) {
    throw py::type_error(std::string(whole) + " must be an iterable of str, not a single text");
  }
}

// Any iterable of texts (str, bytes, bytearray), read once into owned bytes;
// a str or bytes is one text, not many, and is refused. utf8: every entry
// must be UTF-8; otherwise bytes are kept as they are, and only a str with
// no UTF-8 form is unfit.
std::vector<std::string> read_texts(py::handle texts, const TextsNames& names, bool utf8, Unfit unfit) {
  refuse_text(names.whole, texts);
  std::vector<std::string> out;
  std::size_t index = 0;
  for (const py::handle item : py::iter(texts)) {
    const std::size_t at = index++;
    std::string fault;
    if (std::optional<std::string> text = text_item(item, names, utf8, fault)) {
      out.push_back(std::move(*text));
    } else if (unfit == Unfit::Refused) {
      throw py::value_error(names.item + (" " + std::to_string(at)) + fault);
    }
  }
  return out;
}

// Candidates: texts as read_texts reads them, each alone or in a pair
// (text, description). A pair whose text or description cannot be text is
// unfit as a whole.
input::Candidates read_candidates(py::handle texts, const TextsNames& names, Unfit unfit) {
  refuse_text(names.whole, texts);
  input::Candidates out;
  std::size_t index = 0;
  for (const py::handle item : py::iter(texts)) {
    const std::size_t at = index++;
    std::string fault;
    std::optional<std::string> text;
    std::optional<std::string> description = std::string();
    if (PyTuple_Check(item.ptr())) {
      if (PyTuple_GET_SIZE(item.ptr()) != 2) {
        throw py::type_error(std::string(names.items) + " must be str or (text, description) pairs, not a tuple of " +
                             std::to_string(PyTuple_GET_SIZE(item.ptr())));
      }
      text = text_item(PyTuple_GET_ITEM(item.ptr(), 0), names, true, fault);
      if (text) description = text_item(PyTuple_GET_ITEM(item.ptr(), 1), names, true, fault);
    } else {
      text = text_item(item, names, true, fault);
    }
    if (text && description) {
      out.emplace_back(std::move(*text), std::move(*description));
    } else if (unfit == Unfit::Refused) {
      throw py::value_error(names.item + (" " + std::to_string(at)) + fault);
    }
  }
  return out;
}

// The history, read once. A list's str entries are lent, not copied: their
// UTF-8 stays in the str objects, which `keep` (a tuple of the list's items,
// untouched by any change to the list) holds until the call returns.
input::EntryList history_entries(const std::optional<Texts>& history, py::object& keep) {
  input::EntryList entries;
  if (!history) return entries;
  if (PyList_CheckExact(history->ptr())) {
    keep = py::reinterpret_steal<py::object>(PySequence_Tuple(history->ptr()));
    if (!keep) throw py::error_already_set();
    PyObject* items = keep.ptr();
    const Py_ssize_t n = PyTuple_GET_SIZE(items);
    entries.reserve(static_cast<std::size_t>(n), 0);
    Py_ssize_t i = 0;
    for (; i < n; ++i) {
      PyObject* item = PyTuple_GET_ITEM(items, i);
      if (!PyUnicode_Check(item)) break;
      Py_ssize_t size = 0;
      const char* data = PyUnicode_AsUTF8AndSize(item, &size);
      if (data == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::value_error(std::string(history_names.item) + " " + std::to_string(i) + " " +
                              surrogate_fault(item));
      }
      entries.push_back_lent({data, static_cast<std::size_t>(size)});
    }
    if (i == n) return entries;
    // not all str: the general way, over the same items
    entries = {};
    for (const std::string& text : read_texts(keep, history_names, true, Unfit::Refused)) entries.push_back(text);
    return entries;
  }
  for (const std::string& text : read_texts(*history, history_names, true, Unfit::Refused)) entries.push_back(text);
  return entries;
}

using CompletionItem = py::typing::Union<py::str, py::typing::Tuple<py::str, py::str>>;
using CompletionsArg = std::optional<py::typing::Union<
    py::typing::Iterable<CompletionItem>, py::typing::Callable<py::typing::Iterable<CompletionItem>(py::str, py::int_)>>>;

// A callable is called on a thread of the run's own, never the run's, with
// the lock taken there for the call: typing and Ctrl+C go on while it works.
// Its reference is let go of with the lock held, wherever the last copy is
// dropped. An exception it raises ends the run with it; a word that cannot be
// text is left out of the menu.
input::Completer python_completer(py::object fn) {
  const std::shared_ptr<py::object> held(new py::object(std::move(fn)), [](py::object* p) {
    // The interpreter is going away: a thread that waits for its lock now is
    // ended on the spot, so the callable is left as it is.
    if (finalizing()) return;
    // The completer's thread is none of Python's and must never wait for
    // the lock while the program ends: the main thread lets go of it.
    if (PyGILState_GetThisThreadState() == nullptr) {
      Py_AddPendingCall([](void* o) { delete static_cast<py::object*>(o); return 0; }, p);
      return;
    }
    const py::gil_scoped_acquire lock;
    delete p;
  });
  return [held](std::string_view text, std::size_t cursor) {
    // a call asked for just before the program ends is not made
    if (finalizing()) throw std::runtime_error("the interpreter is finalizing");
    // Taken and given back by hand: a thread that the finalizing interpreter
    // ends while it waits for the lock has nothing of ours to release.
    const PyGILState_STATE state = PyGILState_Ensure();
    input::Candidates out;
    std::exception_ptr error;
    try {
      // the cursor as Python counts it
      const py::object words = (*held)(py::str(text.data(), text.size()), host_controls::code_points(text, cursor));
      if (!words.is_none()) out = read_candidates(words, results_names, Unfit::Dropped);
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
      // the thread is being ended: it must unwind to its end
      throw;
#endif
    } catch (...) {
      error = std::current_exception();
    }
    PyGILState_Release(state);
    if (error) std::rethrow_exception(error);
    return out;
  };
}

using ImagesArg = std::optional<py::typing::Callable<py::str(py::bytes, py::str)>>;

// Called as an image lands, with the lock taken for the call; its reference
// is let go of with the lock held. What it raises ends the run with it.
input::ImageLabeler make_image_labeler(const ImagesArg& images) {
  if (!images) return {};
  if (PyCallable_Check(images->ptr()) == 0) {
    throw py::type_error("images must be a callable (data, mime) -> str, not " +
                         py::type::of(*images).attr("__name__").cast<std::string>());
  }
  const std::shared_ptr<py::object> held(new py::object(*images), [](py::object* p) {
    const py::gil_scoped_acquire lock;
    delete p;
  });
  return [held](std::string_view data, std::string_view mime) {
    const py::gil_scoped_acquire lock;
    const py::object label = (*held)(py::bytes(data.data(), data.size()), py::str(mime.data(), mime.size()));
    if (!py::isinstance<py::str>(label)) {
      throw py::type_error("images must return str, not " + py::type::of(label).attr("__name__").cast<std::string>());
    }
    return label.cast<std::string>();
  };
}

input::CompletionMatch completion_match_named(std::string_view name) {
  if (name == "prefix") return input::CompletionMatch::Prefix;
  if (name == "substring") return input::CompletionMatch::Substring;
  if (name == "fuzzy") return input::CompletionMatch::Fuzzy;
  throw py::value_error("completion_match must be \"prefix\", \"substring\" or \"fuzzy\", not " +
                        py::repr(py::str(name.data(), name.size())).cast<std::string>());
}

// A callable, or an iterable of words read once into the run's own list,
// matched as the host asks.
input::Completer make_completer(const CompletionsArg& completions, std::string_view match_name) {
  const input::CompletionMatch match = completion_match_named(match_name);
  if (!completions) return {};
  if (PyCallable_Check(completions->ptr()) != 0) {
    // a callable chooses its words itself
    if (match != input::CompletionMatch::Prefix) {
      throw py::value_error("completion_match applies to a list of words, not to a callable");
    }
    return python_completer(*completions);
  }
  if (!has_iter(completions->ptr())) {
    throw py::type_error("completions must be an iterable of str or a callable, not " +
                         py::type::of(*completions).attr("__name__").cast<std::string>());
  }
  return input::word_list_completer(read_candidates(*completions, completions_names, Unfit::Refused), match);
}

// Everything a run takes from its caller besides its texts, made with the
// lock held.
struct RunSetUp {
  py::object lent;  // keeps what the history lends alive
  input::EntryList history;
  std::optional<SignalWakeup> wakeup;
  input::RunHooks hooks;

  RunSetUp(const std::optional<Texts>& entries, const CompletionsArg& completions, const ImagesArg& images,
           const HistoryFileArg& history_file, long long history_size, std::string_view completion_match,
           bool complete_while_typing)
      : history(history_entries(entries, lent)) {
    input::Completer completer = make_completer(completions, completion_match);
    input::ImageLabeler labeler = make_image_labeler(images);
    if (on_main_thread()) wakeup.emplace();
    hooks = python_hooks(std::move(completer), std::move(labeler), wakeup);
    add_history_file(hooks, history_file, history_size);
    // a list's words are matched at once; a callable is the host's code
    hooks.completer_may_block = completions && PyCallable_Check(completions->ptr()) != 0;
    hooks.complete_while_typing = complete_while_typing;
  }
};

}  // namespace

PYBIND11_MODULE(_kova_prompt, m) {
  m.doc() = "KOVA Prompt - Input and Clipboard Python Bindings (Native Extension)";

  auto clip = m.def_submodule("clipboard", "Clipboard operations");
  // The text is copied and the lock released while the tool runs (up to its
  // time limit): other threads, an editing run's among them, go on meanwhile.
  clip.def(
      "set_text",
      [](std::string text, bool warn_tty, bool debug) {
        const py::gil_scoped_release release;
        return clipboard::set_text(text, {.warn_tty = warn_tty, .debug = debug});
      },
      py::arg("text"), py::arg("warn_tty") = true, py::arg("debug") = false, "Set text to system clipboard");
  clip.def(
      "get_text",
      [](bool warn_tty, bool debug) {
        const py::gil_scoped_release release;
        return clipboard::get_text({.warn_tty = warn_tty, .debug = debug});
      },
      py::arg("warn_tty") = true, py::arg("debug") = false, "Get text from system clipboard");
  clip.def(
      "get_types",
      [](bool debug) {
        const py::gil_scoped_release release;
        return clipboard::get_types({.debug = debug});
      },
      py::arg("debug") = false,
      "MIME types the clipboard offers; empty where the clipboard tool cannot say");
  clip.def(
      "get_image",
      [](bool debug) -> std::optional<std::pair<py::bytes, std::string>> {
        std::optional<clipboard::Image> image;
        {
          const py::gil_scoped_release release;
          image = clipboard::get_image({.debug = debug});
        }
        if (!image) return std::nullopt;
        return std::pair{py::bytes(image->data), std::move(image->mime)};
      },
      py::arg("debug") = false,
      "Get the clipboard's image as (data, mime): \"image/png\" where offered, else another image type offered;\n"
      "None when the clipboard holds no image");

  auto in = m.def_submodule("input", "Multiline input operations");
  // Arguments arrive as owned std::string / std::vector copies: nothing of
  // Python's is touched once the lock is released.
  in.def(
      "multiline_input",
      [](std::string prompt, TimeoutMs timeout_ms, const std::optional<Texts>& history,
         const CompletionsArg& completions, const ImagesArg& images, const HistoryFileArg& history_file,
         long long history_size, const std::string& completion_match, bool complete_while_typing,
         const std::optional<KeyMap>& keys, std::string placeholder, std::string status) -> StrResult {
        RunSetUp run(history, completions, images, history_file, history_size, completion_match, complete_while_typing);
        HostCall call({keys, std::move(placeholder), std::move(status)}, run.hooks);
        return call.run([&] {
          return run_editor_released([&] {
            return input::multiline_input(prompt, timeout_ms.value, std::move(run.history), run.hooks);
          });
        });
      },
      py::arg("prompt"), py::arg("timeout_ms") = 0, py::kw_only(), py::arg("history") = py::none(),
      py::arg("completions") = py::none(), py::arg("images") = py::none(), py::arg("history_file") = py::none(),
      py::arg("history_size") = 10000, py::arg("completion_match") = "prefix", py::arg("complete_while_typing") = false,
      py::arg("keys") = py::none(), py::arg("placeholder") = "", py::arg("status") = "",
      "Get multiline input from user with the given prompt.\n"
      "timeout_ms: if > 0, returns get_timeout_sentinel() after this many ms of idle.\n"
      "Ctrl+C raises KeyboardInterrupt.\n"
      HISTORY_DOC "\n" HISTORY_FILE_DOC "\n" COMPLETIONS_DOC "\n" IMAGES_DOC "\n" HOST_DOC);
  in.def(
      "multiline_edit",
      [](std::string prompt, std::string initial, bool enter_newline, TimeoutMs timeout_ms,
         const std::optional<Texts>& history, const CompletionsArg& completions, const ImagesArg& images,
         const HistoryFileArg& history_file, long long history_size, const std::string& completion_match,
         bool complete_while_typing, const std::optional<KeyMap>& keys, std::string placeholder,
         std::string status) -> OptionalStrResult {
        require_utf8(initial, "initial");
        RunSetUp run(history, completions, images, history_file, history_size, completion_match, complete_while_typing);
        HostCall call({keys, std::move(placeholder), std::move(status)}, run.hooks);
        return call.run([&] {
          return run_editor_released([&] {
            return input::multiline_edit(prompt, std::move(initial), enter_newline, timeout_ms.value,
                                         std::move(run.history), run.hooks);
          });
        });
      },
      py::arg("prompt"), py::arg("initial"), py::arg("enter_newline") = true, py::arg("timeout_ms") = 0,
      py::kw_only(), py::arg("history") = py::none(), py::arg("completions") = py::none(),
      py::arg("images") = py::none(), py::arg("history_file") = py::none(), py::arg("history_size") = 10000,
      py::arg("completion_match") = "prefix", py::arg("complete_while_typing") = false, py::arg("keys") = py::none(),
      py::arg("placeholder") = "", py::arg("status") = "",
      "Edit existing text with multiline input.\n"
      "Ctrl+A returns get_editing_aborted_sentinel() to abort editing.\n"
      "timeout_ms: if > 0, returns get_timeout_sentinel() after this many ms of idle.\n"
      "Ctrl+C raises KeyboardInterrupt.\n"
      HISTORY_DOC "\n" HISTORY_FILE_DOC "\n" COMPLETIONS_DOC "\n" IMAGES_DOC "\n" HOST_DOC);
  in.def(
      "multiline_input_autoreturn",
      [](std::string prompt, const Texts& options, TimeoutMs timeout_ms, const std::optional<Texts>& history,
         const CompletionsArg& completions, const ImagesArg& images, const HistoryFileArg& history_file,
         long long history_size, const std::string& completion_match, bool complete_while_typing,
         const std::optional<KeyMap>& keys, std::string placeholder, std::string status) -> StrResult {
        const auto matches = read_texts(options, options_names, false, Unfit::Refused);
        RunSetUp run(history, completions, images, history_file, history_size, completion_match, complete_while_typing);
        HostCall call({keys, std::move(placeholder), std::move(status)}, run.hooks);
        return call.run([&] {
          return run_editor_released([&] {
            return input::multiline_input_autoreturn(prompt, matches, timeout_ms.value, std::move(run.history),
                                                     run.hooks);
          });
        });
      },
      py::arg("prompt"), py::arg("options"), py::arg("timeout_ms") = 0, py::kw_only(),
      py::arg("history") = py::none(), py::arg("completions") = py::none(), py::arg("images") = py::none(),
      py::arg("history_file") = py::none(), py::arg("history_size") = 10000, py::arg("completion_match") = "prefix",
      py::arg("complete_while_typing") = false, py::arg("keys") = py::none(), py::arg("placeholder") = "",
      py::arg("status") = "",
      "Get multiline input with auto-return on matching options.\n"
      "timeout_ms: if > 0, returns get_timeout_sentinel() after this many ms of idle.\n"
      "Ctrl+C raises KeyboardInterrupt.\n"
      HISTORY_DOC "\n" HISTORY_FILE_DOC "\n" COMPLETIONS_DOC "\n" IMAGES_DOC "\n" HOST_DOC);
  // The text is a view of the Python object's bytes, which the call keeps
  // alive; while a run is active it is only copied into the queue, with the
  // lock held. What is written with the lock released is a copy: another
  // thread may resize a bytearray meanwhile.
  in.def(
      "print_above",
      [](std::string_view text) {
        if (input::queue_above(text)) return;
        // No run: as print(text, end="") would, after what sys.stdout holds.
        const py::object out = py::module_::import("sys").attr("stdout");
        if (!out.is_none()) out.attr("flush")();
        const std::string copy(text);
        int error = 0;
        {
          py::gil_scoped_release release;
          error = input::print_above(copy, 1);
        }
        if (error != 0) {
          errno = error;
          PyErr_SetFromErrno(PyExc_OSError);
          throw py::error_already_set();
        }
      },
      py::arg("text"),
      "Print text above the editor's block, from any thread, at any time.\n"
      "While an editing call runs, the block is taken off, the text written and the block drawn again below it;\n"
      "text without a final line feed is shown at once and continued by the next call.\n"
      "Otherwise the text is written to standard output as print(text, end=\"\") would.");
  host_controls::define(in);
  in.def(
      "get_timeout_sentinel", [] { return input::timeout_sentinel; },
      "Returns the sentinel string used to indicate an input timeout (\"KOVA_TIMEOUT_ERROR\").");
  in.def(
      "get_editing_aborted_sentinel", [] { return input::editing_aborted_sentinel; },
      "Returns the sentinel string used to indicate editing was aborted with Ctrl+A (\"EDITING_ABORTED\").");
  in.def(
      "get_help_multiline_input", [] { return input::help_multiline_input; },
      "Returns help text for multiline_input mode.");
  in.def(
      "get_help_multiline_edit", [] { return input::help_multiline_edit; },
      "Returns help text for multiline_edit mode.");
  in.def(
      "get_help_multiline_input_autoreturn", [] { return input::help_multiline_input_autoreturn; },
      "Returns help text for multiline_input_autoreturn mode.");
}
