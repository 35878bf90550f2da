/*
 * stdcall_host.c - a base module in C whose compiler's default convention is
 * not the driver's: on 32-bit x86 it is built with -mrtd (every function
 * without a stated convention is stdcall, the callee pops its arguments).
 * It uses nothing but the public header's types: it resolves the exports
 * as SIDE_*_fn, hands the driver a BaseEntryFn and a SidePauseObserver of
 * its own, and runs a module through its life.
 *
 *   stdcall_host DRIVER
 *
 * What would go wrong without the header's stated conventions:
 *   - at compile time, the checks in CheckDeclaredTypes (assignments to
 *     pointer types that name cdecl themselves) fail under -Werror;
 *   - at run time, each call through a pointer of the wrong convention
 *     leaves the stack pointer 16 bytes off, which CallEntry measures.
 * Exit status 0 when every check held, 1 otherwise (each failure printed).
 */
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif
#include <stdio.h>
#include <string.h>

#include "mdacout/side.h"

#if defined(_WIN32)
#define CDECL_HERE __cdecl
#elif defined(__i386__)
#define CDECL_HERE __attribute__((cdecl))
#else
#define CDECL_HERE
#endif

static int failures = 0;

#define CHECK(cond, ...)                              \
  do {                                                \
    if (!(cond)) {                                    \
      ++failures;                                     \
      fprintf(stderr, "stdcall_host: " __VA_ARGS__);  \
      fputc('\n', stderr);                            \
    }                                                 \
  } while (0)

/* The declared types against types that state cdecl here; a mismatch is an
 * incompatible-pointer error under -Werror. Only types are used: nothing
 * here refers to the driver's symbols. */
typedef int32_t(CDECL_HERE* CdeclEntry)(void*, void*, int32_t, void*);
typedef int32_t(CDECL_HERE* CdeclInitAuto)(void**, const void*, char*, void*);
typedef int32_t(CDECL_HERE* CdeclInitData)(void**, const void*, const InitRecord*, int32_t);
typedef int32_t(CDECL_HERE* CdeclPropDlg)(void*, void*, uint32_t);
typedef int32_t(CDECL_HERE* CdeclBaseEntry)(void*, uint32_t, uint32_t, RegRequest*);
typedef void(CDECL_HERE* CdeclObserver)(void*, uint32_t);
typedef void(CDECL_HERE* CdeclSetObserver)(CdeclObserver, void*);

static void CheckDeclaredTypes(void) {
  CdeclEntry entry = (__typeof__(&SIDE_entry))0;
  CdeclInitAuto initAuto = (__typeof__(&SIDE_initAuto))0;
  CdeclInitData initData = (__typeof__(&SIDE_initData))0;
  CdeclPropDlg propDlg = (__typeof__(&SIDE_propDlg))0;
  CdeclSetObserver setObserver = (__typeof__(&SIDE_setPauseObserver))0;
  CdeclEntry entryFn = (SIDE_entry_fn)0;
  CdeclInitAuto initAutoFn = (SIDE_initAuto_fn)0;
  CdeclInitData initDataFn = (SIDE_initData_fn)0;
  CdeclPropDlg propDlgFn = (SIDE_propDlg_fn)0;
  CdeclSetObserver setObserverFn = (SIDE_setPauseObserver_fn)0;
  CdeclBaseEntry baseEntry = (BaseEntryFn)0;
  CdeclObserver observer = (SidePauseObserver)0;
  (void)entry, (void)initAuto, (void)initData, (void)propDlg, (void)setObserver;
  (void)entryFn, (void)initAutoFn, (void)initDataFn, (void)propDlgFn, (void)setObserverFn;
  (void)baseEntry, (void)observer;
}

/* The stack pointer, on 32-bit x86, where the conventions differ. */
#if defined(__i386__)
#define STACK_POINTER(sp) __asm__ volatile("movl %%esp, %0" : "=r"(sp) : : "memory")
#else
#define STACK_POINTER(sp) ((sp) = 0)
#endif

static SIDE_entry_fn entry;

/* CallEntry: SIDE_entry through its declared type, with the stack pointer
 * compared before and after. noinline: the measure brackets the call. */
__attribute__((noinline)) static int32_t CallEntry(void* module, int32_t command, void* args) {
  uintptr_t before;
  uintptr_t after;
  STACK_POINTER(before);
  const int32_t status = entry(module, NULL, command, args);
  STACK_POINTER(after);
  CHECK(before == after, "command %d moved the stack pointer by %ld bytes", (int)command,
        (long)(after - before));
  return status;
}

/* The board: 16 blocks of indirect registers and a status register;
 * register 0x13 of the DAC block refuses every request. */
enum { kMainBlock = 1, kDacBlock = 4, kRefusedReg = 0x13 };
static uint32_t registers[REG_BLOCK_COUNT][0x400];
static SideBaseObject baseObject = {NULL, "STDCALLHOST", 0, 0, 0, 9};
static unsigned requests;
static unsigned pauses;

static int32_t SIDE_CALL BaseEntry(void* base, uint32_t zero, uint32_t op, RegRequest* request) {
  ++requests;
  if (base != &baseObject || zero != 0) return (int32_t)0xC00E0003u;
  if (request->block < 0 || request->block >= REG_BLOCK_COUNT || request->reg >= 0x400) {
    return (int32_t)0xC00E0001u;
  }
  if (request->block == kDacBlock && request->reg == kRefusedReg) return (int32_t)0xC00E0005u;
  uint32_t* reg = &registers[request->block][request->reg];
  switch (op) {
    case REG_READ_INDIRECT: request->value = *reg; return 0;
    case REG_WRITE_INDIRECT: *reg = request->value; return 0;
    case REG_READ_DIRECT: request->value = 0; return 0;
    case REG_WRITE_BLOCK: return 0;
    default: return (int32_t)0xC00E0002u;
  }
}

