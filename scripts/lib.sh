# shellcheck shell=bash
# Shared by scripts/test, scripts/demo, scripts/fuzz and scripts/memcheck; source it, do not run
# it.
#
# Gives DVIDOT_ROOT (the repository root), DVIDOT_JOBS (parallel build and test jobs: the
# environment's, else the number of processors), dvidot_ensure_packages and dvidot_build.

DVIDOT_ROOT=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
DVIDOT_JOBS=${DVIDOT_JOBS:-$(nproc)}
export DVIDOT_JOBS

# What a fresh Debian machine needs to build, test and demonstrate dvidot. libclang-rt-dev holds
# clang's sanitizer runtimes, which clang itself only recommends (and recommends are not
# installed here). valgrind checks the end-to-end tests (scripts/memcheck). FreeType rasterises
# Type 1 fonts and kpathsea finds TeX's files for dvidot-mkfonts; the LaTeX packages and lmodern
# give the tests real documents in Type 1 and virtual fonts; dvipng and Google Benchmark serve the
# benchmarks. clang-format checks the layout of the C++ files (scripts/test).
DVIDOT_PACKAGES=(
    cmake g++ clang libclang-rt-dev clang-format make pkg-config
    libgtest-dev libpng-dev libfreetype-dev libkpathsea-dev libbenchmark-dev
    texlive-base texlive-binaries ghostscript dvipng
    texlive-latex-base texlive-latex-recommended texlive-fonts-recommended lmodern
    valgrind
)

dvidot_missing_packages() {
    local p status
    for p in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
        [[ $status == "install ok installed" ]] || printf '%s\n' "$p"
    done
}

# Installs the missing packages as root; otherwise names the command to run and stops.
dvidot_ensure_packages() {
    if ! command -v dpkg-query >/dev/null; then
        echo "note: not a Debian system; not checking for: ${DVIDOT_PACKAGES[*]}" >&2
        return 0
    fi
    local missing
    mapfile -t missing < <(dvidot_missing_packages "${DVIDOT_PACKAGES[@]}")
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
