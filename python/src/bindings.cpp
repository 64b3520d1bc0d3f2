// SPDX-License-Identifier: MIT
// synth._synth: Synth and ExactSynth for Python, NumPy first.
//
// A thin layer over the C++ library: every sample comes from the library's
// own calls, so the bits are the C++ bits. What this file adds is what
// Python needs around them: checks that turn bad input into exceptions before
// anything is written, the buffer protocol for `out=`, lengths beyond one
// call's std::int32_t, the GIL released while a block renders, and state for
// repr, copy and pickle.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <synth/synth.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// Arguments and results that the functions below check or build themselves
// (to_rate, to_length, SampleBuffer), taken as any object as py::object is,
// but named in the signatures that help() shows with the types of the
// stubs (synth/__init__.pyi), not as "object".
bool any_object(PyObject* /*unused*/) { return true; }

class RateArgument : public py::object {
 public:
  PYBIND11_OBJECT_DEFAULT(RateArgument, py::object, any_object)
};

class CountArgument : public py::object {
 public:
  PYBIND11_OBJECT_DEFAULT(CountArgument, py::object, any_object)
};

class BufferArgument : public py::object {
 public:
  PYBIND11_OBJECT_DEFAULT(BufferArgument, py::object, any_object)
};

class DtypeArgument : public py::object {
 public:
  PYBIND11_OBJECT_DEFAULT(DtypeArgument, py::object, any_object)
};

class FrequencyArgument : public py::object {
 public:
  PYBIND11_OBJECT_DEFAULT(FrequencyArgument, py::object, any_object)
};

class FrameArgument : public py::object {
 public:
  PYBIND11_OBJECT_DEFAULT(FrameArgument, py::object, any_object)
};

class BlockResult : public py::object {
 public:
  PYBIND11_OBJECT_DEFAULT(BlockResult, py::object, any_object)
};

class StateTuple : public py::tuple {
 public:
  PYBIND11_OBJECT_DEFAULT(StateTuple, py::tuple, PyTuple_Check)
};

}  // namespace

namespace pybind11::detail {

template <>
struct handle_type_name<RateArgument> {
  static constexpr auto name = const_name("int");
};
template <>
struct handle_type_name<CountArgument> {
  static constexpr auto name = const_name("int | None");
};
template <>
struct handle_type_name<BufferArgument> {
  static constexpr auto name = const_name("numpy.ndarray | None");
};
template <>
struct handle_type_name<DtypeArgument> {
  static constexpr auto name = const_name("numpy.typing.DTypeLike");
};
template <>
struct handle_type_name<FrequencyArgument> {
  static constexpr auto name = const_name("numpy.ndarray | None");
};
template <>
struct handle_type_name<FrameArgument> {
  static constexpr auto name = const_name("int");
};
template <>
struct handle_type_name<BlockResult> {
  static constexpr auto name = const_name("numpy.ndarray");
};
template <>
struct handle_type_name<StateTuple> {
  static constexpr auto name = const_name("tuple[float, float, int, float]");
};

}  // namespace pybind11::detail

namespace {

// The longest block that one C++ call takes.
constexpr Py_ssize_t kMaxCall = std::numeric_limits<std::int32_t>::max();

// A sample rate as the C++ constructor takes it: a whole number from 1 to
// 2^32 - 1. Anything with __index__ is accepted (NumPy integers too); a float
// is not, since a rate of 44100.5 has no meaning.
std::uint32_t to_rate(const py::handle& value) {
  const py::object index =
      py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) {
    PyErr_Clear();
    throw py::type_error(
        "sample_rate must be an integer, got " +
        std::string(py::str(py::type::of(value).attr("__name__"))));
  }
  int overflow = 0;
  const long long rate = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow == 0 && rate == -1 && PyErr_Occurred() != nullptr) {
    throw py::error_already_set();
  }
  if (overflow != 0 || rate < 1 ||
      rate >
          static_cast<long long>(std::numeric_limits<std::uint32_t>::max())) {
    throw py::value_error(
        "sample_rate must be from 1 to 4294967295 samples per second, got " +
        std::string(py::str(index)));
  }
  return static_cast<std::uint32_t>(rate);
}

