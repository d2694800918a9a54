"""The page edit beside the plain edit, on real file systems: for each setup
of the page (links, owners, attributes, folders, full disks, size limits,
path types, line ends) the installer's edit leaves the page's bytes, mode,
owner, links and attributes as the plain read-and-rewrite edit does, and
prints the same; where the plain edit damages the page (a failing write, a
second copy of the line) the installer leaves it as it was."""

import contextlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile

import pytest
from conftest import STANDIN, run_python

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="POSIX file systems")

HERE = os.path.dirname(os.path.abspath(__file__))
ANCHOR = '<option value="Solvanto">Solvanto</option> '
OPTION = 48 * " " + '<option value="Tessaro">Tessaro</option>'
CODE = f"\n{OPTION}\n"
ORIGINAL = f"<select>\n{48 * ' '}{ANCHOR}\n</select>\n"
INSTALLED = f"<select>\n{48 * ' '}{ANCHOR}\n{OPTION}\n</select>\n"
ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
USERS = ("tessaro-owner", "tessaro-other")

CHILD = """
    import contextlib, io, os, pathlib, sys, tempfile
    # Everything that the edits import, before a change of user shuts the
    # interpreter's own folders.
    import fcntl, resource, shutil, stat, random
    sys._MEIPASS = tempfile.mkdtemp()  # no page there: the import edits nothing
    with contextlib.redirect_stdout(io.StringIO()):
        import Add_strategy_Tessaro
    os.rmdir(sys._MEIPASS)
    from plain_edit import plain_edit
    editor, kind, path, code, target, user, size_limit = {arguments!r}
    path = {{"str": str, "bytes": os.fsencode, "pathlike": pathlib.Path,
             "descriptor": lambda path: os.open(path, os.O_RDWR)}}[kind](path)
    if size_limit is not None:
        resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))
    if user is not None:
        os.setgroups([])
        os.setgid(user[1])
        os.setuid(user[0])
    edit = plain_edit if editor == "plain" else Add_strategy_Tessaro.add_code_after_line
    edit(path, code, target)
    sys.stdout.flush()
    # Without the leak check at exit, which a process that changed its user
    # can no longer make on itself.
    os._exit(0)
"""


def system(command, check=True, **options):
    """Runs one of the system's own programs (useradd, mount, setfacl), never
    with the sanitizer runtime that the sanitizer pass preloads into ours."""
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    return subprocess.run(command, check=check, env=env, **options)


def run_edit(editor, path, code=CODE, kind="str", user=None, size_limit=None):
    """One edit, "plain" or "installer", in a fresh interpreter; what it printed."""
    arguments = (editor, kind, str(path), code, ANCHOR, user, size_limit)
    result = run_python(CHILD.format(arguments=arguments), path=(HERE, STANDIN))
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.fixture(scope="module")
def users():
    """Two users of their own, made for these tests when they run as root:
    name -> (uid, gid)."""
    if not ROOT or not shutil.which("useradd"):
        yield None
        return
    import pwd

    made = []
    try:
        for name in USERS:
            try:
                pwd.getpwnam(name)
            except KeyError:
                made.append(name)
                system(
                    [
                        "useradd",
                        "--system",
                        "--user-group",
                        "--no-create-home",
                        "--shell",
                        "/usr/sbin/nologin",
                        name,
                    ]
                )
        yield {name: (pwd.getpwnam(name).pw_uid, pwd.getpwnam(name).pw_gid) for name in USERS}
    finally:
        for name in made:
            system(["userdel", name], check=False, capture_output=True)


