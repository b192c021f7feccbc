#!/usr/bin/env bash
# Installs, from Debian's archive, whichever of the named package groups is
# missing; does nothing when everything is there. The test group also
# installs the browser test's npm packages (tests/browser, pinned by its
# package-lock.json) from the npm registry, when they are not there yet.
#
#   tools/setup.sh build|package|python|test|bench ...
set -euo pipefail

# --legend draws its text with stb_truetype (header only) in the DejaVu font.
build_packages=(g++ make cmake pkg-config libsndfile1-dev libmpg123-dev libisal-dev libfftw3-dev
                libstb-dev fonts-dejavu-core)
# What `cpack -G DEB` needs to find the program's shared libraries' packages.
package_packages=(dpkg-dev file)
# OpenCV is the tests' and benchmarks' yardstick; the program does not use it.
# torchaudio (about 50 MB to fetch, 250 MB installed, a minute) is what the
# --like torchaudio arrays are held to.
test_packages=(libopencv-dev googletest libgtest-dev libbenchmark-dev python3-numpy python3-scipy
               python3-opencv parallel clang libclang-rt-14-dev libpng-dev pngcheck
               openssh-server openssh-client rsync groff-base slurmctld slurmd slurm-client munge
               chromium python3-pytest python3-torchaudio lame vorbis-tools opus-tools
               python3-mypy)
# The Python module's build, what it hands its arrays to, and pip's route
# (`pip install --no-build-isolation .` in a virtual environment).
python_packages=(pybind11-dev python3-pybind11 python3-dev python3-numpy python3-setuptools
                 python3-wheel python3-pip python3-venv)
# The Python module's benchmark compares with torchaudio.
bench_packages=(python3-torchaudio)

wanted=()
browser_test=false
for group in "$@"; do
    case "$group" in
    build) wanted+=("${build_packages[@]}") ;;
    package) wanted+=("${build_packages[@]}" "${package_packages[@]}") ;;
    python) wanted+=("${build_packages[@]}" "${python_packages[@]}") ;;
    test) wanted+=("${build_packages[@]}" "${package_packages[@]}" "${python_packages[@]}"
                   "${test_packages[@]}")
          browser_test=true ;;
    bench) wanted+=("${bench_packages[@]}") ;;
    *) echo "setup.sh: unknown package group '$group'" >&2; exit 2 ;;
    esac
done
# Node.js from Debian, unless a node with npm is already installed (from
# NodeSource, say, whose package conflicts with Debian's npm).
if $browser_test && ! command -v npm >/dev/null; then
    wanted+=(nodejs npm)
fi

# The browser test's packages, exactly as locked, into its node_modules;
# the lock file copied there says which lock they were installed from.
install_browser_test_packages() {
    $browser_test || return 0
    local dir
    dir="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
    if ! cmp -s "$dir/package-lock.json" "$dir/node_modules/.installed-package-lock.json"; then
        echo "setup.sh: installing the browser test's npm packages" >&2
        (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
        cp "$dir/package-lock.json" "$dir/node_modules/.installed-package-lock.json"
    fi
}

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    install_browser_test_packages
    exit 0
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "setup.sh: installing ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
install_browser_test_packages
