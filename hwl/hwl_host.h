/*
 * hwl/hwl_host.h - what a host asks of the shell library: where printed lines
 * go, and what was recorded as errors.
 *
 * By default every line goes to standard error as
 *     [HWL <level>] <source>: <text>
 * A host that wants the lines (a test, a tool with its own output) installs a
 * sink; NULL restores the default.
 */
#ifndef HWL_HWL_HOST_H
#define HWL_HWL_HOST_H

#include "hwl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* HWL_Sink receives every printed line: level, source and the message. */
typedef void(HWL_CALL* HWL_Sink)(void* context, int32_t level, const char* source, const char* text);

/* HWL_setSink installs `sink` (NULL: standard error) for later prints. */
HWL_API void HWL_CALL HWL_setSink(HWL_Sink sink, void* context);
/* HWL_lastError answers the status of the last HWLI_setError, 0 if none. */
HWL_API int32_t HWL_CALL HWL_lastError(void);
/* HWL_errorCount answers how many errors HWLI_setError recorded. */
HWL_API int32_t HWL_CALL HWL_errorCount(void);
/* HWL_printCount answers how many lines were printed. */
HWL_API int32_t HWL_CALL HWL_printCount(void);
/* HWL_reset forgets the recorded errors and the print count. */
HWL_API void HWL_CALL HWL_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* HWL_HWL_HOST_H */
