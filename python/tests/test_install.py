"""The README's install command puts the module where Debian's python3
looks for it, and the program's own install leaves it out."""
import glob
import os
import subprocess


import sonoslice


def installed(tmp_path, *component):
    subprocess.run(["cmake", "--install", os.environ["SONOSLICE_BUILD_DIR"], *component],
                   check=True, capture_output=True, env={**os.environ, "DESTDIR": str(tmp_path)})
    return glob.glob(str(tmp_path / "**" / "sonoslice*.so"), recursive=True)


def test_the_python_component_installs_where_python3_looks(tmp_path):
    modules = installed(tmp_path, "--component", "python")
    assert len(modules) == 1
    folder = os.path.dirname(modules[0])[len(str(tmp_path)):]
    searched = subprocess.run(["/usr/bin/python3", "-c", "import sys; print('\\n'.join(sys.path))"],
                              check=True, capture_output=True, text=True).stdout.split("\n")
    assert folder in searched
    found = subprocess.run(
        ["/usr/bin/python3", "-c", "import sonoslice; print(sonoslice.__file__, sonoslice.__version__)"],
        check=True, capture_output=True, text=True, cwd=tmp_path,
        env={**os.environ, "PYTHONPATH": os.path.dirname(modules[0])}).stdout.split()
    assert found == [modules[0], sonoslice.__version__]


def test_the_programs_install_leaves_the_module_out(tmp_path):
    assert installed(tmp_path) == []
    assert glob.glob(str(tmp_path / "**" / "bin" / "sonoslice"), recursive=True)
