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
# installed (with the optional dependencies EXTRA); sets VPY to its python.
make_env() {
    local python
    python=$(find_python)
    echo "Using Python $("$python" -c 'import sys; print(sys.version.split()[0])') at $python"
    "$python" -m venv --clear "$1"
    VPY="$1/bin/python"
    "$VPY" -m pip install --quiet --upgrade pip
    "$VPY" -m pip install --quiet ".${2:+[$2]}"
}
