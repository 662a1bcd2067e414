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

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clipboard/clipboard.h"
#include "input/run/multiline.h"
#include "input/run/print_above.h"
#include "input/text/text_units.h"

namespace py = pybind11;

namespace {

// Python's handlers run while a run waits, as they do in input(): a handler
// that raises ends the run with its exception, the terminal given back.
input::RunHooks python_hooks(input::Completer completions) {
  return {.check_signals =
              [] {
                py::gil_scoped_acquire gil;
                if (PyErr_CheckSignals() != 0) throw py::error_already_set();
              },
          .completions = std::move(completions),
          .history_file = {},
          .history_size = input::default_history_size,
          // a history file that fails is a RuntimeWarning: the call goes on without it
          .warn =
              [](const std::string& message) {
                py::gil_scoped_acquire gil;
                if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0) throw py::error_already_set();
              }};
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
  "completions: Tab's words (any iterable of str), or a callable (text, cursor) -> iterable of str whose words " \
  "replace the word before the cursor."

// A text that becomes the editor's (the initial text, a history entry) must
// be UTF-8, as a str always is: the text returned is decoded strictly, and a
// stray byte is no character to show. Refused before the terminal is touched.
void require_utf8(std::string_view text, const std::string& what) {
  const std::size_t at = input::first_invalid_utf8(text);
  if (at == std::string_view::npos) return;
  static constexpr char digits[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(text[at]);
  const std::string hex = {'0', 'x', digits[byte >> 4], digits[byte & 0xF]};
  throw py::value_error(what + " is not valid UTF-8: byte " + hex + " at offset " + std::to_string(at));
}

using HistoryArg = std::optional<py::typing::Iterable<py::str>>;
using CompletionsArg = std::optional<py::typing::Union<
    py::typing::Iterable<py::str>, py::typing::Callable<py::typing::Iterable<py::str>(py::str, py::int_)>>>;

// A str's UTF-8 as it is: an ASCII one lends its own bytes, any other is
// encoded once into `keep` (a lone surrogate raises UnicodeEncodeError).
std::string_view str_utf8(const py::handle item, py::object& keep) {
  Py_ssize_t size = 0;
  const char* data = nullptr;
  if (PyUnicode_IS_ASCII(item.ptr())) {
    data = PyUnicode_AsUTF8AndSize(item.ptr(), &size);
  } else {
    keep = py::reinterpret_steal<py::object>(PyUnicode_AsUTF8String(item.ptr()));
    if (keep) {
      data = PyBytes_AS_STRING(keep.ptr());
      size = PyBytes_GET_SIZE(keep.ptr());
    }
  }
  if (data == nullptr) throw py::error_already_set();
  return {data, static_cast<std::size_t>(size)};
}

// Any iterable of texts, read once into the editor's own list; a str or
// bytes is one text, not a history, and is refused. A list's ASCII str
// entries are lent, not copied: `keep` holds them (a tuple of the list's
// items, which no change to the list touches) until the call returns.
input::EntryList history_entries(const HistoryArg& history, py::object& keep) {
  input::EntryList entries;
  if (!history) return entries;
  if (py::isinstance<py::str>(*history) || py::isinstance<py::bytes>(*history)) {
    throw py::type_error("history must be an iterable of str, not a single text");
  }
  py::object encoded;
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
      if (PyUnicode_IS_ASCII(item)) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(item, &size);
        if (data == nullptr) throw py::error_already_set();
        entries.push_back_lent({data, static_cast<std::size_t>(size)});
      } else {
        entries.push_back(str_utf8(item, encoded));
      }
    }
    if (i == n) return entries;
    // not all str: the general way below, with its checks
    entries = {};
    keep = py::object();
  }
  const Py_ssize_t hint = PyObject_LengthHint(history->ptr(), 0);
  if (hint < 0) throw py::error_already_set();
  entries.reserve(static_cast<std::size_t>(hint), 0);
  for (const py::handle item : *history) {
    // a str is UTF-8 by construction: no check, no message made
    if (PyUnicode_Check(item.ptr())) {
      entries.push_back(str_utf8(item, encoded));
      continue;
    }
    if (!py::isinstance<py::bytes>(item) && !py::isinstance<py::bytearray>(item)) {
      throw py::type_error("history entries must be str, not " +
                           py::type::of(item).attr("__name__").cast<std::string>());
    }
    const auto text = py::cast<std::string>(item);
    if (input::first_invalid_utf8(text) != std::string_view::npos) {
      require_utf8(text, "history entry " + std::to_string(entries.size()));
    }
    entries.push_back(text);
  }
  return entries;
}

