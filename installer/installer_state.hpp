// Everything the Add_strategy_Tessaro module keeps between calls, in one
// place: the Python names of the page edit and the built-in `open`.
//
// The frame makes one module object per process, in one interpreter, so this
// state is process-wide: made at the first execution of the module and kept
// (an execution after a failed one finds it made). It is never freed: a
// daemon thread may still be in an edit while the interpreter finalizes, and
// the end of the process reclaims it (capi/process_state.hpp says why).
#pragma once

#include "../capi/ref.hpp"

namespace installer {

// The names of the page edit: modules, attributes, methods and keywords,
// each written once, and the texts it hands to the interpreter.
struct Names {
    using Ref = capi::Ref;
    static Ref name(const char* text) { return capi::interned(text); }
    // Modules.
    Ref os = name("os"), sys = name("sys"), io = name("io"), stat = name("stat"),
        fcntl = name("fcntl"), msvcrt = name("msvcrt"), tempfile = name("tempfile");
    // The module's own globals and the folder of its file.
    Ref file = name("__file__"), meipass = name("_MEIPASS"), path = name("path"),
        abspath = name("abspath"), dirname = name("dirname"), join = name("join"),
        realpath = name("realpath"), samestat = name("samestat"), fspath = name("fspath");
    // Files and texts.
    Ref readlines = name("readlines"), writelines = name("writelines"), close = name("close"),
        fileno = name("fileno"), flush = name("flush"), rstrip = name("rstrip"),
        split = name("split"), endswith = name("endswith"), encoding = name("encoding"),
        errors = name("errors"), BytesIO = name("BytesIO"), TextIOWrapper = name("TextIOWrapper"),
        getvalue = name("getvalue"), seek = name("seek"), truncate = name("truncate");
    // The operating system's calls, their flags and the fields of a stat.
    Ref open = name("open"), read = name("read"), write = name("write"), lseek = name("lseek"),
        fstat = name("fstat"), ftruncate = name("ftruncate"),
        posix_fallocate = name("posix_fallocate"), fsync = name("fsync"), replace = name("replace"),
        remove = name("remove"), fchown = name("fchown"), fchmod = name("fchmod"),
        listxattr = name("listxattr"), getxattr = name("getxattr"), setxattr = name("setxattr"),
        removexattr = name("removexattr"), O_RDWR = name("O_RDWR"), O_BINARY = name("O_BINARY"),
        O_RDONLY = name("O_RDONLY"), st_mode = name("st_mode"), st_nlink = name("st_nlink"),
        st_size = name("st_size"), st_uid = name("st_uid"), st_gid = name("st_gid"),
        S_ISREG = name("S_ISREG"), S_IMODE = name("S_IMODE"), errno_ = name("errno"),
        flock = name("flock"), LOCK_EX = name("LOCK_EX"), LOCK_NB = name("LOCK_NB"),
        locking = name("locking"), time = name("time"), sleep = name("sleep"),
        LK_NBLCK = name("LK_NBLCK"), mkstemp = name("mkstemp"), prefix = name("prefix"),
        suffix = name("suffix"), dir = name("dir");
    // Texts: a line feed, the modes of open, the page's file name, the
    // inserted option line and its anchor line.
    Ref line_feed = name("\n"), mode_read = name("r"), mode_append = name("a"),
        mode_write = name("w"), page_file = name("index.html"),
        code1 = name(
            "\n                                                "
            "<option value=\"Tessaro\">Tessaro</option>\n"),
        anchor = name("<option value=\"Solvanto\">Solvanto</option> ");
    // The temporary page's name around the random part, for a str and a
    // bytes path.
    Ref temporary_prefix = name(".index-"), temporary_suffix = name(".tmp"),
        temporary_prefix_bytes = Ref::steal(PyBytes_FromString(".index-")),
        temporary_suffix_bytes = Ref::steal(PyBytes_FromString(".tmp"));
};

struct InstallerState {
    Names names;
    capi::Ref open_builtin;  // the built-in open, taken at import
};

// Makes the state, once per process, and takes the built-in `open` at each
// execution of the module.
void make_state();
InstallerState& state();
// The names of the page edit, made with the state.
const Names& names();

}  // namespace installer
