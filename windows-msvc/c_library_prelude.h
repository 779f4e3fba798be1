/* Read before every source of the Windows (MSVC C++ ABI) build. MinGW-w64's C
   headers expect their own compiler: these say what it would have said. */
#pragma once
/* The names below are the compiler's and the C library's own. */
/* NOLINTBEGIN(bugprone-reserved-identifier) */

/* The processor, as MinGW-w64's compiler names it. */
#if defined(__i386__) && !defined(_X86_)
#define _X86_ 1
#endif
#if defined(__x86_64__) && !defined(_AMD64_)
#define _AMD64_ 1
#endif
/* No inline definitions of the C library's functions: some of them call
   functions msvcrt.dll lacks. */
#ifndef __CRT__NO_INLINE
#define __CRT__NO_INLINE 1
#endif
/* __declspec is a keyword here, not a macro; the headers test for the macro
   before they mark the C runtime's functions as imported from its DLL. */
#ifndef __declspec
#define __declspec __declspec
#endif
/* NOLINTEND(bugprone-reserved-identifier) */