static void SIDE_CALL CountPause(void* context, uint32_t milliseconds) {
  CHECK(context == &pauses, "the observer got another context");
  CHECK(milliseconds == 1, "a pause of %u ms", (unsigned)milliseconds);
  ++pauses;
}

static void* Resolve(void* library, const char* name) {
#if defined(_WIN32)
  FARPROC proc = GetProcAddress((HMODULE)library, name);
  void* symbol;
  memcpy(&symbol, &proc, sizeof symbol);
  return symbol;
#else
  return dlsym(library, name);
#endif
}

static int32_t Service(void* module, uint32_t code, void* args) {
  SideServiceBlock block = {SIDE_HANDLE_WORD(1, ACCESS_NORMAL), 0, code, args};
  return CallEntry(module, SIDE_CMD_SERVICE, &block);
}

int main(int argc, char** argv) {
  CheckDeclaredTypes();
  if (argc != 2) {
    fprintf(stderr, "usage: stdcall_host DRIVER\n");
    return 2;
  }
#if defined(_WIN32)
  void* library = (void*)LoadLibraryA(argv[1]);
  const unsigned long processId = (unsigned long)GetCurrentProcessId();
#else
  void* library = dlopen(argv[1], RTLD_NOW);
  const unsigned long processId = (unsigned long)getpid();
#endif
  if (library == NULL) {
    fprintf(stderr, "stdcall_host: cannot load %s\n", argv[1]);
    return 1;
  }
  SIDE_initAuto_fn initAuto;
  SIDE_setPauseObserver_fn setObserver;
  void* symbol = Resolve(library, "SIDE_initAuto");
  memcpy(&initAuto, &symbol, sizeof initAuto);
  symbol = Resolve(library, "SIDE_entry");
  memcpy(&entry, &symbol, sizeof entry);
  symbol = Resolve(library, "SIDE_setPauseObserver");
  memcpy(&setObserver, &symbol, sizeof setObserver);
  if (initAuto == NULL || entry == NULL || setObserver == NULL) {
    fprintf(stderr, "stdcall_host: %s lacks an export\n", argv[1]);
    return 1;
  }
  registers[kMainBlock][REG_BLOCK_ID] = MAIN_BLOCK_ID;
  registers[kDacBlock][REG_BLOCK_ID] = DAC_BLOCK_ID;
  registers[kDacBlock][REG_FIFO_WIDTH] = 16;
  registers[kDacBlock][REG_FIFO_DEPTH] = 64;
  setObserver(CountPause, &pauses);

  void* module = NULL;
  char text[128] = "";
  const int32_t type = initAuto(&module, NULL, text, NULL);
  CHECK(module != NULL && type == 0xFFFF, "creation answered 0x%08X", (unsigned)type);
  if (module == NULL) return 1;

  SideAttachBlock attach;
  memset(&attach, 0, sizeof attach);
  attach.baseObject = &baseObject;
  attach.baseEntry = BaseEntry;
  strcpy(attach.name, "DAC0");
  CHECK(CallEntry(module, SIDE_CMD_ATTACH, &attach) == SIDE_OK, "attach failed");

  ServiceListEntry service;
  memset(&service, 0, sizeof service);
  snprintf(service.name, sizeof service.name, "HDR%lu", processId % 100000000ul);
  service.serviceIndex = 1;
  SideServiceListBlock list = {1, 0, &service};
  CHECK(CallEntry(module, SIDE_CMD_SETSERVICES, &list) == SIDE_OK, "naming the service failed");

  uint32_t caps[2] = {0, 0};
  CHECK(Service(module, SVC_CMD_GETCAPS, caps) == SIDE_OK && caps[0] == 1,
        "the service is not available (0x%X)", (unsigned)caps[0]);
  CHECK(registers[kDacBlock][4] == 2 && registers[kMainBlock][4] == 2, "no first-use reset");

  /* Many calls each way: a convention mismatch would move the stack by 16
   * bytes per call, in the host or inside the driver. */
  for (uint32_t i = 0; i < 200; ++i) {
    uint32_t word = 0x10000u | i;
    CHECK(Service(module, DACCMD_SET_WORD16, &word) == SIDE_OK, "set word16 failed");
    word = 0xFFFFFFFFu;
    CHECK(Service(module, DACCMD_GET_WORD16, &word) == SIDE_OK && word == i, "word16 read back 0x%X, not 0x%X",
          (unsigned)word, (unsigned)i);
  }
  const unsigned before = pauses;
  CHECK(Service(module, DACCMD_STROBE, NULL) == SIDE_OK, "strobe failed");
  CHECK(pauses == before + 2, "the strobe made %u pauses, not 2", pauses - before);

  /* The callback's failure comes back as the driver's status. */
  uint32_t sw = 0x5A5A5A5Au;
  CHECK(Service(module, DACCMD_GET_SWITCH, &sw) == ERR_BASE_REQUEST_FAILED, "a refused read was not reported");
  CHECK(sw == 0x5A5A5A5Au, "the refused read wrote 0x%X", (unsigned)sw);

  const unsigned made = requests;
  CHECK(CallEntry(module, SIDE_CMD_DESTROY, NULL) == SIDE_OK, "destroy failed");
  CHECK(requests == made, "destroy made requests");
  setObserver(NULL, NULL);
  if (failures == 0) printf("stdcall_host: %u requests, %u pauses, all checks held\n", requests, pauses);
  return failures == 0 ? 0 : 1;
}
