/*
 * stdcall_module.c - a base module built with a stdcall default: on 32-bit
 * x86 this file is compiled with -mrtd, so every function without a stated
 * convention is stdcall (the callee pops its arguments). It uses nothing
 * but the public header (no C library call, whose headers state no
 * convention): it calls the driver through the SIDE_*_fn types and hands
 * it a BaseEntryFn and a SidePauseObserver of its own.
 *
 * What would go wrong without the header's stated conventions:
 *   - at compile time, CheckDeclaredTypes assigns the header's types to
 *     pointer types that state cdecl here: an incompatible-pointer error;
 *   - at run time, each call through a pointer of the wrong convention, in
 *     either direction, leaves the stack pointer 16 bytes off, which
 *     CallEntry measures around every call of SIDE_entry.
 */
#include "stdcall_module.h"

#if defined(_WIN32)
#define CDECL_HERE __cdecl
#elif defined(__i386__)
#define CDECL_HERE __attribute__((cdecl))
#else
#define CDECL_HERE
#endif

typedef int32_t(CDECL_HERE* CdeclEntry)(void*, void*, int32_t, void*);
typedef int32_t(CDECL_HERE* CdeclInitAuto)(void**, const void*, char*, void*);
typedef int32_t(CDECL_HERE* CdeclInitData)(void**, const void*, const InitRecord*, int32_t);
typedef int32_t(CDECL_HERE* CdeclPropDlg)(void*, void*, uint32_t);
typedef int32_t(CDECL_HERE* CdeclBaseEntry)(void*, uint32_t, uint32_t, RegRequest*);
typedef void(CDECL_HERE* CdeclObserver)(void*, uint32_t);
typedef void(CDECL_HERE* CdeclSetObserver)(CdeclObserver, void*);

/* The declared types against types that state cdecl; only types are used,
 * nothing refers to the driver's symbols. */
void CheckDeclaredTypes(void);
void CheckDeclaredTypes(void) {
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

static StdcallOutcome* outcome;

#define CHECK(cond)                                                                   \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      if (outcome->failures < 16) outcome->failedLines[outcome->failures] = __LINE__; \
      ++outcome->failures;                                                            \
    }                                                                                 \
  } while (0)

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
  CHECK(before == after);
  return status;
}

/* The board: 16 blocks of indirect registers; register 0x13 of the DAC
 * block refuses every request. */
enum { kMainBlock = 1, kDacBlock = 4, kRefusedReg = 0x13 };
static uint32_t registers[REG_BLOCK_COUNT][0x400];
static SideBaseObject baseObject = {NULL, "STDCALLHOST", 0, 0, 0, 9};

static int32_t SIDE_CALL BaseEntry(void* base, uint32_t zero, uint32_t op, RegRequest* request) {
  ++outcome->requests;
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
  CHECK(context == &registers);
  CHECK(milliseconds == 1);
  ++outcome->pauses;
}

static int32_t Service(void* module, uint32_t code, void* args) {
  static SideServiceBlock block;
  block.handle = SIDE_HANDLE_WORD(1, ACCESS_NORMAL);
  block.code = code;
  block.args = args;
  return CallEntry(module, SIDE_CMD_SERVICE, &block);
}

/* Records without a C library call: static storage starts zeroed. */
static SideAttachBlock attach;
static ServiceListEntry service;
static SideServiceListBlock list;
static char text[128];

void SIDE_CALL RunModule(const StdcallDriver* driver, unsigned long number, StdcallOutcome* result) {
  outcome = result;
  entry = driver->entry;
  registers[kMainBlock][REG_BLOCK_ID] = MAIN_BLOCK_ID;
  registers[kDacBlock][REG_BLOCK_ID] = DAC_BLOCK_ID;
  registers[kDacBlock][REG_FIFO_WIDTH] = 16;
  registers[kDacBlock][REG_FIFO_DEPTH] = 64;
  driver->setPauseObserver(CountPause, &registers);

  void* module = NULL;
  const int32_t type = driver->initAuto(&module, NULL, text, NULL);
  CHECK(module != NULL && type == 0xFFFF);
  if (module == NULL) return;

  attach.baseObject = &baseObject;
  attach.baseEntry = BaseEntry;
  attach.name[0] = 'D', attach.name[1] = 'A', attach.name[2] = 'C', attach.name[3] = '0';
  CHECK(CallEntry(module, SIDE_CMD_ATTACH, &attach) == SIDE_OK);

  /* "HDR" and the number's decimal digits, at most 8 of them. */
  service.name[0] = 'H', service.name[1] = 'D', service.name[2] = 'R';
  char digits[8];
  int count = 0;
  do {
    digits[count++] = (char)('0' + number % 10);
    number /= 10;
  } while (number != 0 && count < 8);
  for (int i = 0; i < count; ++i) service.name[3 + i] = digits[count - 1 - i];
  service.serviceIndex = 1;
  list.count = 1;
  list.entries = &service;
  CHECK(CallEntry(module, SIDE_CMD_SETSERVICES, &list) == SIDE_OK);

  uint32_t caps[2] = {0, 0};
  CHECK(Service(module, SVC_CMD_GETCAPS, caps) == SIDE_OK && caps[0] == 1);
  CHECK(registers[kDacBlock][4] == 2 && registers[kMainBlock][4] == 2);

  /* Many calls each way: a convention mismatch would move the stack by 16
   * bytes per call, in this code or inside the driver. */
  for (uint32_t i = 0; i < 200; ++i) {
    uint32_t word = 0x10000u | i;
    CHECK(Service(module, DACCMD_SET_WORD16, &word) == SIDE_OK);
    word = 0xFFFFFFFFu;
    CHECK(Service(module, DACCMD_GET_WORD16, &word) == SIDE_OK && word == i);
  }
  const unsigned pausesBefore = outcome->pauses;
  CHECK(Service(module, DACCMD_STROBE, NULL) == SIDE_OK);
  CHECK(outcome->pauses == pausesBefore + 2);

  /* The callback's failure comes back as the driver's status. */
  uint32_t sw = 0x5A5A5A5Au;
  CHECK(Service(module, DACCMD_GET_SWITCH, &sw) == ERR_BASE_REQUEST_FAILED);
  CHECK(sw == 0x5A5A5A5Au);

  const unsigned made = outcome->requests;
  CHECK(CallEntry(module, SIDE_CMD_DESTROY, NULL) == SIDE_OK);
  CHECK(outcome->requests == made);
  driver->setPauseObserver(NULL, NULL);
}
