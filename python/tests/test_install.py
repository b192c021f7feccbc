"""The README's install command puts the package where Debian's python3
looks for it, and the program's own install leaves it out."""
import glob
import os
import subprocess


import sonoslice

PACKAGE_FILES = ["__init__.py", "__init__.pyi", "py.typed"]


def installed(tmp_path, *component):
    """The folders of a `sonoslice` package that `cmake --install` put under
    `tmp_path`."""
    subprocess.run(["cmake", "--install", os.environ["SONOSLICE_BUILD_DIR"], *component],
                   check=True, capture_output=True, env={**os.environ, "DESTDIR": str(tmp_path)})
    found = glob.glob(str(tmp_path / "**" / "sonoslice" / "_sonoslice*.so"), recursive=True)
    found += glob.glob(str(tmp_path / "**" / "sonoslice" / "__init__.py"), recursive=True)
    return sorted({os.path.dirname(path) for path in found})


def test_the_python_component_installs_where_python3_looks(tmp_path):
    packages = installed(tmp_path, "--component", "python")
    assert len(packages) == 1
    package = packages[0]
    for name in PACKAGE_FILES:
        assert os.path.isfile(os.path.join(package, name)), name
    folder = os.path.dirname(package)[len(str(tmp_path)):]
    searched = subprocess.run(["/usr/bin/python3", "-c", "import sys; print('\\n'.join(sys.path))"],
                              check=True, capture_output=True, text=True).stdout.split("\n")
    assert folder in searched
    found = subprocess.run(
        ["/usr/bin/python3", "-c", "import sonoslice; print(sonoslice.__file__, "
         "sonoslice._sonoslice.__file__, sonoslice.__version__)"],
        check=True, capture_output=True, text=True, cwd=tmp_path,
        env={**os.environ, "PYTHONPATH": os.path.dirname(package)}).stdout.split()
    assert found[0] == os.path.join(package, "__init__.py")
    assert os.path.dirname(found[1]) == package
    assert found[2] == sonoslice.__version__


def test_the_programs_install_leaves_the_module_out(tmp_path):
    assert installed(tmp_path) == []
    assert glob.glob(str(tmp_path / "**" / "bin" / "sonoslice"), recursive=True)
