# SPDX-License-Identifier: MIT
"""The signatures that help() shows carry the stubs' types, not "object"."""

import ast
import pathlib
import pydoc

import pytest

import synth

# The first line of each method's documentation, which pydoc prints under
# the method's name: the types written out from synth/__init__.pyi, where
# SupportsIndex is an int, npt.NDArray[np.float64] a numpy.ndarray, the
# accepted dtypes NumPy's DTypeLike, and the overloads n= / out= /
# frequency= of the block methods one signature with all of them optional.
SIGNATURES = {
    "__init__": "__init__(self: synth.{0}, frequency: float, amplitude: float, sample_rate: int) -> None",
    "set_frequency": "set_frequency(self: synth.{0}, requested: float) -> None",
    "set_amplitude": "set_amplitude(self: synth.{0}, requested: float) -> None",
    "generate": "generate(self: synth.{0}) -> float",
    "generate_buffer": (
        "generate_buffer(self: synth.{0}, n: int | None = None, *, dtype: numpy.typing.DTypeLike = None,"
        " out: numpy.ndarray | None = None) -> numpy.ndarray"
    ),
    "continue_buffer": (
        "continue_buffer(self: synth.{0}, n: int | None = None, *, dtype: numpy.typing.DTypeLike = None,"
        " out: numpy.ndarray | None = None, frequency: numpy.ndarray | None = None) -> numpy.ndarray"
    ),
    "__copy__": "__copy__(self: synth.{0}) -> synth.{0}",
    "__deepcopy__": "__deepcopy__(self: synth.{0}, memo: object) -> synth.{0}",
    "__getstate__": "__getstate__(self: synth.{0}) -> tuple[float, float, int, float]",
    "__setstate__": "__setstate__(self: synth.{0}, arg0: tuple[float, float, int, float]) -> None",
}


def stub_parameters(class_name):
    """Each method's parameter names in the stubs, over all its overloads."""
    tree = ast.parse(pathlib.Path(synth.__file__).with_name("__init__.pyi").read_text())
    (node,) = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == class_name]
    names = {}
    for method in node.body:
        if isinstance(method, ast.FunctionDef):
            args = method.args
            seen = names.setdefault(method.name, [])
            for arg in args.posonlyargs + args.args + args.kwonlyargs:
                if arg.arg not in seen:
                    seen.append(arg.arg)
    return names


@pytest.mark.parametrize("method", sorted(SIGNATURES))
def test_help_shows_the_typed_signature(oscillator_type, method):
    expected = SIGNATURES[method].format(oscillator_type.__name__)
    assert getattr(oscillator_type, method).__doc__.splitlines()[0] == expected
    # As help() prints it, under the method's name.
    assert expected in pydoc.render_doc(oscillator_type, renderer=pydoc.plaintext)


def test_the_signatures_name_the_stubs_parameters(oscillator_type):
    stubs = stub_parameters(oscillator_type.__name__)
    for method, signature in SIGNATURES.items():
        if method == "__setstate__":
            continue  # pickle's state: pybind11 names it arg0, the stubs `state`
        shown = signature[signature.index("(") + 1 : signature.rindex(")")]
        names = [p.split(":")[0].strip() for p in shown.split(",") if p.strip() != "*"]
        assert names == stubs[method], method


def test_no_signature_types_an_argument_or_a_result_as_object(oscillator_type):
    text = pydoc.render_doc(oscillator_type, renderer=pydoc.plaintext)
    # The memo of __deepcopy__ is any object, in the stubs too; __reduce__,
    # pickle's hook and not in the stubs, takes any instance, a subclass's
    # too, so that it reduces to that instance's own type.
    lines = [
        line
        for line in text.splitlines()
        if "(self: " in line and "memo: object" not in line and "__reduce__(" not in line
    ]
    assert lines, text
    for line in lines:
        assert ": object" not in line and "-> object" not in line, line


# The module's functions, as help(synth) shows them: the stubs' types, the
# out= overload of the sweeps folded in as an optional keyword.
FUNCTION_SIGNATURES = {
    "linear_sweep": (
        "linear_sweep(start: float, end: float, frames: int, first: int = 0, length: int | None = None,"
        " *, out: numpy.ndarray | None = None) -> numpy.ndarray"
    ),
    "exponential_sweep": (
        "exponential_sweep(start: float, end: float, frames: int, first: int = 0, length: int | None = None,"
        " *, out: numpy.ndarray | None = None) -> numpy.ndarray"
    ),
    "phase_from_degrees": "phase_from_degrees(degrees: float) -> float",
}


def stub_function_parameters():
    """Each module function's parameter names in the stubs, over all its overloads."""
    tree = ast.parse(pathlib.Path(synth.__file__).with_name("__init__.pyi").read_text())
    names = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            args = node.args
            seen = names.setdefault(node.name, [])
            for arg in args.posonlyargs + args.args + args.kwonlyargs:
                if arg.arg not in seen:
                    seen.append(arg.arg)
    return names


@pytest.mark.parametrize("function", sorted(FUNCTION_SIGNATURES))
def test_help_shows_the_functions_typed_signatures(function):
    expected = FUNCTION_SIGNATURES[function]
    assert getattr(synth, function).__doc__.splitlines()[0] == expected
    shown = expected[expected.index("(") + 1 : expected.rindex(")")]
    names = [p.split(":")[0].strip() for p in shown.split(",") if p.strip() != "*"]
    assert names == stub_function_parameters()[function]
