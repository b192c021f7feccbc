"""The wheel's one compiled module, built by the project's own CMake (the
program's stages are its libraries): a fresh build directory of its own
under setuptools' build folder, or, with SONOSLICE_CMAKE_BUILD_DIR, an
existing build directory of this project, whose module is brought up to
date and packaged as it is, without a second compile."""
import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """The version the program and its module report (CMake's project())."""
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as listing:
        found = re.search(r"project\(sonoslice\s+VERSION\s+([0-9.]+)", listing.read())
    if not found:
        sys.exit("setup.py: no project(sonoslice VERSION ...) in CMakeLists.txt")
    return found.group(1)


def cached_value(build_dir, name):
    """A value of the CMake cache in `build_dir`, or None."""
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
            for line in cache:
                key, _, value = line.rstrip("\n").partition("=")
                if key.split(":")[0] == name:
                    return value
    except FileNotFoundError:
        return None
    return None


def pybind11_options():
    """Where the pybind11 Python package keeps its CMake files, as an isolated
    build installs it; CMake finds Debian's pybind11-dev without."""
    try:
        import pybind11
    except ImportError:
        return []
    return [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]


def cmake(*args):
    print("setup.py: cmake " + " ".join(shlex.quote(a) for a in args), flush=True)
    subprocess.run(["cmake", *args], check=True)


class cmake_build_ext(build_ext):
    def build_extension(self, ext):
        given = os.environ.get("SONOSLICE_CMAKE_BUILD_DIR")
        if given:
            build_dir = os.path.abspath(given)
            built_version = cached_value(build_dir, "CMAKE_PROJECT_VERSION")
            if built_version is None:
                sys.exit(f"setup.py: SONOSLICE_CMAKE_BUILD_DIR={given} is no CMake build "
                         "directory of sonoslice")
            if built_version != project_version():
                sys.exit(f"setup.py: {given} builds sonoslice {built_version}, these sources "
                         f"are {project_version()}")
        else:
            build_dir = os.path.join(os.path.abspath(self.build_temp), "cmake")
            cmake("-S", HERE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                  "-DSONOSLICE_BUILD_TESTS=OFF", "-DSONOSLICE_BUILD_PYTHON=ON",
                  f"-DPython_EXECUTABLE={sys.executable}", *pybind11_options(),
                  *shlex.split(os.environ.get("CMAKE_ARGS", "")))
        parallel = [] if "CMAKE_BUILD_PARALLEL_LEVEL" in os.environ else \
            ["--parallel", str(os.cpu_count() or 1)]
        cmake("--build", build_dir, "--target", "sonoslice_python", *parallel)
        try:
            with open(os.path.join(build_dir, "python", "module_file.txt"),
                      encoding="utf-8") as listed:
                built = listed.read().strip()
        except FileNotFoundError:
            sys.exit(f"setup.py: {build_dir} builds no Python module: pybind11 and Python's "
                     "development files are needed (tools/setup.sh python)")
        wanted = self.get_ext_fullpath(ext.name)
        if os.path.basename(built) != os.path.basename(wanted):
            sys.exit(f"setup.py: {built} is built for another Python than {sys.executable}, "
                     f"which imports {os.path.basename(wanted)}")
        os.makedirs(os.path.dirname(wanted), exist_ok=True)
        shutil.copyfile(built, wanted)


setup(
    version=project_version(),
    ext_modules=[Extension("sonoslice._sonoslice", sources=[])],
    cmdclass={"build_ext": cmake_build_ext},
    # Apart from the `build` folder a CMake build of a clone usually is.
    options={"build": {"build_base": "build-python"}},
)
