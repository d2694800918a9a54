# Sourced by the project's commands: installs what they need from Debian's
# packages.

# debian_install PACKAGE...: installs Debian packages when run as root with
# apt-get (refreshing the package lists once if the first try fails); returns
# 1 where it cannot.
debian_install() {
    command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ] || return 1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@" >/dev/null 2>&1 ||
        { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@" >/dev/null; }
}
