/*
 * hwl/hwl.h - the three calls of the driver shell that side drivers import.
 *
 * The shell library (`libhwl.so`, `HWL.DLL`) stands in for the carrier's own
 * shell: it prints a driver's messages and records its errors. A host may
 * interpose its own definitions of these three functions.
 */
#ifndef HWL_HWL_H
#define HWL_HWL_H

#include <stdarg.h>
#include <stdint.h>

/* The export macro, indented under its #if by hand. */
/* clang-format off */
#if defined(_WIN32)
#  if defined(HWL_BUILDING)
#    define HWL_API __declspec(dllexport)
#  else
#    define HWL_API __declspec(dllimport)
#  endif
#else
#  define HWL_API __attribute__((visibility("default")))
#endif
/* clang-format on */

/* HWL_CALL: the calling convention of the shell's functions and callback
 * types, written out so that a host's default (/Gz, /Gv, -mrtd) does not
 * apply: __cdecl on Windows, the cdecl attribute on other 32-bit x86
 * systems, nothing where the platform has one convention only. */
#if defined(_WIN32)
#define HWL_CALL __cdecl
#elif defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define HWL_CALL __attribute__((cdecl))
#else
#define HWL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* HWLI_print prints one message line with a level (0 success, 1 warning,
 * 3 error for the driver's reports) and a source text. Returns 0. */
HWL_API int32_t HWL_CALL HWLI_print(int32_t level, const char* source, const char* text);
/* HWLI_printf formats `format` with `args` and prints it like HWLI_print. */
HWL_API int32_t HWL_CALL HWLI_printf(int32_t level, const char* source, const char* format, va_list args);
/* HWLI_setError records the status in the first word of a 1296-byte error
 * record as the last error. Returns 0. */
HWL_API int32_t HWL_CALL HWLI_setError(void* errorRecord);

#ifdef __cplusplus
}
#endif

#endif /* HWL_HWL_H */
