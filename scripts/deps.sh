# Sourced by run.sh and test.sh: installs the Debian packages that are missing,
# and touches apt only when something is.
BUILD_PACKAGES=(cmake ninja-build g++ libboost-date-time-dev zlib1g-dev libdeflate-dev libisal-dev qt6-base-dev qt6-base-dev-tools qt6-charts-dev
                libqt6opengl6-dev) # Charts needs it, and its package does not say so
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-utils x11-apps desktop-file-utils
               fonts-dejavu-core clang-format dpkg-dev chromium poppler-utils)

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