// A count of samples: a whole number, 0 or more.
Py_ssize_t to_length(const py::handle& value) {
  const py::object index =
      py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) {
    PyErr_Clear();
    throw py::type_error(
        "n must be an integer number of samples, got " +
        std::string(py::str(py::type::of(value).attr("__name__"))));
  }
  const Py_ssize_t length =
      PyNumber_AsSsize_t(index.ptr(), PyExc_OverflowError);
  if (length == -1 && PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    throw py::value_error("n is too large: " + std::string(py::str(index)) +
                          " samples");
  }
  if (length < 0) {
    throw py::value_error("n must be 0 or more samples, got " +
                          std::to_string(length));
  }
  return length;
}

// What a block is rendered into: the library's double samples, or its
// float calls' samples, each the double rounded to the nearest float.
enum class Item { kDouble, kFloat };

// The item type of a new block: None (NumPy's default) or anything that
// numpy.dtype() makes float64 is the double samples, float32 the floats.
Item to_item(const py::object& dtype) {
  if (dtype.is_none()) {
    return Item::kDouble;
  }
  const py::dtype type = py::dtype::from_args(dtype);
  if (type.equal(py::dtype::of<double>())) {
    return Item::kDouble;
  }
  if (type.equal(py::dtype::of<float>())) {
    return Item::kFloat;
  }
  throw py::type_error(
      "dtype must be numpy.float64 (the default) or numpy.float32, got " +
      std::string(py::str(static_cast<const py::object&>(type))));
}

