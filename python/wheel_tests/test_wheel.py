"""pip's routes from a clone: a wheel, and `pip install .`, each installed
into a fresh virtual environment and imported from outside the sources.
Both package the module this build made (SONOSLICE_CMAKE_BUILD_DIR), so
nothing is compiled twice; nothing is fetched (no index)."""
import glob
import os
import shutil
import subprocess
import sys
import zipfile

import numpy as np
import pytest

BUILD_DIR = os.environ["SONOSLICE_BUILD_DIR"]
PIP_ENVIRONMENT = {"PIP_NO_INDEX": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1",
                   "PIP_NO_CACHE_DIR": "1", "SONOSLICE_CMAKE_BUILD_DIR": BUILD_DIR}
# What a user's own script sees: no PYTHONPATH to the build's module.
USER_ENVIRONMENT = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}

# The window a test installation computes, to compare with the build's.
PROBE = ("import sys, numpy as np, sonoslice, importlib.metadata as m; "
         "t = np.arange(16000) / 16000; "
         "a = sonoslice.array(np.sin(2 * np.pi * 440 * t), 16000, segment=512); "
         "np.save(sys.argv[1], a); "
         "print(sonoslice.__file__); print(sonoslice.__version__); print(m.version('sonoslice'))")


def run(command, cwd=None, env=None, check=True):
    done = subprocess.run(command, cwd=cwd, env={**USER_ENVIRONMENT, **(env or {})},
                          capture_output=True, text=True)
    if check and done.returncode != 0:
        pytest.fail(f"{command} failed:\n{done.stdout}\n{done.stderr}")
    return done


@pytest.fixture
def clone(tmp_path):
    """The sources as a clone has them, without build folders."""
    target = tmp_path / "clone"
    shutil.copytree(os.environ["SONOSLICE_SOURCE_DIR"], target, symlinks=True,
                    ignore=shutil.ignore_patterns(".git", "build*", "node_modules", "__pycache__",
                                                  "*.egg-info", "example"))
    return target


@pytest.fixture
def environment(tmp_path):
    """A fresh virtual environment that sees Debian's packages (numpy, mypy)."""
    env = tmp_path / "env"
    run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(env)])
    site = glob.glob(str(env / "lib" / "python3*" / "site-packages"))[0]
    return env, site


def built_module():
    with open(os.path.join(BUILD_DIR, "python", "module_file.txt"), encoding="utf-8") as listed:
        return listed.read().strip()


def probe(env, tmp_path):
    """Imports the installed package outside the sources; its file, version,
    metadata's version, and a window as the build's module makes it."""
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir(exist_ok=True)
    lines = run([str(env / "bin" / "python"), "-c", PROBE, "window.npy"],
                cwd=elsewhere).stdout.split()
    import sonoslice  # the build's, on PYTHONPATH
    t = np.arange(16000) / 16000
    expected = sonoslice.array(np.sin(2 * np.pi * 440 * t), 16000, segment=512)
    assert np.array_equal(np.load(elsewhere / "window.npy"), expected)
    return lines


def test_a_wheel_installs_types_and_uninstalls_cleanly(clone, environment, tmp_path):
    env, site = environment
    run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "-w",
         str(tmp_path / "wheels"), str(clone)], env=PIP_ENVIRONMENT)
    wheel, = glob.glob(str(tmp_path / "wheels" / "sonoslice-*.whl"))
    module_name = os.path.basename(built_module())
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        for name in ["__init__.py", "__init__.pyi", "py.typed", module_name]:
            assert "sonoslice/" + name in names
        # The module this build made, not one compiled again.
        with open(built_module(), "rb") as built:
            assert archive.read("sonoslice/" + module_name) == built.read()
    before = sorted(os.listdir(site))
    run([str(env / "bin" / "pip"), "install", wheel], env=PIP_ENVIRONMENT)

    file, version, packaged_version = probe(env, tmp_path)
    assert file == os.path.join(site, "sonoslice", "__init__.py")
    assert version == packaged_version
    assert os.path.basename(wheel).startswith(f"sonoslice-{version}-")

    # An editor's view: the stub of the installed package, through py.typed.
    script = tmp_path / "elsewhere" / "user.py"
    script.write_text("import sonoslice\n"
                      "for start, end, picture in sonoslice.pictures('a.wav', colourmap='jet'):\n"
                      "    reveal_type(picture)\n"
                      "reveal_type(sonoslice.array([0.0], 8000))\n")
    checked = run([str(env / "bin" / "python"), "-m", "mypy", "--no-incremental",
                   "--cache-dir", os.devnull, str(script)], cwd=script.parent, check=False).stdout
    assert 'Unexpected keyword argument "colourmap" for "pictures"' in checked, checked
    assert "numpy.unsignedinteger[numpy._typing._8Bit]" in checked, checked
    assert "numpy.floating[numpy._typing._32Bit]" in checked, checked
    assert "Cannot find implementation or library stub" not in checked, checked

    run([str(env / "bin" / "pip"), "uninstall", "-y", "sonoslice"])
    assert sorted(os.listdir(site)) == before


def test_pip_install_from_a_clone(clone, environment, tmp_path):
    env, site = environment
    run([str(env / "bin" / "pip"), "install", "--no-build-isolation", "."], cwd=clone,
        env=PIP_ENVIRONMENT)
    file, version, packaged_version = probe(env, tmp_path)
    assert file == os.path.join(site, "sonoslice", "__init__.py")
    assert version == packaged_version


def test_a_build_directory_that_is_none_is_refused(clone, tmp_path):
    done = run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
                "-w", str(tmp_path / "wheels"), str(clone)],
               env={**PIP_ENVIRONMENT, "SONOSLICE_CMAKE_BUILD_DIR": str(tmp_path)}, check=False)
    assert done.returncode != 0
    assert f"SONOSLICE_CMAKE_BUILD_DIR={tmp_path} is no CMake build directory" in done.stderr + done.stdout
    assert not glob.glob(str(tmp_path / "wheels" / "*.whl"))
