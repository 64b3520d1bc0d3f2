# SPDX-License-Identifier: MIT
"""Builds the extension synth._synth with the project's own CMake build.

The module is compiled and linked by the same CMake files as the C++
library, so it takes the library's strict floating-point flags and its
sources exactly as every other build does; setuptools only drives CMake and
places the result in the package. Needs CMake, a C++17 compiler, Python's
headers and pybind11 (Debian: cmake g++ python3-dev pybind11-dev).
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    """The version that CMakeLists.txt gives the project."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"^\s*VERSION (\d+\.\d+\.\d+)\s*$", text, re.MULTILINE).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (ROOT / "src" / "synth.cpp").is_file():
            raise RuntimeError(f"the synth sources are not beside {HERE}: build from the project's tree")
        cmake = shutil.which("cmake")
        if cmake is None:
            raise RuntimeError("cmake not found (Debian: apt-get install cmake)")
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            cmake, "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DSYNTH_BUILD_PYTHON=ON",
            "-DSYNTH_BUILD_TESTS=OFF",
            "-DSYNTH_BUILD_BENCHMARKS=OFF",
            "-DSYNTH_BUILD_TOOLS=OFF",
            "-DSYNTH_BUILD_DEMO=OFF",
            "-DSYNTH_INSTALL=OFF",
            # A newer compiler's new warning must not stop an install.
            "-DSYNTH_WARNINGS_AS_ERRORS=OFF",
            # For this interpreter, whichever it is (a virtual environment's).
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        if not (build / "CMakeCache.txt").exists() and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        try:
            import pybind11
        except ImportError:
            pass  # CMake looks for pybind11's own package (pybind11-dev)
        else:
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        subprocess.run(configure, check=True)
        subprocess.run(
            [cmake, "--build", str(build), "--target", "synth_python", "--parallel", str(min(os.cpu_count() or 1, 4))],
            check=True,
        )
        built = [p for p in (build / "python" / "synth").glob("_synth.*") if p.suffix in (".so", ".pyd")]
        if len(built) != 1:
            raise RuntimeError(f"expected one built extension in {build / 'python' / 'synth'}, found {built}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("synth._synth", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