// A C-contiguous buffer of native float64 items, or float32 ones where
// `floats_too`, writable where `writable`, held (and so kept from being
// resized or freed by its owner) for as long as this object lives. `name`
// is the argument's, for the messages.
class SampleBuffer {
 public:
  SampleBuffer(const py::handle& buffer, const char* name, bool writable,
               bool floats_too)
      : name_{name} {
    const std::string items = floats_too ? "float64 or float32" : "float64";
    // First a request that every buffer can answer, so that the checks can
    // say what is wrong with it; the writable request follows.
    if (PyObject_GetBuffer(buffer.ptr(), &view_, PyBUF_RECORDS_RO) != 0) {
      PyErr_Clear();
      throw py::type_error(
          name_ + " must be a " + (writable ? "writable, " : "") +
          "C-contiguous buffer of " + items + " (such as a numpy.ndarray of " +
          "dtype " + items + " or an array.array(" +
          (floats_too ? "'d' or 'f'" : "'d'") + ")), got " +
          std::string(py::str(py::type::of(buffer).attr("__name__"))));
    }
    held_ = true;
    if (holds('d', sizeof(double))) {
      item_ = Item::kDouble;
    } else if (floats_too && holds('f', sizeof(float))) {
      item_ = Item::kFloat;
    } else {
      const std::string format = view_.format != nullptr ? view_.format : "B";
      throw py::type_error(
          name_ + " must hold " + items + " items (buffer format " +
          (floats_too ? "'d' or 'f'" : "'d'") + "), got format '" + format +
          "' with itemsize " + std::to_string(view_.itemsize));
    }
    if (PyBuffer_IsContiguous(&view_, 'C') == 0) {
      throw py::value_error(
          name_ +
          " must be C-contiguous; pass a contiguous array (for instance "
          "numpy.ascontiguousarray(a))" +
          (writable ? " and copy the samples back" : ""));
    }
    if (!writable) {
      return;
    }
    if (view_.readonly != 0) {
      throw py::value_error(name_ +
                            " must be writable, got a read-only buffer");
    }
    PyBuffer_Release(&view_);
    held_ = false;
    if (PyObject_GetBuffer(
            buffer.ptr(), &view_,
            PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
      throw py::error_already_set();
    }
    held_ = true;
  }
  ~SampleBuffer() {
    if (held_) {
      PyBuffer_Release(&view_);
    }
  }
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;

  void* data() const { return view_.buf; }
  Item item() const { return item_; }
  Py_ssize_t size() const { return view_.len / view_.itemsize; }

  // Whether this buffer and `other` share any byte.
  bool overlaps(const SampleBuffer& other) const {
    const auto begin = reinterpret_cast<std::uintptr_t>(view_.buf);
    const auto other_begin = reinterpret_cast<std::uintptr_t>(other.view_.buf);
    return view_.len > 0 && other.view_.len > 0 &&
           begin < other_begin + static_cast<std::uintptr_t>(other.view_.len) &&
           other_begin < begin + static_cast<std::uintptr_t>(view_.len);
  }

 private:
  // Native items of the format `code` and `size` bytes: the code alone, or
  // with an explicit byte order that is the machine's own.
  bool holds(char code, std::size_t size) const {
    if (view_.itemsize != static_cast<Py_ssize_t>(size) ||
        view_.format == nullptr) {
      return false;
    }
    const char* format = view_.format;
    const bool little = PY_LITTLE_ENDIAN != 0;
    if (*format == '@' || *format == '=' || (*format == '<' && little) ||
        (*format == '>' && !little) || (*format == '!' && !little)) {
      ++format;
    }
    return format[0] == code && format[1] == '\0';
  }

  std::string name_;
  Py_buffer view_{};
  bool held_ = false;
  Item item_ = Item::kDouble;
};

// Renders `length` samples into `out` in calls of at most `max_call`
// samples each: generate_buffer (when `restart`) then continue_buffer, which
// give the same bits as one call over the whole length; with `frequency`,
// the per-sample frequency call, which never restarts, reading
// frequency[0 .. length - 1] alongside. The block renders with the GIL
// released, on a copy of the oscillator, so that another thread may use the
// Python object meanwhile without touching memory that this one writes; the
// phase that the block leaves (and the frequency, which the per-sample call
// sets) is stored back afterwards, with the GIL held again.
template <class Oscillator, class Sample>
void render(Oscillator& oscillator, Sample* out, Py_ssize_t length,
            bool restart, const double* frequency, Py_ssize_t max_call) {
  Oscillator local = oscillator;
  {
    const py::gil_scoped_release release;
    if (restart) {
      const Py_ssize_t first = std::min(length, max_call);
      local.generate_buffer(out, static_cast<std::int32_t>(first));
      out += first;
      length -= first;
    }
    while (length > 0) {
      const Py_ssize_t part = std::min(length, max_call);
      if (frequency != nullptr) {
        local.continue_buffer(out, static_cast<std::int32_t>(part), frequency);
        frequency += part;
      } else {
        local.continue_buffer(out, static_cast<std::int32_t>(part));
      }
      out += part;
      length -= part;
    }
  }
  oscillator.phase = local.phase;
  if (frequency != nullptr) {
    oscillator.frequency = local.frequency;
  }
}

template <class Oscillator>
void render_items(Oscillator& oscillator, void* out, Item item,
                  Py_ssize_t length, bool restart, const double* frequency,
                  Py_ssize_t max_call) {
  if (item == Item::kFloat) {
    render(oscillator, static_cast<float*>(out), length, restart, frequency,
           max_call);
  } else {
    render(oscillator, static_cast<double*>(out), length, restart, frequency,
           max_call);
  }
}

// generate_buffer and continue_buffer as Python sees them: n samples into a
// new array of `dtype`, or as many as `out` holds into `out`, which is
// returned; with `frequency` (continue_buffer only), one sample per
// frequency, into a new array or into an `out` of the same length.
template <class Oscillator>
py::object render_block(Oscillator& oscillator, const py::object& n,
                        const py::object& dtype, const py::object& out,
                        const py::object& frequency, bool restart,
                        Py_ssize_t max_call, const char* name) {
  if (!out.is_none() && !(n.is_none() && dtype.is_none())) {
    throw py::type_error(std::string(name) +
                         "() takes either n (and dtype=) or out=, not both");
  }
  if (!frequency.is_none() && !n.is_none()) {
    throw py::type_error(std::string(name) +
                         "() takes either n or frequency=, whose length is "
                         "the block's, not both");
  }
  if (out.is_none() && n.is_none() && frequency.is_none()) {
    throw py::type_error(std::string(name) +
                         "() needs n, a number of samples, or out=, a "
                         "float64 or float32 buffer to fill");
  }
  std::optional<SampleBuffer> frequencies;
  if (!frequency.is_none()) {
    frequencies.emplace(frequency, "frequency", false, false);
  }
  const auto* per_sample =
      frequencies ? static_cast<const double*>(frequencies->data()) : nullptr;
  if (out.is_none()) {
    const Item item = to_item(dtype);
    const Py_ssize_t length = frequencies ? frequencies->size() : to_length(n);
    py::array samples = item == Item::kFloat
                            ? py::array(py::array_t<float>(length))
                            : py::array(py::array_t<double>(length));
    render_items(oscillator, samples.mutable_data(), item, length, restart,
                 per_sample, max_call);
    return std::move(samples);
  }
  const SampleBuffer buffer(out, "out", true, true);
  std::vector<double> copy;
  if (frequencies) {
    if (frequencies->size() != buffer.size()) {
      throw py::value_error(
          "out holds " + std::to_string(buffer.size()) +
          " samples and frequency " + std::to_string(frequencies->size()) +
          ": continue_buffer() takes one frequency per sample");
    }
    // Samples written over frequencies not yet read would change them: an
    // `out` that shares memory with `frequency` gets a copy of the latter.
    if (frequencies->overlaps(buffer)) {
      copy.assign(per_sample, per_sample + frequencies->size());
      per_sample = copy.data();
    }
  }
  render_items(oscillator, buffer.data(), buffer.item(), buffer.size(), restart,
               per_sample, max_call);
  return out;
}

std::string float_repr(double x) { return py::repr(py::float_(x)); }

template <class Oscillator>
std::string repr_of(const Oscillator& oscillator, const char* name) {
  return std::string("<synth.") + name +
         " frequency=" + float_repr(oscillator.frequency) +
         " amplitude=" + float_repr(oscillator.amplitude) +
         " sample_rate=" + std::to_string(oscillator.sample_rate) +
         " phase=" + float_repr(oscillator.phase) + ">";
}

// The state that copy and pickle carry: the four fields, the phase
// included, so that a restored oscillator continues the stream where this
// one stands.
template <class Oscillator>
StateTuple state_of(const Oscillator& oscillator) {
  return StateTuple(py::make_tuple(oscillator.frequency, oscillator.amplitude,
                                   oscillator.sample_rate, oscillator.phase));
}

template <class Oscillator>
Oscillator from_state(const StateTuple& state) {
  if (state.size() != 4) {
    throw py::value_error(
        "an oscillator's state is (frequency, amplitude, sample_rate, "
        "phase), got " +
        std::to_string(state.size()) + " items");
  }
  Oscillator oscillator{state[0].cast<double>(), state[1].cast<double>(),
                        to_rate(state[2])};
  oscillator.phase = state[3].cast<double>();
  return oscillator;
}

// Pickle's own recipe for protocols 2 and later (an instance made with
// copyreg.__newobj__, then given its state), for every protocol: the
// bindings can set the state of a new instance only, and protocols 0 and 1
// would otherwise try to build one in a way that this type does not allow.
template <class Oscillator>
py::tuple reduce(const py::object& self) {
  return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"),
                        py::make_tuple(py::type::of(self)),
                        state_of(self.cast<const Oscillator&>()));
}

