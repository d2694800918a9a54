/* The configuration header of CPython 3.12 for 64-bit Windows (win_amd64),
   for building extension modules with the interpreter's public headers on a
   machine that is not Windows, or with a compiler other than the
   interpreter's own.

   Every value here is a documented property of the 64-bit Windows build of
   CPython 3.12 (an LLP64 target: int and long are 32 bits, long long, size_t
   and pointers 64; wchar_t is a 16-bit UTF-16 unit; the interpreter is a DLL,
   python312.dll, whose functions and data an extension imports). The test
   suite checks the sizes and layouts that follow from it against the Windows
   interpreter itself. */
#ifndef Py_CONFIG_H
#define Py_CONFIG_H

#if !defined(_WIN64) || !(defined(_M_X64) || defined(__x86_64__))
#error "this configuration is for 64-bit Windows on x86-64 only"
#endif

/* The platform. */
#define MS_WIN32 /* the Win32 API: also on 64-bit Windows */
#define MS_WIN64
#define MS_WINDOWS
#define NT_THREADS
#define WITH_THREAD
#define WITH_DOC_STRINGS 1
#define WITH_PYMALLOC 1

/* The interpreter is a DLL: its functions and data are imported, and the
   module's init function is exported (pyport.h and exports.h do both). */
#define Py_ENABLE_SHARED 1
#define HAVE_DECLSPEC_DLL

/* Integer types, LLP64. */
#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#define SIZEOF_DOUBLE 8
#define SIZEOF_FLOAT 4
#define SIZEOF__BOOL 1
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_UINTPTR_T 8
#define SIZEOF_TIME_T 8
#define SIZEOF_FPOS_T 8
#define SIZEOF_OFF_T 4
#define SIZEOF_WCHAR_T 2
#define SIZEOF_HKEY 8
#define ALIGNOF_SIZE_T 8
#define ALIGNOF_LONG 4
#define ALIGNOF_MAX_ALIGN_T 8
#define HAVE_LONG_LONG 1
#define PY_LONG_LONG long long

/* Py_ssize_t is a signed 64-bit integer, as the interpreter's own build
   defines it; the C runtime has no ssize_t. */
#include <stddef.h>
#include <stdint.h>
typedef long long Py_ssize_t;
#define PY_SSIZE_T_MAX INT64_MAX
#define HAVE_PY_SSIZE_T 1
/* The process id: an int in the interpreter's C runtime, which has no pid_t
   of its own; MinGW-w64's runtime has one, 64 bits wide. */
#if defined(_MSC_VER)
typedef int pid_t;
#define SIZEOF_PID_T 4
#else
#include <sys/types.h>
#define SIZEOF_PID_T 8
#endif

/* 30-bit digits in int objects, as in every 64-bit build. */
#define PYLONG_BITS_IN_DIGIT 30

/* Headers of the C runtime. */
#define HAVE_STDDEF_H 1
#define HAVE_WCHAR_H 1
#define HAVE_SYS_STAT_H 1

/* Little-endian IEEE 754 doubles. */
#define DOUBLE_IS_LITTLE_ENDIAN_IEEE754 1

/* MSVC links the interpreter's import library by itself, as the
   interpreter's own header asks; other compilers are given python312.dll (or
   its import library) on the command line. */
#if defined(_MSC_VER) && !defined(Py_NO_LINK_LIB)
#pragma comment(lib, "python312.lib")
#endif

#endif /* Py_CONFIG_H */