// The words of a callable's answer or of a list; a str or bytes is one text,
// not words, and is refused.
std::vector<std::string> completion_words(const py::handle words, const char* what) {
  if (py::isinstance<py::str>(words) || py::isinstance<py::bytes>(words)) {
    throw py::type_error(std::string(what) + " must be an iterable of str, not a single text");
  }
  std::vector<std::string> out;
  py::object keep;
  const Py_ssize_t hint = PyObject_LengthHint(words.ptr(), 0);
  if (hint < 0) throw py::error_already_set();
  out.reserve(static_cast<std::size_t>(hint));
  for (const py::handle item : py::iter(words)) {
    if (PyUnicode_Check(item.ptr())) {
      out.emplace_back(str_utf8(item, keep));
      continue;
    }
    if (!py::isinstance<py::str>(item) && !py::isinstance<py::bytes>(item) && !py::isinstance<py::bytearray>(item)) {
      throw py::type_error(std::string(what) + " must be str, not " +
                           py::type::of(item).attr("__name__").cast<std::string>());
    }
    out.push_back(py::cast<std::string>(item));
  }
  return out;
}

// A callable is called at each Tab, with the lock taken for the call: the
// run holds no lock. Its reference is let go of with the lock held, wherever
// the run drops its copy. An exception it raises ends the run with it.
input::Completer python_completer(py::object fn) {
  const std::shared_ptr<py::object> held(new py::object(std::move(fn)), [](py::object* p) {
    const py::gil_scoped_acquire lock;
    delete p;
  });
  return [held](std::string_view text, std::size_t cursor) {
    const py::gil_scoped_acquire lock;
    // the cursor as Python counts it: code points before it
    std::size_t index = 0;
    for (std::size_t i = 0; i < cursor && i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++index;
    }
    const py::object words = (*held)(py::str(text.data(), text.size()), index);
    if (words.is_none()) return std::vector<std::string>();
    return completion_words(words, "completions results");
  };
}

// A callable, or an iterable of words read once into the run's own list.
input::Completer make_completer(const CompletionsArg& completions) {
  if (!completions) return {};
  if (PyCallable_Check(completions->ptr()) != 0) return python_completer(*completions);
  if (!py::isinstance<py::iterable>(*completions)) {
    throw py::type_error("completions must be an iterable of str or a callable, not " +
                         py::type::of(*completions).attr("__name__").cast<std::string>());
  }
  return input::word_list_completer(completion_words(*completions, "completions"));
}

}  // namespace