constexpr const char* kGenerateBufferDoc =
    R"(Restart the phase at 0.0 and render a block: generate_buffer(n) returns a
new numpy.ndarray of n float64 samples, generate_buffer(n, dtype=numpy.float32)
one of float32 samples, each the float64 sample rounded to the nearest
float32 (as astype(numpy.float32) rounds it); generate_buffer(out=a) fills
the whole of `a` (any writable, C-contiguous float64 or float32 buffer: a
NumPy array, an array.array('d') or ('f'), a memoryview) in place, without a
copy, and returns `a`. The samples are bit for bit those of as many
generate() calls, rounded so for float32; the phase is left where the last
sample's advance put it, whichever the type. With n = 0 or an empty `out`
only the phase is reset. The GIL is released while the block renders.

Raises ValueError for a negative n, TypeError for a dtype other than float64
and float32 or an `out` that is not a float64 or float32 buffer, ValueError
for one that is read-only or not C-contiguous; nothing is written then.)";

constexpr const char* kContinueBufferDoc =
    R"(Render a block from the current phase, without a restart, so that
consecutive calls give one continuous waveform: continue_buffer(n) returns a
new numpy.ndarray of n float64 samples (dtype=numpy.float32 for float32),
continue_buffer(out=a) fills the whole of `a` in place and returns it. Bit
for bit the samples of as many generate() calls, leaving the phase where
they would. The GIL is released while the block renders.

continue_buffer(frequency=f) takes a frequency per sample from `f`, a
C-contiguous float64 buffer (read only): one sample per frequency, into a
new array (dtype= as above) or into an `out` of the same length. Sample k is
bit for bit what set_frequency(f[k]) followed by generate() returns, so f[k]
drives the advance after sample k; the field `frequency` is left holding the
last one as set_frequency() clamps it.