@pytest.fixture(scope="module")
def mounting():
    """None where this process can mount a file system of its own, else why
    it cannot (not root, or a container that allows no mounts)."""
    if not ROOT:
        return "mounts a file system: needs root"
    if not shutil.which("mount"):
        return "mounts a file system: mount is missing"
    folder = tempfile.mkdtemp(prefix="tessaro-mount-")
    try:
        tried = system(
            ["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder],
            check=False,
            capture_output=True,
            text=True,
        )
        if tried.returncode != 0:
            said = tried.stderr.strip().splitlines() or [f"exit status {tried.returncode}"]
            return f"cannot mount a file system here: {said[0]}"
        system(["umount", folder], check=False)
        return None
    finally:
        os.rmdir(folder)


@contextlib.contextmanager
def mounted_tmpfs(folder, size):
    os.makedirs(folder)
    system(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", folder])
    try:
        yield
    finally:
        system(["umount", "-l", folder], check=False)


def state(site):
    """Every file under `site`: link target, or bytes, mode, owner, group,
    link count and extended attributes."""
    found = {}
    for folder, folders, files in os.walk(site):
        for name in folders + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            key = os.path.relpath(path, site)
            if stat.S_ISLNK(info.st_mode):
                found[key] = ("link", os.readlink(path))
                continue
            try:
                attributes = {
                    n: os.getxattr(path, n, follow_symlinks=False)
                    for n in sorted(os.listxattr(path, follow_symlinks=False))
                }
            except OSError:
                attributes = None
            content = None
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as file:
                    content = file.read()
            found[key] = (
                content,
                stat.S_IMODE(info.st_mode),
                info.st_uid,
                info.st_gid,
                info.st_nlink,
                attributes,
            )
    return found


# Setups: each makes the page in the folder `site` and returns where the edit
# looks; `users` maps the user names to (uid, gid).


def page(site, text=ORIGINAL, name="index.html", mode=0o644):
    path = os.path.join(site, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(text.encode() if isinstance(text, str) else text)
    os.chmod(path, mode)
    return path


def linked(target):
    def setup(site, users):
        page(site, name="real/index.html")
        os.symlink(target(site), os.path.join(site, "index.html"))
        return os.path.join(site, "index.html")

    return setup


def chain(site, users):
    page(site, name="real/index.html")
    os.symlink("real/index.html", os.path.join(site, "middle.html"))
    os.symlink("middle.html", os.path.join(site, "index.html"))
    return os.path.join(site, "index.html")


def dangling(site, users):
    os.symlink("missing.html", os.path.join(site, "index.html"))
    return os.path.join(site, "index.html")


def looping(site, users):
    os.symlink("other.html", os.path.join(site, "index.html"))
    os.symlink("index.html", os.path.join(site, "other.html"))
    return os.path.join(site, "index.html")


def hard_linked(text=ORIGINAL):
    """A page with a second name, which keeps it from being replaced: it is
    overwritten in place."""

    def setup(site, users):
        path = page(site, text)
        os.makedirs(os.path.join(site, "copy"))
        os.link(path, os.path.join(site, "copy", "index.html"))
        return path

    return setup


def owned_by(user, folder_owner=None, folder_mode=0o755, mode=0o644, text=ORIGINAL):
    def setup(site, users):
        folder = os.path.join(site, "app")
        os.makedirs(folder)
        path = page(folder, text=text, mode=mode)
        os.chown(path, *users[user])
        if folder_owner:
            os.chown(folder, *users[folder_owner])
        os.chmod(folder, folder_mode)
        return path

    return setup


def with_acl(site, users):
    path = page(site)
    system(["setfacl", "-m", "u:4321:rw,g:4321:r", path])
    return path


def in_folder_with_default_acl(site, users):
    """A page without an access control list in a folder whose default one a
    new file there would take on."""
    path = page(site, name="app/index.html")
    system(["setfacl", "-d", "-m", "u:4321:rwx", os.path.dirname(path)])
    return path


def with_attribute(site, users):
    path = page(site)
    os.setxattr(path, "user.origin", b"host application")
    return path


def flagged(flag):
    """A page with a file flag (append-only, immutable) that refuses the
    plain edit's write but not every way of opening it."""

    def setup(site, users):
        path = page(site)
        system(["chattr", flag, path])
        return path

    return setup


def bind_mounted(site, users):
    path = page(site, name="app/index.html")
    volume = page(site, name="volume.html")
    system(["mount", "--bind", volume, path])
    return path


def filled(page_size, free):
    """A page of `page_size` bytes on a 64 KiB file system with `free` bytes
    left beside it."""

    def setup(site, users):
        head = ORIGINAL.encode()
        path = page(site, head + b"x" * (page_size - len(head) - 1) + b"\n")
        filler = 64 * 1024 - page_size - free
        if filler > 0:
            page(site, b"f" * filler, name="filler")
        return path

    return setup


def text(content, mode=0o644):
    return lambda site, users: page(site, content, mode=mode)


def missing(site, users):
    return os.path.join(site, "index.html")


def folder_as_page(site, users):
    os.makedirs(os.path.join(site, "index.html"))
    return os.path.join(site, "index.html")


# name, setup, edit options, needs, the plain edit damages the page
SETUPS = [
    ("regular page", text(ORIGINAL, 0o640), {}, (), False),
    ("absolute link", linked(lambda site: os.path.join(site, "real", "index.html")), {}, (), False),
    ("relative link", linked(lambda site: os.path.join("real", "index.html")), {}, (), False),
    ("link to a link", chain, {}, (), False),
    ("dangling link", dangling, {}, (), False),
    ("looping links", looping, {}, (), False),
    ("hard link", hard_linked(), {}, (), False),
    ("hard link, CRLF line ends", hard_linked(ORIGINAL.replace("\n", "\r\n")), {}, (), False),
    ("hard link, not encodable", hard_linked(), {"code": "\n\udc80\n"}, (), True),
    ("hard link, file size limit", hard_linked(), {"size_limit": len(ORIGINAL) + 10}, (), True),
    ("missing page", missing, {}, (), False),
    ("folder as page", folder_as_page, {}, (), False),
    ("bytes path", text(ORIGINAL), {"kind": "bytes"}, (), False),
    ("PathLike path", text(ORIGINAL), {"kind": "pathlike"}, (), False),
    ("file descriptor", text(ORIGINAL), {"kind": "descriptor"}, (), False),
    ("CRLF line ends", text(ORIGINAL.replace("\n", "\r\n")), {}, (), False),
    ("no final line feed", text(ORIGINAL.rstrip("\n").rsplit("\n", 1)[0]), {}, (), False),
    ("not encodable", text(ORIGINAL), {"code": "\n\udc80\n"}, (), True),
    ("code not a str", text(ORIGINAL), {"code": 5}, (), True),
    (
        "inserted line, last, no line feed",
        text(INSTALLED.rsplit("\n", 2)[0].replace("</select>", "").rstrip("\n")),
        {},
        (),
        True,
    ),
    (
        "inserted line with trailing white space",
        text(INSTALLED.replace("Tessaro</option>\n", "Tessaro</option> \t\n")),
        {},
        (),
        True,
    ),
    ("inserted line with CRLF", text(INSTALLED.replace("\n", "\r\n")), {}, (), True),
    ("file size limit", text(ORIGINAL), {"size_limit": len(ORIGINAL) + 10}, (), True),
    ("user attribute", with_attribute, {}, ("xattr",), False),
    ("access control list", with_acl, {}, ("acl",), False),
    ("folder with a default access control list", in_folder_with_default_acl, {}, ("acl",), False),
    ("room for the page, not for a copy", filled(40 * 1024, 20 * 1024), {}, ("tmpfs",), False),
    ("no room to grow", filled(40 * 1024, 0), {}, ("tmpfs",), True),
    ("bind-mounted page", bind_mounted, {}, ("root",), False),
    ("append-only page", flagged("+a"), {}, ("flags",), False),
    ("immutable page", flagged("+i"), {}, ("flags",), False),
    ("another user's page, edited by root", owned_by("tessaro-owner"), {}, ("users",), False),
    (
        "own page in own folder",
        owned_by("tessaro-owner", "tessaro-owner"),
        {"user": "tessaro-owner"},
        ("users",),
        False,
    ),
    (
        "folder not writable",
        owned_by("tessaro-owner"),
        {"user": "tessaro-owner"},
        ("users",),
        False,
    ),
    (
        "sticky folder, another user's open page",
        owned_by("tessaro-other", folder_mode=0o1777, mode=0o666),
        {"user": "tessaro-owner"},
        ("users",),
        False,
    ),
    (
        "read-only page in own folder",
        owned_by("tessaro-owner", "tessaro-owner", mode=0o444),
        {"user": "tessaro-owner"},
        ("users",),
        False,
    ),
    (
        "unreadable page",
        owned_by("tessaro-owner", "tessaro-owner", mode=0o200),
        {"user": "tessaro-owner"},
        ("users",),
        False,
    ),
]


def supports(site, need):
    probe = os.path.join(site, ".probe")
    open(probe, "w").close()
    try:
        if need == "xattr":
            os.setxattr(probe, "user.probe", b"1")
        elif need == "acl":
            if not shutil.which("setfacl"):
                return "setfacl is missing (Debian package acl)"
            system(["setfacl", "-m", "u:4321:r", probe], capture_output=True)
        elif need == "flags":
            if not shutil.which("chattr"):
                return "chattr is missing (Debian package e2fsprogs)"
            system(["chattr", "+a", probe], capture_output=True)
            system(["chattr", "-a", probe], capture_output=True)
    except (OSError, subprocess.CalledProcessError) as error:
        return f"the file system here keeps no {need}: {error}"
    finally:
        os.remove(probe)
    return None


@pytest.mark.parametrize(
    "setup, options, needs, plain_damages", [pytest.param(*row[1:], id=row[0]) for row in SETUPS]
)
def test_setup_beside_the_plain_edit(users, mounting, setup, options, needs, plain_damages):
    # File flags only on a file system of its own, which takes them away with it.
    if ("root" in needs or "tmpfs" in needs or "flags" in needs) and mounting:
        pytest.skip(mounting)
    if "users" in needs and not users:
        pytest.skip("makes users of its own: needs root and useradd")
    options = dict(options)
    if "user" in options:
        options["user"] = users[options["user"]]
    # Outside the test's own folder, which other users may not enter.
    top = tempfile.mkdtemp(prefix="tessaro-page-")
    os.chmod(top, 0o755)
    site = os.path.join(top, "site")
    try:

        def run(editor):
            with contextlib.ExitStack() as stack:
                if not mounting:  # a file system of its own: attributes kept, sizes known
                    stack.enter_context(mounted_tmpfs(site, "64k" if "tmpfs" in needs else "8m"))
                else:
                    os.makedirs(site)
                for need in ("xattr", "acl", "flags"):
                    if need in needs and (reason := supports(site, need)):
                        pytest.skip(reason)
                path = setup(site, users)
                if "root" in needs:
                    stack.callback(system, ["umount", path], check=False)
                before = state(site)
                printed = run_edit(editor, path, **options)
                after = state(site)
            shutil.rmtree(site, ignore_errors=True)
            return before, printed, after

        before, plain_printed, plain_after = run("plain")
        same_before, printed, after = run("installer")
        assert same_before == before
        assert printed == plain_printed
        if plain_damages:
            assert plain_after != before
            assert after == before
        else:
            assert after == plain_after
    finally:
        shutil.rmtree(top, ignore_errors=True)
