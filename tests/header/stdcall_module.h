/*
 * stdcall_module.h - between the two halves of the stdcall host test: the
 * half built with the host compiler's stdcall default (stdcall_module.c,
 * -mrtd on 32-bit x86), which uses only the public header, and the half
 * built normally (stdcall_host.c), which loads the driver and prints. The
 * one call between them states its convention, as the public header does.
 */
#ifndef TESTS_HEADER_STDCALL_MODULE_H
#define TESTS_HEADER_STDCALL_MODULE_H

#include "mdacout/side.h"

typedef struct StdcallDriver {
  SIDE_initAuto_fn initAuto;
  SIDE_entry_fn entry;
  SIDE_setPauseObserver_fn setPauseObserver;
} StdcallDriver;

/* What the run found: the source lines of the checks that failed (the
 * first 16) and how many failed, the requests the board answered and the
 * pauses the observer saw. */
typedef struct StdcallOutcome {
  unsigned failures;
  unsigned failedLines[16];
  unsigned requests;
  unsigned pauses;
} StdcallOutcome;

/* RunModule: creates a module through `driver`, attaches it to a board of
 * its own, names its service "HDR<number>", asks for availability, runs
 * commands each way many times, and destroys it. */
void SIDE_CALL RunModule(const StdcallDriver* driver, unsigned long number, StdcallOutcome* outcome);

#endif /* TESTS_HEADER_STDCALL_MODULE_H */
