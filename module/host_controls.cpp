#include <Python.h>

// Weak as in module.cpp: under another interpreter the load must not fail
// before the entry function can say what is wrong.
#pragma weak PyThreadState_GetUnchecked
#pragma weak PyObject_ClearManagedDict
#pragma weak PyObject_VisitManagedDict

#include "module/host_controls.h"

#include <pybind11/eval.h>

#include <cstddef>
#include <string_view>

namespace host_controls {

std::size_t code_points(std::string_view text, std::size_t bytes) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < bytes && i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

namespace {

// The call set_status, set_prompt and end_call reach: the one whose
// arguments are converted and whose value is not made yet. Only touched
// with the interpreter lock held.
HostCall* current = nullptr;

// An async form's call, made before its thread starts: cancelling the task
// may end it before the run begins.
struct AsyncCall {
  std::shared_ptr<input::CallControls> controls = std::make_shared<input::CallControls>();
  py::object end_value = py::none();  // end_call before the call began
};
// the call this thread makes next belongs to an awaiting task
thread_local std::shared_ptr<AsyncCall> next_async;
// The async call made last, until its thread begins it: what set_status and
// end_call reach when no call is under way yet.
std::weak_ptr<AsyncCall> waiting_async;

input::CallControls* reached(py::object** end_value) {
  if (current != nullptr) {
    *end_value = nullptr;
    return &current->controls();
  }
  if (const std::shared_ptr<AsyncCall> waiting = waiting_async.lock()) {
    *end_value = &waiting->end_value;
    return waiting->controls.get();
  }
  return nullptr;
}

std::string type_name(py::handle h) { return py::type::of(h).attr("__name__").cast<std::string>(); }

py::str text_of(std::string_view text) {
  // the text as typed so far; a stray byte is no reason to lose the rest
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

// What a bound callable is given; good only while the callable runs.
struct KeyPress {
  input::KeyPress* press = nullptr;
  HostCall* call = nullptr;
  std::string key;

  input::KeyPress& live() const {
    if (press == nullptr) throw std::runtime_error("this KeyPress is over: its key's callable has returned");
    return *press;
  }
};

void define_key_press(py::module_& in) {
  py::class_<KeyPress>(in, "KeyPress", "A key bound by keys= to a callable, as the callable sees it.")
      .def_property_readonly(
          "key", [](const KeyPress& k) { return k.key; }, "The key's name, as keys= names it.")
      .def_property_readonly(
          "text", [](const KeyPress& k) { return text_of(k.live().text()); }, "The text now.")
      .def_property_readonly(
          "cursor", [](const KeyPress& k) { return code_points(k.live().text(), k.live().cursor()); },
          "The cursor's place in the text, in code points.")
      .def(
          "insert",
          [](const KeyPress& k, const py::str& text) {
            Py_ssize_t size = 0;
            const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
            if (bytes == nullptr) throw py::error_already_set();
            k.live().insert(std::string_view(bytes, static_cast<std::size_t>(size)));
          },
          py::arg("text"), "Inserts text at the cursor, as one undo step.")
      .def(
          "submit", [](const KeyPress& k) { k.live().submit(); },
          "Ends the call with the text, as Ctrl+D does.")
      .def(
          "end",
          [](const KeyPress& k, py::object value) {
            k.live().end();
            k.call->end(std::move(value));
          },
          py::arg("value") = py::none(), "Ends the call, which returns value.");
}

// The async forms run the call on a thread of their own and hand its value
// to the loop; a cancelled task ends the run at once and waits for the
// thread, so that the next call finds no run active.
constexpr const char* async_source = R"(
import asyncio
import threading

async def await_call(call, end):
    loop = asyncio.get_running_loop()
    done = loop.create_future()

    def settle(value, error):
        if done.cancelled():
            return
        if error is None:
            done.set_result(value)
        else:
            done.set_exception(error)

    def work():
        try:
            value, error = call(), None
        except BaseException as e:
            value, error = None, e
        try:
            loop.call_soon_threadsafe(settle, value, error)
        except RuntimeError:
            pass  # the loop is closed: no one awaits the call any more

    threading.Thread(target=work, name="kova-prompt-call", daemon=True).start()
    try:
        return await asyncio.shield(done)
    except asyncio.CancelledError:
        end()
        await asyncio.wait([done])
        if not done.cancelled():
            done.exception()  # taken: the task says it was cancelled
        raise
)";

py::object await_call() {
  // made at the first async call: an import without asyncio stays without it
  static py::object* fn = [] {
    py::dict scope;
    py::exec(async_source, scope);
    return new py::object(scope["await_call"]);
  }();
  return *fn;
}

void define_async(py::module_& in, const char* name, const char* sync_name) {
  const py::object sync = in.attr(sync_name);
  const std::string doc = std::string("The awaitable form of ") + sync_name +
                          ", with the same parameters, for asyncio: the loop runs on meanwhile.\n"
                          "Cancelling the awaiting task ends the call at once, the terminal restored; "
                          "Ctrl+C raises KeyboardInterrupt (with its text) from the await.";
  in.def(
      name,
      [sync](py::args args, py::kwargs kwargs) {
        auto call = std::make_shared<AsyncCall>();
        waiting_async = call;
        const py::cpp_function run([sync, args, kwargs, call]() -> py::object {
          next_async = call;
          struct Reset {
            ~Reset() { next_async.reset(); }
          } reset;
          return sync(*args, **kwargs);
        });
        const py::cpp_function end([call] { call->controls->end(); });
        return await_call()(run, end);
      },
      doc.c_str());
}

}  // namespace

// One row of keys=: the key's name, and an action's name or a callable.
void HostCall::bind(const py::object& name, const py::object& action, input::RunHooks& hooks) {
  if (!py::isinstance<py::str>(name)) {
    throw py::type_error("keys: a key's name must be str, not " + type_name(name));
  }
  const std::string key_name = name.cast<std::string>();
  const std::optional<input::Key> key = input::host_key_named(key_name);
  if (!key) {
    const std::string_view alias = input::host_key_alias_of(key_name);
    if (!alias.empty()) {
      throw py::value_error("keys: '" + key_name + "' is '" + std::string(alias) +
                            "' to the terminal and cannot be told from it; bind '" + std::string(alias) + "'");
    }
    throw py::value_error("keys: no key is named '" + key_name + "'");
  }
  if (py::isinstance<py::str>(action)) {
    const std::string action_name = action.cast<std::string>();
    const std::optional<input::Action> named = input::action_named(action_name);
    if (!named || !input::host_bindable(*named)) {
      throw py::value_error("keys: no action is named '" + action_name + "' (for '" + key_name + "')");
    }
    hooks.keys.push_back({*key, *named});
  } else if (PyCallable_Check(action.ptr()) != 0) {
    bound_.push_back({*key, key_name, action});
    hooks.keys.push_back({*key, input::Action::CallHost});
  } else {
    throw py::type_error("keys: '" + key_name + "' must name an action or be a callable taking a KeyPress, not " +
                         type_name(action));
  }
}

HostCall::HostCall(const HostArgs& args, input::RunHooks& hooks) {
  if (args.keys) {
    for (const py::handle item : args.keys->attr("items")()) {
      const py::tuple pair = py::reinterpret_borrow<py::object>(item);
      bind(pair[0], pair[1], hooks);
    }
  }
  if (next_async) {
    const std::shared_ptr<AsyncCall> async = std::exchange(next_async, nullptr);
    if (waiting_async.lock() == async) waiting_async.reset();
    controls_ = async->controls;
    end_value_ = async->end_value;
    // the task, not a signal, hears of Ctrl+C
    raise_sigint_ = false;
  } else {
    controls_ = std::make_shared<input::CallControls>();
  }
  hooks.placeholder = args.placeholder;
  hooks.status = args.status;
  hooks.controls = controls_;
  hooks.raise_sigint = raise_sigint_;
  hooks.outcome = &outcome_;
  if (!bound_.empty()) hooks.host_key = [this](input::Key key, input::KeyPress& press) { call_key(key, press); };
  previous_ = std::exchange(current, this);
}

HostCall::~HostCall() {
  if (current == this) current = previous_;
}

void HostCall::end(py::object value) {
  end_value_ = std::move(value);
  controls_->end();
}

void HostCall::call_key(input::Key key, input::KeyPress& press) {
  const py::gil_scoped_acquire gil;
  for (const Bound& b : bound_) {
    if (b.key != key) continue;
    py::object shown = py::cast(KeyPress{&press, this, b.name});
    // a KeyPress kept past its callable touches no session
    struct Over {
      py::object& shown;
      ~Over() { shown.cast<KeyPress&>().press = nullptr; }
    } over{shown};
    b.callable(shown);
    return;
  }
}

void HostCall::raise_interrupt() {
  py::object error = py::reinterpret_borrow<py::object>(PyExc_KeyboardInterrupt)();
  error.attr("text") = text_of(outcome_.draft);
  PyErr_SetObject(PyExc_KeyboardInterrupt, error.ptr());
  throw py::error_already_set();
}

void HostCall::give_draft(py::error_already_set& e) {
  if (outcome_.interrupted && e.matches(PyExc_KeyboardInterrupt)) e.value().attr("text") = text_of(outcome_.draft);
}

void define(py::module_& in) {
  define_key_press(in);
  in.def(
      "set_status",
      [](std::string text) {
        py::object* unused = nullptr;
        if (input::CallControls* controls = reached(&unused)) controls->set_status(text);
      },
      py::arg("text"),
      "Shows text on rows of its own below the running call's text, from any thread; \"\" takes them off.\n"
      "Without a running call it does nothing.");
  in.def(
      "set_prompt",
      [](std::string text) {
        py::object* unused = nullptr;
        if (input::CallControls* controls = reached(&unused)) controls->set_prompt(text);
      },
      py::arg("text"), "Changes the running call's prompt, from any thread. Without a running call it does nothing.");
  in.def(
      "end_call",
      [](py::object value) {
        if (current != nullptr) return current->end(std::move(value));
        py::object* end_value = nullptr;
        if (input::CallControls* controls = reached(&end_value)) {
          *end_value = std::move(value);
          controls->end();
        }
      },
      py::arg("value") = py::none(),
      "Ends the running call at once, from any thread, the block left as after Enter; the call returns value.\n"
      "Without a running call it does nothing.");
  define_async(in, "multiline_input_async", "multiline_input");
  define_async(in, "multiline_edit_async", "multiline_edit");
  define_async(in, "multiline_input_autoreturn_async", "multiline_input_autoreturn");
}

}  // namespace host_controls
