"""The page edit on Windows: the page overwritten in place, the lock through
msvcrt, CRLF line ends, a page that another handle holds open, a read-only
page, a folder with a non-ASCII name and a bytes path."""

import errno
import os
import stat
import sys

import pytest
from support import ANCHOR, OPTION

pytestmark = pytest.mark.skipif(sys.platform != "win32", reason="Windows' own file handling")

LOCKED_BYTE = 1 << 40
BEFORE = f"<select>\n{ANCHOR}\n</select>\n"
AFTER = f"<select>\r\n{ANCHOR}\r\n{OPTION}\r\n</select>\r\n".encode()


@pytest.fixture
def page(tmp_path):
    path = tmp_path / "index.html"
    path.write_bytes(BEFORE.encode())
    return path


def edit(installer, path):
    installer.add_code_after_line(path, installer.code1, ANCHOR)


def test_the_page_is_overwritten_in_place_with_crlf_line_ends(installer, page, capsys):
    page.write_bytes(b"<select>\n" + ANCHOR.encode() + b"\r\n</select>\n")
    identity = os.stat(page).st_ino
    edit(installer, page)
    assert page.read_bytes() == AFTER
    assert os.stat(page).st_ino == identity
    assert os.listdir(page.parent) == ["index.html"]
    assert capsys.readouterr().out == ""


def test_the_lock_is_taken_with_msvcrt_beyond_the_pages_bytes(installer, page, monkeypatch):
    import msvcrt

    taken = []
    real_locking = msvcrt.locking

    def locking(fd, mode, count):
        taken.append((os.lseek(fd, 0, os.SEEK_CUR), mode, count))
        return real_locking(fd, mode, count)

    monkeypatch.setattr(msvcrt, "locking", locking)
    edit(installer, page)
    assert taken == [(LOCKED_BYTE, msvcrt.LK_NBLCK, 1)]
    assert page.read_bytes() == AFTER


def test_the_edit_goes_on_without_the_lock_where_the_seek_is_refused(
    installer, page, monkeypatch, capsys
):
    import msvcrt

    real_lseek = os.lseek

    def lseek(fd, position, how):
        if position == LOCKED_BYTE:
            raise OSError(errno.EINVAL, os.strerror(errno.EINVAL))
        return real_lseek(fd, position, how)

    monkeypatch.setattr(os, "lseek", lseek)
    monkeypatch.setattr(msvcrt, "locking", lambda *args: pytest.fail("locked after a refused seek"))
    edit(installer, page)
    assert page.read_bytes() == AFTER
    assert capsys.readouterr().out == ""


# CreateFileW's sharing modes.
FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE = 1, 2, 4
SHARE_READ_WRITE = FILE_SHARE_READ | FILE_SHARE_WRITE


def held_open(path, share):
    """A handle on `path` opened by CreateFileW with the sharing `share`;
    returns a function that closes it."""
    import ctypes
    from ctypes import wintypes

    kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
    kernel32.CreateFileW.restype = wintypes.HANDLE
    kernel32.CreateFileW.argtypes = [
        wintypes.LPCWSTR,
        wintypes.DWORD,
        wintypes.DWORD,
        wintypes.LPVOID,
        wintypes.DWORD,
        wintypes.DWORD,
        wintypes.HANDLE,
    ]
    generic_read, open_existing = 0x80000000, 3
    handle = kernel32.CreateFileW(str(path), generic_read, share, None, open_existing, 0, None)
    assert handle not in (None, wintypes.HANDLE(-1).value), ctypes.get_last_error()
    return lambda: kernel32.CloseHandle(handle)


@pytest.mark.parametrize(
    "share",
    [
        pytest.param(SHARE_READ_WRITE, id="without sharing for delete"),
        pytest.param(SHARE_READ_WRITE | FILE_SHARE_DELETE, id="sharing for delete"),
    ],
)
def test_a_page_held_open_by_another_handle_is_edited(installer, page, capsys, share):
    close = held_open(page, share)
    try:
        edit(installer, page)
    finally:
        close()
    assert page.read_bytes() == AFTER
    assert capsys.readouterr().out == ""


def test_a_handle_that_shares_no_writing_keeps_the_page_as_it_was(installer, page, capsys):
    close = held_open(page, FILE_SHARE_READ)
    try:
        edit(installer, page)
    finally:
        close()
    assert page.read_bytes() == BEFORE.encode()
    assert capsys.readouterr().out.startswith("An error occurred: [Errno 13] Permission denied")


def test_a_read_only_page_is_left_as_it_was(installer, page, capsys):
    page.chmod(stat.S_IREAD)
    try:
        try:
            open(page, "r+").close()
        except PermissionError:
            pass
        else:  # Wine keeps the attribute as the file's mode bits, which root passes
            pytest.skip("the read-only attribute is not enforced here (Wine run as root)")
        edit(installer, page)
        assert page.read_bytes() == BEFORE.encode()
        assert capsys.readouterr().out == (
            f"An error occurred: [Errno 13] Permission denied: {str(page)!r}\n"
        )
    finally:
        page.chmod(stat.S_IREAD | stat.S_IWRITE)


@pytest.mark.parametrize("as_bytes", [False, True], ids=["str path", "bytes path"])
def test_a_folder_with_a_non_ascii_name_and_a_bytes_path(installer, tmp_path, capsys, as_bytes):
    folder = tmp_path / "Kasinó Ξ 日本"
    folder.mkdir()
    page = folder / "index.html"
    page.write_bytes(BEFORE.encode())
    edit(installer, os.fsencode(page) if as_bytes else str(page))
    assert page.read_bytes() == AFTER
    assert capsys.readouterr().out == ""
