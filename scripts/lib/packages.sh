# Sourced by the project's commands: installs the Debian packages named that
# are missing (as root, with apt-get), or says which are missing and fails.
# Only what the packages depend on comes with them, not what they recommend:
# nothing here uses those, and they would more than double the packages
# installed on a fresh machine.
#   ensure_packages cmake g++ ...
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]} (run as root to install them)" >&2
        return 1
    fi
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
