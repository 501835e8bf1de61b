# Shared by the scripts, which source it. It moves to the project's root.
# shellcheck shell=bash
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Debian 12's packages: for the library and the examples, for the tests, and for the sanitizers and checks.
build_packages=(g++ binutils cmake ninja-build pkgconf libssl-dev libevent-dev libicu-dev libjsoncpp-dev libboost-dev
                libzip-dev libjwt-dev libgtest-dev libgmock-dev)
test_packages=(openssl libxml2-utils attr tar unzip locales)
check_packages=(clang libclang-rt-dev llvm clang-format clang-tidy)

# install_missing PACKAGE...: asks for root only if something is missing.
install_missing() {
    if ! command -v dpkg-query >/dev/null; then
        echo "This is not Debian; going on as if these were installed: $*" >&2
        return
    fi
    local package missing=() as_root=()
    for package in "$@"; do
        [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
    done
    ((${#missing[@]} > 0)) || return 0

    echo "Installing ${missing[*]}" >&2
    ((EUID == 0)) || as_root=(sudo)
    "${as_root[@]}" apt-get update -qq >&2
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -qq -y --no-install-recommends "${missing[@]}" >&2
}

# build PRESET [TARGET...]: leaves standard output to the script.
build() {
    local preset=$1
    shift
    [[ -f build/$preset/build.ninja ]] || cmake --preset "$preset" --log-level=WARNING >&2
    cmake --build --preset "$preset" ${1:+--target "$@"} >&2
}

# run_tests PRESET [CTEST-OPTION...]
run_tests() {
    ctest --preset "$1" --parallel "$(nproc)" "${@:2}"
}
