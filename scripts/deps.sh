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
    local pkg
    for pkg in "${TARNEL_APT_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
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

# Configures and builds into the folder $1 with the extra CMake arguments that follow.
tarnel_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja \
        -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 "$@"
    cmake --build "$dir"
}