Raises as generate_buffer does, before anything is written; with frequency=,
also TypeError for an `f` that is not a float64 buffer or an n given too,
ValueError for an `out` of another length.)";

template <class Oscillator>
void bind_oscillator(py::module_& m, const char* name, const char* doc) {
  py::class_<Oscillator> cls(m, name, doc);
  // Named after the package that users import, so that pickle, repr and
  // help() say synth.Synth rather than the extension's own name; set first,
  // since each signature names the class as it stands when it is defined.
  cls.attr("__module__") = "synth";
  cls.def(py::init([](double frequency, double amplitude,
                      const RateArgument& sample_rate) {
            return Oscillator{frequency, amplitude, to_rate(sample_rate)};
          }),
          py::arg("frequency"), py::arg("amplitude"), py::arg("sample_rate"),
          "Store frequency (Hz), amplitude (linear, 1.0 full scale) and "
          "sample_rate (samples per second, 1 to 4294967295) unchanged, "
          "without clamping, and start the phase at 0.0. Raises ValueError "
          "for a sample rate out of range.")
      .def_readwrite("frequency", &Oscillator::frequency,
                     "Tone frequency in hertz. Assigning stores the value as "
                     "given; set_frequency() clamps it.")
      .def_readwrite("amplitude", &Oscillator::amplitude,
                     "Peak amplitude, linear; 1.0 is full scale. Assigning "
                     "stores the value as given; set_amplitude() clamps it.")
      .def_property(
          "sample_rate", [](const Oscillator& o) { return o.sample_rate; },
          [](Oscillator& o, const RateArgument& rate) {
            o.sample_rate = to_rate(rate);
          },
          "Samples per second, 1 to 4294967295 (ValueError otherwise).")
      .def_readwrite("phase", &Oscillator::phase,
                     "Phase in radians from which the next sample is taken.")
      .def("set_frequency", &Oscillator::set_frequency, py::arg("requested"),
           "Store `requested` (Hz) clamped to [0, sample_rate // 2]; NaN and "
           "-0.0 are stored unchanged. The phase is not touched; the new "
           "frequency takes effect from the advance at the end of the next "
           "generate().")
      .def("set_amplitude", &Oscillator::set_amplitude, py::arg("requested"),
           "Store `requested` clamped to [0, 1]; NaN and -0.0 are stored "
           "unchanged. The next sample is already scaled by it.")
      .def("generate", &Oscillator::generate,
           "Return the next sample, amplitude * sin(phase) after wrapping "
           "the phase into one turn as math.fmod(phase, 2π) does, then "
           "advance the phase by frequency * 2π / sample_rate.")
      .def(
          "generate_buffer",
          [](Oscillator& o, const CountArgument& n, const DtypeArgument& dtype,
             const BufferArgument& out) {
            return BlockResult(render_block(o, n, dtype, out, py::none(), true,
                                            kMaxCall, "generate_buffer"));
          },
          py::arg("n") = py::none(), py::kw_only(),
          py::arg("dtype") = py::none(), py::arg("out") = py::none(),
          kGenerateBufferDoc)
      .def(
          "continue_buffer",
          [](Oscillator& o, const CountArgument& n, const DtypeArgument& dtype,
             const BufferArgument& out, const FrequencyArgument& frequency) {
            return BlockResult(render_block(o, n, dtype, out, frequency, false,
                                            kMaxCall, "continue_buffer"));
          },
          py::arg("n") = py::none(), py::kw_only(),
          py::arg("dtype") = py::none(), py::arg("out") = py::none(),
          py::arg("frequency") = py::none(), kContinueBufferDoc)
      .def("__repr__", [name](const Oscillator& o) { return repr_of(o, name); })
      .def("__copy__", [](const Oscillator& o) { return o; })
      .def(
          "__deepcopy__",
          [](const Oscillator& o, const py::object&) { return o; },
          py::arg("memo"))
      .def(py::pickle([](const Oscillator& o) { return state_of(o); },
                      [](const StateTuple& state) {
                        return from_state<Oscillator>(state);
                      }))
      .def("__reduce__", &reduce<Oscillator>);

  // The block loop with a chosen call length, for the tests of lengths
  // beyond one C++ call (which would need 16 GiB buffers at the real
  // limit). Not part of the interface.
  m.def((std::string("_render_in_calls_") + name).c_str(),
        [](Oscillator& o, const py::object& out, bool restart,
           Py_ssize_t max_call, const py::object& frequency) {
          if (max_call < 1 || max_call > kMaxCall) {
            throw py::value_error("max_call must be from 1 to 2147483647");
          }
          if (restart && !frequency.is_none()) {
            throw py::value_error("frequency= goes with continue_buffer only");
          }
          return render_block(o, py::none(), py::none(), out, frequency,
                              restart, max_call, "_render_in_calls");
        },
        py::arg("oscillator"), py::arg("out"), py::arg("restart"),
        py::arg("max_call"), py::arg("frequency") = py::none());
}

