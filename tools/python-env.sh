# Sourced by the project's commands: finds CPython 3.12 and makes a virtual
# environment with the package built and installed by pip.
#
# The interpreter: $TESSARO_PYTHON when set, else `python3.12` when it runs,
# else the 3.12 that pyenv has.

is_312() { "$1" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' >/dev/null 2>&1; }

find_python() {
    if [ -n "${TESSARO_PYTHON:-}" ]; then
        if is_312 "$TESSARO_PYTHON"; then echo "$TESSARO_PYTHON"; return; fi
        echo "TESSARO_PYTHON=$TESSARO_PYTHON is not a CPython 3.12 interpreter." >&2
        return 1
    fi
    if is_312 python3.12; then command -v python3.12; return; fi
    if command -v pyenv >/dev/null 2>&1; then
        local prefix
        prefix=$(pyenv prefix 3.12 2>/dev/null | head -n 1) || true
        if [ -n "$prefix" ] && is_312 "$prefix/bin/python"; then echo "$prefix/bin/python"; return; fi
    fi
    echo "No CPython 3.12 found: set TESSARO_PYTHON to a 3.12 interpreter, put python3.12 on PATH" >&2
    echo "or install 3.12 with pyenv." >&2
    return 1
}

# make_env DIR [EXTRA]: a fresh virtual environment in DIR with the package
# built by pip as a wheel (kept in DIR/wheel) and installed from it, with the
# optional dependencies EXTRA; sets VPY to its python and WHEEL to the wheel.
make_env() {
    local python
    python=$(find_python)
    echo "Using Python $("$python" -c 'import sys; print(sys.version.split()[0])') at $python"
    "$python" -m venv --clear "$1"
    VPY="$1/bin/python"
    "$VPY" -m pip install --quiet --upgrade pip
    "$VPY" -m pip wheel --quiet --no-deps --wheel-dir "$1/wheel" .
    WHEEL=$(ls "$1"/wheel/tessaro-*.whl)
    "$VPY" -m pip install --quiet "$WHEEL${2:+[$2]}"
}

# sources_stamp PYTHON: a hash of everything the package is built from and of
# the interpreter that builds it.
sources_stamp() {
    "$1" - <<'EOF'
import hashlib
import os
import sys

digest = hashlib.sha256(f"{os.path.realpath(sys.executable)}\0{sys.version}\0".encode())
for top in ("CMakeLists.txt", "pyproject.toml", "capi", "rule", "strategy", "installer", "planner"):
    paths = [top] if os.path.isfile(top) else sorted(
        os.path.join(folder, name) for folder, _, names in os.walk(top) for name in names)
    for path in paths:
        if "__pycache__" not in path:
            with open(path, "rb") as file:
                digest.update(path.encode() + b"\0" + file.read() + b"\0")
print(digest.hexdigest())
EOF
}

# reuse_env DIR [EXTRA]: the environment of make_env, made again only when
# the sources, the build settings or the interpreter changed since DIR was
# made (its stamp says so), or when its python no longer runs; sets VPY.
# One command at a time checks and builds it (a lock on DIR.lock, where
# flock is there): a second one started meanwhile waits, then uses what the
# first made, rather than clearing the environment under it.
reuse_env() {
    local python stamp lock=
    python=$(find_python)
    stamp=$(sources_stamp "$python")
    VPY="$1/bin/python"
    if command -v flock >/dev/null 2>&1; then
        mkdir -p "$(dirname "$1")"
        exec {lock}>"$1.lock"
        if ! flock -n "$lock"; then
            echo "Waiting for another command that builds $1 ..."
            if ! flock -w 900 "$lock"; then
                echo "$1 has been building for 15 minutes in another command; try again when it ends." >&2
                return 1
            fi
        fi
    fi
    if ! [ -f "$1/sources-stamp" ] || [ "$(cat "$1/sources-stamp")" != "$stamp" ] ||
        ! "$VPY" -c '' >/dev/null 2>&1; then
        make_env "$@"
        echo "$stamp" >"$1/sources-stamp"
    fi
    if [ -n "$lock" ]; then exec {lock}>&-; fi
}
