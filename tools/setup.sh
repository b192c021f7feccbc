#!/usr/bin/env bash
# Installs, from Debian's archive, whichever of the named package groups is
# missing; does nothing when everything is there.
#
#   tools/setup.sh build|test ...
set -euo pipefail

build_packages=(g++ make cmake pkg-config libsndfile1-dev libisal-dev libfftw3-dev)
# OpenCV is the tests' and benchmarks' yardstick; the program does not use it.
test_packages=(libopencv-dev googletest libgtest-dev libbenchmark-dev python3-numpy python3-scipy
               python3-opencv parallel clang libclang-rt-14-dev libpng-dev pngcheck
               openssh-server openssh-client rsync groff-base slurmctld slurmd slurm-client munge)

wanted=()
for group in "$@"; do
    case "$group" in
    build) wanted+=("${build_packages[@]}") ;;
    test) wanted+=("${build_packages[@]}" "${test_packages[@]}") ;;
    *) echo "setup.sh: unknown package group '$group'" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "setup.sh: installing ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