// A whole number for the sweeps' frame arguments, as a 64-bit integer:
// anything with __index__; `name` is the argument's, for the messages.
std::int64_t to_frame(const py::handle& value, const char* name) {
  const py::object index =
      py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) {
    PyErr_Clear();
    throw py::type_error(
        std::string(name) + " must be an integer number of frames, got " +
        std::string(py::str(py::type::of(value).attr("__name__"))));
  }
  int overflow = 0;
  const long long frame = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow == 0 && frame == -1 && PyErr_Occurred() != nullptr) {
    throw py::error_already_set();
  }
  if (overflow != 0) {
    throw py::value_error(std::string(name) +
                          " is out of range: " + std::string(py::str(index)));
  }
  return frame;
}

// The library's frames must convert to double exactly.
constexpr std::int64_t kMaxFrame = std::int64_t{1} << 53;

using SweepFunction = void (*)(double*, std::int32_t, double, double,
                               std::int64_t, std::int64_t) noexcept;

// linear_sweep and exponential_sweep as Python sees them: frequencies of
// frames first .. first + length - 1 of a sweep of `frames` frames, into a
// new float64 array or into `out` (whose size is then the length), in calls
// of at most kMaxCall frames, each starting at its own first frame, which
// give the same values as one call.
py::object sweep(SweepFunction function, double start, double end,
                 const py::object& frames_argument,
                 const py::object& first_argument,
                 const py::object& length_argument, const py::object& out,
                 const char* name) {
  const std::int64_t frames = to_frame(frames_argument, "frames");
  const std::int64_t first = to_frame(first_argument, "first");
  if (frames < 1 || frames >= kMaxFrame) {
    throw py::value_error("frames must be from 1 to 2**53 - 1, got " +
                          std::to_string(frames));
  }
  if (first < 0) {
    throw py::value_error("first must be 0 or more, got " +
                          std::to_string(first));
  }
  std::optional<SampleBuffer> buffer;
  if (!out.is_none()) {
    buffer.emplace(out, "out", true, false);
  }
  std::int64_t length = 0;
  if (!length_argument.is_none()) {
    length = to_frame(length_argument, "length");
    if (length < 0) {
      throw py::value_error("length must be 0 or more, got " +
                            std::to_string(length));
    }
    if (buffer && length != buffer->size()) {
      throw py::value_error("out holds " + std::to_string(buffer->size()) +
                            " frequencies and length is " +
                            std::to_string(length) + ": " + name +
                            "() takes one or the other");
    }
  } else if (buffer) {
    length = buffer->size();
  } else {
    length = std::max<std::int64_t>(frames - first, 0);
  }
  if (length > kMaxFrame - first) {
    throw py::value_error(
        std::string("first + length must be at most 2**53, got ") +
        std::to_string(first) + " + " + std::to_string(length));
  }
  py::array_t<double> array;
  double* data = nullptr;
  if (buffer) {
    data = static_cast<double*>(buffer->data());
  } else {
    array = py::array_t<double>(static_cast<Py_ssize_t>(length));
    data = array.mutable_data();
  }
  {
    const py::gil_scoped_release release;
    std::int64_t done = 0;
    while (done < length) {
      const std::int64_t part = std::min<std::int64_t>(length - done, kMaxCall);
      function(data + done, static_cast<std::int32_t>(part), start, end,
               first + done, frames);
      done += part;
    }
  }
  if (buffer) {
    return out;
  }
  return std::move(array);
}

constexpr const char* kLinearSweepDoc =
    R"(The frequencies of a linear sweep from `start` Hz (at frame 0) to `end`
