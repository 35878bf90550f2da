/*
 * stdcall_host.c - loads the driver, hands its exports to the half of the
 * test built with a stdcall default (stdcall_module.c), and prints what it
 * found. Built normally: it calls the C library.
 *
 *   stdcall_host DRIVER
 *
 * Exit status 0 when every check held, 1 otherwise.
 */
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif
#include <stdio.h>
#include <string.h>

#include "stdcall_module.h"

/* Both lookups give a null pointer for a name the library does not export, and main relies on
   that. */
static void* Resolve(void* library, const char* name) {
#if defined(_WIN32)
  FARPROC proc = GetProcAddress((HMODULE)library, name);
  void* symbol;
  /* ISO C defines no conversion between function and object pointers, so the bytes are copied;
     main copies them back the same way. */
  memcpy(&symbol, &proc, sizeof symbol);
  return symbol;
#else
  return dlsym(library, name);
#endif
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: stdcall_host DRIVER\n");
    return 2;
  }
#if defined(_WIN32)
  void* library = (void*)LoadLibraryA(argv[1]);
  const unsigned long number = (unsigned long)GetCurrentProcessId();
#else
  /* RTLD_NOW binds every symbol at load, so an unresolved one fails here and not in the middle of
     a call. */
  void* library = dlopen(argv[1], RTLD_NOW);
  const unsigned long number = (unsigned long)getpid();
#endif
  if (library == NULL) {
    fprintf(stderr, "stdcall_host: cannot load %s\n", argv[1]);
    return 1;
  }
  StdcallDriver driver;
  void* symbol = Resolve(library, "SIDE_initAuto");
  memcpy(&driver.initAuto, &symbol, sizeof driver.initAuto);
  symbol = Resolve(library, "SIDE_entry");
  memcpy(&driver.entry, &symbol, sizeof driver.entry);
  symbol = Resolve(library, "SIDE_setPauseObserver");
  memcpy(&driver.setPauseObserver, &symbol, sizeof driver.setPauseObserver);
  if (driver.initAuto == NULL || driver.entry == NULL || driver.setPauseObserver == NULL) {
    fprintf(stderr, "stdcall_host: %s lacks an export\n", argv[1]);
    return 1;
  }
  StdcallOutcome outcome;
  /* RunModule only increments these counters, so they must start at zero. */
  memset(&outcome, 0, sizeof outcome);
  /* The remainder has at most 8 digits, which is all RunModule puts in the service name:
     4294967295 becomes 94967295. */
  RunModule(&driver, number % 100000000ul, &outcome);
  /* failures counts past 16, but failedLines holds only the first 16. */
  for (unsigned i = 0; i < outcome.failures && i < 16; ++i) {
    fprintf(stderr, "stdcall_host: the check at stdcall_module.c:%u failed\n", outcome.failedLines[i]);
  }
  /* Without a single request the callback direction was never exercised, so that fails too. */
  if (outcome.failures != 0 || outcome.requests == 0) {
    fprintf(stderr, "stdcall_host: %u checks failed (%u requests)\n", outcome.failures, outcome.requests);
    return 1;
  }
  printf("stdcall_host: %u requests, %u pauses, every check held\n", outcome.requests, outcome.pauses);
  return 0;
}
