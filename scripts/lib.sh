# Shared by scripts/run and scripts/test: the Debian packages the build needs.
# Sourced, not run.

MMW_PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-qpa-plugins qt6-translations-l10n libsqlite3-dev postgresql pgbouncer libpq-dev zlib1g-dev nginx-light locales fonts-dejavu-core python3 curl libssl-dev openssl ca-certificates squid xvfb openbox)

# What scripts/fuzz needs on top: clang and its libFuzzer and sanitizer
# runtimes.
MMW_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# What scripts/format and scripts/tidy need on top.
MMW_STYLE_PACKAGES=(clang-format clang-tidy)

# What scripts/layers needs on top: Graphviz, to draw CMake's graph.
MMW_DOCS_PACKAGES=(graphviz)

# What scripts/package-check needs on top: the Debian package tools, and the
# X server, input and screenshot tools that drive the installed program.
MMW_PACKAGE_CHECK_PACKAGES=(dpkg-dev file lintian xvfb xdotool imagemagick)

# Installs whatever of the named packages (default: MMW_PACKAGES) is
# missing: with apt-get when run as root, otherwise prints the exact command
# and stops.
mmw_ensure_packages() {
    local wanted=("$@")
    if [ ${#wanted[@]} -eq 0 ]; then
        wanted=("${MMW_PACKAGES[@]}")
    fi
    local missing=()
    local pkg
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing missing packages: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
    else
        echo "These Debian packages are missing. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

# Configures one build tree from its preset in CMakePresets.json (release,
# asan or fuzz; the tree is build/<preset>): mmw_configure <preset> [cmake
# options...]
mmw_configure() {
    local preset=$1
    shift
    (cd "$MMW_ROOT" && cmake --preset "$preset" "$@" >/dev/null)
}

# Configures and builds the whole of one preset's tree: mmw_build <preset>
# [cmake options...]
mmw_build() {
    mmw_configure "$@"
    cmake --build "$MMW_ROOT/build/$1" -j"$(nproc)"
}

# Waits until the HTTP server at the URL answers: mmw_wait_for_http <url>
# <log file>. Gives up after 10 seconds, saying so with the server's log,
# and fails.
mmw_wait_for_http() {
    local url=$1 log=$2
    local _
    for _ in $(seq 100); do
        # Straight to the server: a proxy of the environment is the
        # program's business, not the readiness check's.
        if curl -s --noproxy '*' -o /dev/null "$url"; then
            return 0
        fi
        sleep 0.1
    done
    echo "The update server at $url did not answer within 10 seconds. Its log ($log):" >&2
    cat "$log" >&2 || true
    return 1
}

# Prints a TCP port on the loopback interface that is free right now.
mmw_free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The programs of the demo, built in the release tree: the updater, its
# offscreen walk-through, and the builders of the demo database and
# catalogue, plus any further targets named: mmw_build_demo [targets...]
mmw_build_demo() {
    mmw_configure release
    cmake --build "$MMW_ROOT/build/release" -j"$(nproc)" \
        --target mmw mmw-demo-db mmw-demo-catalogue mmw-walkthrough "$@"
}

# Creates the demo workshop database <dir>/workshop/tables.sqlite when it is
# missing (three staff members, empty catalogue tables, no marker), writes
# its alias to <dir>/aliases.ini and points the program at it
# (DBENGINE_CONFIG): mmw_demo_database <dir>
mmw_demo_database() {
    "$MMW_ROOT/build/release/bin/mmw-demo-db" "$1/workshop" "$1/aliases.ini"
    export DBENGINE_CONFIG="$1/aliases.ini"
}

# The vendor's update server, played by Python's HTTP server: writes a
# generated catalogue of <lines> lines under <www> at the path the program
# asks for, serves <www> on a free loopback port (its log in <log>), waits
# until it answers and points the program at it (MMW_UPDATE_HOST). The
# server's process id is left in MMW_SERVER_PID for mmw_stop_server. Call it
# in the script's own shell, not in $(...): mmw_serve_demo_catalogue <www>
# <log> <lines>
mmw_serve_demo_catalogue() {
    local www=$1 log=$2 lines=$3
    mkdir -p "$www/.kalvomer/.kalvomer.3.4"
    "$MMW_ROOT/build/release/bin/mmw-demo-catalogue" "$www/.kalvomer/.kalvomer.3.4/mmw.csv" "$lines"
    local port
    port=$(mmw_free_port)
    python3 -m http.server --bind 127.0.0.1 --directory "$www" "$port" >"$log" 2>&1 &
    MMW_SERVER_PID=$!
    mmw_wait_for_http "http://127.0.0.1:$port/" "$log"
    export MMW_UPDATE_HOST="127.0.0.1:$port"
}

# Stops the server that mmw_serve_demo_catalogue started, if any.
mmw_stop_server() {
    if [ -n "${MMW_SERVER_PID:-}" ]; then
        kill "$MMW_SERVER_PID" 2>/dev/null || true
        wait "$MMW_SERVER_PID" 2>/dev/null || true
        MMW_SERVER_PID=
    fi
}