Hz (at frame `frames`, one past the last frame of a sweep of that many
frames): frequency i is f(first + i) for i in range(length), with t = k /
frames and f = start + (end - start) * t, each operation rounded once to
double in that order, so the values are the C++ library's linear_sweep,
bit for bit. Returns a new float64 numpy.ndarray of `length` values (by
default frames - first, the rest of the sweep), or fills `out`, a writable,
C-contiguous float64 buffer, and returns it. Passed as frequency= to
continue_buffer(), frequency k is the frequency of sample k, the frequency of
the step that follows it. A sweep rendered in pieces (first = the piece's
first frame) gives exactly what one call gives.

Raises ValueError for frames below 1 or from 2**53 on, a negative first or
length, first + length beyond 2**53, or an `out` whose size is not
`length`; TypeError for arguments that are not whole numbers or an `out`
that is not a float64 buffer.)";

constexpr const char* kExponentialSweepDoc =
    R"(The frequencies of an exponential sweep from `start` Hz to `end` Hz
over `frames` frames, as linear_sweep() but with f = start * exp2(log2(end /
start) * t), where exp2 and log2 are the library's, correctly rounded to
nearest: the C++ library's exponential_sweep, bit for bit, the same values on
every platform. Arguments, results and errors as linear_sweep()'s.)";

}  // namespace

PYBIND11_MODULE(_synth, m) {
  m.doc() =
      "The synth oscillators, Synth and ExactSynth, and the sweeps' and "
      "start phases' helpers.";
  bind_oscillator<Synth>(m, "Synth", R"(Synth(frequency, amplitude, sample_rate)

A single-voice sine oscillator whose sine is the C library's sin(): bit for
bit the samples of the C++ synth library's Synth on the same platform.
Python's math.sin and math.fmod call the same C library, so a Python loop
that wraps, takes the sine, scales and advances in the same order gives the
same bits. One thread uses an oscillator at a time.)");
  bind_oscillator<ExactSynth>(m, "ExactSynth",
                              R"(ExactSynth(frequency, amplitude, sample_rate)

The same oscillator as Synth, with the library's own correctly rounded sine
(the double nearest the exact sine of the wrapped phase) in place of the C
library's: every sample is the same bits on every platform, compiler and
NumPy build. Settings, clamps, phase wrap and increment are exactly Synth's.

    >>> import synth
    >>> tone = synth.ExactSynth(440.0, 0.5, 48000)
    >>> block = tone.continue_buffer(480)   # 10 ms, float64

Consecutive continue_buffer() calls render one continuous waveform;
generate_buffer() restarts the phase at 0.0 first. copy.copy, copy.deepcopy
and pickle keep the phase, so a saved stream resumes exactly.)");
  m.def(
      "linear_sweep",
      [](double start, double end, const FrameArgument& frames,
         const FrameArgument& first, const CountArgument& length,
         const BufferArgument& out) {
        return BlockResult(sweep(&synth::linear_sweep, start, end, frames,
                                 first, length, out, "linear_sweep"));
      },
      py::arg("start"), py::arg("end"), py::arg("frames"), py::arg("first") = 0,
      py::arg("length") = py::none(), py::kw_only(),
      py::arg("out") = py::none(), kLinearSweepDoc);
  m.def(
      "exponential_sweep",
      [](double start, double end, const FrameArgument& frames,
         const FrameArgument& first, const CountArgument& length,
         const BufferArgument& out) {
        return BlockResult(sweep(&synth::exponential_sweep, start, end, frames,
                                 first, length, out, "exponential_sweep"));
      },
      py::arg("start"), py::arg("end"), py::arg("frames"), py::arg("first") = 0,
      py::arg("length") = py::none(), py::kw_only(),
      py::arg("out") = py::none(), kExponentialSweepDoc);
  m.def("phase_from_degrees", &synth::phase_from_degrees, py::arg("degrees"),
        "The phase in radians that `degrees` names, for an oscillator's "
        "`phase`: (math.fmod(degrees, 360) / 360) * 2π, each operation "
        "rounded once, with 2π the double nearest it (the oscillators' "
        "own), so 90 gives exactly a quarter of that 2π; the C++ library's "
        "phase_from_degrees. NaN and infinities give NaN.");
#ifdef SYNTH_VERSION
  m.attr("__version__") = SYNTH_VERSION;
#endif
}
