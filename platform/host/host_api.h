// Export marker of the host engine library.
#pragma once

#if defined(_WIN32)
#if defined(TOVRIN_BUILD)
#define TOVRIN_API __declspec(dllexport)
#else
#define TOVRIN_API __declspec(dllimport)
#endif
#else
#define TOVRIN_API __attribute__((visibility("default")))
#endif