PYBIND11_MODULE(_kova_prompt, m) {
  m.doc() = "KOVA Prompt - Input and Clipboard Python Bindings (Native Extension)";

  auto clip = m.def_submodule("clipboard", "Clipboard operations");
  // The text is a view of the Python object's bytes; the lock stays held, so
  // the object cannot change while the tool reads it.
  clip.def(
      "set_text",
      [](std::string_view text, bool warn_tty, bool debug) {
        return clipboard::set_text(text, {.warn_tty = warn_tty, .debug = debug});
      },
      py::arg("text"), py::arg("warn_tty") = true, py::arg("debug") = false, "Set text to system clipboard");
  clip.def(
      "get_text",
      [](bool warn_tty, bool debug) { return clipboard::get_text({.warn_tty = warn_tty, .debug = debug}); },
      py::arg("warn_tty") = true, py::arg("debug") = false, "Get text from system clipboard");

  auto in = m.def_submodule("input", "Multiline input operations");
  // Arguments arrive as owned std::string / std::vector copies: nothing of
  // Python's is touched once the lock is released.
  in.def(
      "multiline_input",
      [](std::string prompt, int timeout_ms, const HistoryArg& history, const CompletionsArg& completions,
         const HistoryFileArg& history_file, long long history_size) {
        py::object lent;
        auto entries = history_entries(history, lent);
        auto hooks = python_hooks(make_completer(completions));
        add_history_file(hooks, history_file, history_size);
        return run_editor_released([&] { return input::multiline_input(prompt, timeout_ms, std::move(entries), hooks); });
      },
      py::arg("prompt"), py::arg("timeout_ms") = 0, py::kw_only(), py::arg("history") = py::none(),
      py::arg("completions") = py::none(),
      py::arg("history_file") = py::none(), py::arg("history_size") = 10000,
      "Get multiline input from user with the given prompt.\n"
      "timeout_ms: if > 0, returns get_timeout_sentinel() after this many ms of idle.\n"
      "Ctrl+C raises KeyboardInterrupt.\n"
      HISTORY_DOC "\n" HISTORY_FILE_DOC "\n" COMPLETIONS_DOC);
  in.def(
      "multiline_edit",
      [](std::string prompt, std::string initial, bool enter_newline, int timeout_ms, const HistoryArg& history,
         const CompletionsArg& completions, const HistoryFileArg& history_file, long long history_size) {
        require_utf8(initial, "initial");
        py::object lent;
        auto entries = history_entries(history, lent);
        auto hooks = python_hooks(make_completer(completions));
        add_history_file(hooks, history_file, history_size);
        return run_editor_released([&] {
          return input::multiline_edit(prompt, std::move(initial), enter_newline, timeout_ms, std::move(entries),
                                       hooks);
        });
      },
      py::arg("prompt"), py::arg("initial"), py::arg("enter_newline") = true, py::arg("timeout_ms") = 0,
      py::kw_only(), py::arg("history") = py::none(), py::arg("completions") = py::none(),
      py::arg("history_file") = py::none(), py::arg("history_size") = 10000,
      "Edit existing text with multiline input.\n"
      "Ctrl+A returns get_editing_aborted_sentinel() to abort editing.\n"
      "timeout_ms: if > 0, returns get_timeout_sentinel() after this many ms of idle.\n"
      "Ctrl+C raises KeyboardInterrupt.\n"
      HISTORY_DOC "\n" HISTORY_FILE_DOC "\n" COMPLETIONS_DOC);
  in.def(
      "multiline_input_autoreturn",
      [](std::string prompt, std::vector<std::string> options, int timeout_ms, const HistoryArg& history,
         const CompletionsArg& completions, const HistoryFileArg& history_file, long long history_size) {
        py::object lent;
        auto entries = history_entries(history, lent);
        auto hooks = python_hooks(make_completer(completions));
        add_history_file(hooks, history_file, history_size);
        return run_editor_released([&] {
          return input::multiline_input_autoreturn(prompt, options, timeout_ms, std::move(entries), hooks);
        });
      },
      py::arg("prompt"), py::arg("options"), py::arg("timeout_ms") = 0, py::kw_only(),
      py::arg("history") = py::none(), py::arg("completions") = py::none(),
      py::arg("history_file") = py::none(), py::arg("history_size") = 10000,
      "Get multiline input with auto-return on matching options.\n"
      "timeout_ms: if > 0, returns get_timeout_sentinel() after this many ms of idle.\n"
      "Ctrl+C raises KeyboardInterrupt.\n"
      HISTORY_DOC "\n" HISTORY_FILE_DOC "\n" COMPLETIONS_DOC);
  // The text is a view of the Python object's bytes, which the call keeps
  // alive; while a run is active it is only copied into the queue.
  in.def(
      "print_above",
      [](std::string_view text) {
        if (input::queue_above(text)) return;
        // No run: as print(text, end="") would, after what sys.stdout holds.
        const py::object out = py::module_::import("sys").attr("stdout");
        if (!out.is_none()) out.attr("flush")();
        int error = 0;
        {
          py::gil_scoped_release release;
          error = input::print_above(text, 1);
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
