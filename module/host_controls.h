// The host's controls of an editor call: keys=, placeholder= and status=,
// the KeyPress a bound callable is given, set_status, set_prompt and
// end_call from any thread, the draft on Ctrl+C, and the async forms.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/run/multiline.h"

// hidden, as the binding library's own types are
namespace host_controls __attribute__((visibility("hidden"))) {

namespace py = pybind11;

inline bool has_items(py::handle h) { return PyObject_HasAttrString(h.ptr(), "items") != 0; }
inline bool any_object(py::handle h) { return static_cast<bool>(h); }

// keys=: any mapping from key names to action names or callables
class KeyMap : public py::object {
 public:
  PYBIND11_OBJECT_DEFAULT(KeyMap, object, has_items)
};

// An editor function's value: its text, or what end_call gave
class StrResult : public py::object {
 public:
  PYBIND11_OBJECT_DEFAULT(StrResult, object, any_object)
};
class OptionalStrResult : public py::object {
 public:
  PYBIND11_OBJECT_DEFAULT(OptionalStrResult, object, any_object)
};

struct HostArgs {
  std::optional<KeyMap> keys;
  std::string placeholder;
  std::string status;
};

// One editor call from Python, from its arguments to its value. While it
// lives it is the call set_status, set_prompt and end_call reach. Made and
// destroyed with the interpreter lock held.
class HostCall {
 public:
  // Refuses an unknown key name or action with ValueError, before the
  // terminal is touched; fills the hooks the run is given.
  HostCall(const HostArgs& args, input::RunHooks& hooks);
  ~HostCall();
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

  // Runs the call (its lock released inside) and makes its value: the host's
  // end value, KeyboardInterrupt with the draft, or the run's own result.
  template <class Run>
  py::object run(Run&& call) {
    try {
      auto result = call();
      if (outcome_.ended) return std::exchange(end_value_, py::none());
      if (outcome_.interrupted && !raise_sigint_) raise_interrupt();
      return py::cast(std::move(result));
    } catch (py::error_already_set& e) {
      give_draft(e);
      throw;
    }
  }

  // end_call and a KeyPress's end
  void end(py::object value);
  input::CallControls& controls() { return *controls_; }
  void call_key(input::Key key, input::KeyPress& press);

 private:
  void bind(const py::object& name, const py::object& action, input::RunHooks& hooks);
  [[noreturn]] void raise_interrupt();
  void give_draft(py::error_already_set& e);

  std::shared_ptr<input::CallControls> controls_;
  input::RunHooks::Outcome outcome_;
  bool raise_sigint_ = true;
  struct Bound {
    input::Key key;
    std::string name;
    py::object callable;
  };
  std::vector<Bound> bound_;
  py::object end_value_ = py::none();
  HostCall* previous_ = nullptr;
};

// what Python counts: code points before a byte offset
std::size_t code_points(std::string_view text, std::size_t bytes);

// set_status, set_prompt, end_call, KeyPress and the async forms of the
// three editor functions, defined in the input submodule after them.
void define(py::module_& in);

}  // namespace host_controls

namespace pybind11::detail {

template <>
struct handle_type_name<host_controls::StrResult> {
  static constexpr auto name = const_name("str");
};

template <>
struct handle_type_name<host_controls::OptionalStrResult> {
  static constexpr auto name = const_name("str | None");
};

template <>
struct handle_type_name<host_controls::KeyMap> {
  static constexpr auto name =
      const_name("collections.abc.Mapping[str, str | collections.abc.Callable[[_kova_prompt.input.KeyPress], object]]");
};

}  // namespace pybind11::detail
