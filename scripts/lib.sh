# shellcheck shell=bash
# Shared by scripts/test, scripts/demo, scripts/fuzz and scripts/memcheck; source it, do not run
# it.
#
# Gives DVIDOT_ROOT (the repository root), DVIDOT_JOBS (parallel build and test jobs: the
# environment's, else the number of processors), the package lists DVIDOT_BUILD_PACKAGES and
# DVIDOT_PACKAGES, dvidot_ensure_packages and dvidot_build.

DVIDOT_ROOT=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
DVIDOT_JOBS=${DVIDOT_JOBS:-$(nproc)}
export DVIDOT_JOBS

# What a fresh Debian machine needs to build and demonstrate dvidot (scripts/demo): the compiler
# and CMake, libpng for the preview's pictures, FreeType (it rasterises Type 1 fonts) and kpathsea
# (it finds TeX's files) for dvidot-mkfonts, and TeX with Metafont, Latin Modern and the standard
# Type 1 fonts for the sample document.
DVIDOT_BUILD_PACKAGES=(
    cmake g++ make pkg-config libpng-dev libfreetype-dev libkpathsea-dev
    texlive-base texlive-binaries texlive-fonts-recommended lmodern
)
# What testing needs on top of that (scripts/test; CI installs the whole list). libclang-rt-dev
# holds clang's sanitizer runtimes, which clang itself only recommends (and recommends are not
# installed here). valgrind checks the end-to-end tests (scripts/memcheck). The LaTeX packages
# give the tests real documents in Type 1 and virtual fonts, and texlive-pictures (TikZ,
# pgfplots, xy-pic), texlive-pstricks and texlive-latex-extra (beamer's themes, tcolorbox, lipsum)
# documents that draw; Ghostscript and dvipng are their peers; Google Benchmark serves the
# benchmarks. clang-format checks the layout of the C++ files. The CUPS filter's test prints through a cupsd of its own (cups-daemon), with lp, lpadmin
# and lpstat (cups-client) and the socket backend (cups).
DVIDOT_PACKAGES=(
    "${DVIDOT_BUILD_PACKAGES[@]}"
    clang libclang-rt-dev clang-format libgtest-dev libbenchmark-dev
    ghostscript dvipng texlive-latex-base texlive-latex-recommended
    texlive-pictures texlive-pstricks texlive-latex-extra
    valgrind cups cups-daemon cups-client
)

dvidot_missing_packages() {
    local p status
    for p in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
        [[ $status == "install ok installed" ]] || printf '%s\n' "$p"
    done
}

# dvidot_ensure_packages [PACKAGE...]: installs the missing ones of the packages named (default:
# DVIDOT_PACKAGES) as root; otherwise names the command to run and stops.
dvidot_ensure_packages() {
    local wanted=("$@")
    [[ ${#wanted[@]} -gt 0 ]] || wanted=("${DVIDOT_PACKAGES[@]}")
    if ! command -v dpkg-query >/dev/null; then
        echo "note: not a Debian system; not checking for: ${wanted[*]}" >&2
        return 0
    fi
    local missing
    mapfile -t missing < <(dvidot_missing_packages "${wanted[@]}")
    if [[ ${#missing[@]} -eq 0 ]]; then
        return 0
    fi
    local cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y"
    cmd+=" --no-install-recommends ${missing[*]}"
    if [[ $EUID -ne 0 ]]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them as root with:" >&2
        echo "  $cmd" >&2
        exit 1
    fi
    echo "== installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
}

# dvidot_build DIR C-COMPILER C++-COMPILER [CMAKE-ARGS...]: configure and build DIR under the root.
dvidot_build() {
    local dir=$1 cc=$2 cxx=$3
    shift 3
    cmake -S "$DVIDOT_ROOT" -B "$DVIDOT_ROOT/$dir" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@" &&
        cmake --build "$DVIDOT_ROOT/$dir" -j "$DVIDOT_JOBS"
}
