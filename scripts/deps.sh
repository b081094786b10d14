# Installs what building and testing Tarnel needs and is missing (Debian, as root or via sudo).
# Sourced by ./run and ./test.

TARNEL_APT_PACKAGES=(
    clang-19 libclang-rt-19-dev cmake ninja-build pkg-config
    qt6-base-dev qcoro-qt6-dev nlohmann-json3-dev libsodium-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    v2ray openssl iproute2 procps
    xvfb xdotool x11-utils
    nodejs npm
)

tarnel_install_deps() {
    local missing=()
    local pkg installed
    # One query for all: a dpkg-query each costs seconds on a busy machine.
    installed=" $(dpkg-query -W -f='${Package}:${Status}\n' "${TARNEL_APT_PACKAGES[@]}" 2>/dev/null |
        sed -n 's/:install ok installed$//p' | tr '\n' ' ')"
    for pkg in "${TARNEL_APT_PACKAGES[@]}"; do
        [[ $installed == *" $pkg "* ]] || missing+=("$pkg")
    done
    # nodejs may come from another repository that bundles npm.
    if command -v npm >/dev/null 2>&1; then
        local filtered=()
        for pkg in "${missing[@]}"; do
            [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg")
        done
        missing=("${filtered[@]}")
    fi
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [[ $(id -u) -eq 0 ]] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# Configures the build folder $1 with the extra CMake arguments that follow.
tarnel_configure() {
    local dir=$1
    shift
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$dir" -G Ninja \
        -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 "${launcher[@]}" "$@"
}

# Configures and builds everything into the folder $1 with the extra CMake arguments that follow.
tarnel_build() {
    tarnel_configure "$@"
    cmake --build "$1"
}
