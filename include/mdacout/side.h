/*
 * mdacout/side.h - the interface between a base module and the mdacout
 * side driver.
 *
 * A base module (the carrier board's driver) loads the side driver library
 * (`libmdacout.so`, `mdacout.dll`), resolves the four exports below, creates
 * one module object with `SIDE_initData` or `SIDE_initAuto`, attaches it to
 * itself with `SIDE_CMD_ATTACH`, lists and names its services and then sends
 * application commands through `SIDE_CMD_SERVICE`.
 *
 *     void* module = NULL;
 *     int32_t type = SIDE_initAuto(&module, idData, text, NULL);
 *     if (module == NULL) { ... type is the failure status ... }
 *     SideAttachBlock attach = { baseObject, BaseEntry, "DAC0" };
 *     SIDE_entry(module, NULL, SIDE_CMD_ATTACH, &attach);
 *
 * Every record that crosses the boundary is declared here as a C struct with
 * natural alignment: pointer fields are pointer-sized, so records that hold a
 * pointer are larger on 64-bit targets (the 32-bit offsets are checked below
 * in 32-bit builds). All multi-byte values are little-endian.
 *
 * Ownership: every record and argument block belongs to the caller. The
 * module belongs to the caller from its successful creation until
 * `SIDE_CMD_DESTROY`, which alone frees it: it lives on the driver's heap
 * (on Windows, the DLL's C runtime), so a host never frees or copies it.
 *
 * Calling convention: every export, callback and function-pointer type
 * below carries SIDE_CALL, so that a host compiled with another default
 * (Microsoft's /Gz or /Gv, GCC's -mrtd) still calls the driver, and is
 * called back by it, the way the driver was built: cdecl on 32-bit x86,
 * the platform's one convention elsewhere.
 *
 * Packing: the records are declared under `#pragma pack(push, 8)` (the
 * Windows SDK headers do the same), so that /Zp1, /Zp2 or a host's own
 * `#pragma pack` does not change them; the offsets are checked at compile
 * time at the end of this header. An option that overrides the pragma
 * (GCC's -fpack-struct) fails those checks with the record's name: build
 * the files that include this header without it.
 *
 * Callbacks (BaseEntryFn, SidePauseObserver) must return to the driver:
 * no C++ exception, Windows structured exception, longjmp or thread exit
 * out of them. The driver calls the base module's callback while it holds
 * the service's named mutex; if a callback does not return, the mutex stays
 * held by that thread until the thread ends, and the next waiter (in any
 * process) then takes it over as abandoned. Only where an exception
 * unwinds the driver's own frames (a C++ exception of the system's shared
 * C++ runtime, on Linux) does the driver release the mutex and answer
 * ERR_NO_MEMORY instead; mdacout.dll carries a C++ runtime of its own, so
 * no exception of a Windows host (C++ or structured) runs the driver's
 * clean-up. The first rule is the one to rely on.
 *
 * docs/commands.md (installed beside the README) is the command reference:
 * for every entry command and every service command its argument block with
 * the 32-bit and 64-bit offsets, the statuses it answers, whether it runs
 * under read-only access, and the register sequence it makes, all taken
 * from this driver running on the emulated board.
 *
 * What an installation holds (`cmake --install`, the mdacout and mdacout-dev
 * packages, the Windows ZIP): the driver (`libmdacout.so.1`, `mdacout.dll`)
 * and the shell library it needs (`libhwl.so.1`, `HWL.DLL`), this header,
 * `mdacout/version.h`, `mdacout/hwl_host.h` (where the driver's messages
 * go) and, on Linux, the C++ host library that the dacout tool uses
 * (`mdacout::host`: host/driver_library.h, host/dac_module.h), a CMake
 * package (`find_package(mdacout 1 CONFIG)`: mdacout::headers, mdacout::hwl,
 * mdacout::host, mdacout::driver) and a pkg-config file (`mdacout`). The
 * emulated carrier board is not installed: it plays the base module, which a
 * host is itself; the dacout tool carries it inside.
 */
#ifndef MDACOUT_SIDE_H
#define MDACOUT_SIDE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Status values
 *
 *   31 30 29            16 15             0
 *  +-----+----------------+----------------+
 *  | sev |     source     |      code      |
 *  +-----+----------------+----------------+
 *
 * A status is a failure exactly when it is negative. Success is not a single
 * value: SIDE_OK and STATUS_SIDE_OK both mean success.
 * ---------------------------------------------------------------------- */
#define SIDE_OK                 ((int32_t)0x00000000)
#define STATUS_SIDE_OK          ((int32_t)0x00030000)
#define WARN_NOT_READY          ((int32_t)0x40000401)
#define ERR_READ_ONLY_ACCESS    ((int32_t)0xC000010A)
#define ERR_NULL_POINTER        ((int32_t)0xC0000402)
#define ERR_BUFFER_TOO_SMALL    ((int32_t)0xC0000403)
#define ERR_BAD_COMMAND         ((int32_t)0xC0000406)
#define ERR_ID_MISMATCH         ((int32_t)0xC000040A)
#define ERR_CMD_UNSUPPORTED     ((int32_t)0xC000040D)
#define ERR_NO_MEMORY           ((int32_t)0xC0030400)

/* ERR_NOT_ATTACHED: the command needs register requests, and the module
 * was never attached to a base module (SIDE_CMD_ATTACH): no request was
 * made and no output word written. */
#define ERR_NOT_ATTACHED        ((int32_t)0xC0000410)
/* ERR_WAIT_TIMEOUT: DACCMD_PULSE_WAIT gave up because bit 12 of the DAC
 * block's status register stayed set for longer than the wait bound (the
 * "pulsetimeout" initialisation key, in milliseconds; 1000 by default). */
#define ERR_WAIT_TIMEOUT        ((int32_t)0xC0000411)
/* ERR_SERVICE_LOCKED_OUT: the service's named mutex cannot be had (the
 * system refused it, for example an object of another user under its name,
 * or a forked child could not hold it), so the command did not run: no
 * command runs without the mutex once the service's shared state is set up. */
#define ERR_SERVICE_LOCKED_OUT  ((int32_t)0xC0000412)
/* ERR_BASE_REQUEST_FAILED: the base module answered at least one register
 * request of the command with a non-zero result. The command still made
 * every request of its sequence, in order (what other users of the board
 * see does not change; a later step works on what the failed one left in
 * the request), a reading command left its output words as they were, and
 * the driver printed one message through the shell naming the first
 * failed request's operation, block and register and the base module's
 * answer, and recorded this status as the module's last error. Not for the
 * block search of SVC_CMD_GETCAPS (a failed identifier read means "not
 * there") nor for the writes of its first-use reset, whose answers are not
 * examined. */
#define ERR_BASE_REQUEST_FAILED ((int32_t)0xC0000413)

/* Severity field of a status: 0 success, 1 warning, 3 error. */
#define SIDE_SEVERITY(status)   ((int32_t)(((uint32_t)(status) >> 30) & 3u))

/* Statuses a command can answer:
 *
 *   SIDE_entry, any command    ERR_BAD_COMMAND (number outside 0..47, or an
 *                              empty entry: 9, 10, 19..47), ERR_NULL_POINTER
 *                              (null module, except SIDE_CMD_DESTROY),
 *                              ERR_NO_MEMORY (an allocation failed)
 *   SIDE_CMD_ATTACH            SIDE_OK, ERR_NULL_POINTER
 *   SIDE_CMD_DESTROY, NOPs     SIDE_OK (NOP5 and NOP6: STATUS_SIDE_OK)
 *   SIDE_CMD_GETINFO           SIDE_OK, ERR_BUFFER_TOO_SMALL, ERR_NULL_POINTER
 *   SIDE_CMD_GETDATA           SIDE_OK, ERR_BUFFER_TOO_SMALL, ERR_NULL_POINTER
 *   SIDE_CMD_GETVERSION        SIDE_OK, ERR_NULL_POINTER
 *   SIDE_CMD_SETSERVICES,
 *   SIDE_CMD_GETSERVICES       SIDE_OK, ERR_BUFFER_TOO_SMALL, ERR_NULL_POINTER
 *   SIDE_CMD_ISSUPPORTED       SIDE_OK, ERR_CMD_UNSUPPORTED, ERR_NULL_POINTER
 *   SIDE_CMD_SERVICE           ERR_NULL_POINTER (no block), then from routing
 *                              and dispatch ERR_CMD_UNSUPPORTED (no service
 *                              with that index, or a code it does not know),
 *                              ERR_READ_ONLY_ACCESS, ERR_SERVICE_LOCKED_OUT;
 *                              else the service command's own status:
 *     SVC_CMD_BASE2            SIDE_OK
 *     SVC_CMD_BASE3            ERR_CMD_UNSUPPORTED
 *     SVC_CMD_GETBLOCK,
 *     DACCMD_GET_BLOCK         SIDE_OK, ERR_NULL_POINTER (no register request)
 *     SVC_CMD_GETCAPS          SIDE_OK (word 0 tells availability),
 *                              ERR_NULL_POINTER, ERR_NOT_ATTACHED
 *     every DACCMD_ but those  SIDE_OK, ERR_NULL_POINTER (a command that
 *                              reads or writes its block, given none),
 *                              ERR_NOT_ATTACHED, ERR_BASE_REQUEST_FAILED
 *     DACCMD_SET_LEADFIELDS,
 *     DACCMD_GET_LEADFIELDS    also WARN_NOT_READY (neither block leads)
 *     DACCMD_PULSE_WAIT        also ERR_WAIT_TIMEOUT (a failed request
 *                              during the wait answers
 *                              ERR_BASE_REQUEST_FAILED instead)
 *   SIDE_initData, SIDE_initAuto  the module's type, or ERR_NULL_POINTER (no
 *                              place for the module), ERR_NO_MEMORY,
 *                              ERR_ID_MISMATCH
 *   SIDE_propDlg               SIDE_OK
 *
 * docs/commands.md shows each of them as the driver answers it. */

/* ------------------------------------------------------------------------
 * Exports
 * ---------------------------------------------------------------------- */
#if defined(_WIN32)
#  if defined(MDACOUT_BUILDING)
#    define SIDE_API __declspec(dllexport)
#  else
#    define SIDE_API __declspec(dllimport)
#  endif
#else
#  define SIDE_API __attribute__((visibility("default")))
#endif

/* SIDE_CALL: the calling convention of every function and function pointer
 * of this interface, written out so that a host's default does not apply:
 * __cdecl on Windows, the cdecl attribute on other 32-bit x86 systems (GCC
 * and clang, for hosts built with -mrtd), nothing where the platform has
 * one convention only (x86-64 Linux, ...). */
#if defined(_WIN32)
#  define SIDE_CALL __cdecl
#elif defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#  define SIDE_CALL __attribute__((cdecl))
#else
#  define SIDE_CALL
#endif

typedef struct InitRecord InitRecord;

/* SIDE_initData creates the module from initialisation records and
 * identification data (either may be absent: records NULL / count <= 0,
 * idData NULL). On success it stores the module pointer through `module` and
 * returns the module's type; on failure it returns the status and leaves
 * `*module` unwritten. */
SIDE_API int32_t SIDE_CALL SIDE_initData(void** module, const void* idData,
                                         const InitRecord* records, int32_t count);
/* SIDE_initAuto creates the module from identification data alone and, if
 * `text` is not NULL, writes the identity text (at most 128 bytes with the
 * NUL) into it. Results as for SIDE_initData. */
SIDE_API int32_t SIDE_CALL SIDE_initAuto(void** module, const void* idData, char* text,
                                         void* unused);
/* SIDE_entry runs command `command` (0..47) with argument block `args` and
 * answers its status (see "Statuses a command can answer" above). */
SIDE_API int32_t SIDE_CALL SIDE_entry(void* module, void* unused, int32_t command,
                                      void* args);
/* SIDE_propDlg calls PropDlg(module, param) on `target`, the caller's object
 * of a C++ class whose first five virtual operations are declared in this
 * order, with these results:
 *
 *   virtual ~Target();
 *   virtual void InitShared(const void* record, uint32_t length);
 *   virtual void SetUserWord(uint32_t value);
 *   virtual int32_t IsCmdSupported(uint32_t code);
 *   virtual int32_t PropDlg(void* module, uint32_t param);
 *
 * It returns SIDE_OK whatever PropDlg answers (and SIDE_OK, calling nothing,
 * for a null target). `target` must point at that interface itself, that is
 * at the part of the caller's object whose first word points at the table
 * holding PropDlg. When the interface is not the first base of the caller's
 * class, convert the pointer to the interface first; the compiler then adds
 * the base's offset:
 *
 *   class Dialogs : public Logger, public Target { ... };  // Target second
 *   Dialogs dialogs;
 *   SIDE_propDlg(module, static_cast<Target*>(&dialogs), 7);   // right
 *   SIDE_propDlg(module, &dialogs, 7);   // wrong: the Logger part's table
 *
 * Which entry of the interface's table PropDlg is follows the C++ ABI of the
 * platform's base modules:
 *
 *   Windows (32-bit): the Microsoft layout. Byte 0 of the object points at
 *     the table; a virtual destructor takes one entry, so PropDlg is entry 4
 *     (table + 16 bytes), called thiscall: the object in ECX, module and
 *     param pushed right to left, the callee pops them. A caller written in
 *     C can lay such an object out by hand: a struct whose first word points
 *     at an array of __thiscall function pointers.
 *   Linux: the Itanium C++ ABI. Byte 0 points at the table; a virtual
 *     destructor takes two entries (0 and 1), so PropDlg is entry 5, called
 *     with the object as the first argument, as any virtual call of the
 *     system's C++ compiler on a class declared as above. */
SIDE_API int32_t SIDE_CALL SIDE_propDlg(void* module, void* target, uint32_t param);

/* The exports' types, for a host that resolves them at run time. */
typedef int32_t (SIDE_CALL *SIDE_initData_fn)(void**, const void*, const InitRecord*, int32_t);
typedef int32_t (SIDE_CALL *SIDE_initAuto_fn)(void**, const void*, char*, void*);
typedef int32_t (SIDE_CALL *SIDE_entry_fn)(void*, void*, int32_t, void*);
typedef int32_t (SIDE_CALL *SIDE_propDlg_fn)(void*, void*, uint32_t);

/* ------------------------------------------------------------------------
 * Commands of SIDE_entry
 * ---------------------------------------------------------------------- */
enum {
  SIDE_CMD_ATTACH = 0,        /* SideAttachBlock */
  SIDE_CMD_DESTROY = 1,       /* not read */
  SIDE_CMD_NOP2 = 2,
  SIDE_CMD_NOP3 = 3,
  SIDE_CMD_GETINFO = 4,       /* SideInfoBlock */
  SIDE_CMD_NOP5 = 5,          /* answers STATUS_SIDE_OK */
  SIDE_CMD_NOP6 = 6,          /* answers STATUS_SIDE_OK */
  SIDE_CMD_GETDATA = 7,       /* SideDataBlock */
  SIDE_CMD_GETVERSION = 8,    /* SideVersionBlock */
  SIDE_CMD_SERVICE = 11,      /* SideServiceBlock */
  SIDE_CMD_NOP12 = 12,
  SIDE_CMD_NOP13 = 13,
  SIDE_CMD_SETSERVICES = 14,  /* SideServiceListBlock, entries in */
  SIDE_CMD_GETSERVICES = 15,  /* SideServiceListBlock, entries out */
  SIDE_CMD_NOP16 = 16,
  SIDE_CMD_NOP17 = 17,
  SIDE_CMD_ISSUPPORTED = 18,  /* SideSupportedBlock */
  SIDE_CMD_COUNT = 48
};

/* The command handle word of SIDE_CMD_SERVICE: bits 16..21 select the
 * service by its serviceIndex, bits 23..24 carry the access mode. */
enum {
  ACCESS_NORMAL = 0,
  ACCESS_READONLY = 2
};
#define SIDE_HANDLE_WORD(serviceIndex, access) \
  ((((uint32_t)(serviceIndex) & 0x3Fu) << 16) | (((uint32_t)(access) & 3u) << 23))

/* Base service commands, answered by every service. */
enum {
  SVC_CMD_GETCAPS = 1,   /* out: word 0 available, word 1 attribute */
  SVC_CMD_BASE2 = 2,
  SVC_CMD_BASE3 = 3,     /* registered, answers ERR_CMD_UNSUPPORTED */
  SVC_CMD_GETBLOCK = 4   /* out: word 0 the DAC block number */
};

/* DAC output service commands. */
enum {
  DACCMD_SET_LEAD = 0x1600,         /* in: word 0 bit 0 DAC lead, bit 1 main lead */
  DACCMD_GET_LEAD = 0x1601,         /* out: word 0, read-only */
  DACCMD_SET_WORD16 = 0x1602,       /* in: word 0, 16 bits */
  DACCMD_GET_WORD16 = 0x1603,       /* out: word 0, read-only */
  DACCMD_SET_SWITCH = 0x1604,       /* in: word 0, 0 off, else on */
  DACCMD_GET_SWITCH = 0x1605,       /* out: word 0 (0/1), read-only */
  DACCMD_SET_LEADFIELDS = 0x1606,   /* in: LeadFields */
  DACCMD_GET_LEADFIELDS = 0x1607,   /* out: LeadFields, read-only */
  DACCMD_PULSE_BIT1 = 0x1608,
  DACCMD_START = 0x1609,
  DACCMD_STOP = 0x160A,
  DACCMD_GET_STATUS = 0x160B,       /* out: word 0, read-only */
  DACCMD_WRITE_DATA = 0x160C,       /* in: DataWrite */
  DACCMD_GET_BLOCK = 0x160D,        /* out: word 0, read-only */
  DACCMD_CHIP_WRITE = 0x160E,       /* in: ChipAccess */
  DACCMD_CHIP_READ = 0x160F,        /* in/out: ChipAccess, read-only */
  DACCMD_STROBE = 0x1610,
  DACCMD_RESET = 0x1611,
  DACCMD_SET_SEL0 = 0x1612,         /* in: word 0, 2 bits */
  DACCMD_SET_SEL1 = 0x1613,         /* in: word 0, 2 bits */
  DACCMD_CHIP_SET_BANK = 0x1614,    /* in: ChipBank */
  DACCMD_CHIP_SET_CONTROL = 0x1615, /* in: ChipControl */
  DACCMD_PULSE_WAIT = 0x1616        /* may answer ERR_WAIT_TIMEOUT */
};

/* The DAC service's name before the base module renames it, and its
 * attribute word. */
#define DACOUT_SERVICE_NAME "DACOUT"
#define DACOUT_SERVICE_ATTRIBUTE 0x1415u

/* ------------------------------------------------------------------------
 * Base module interface
 * ---------------------------------------------------------------------- */
/* The records keep their natural layout whatever packing the host sets
 * or a #pragma pack of its own before it (see "Packing" at the top). */
#pragma pack(push, 8)

enum {
  REG_READ_DIRECT = 0,
  REG_READ_INDIRECT = 2,
  REG_WRITE_BLOCK = 5,
  REG_WRITE_INDIRECT = 6
};

enum {
  REG_BLOCK_COUNT = 16,
  REG_BLOCK_ID = 0x100,   /* indirect register holding a block's identifier */
  REG_FIFO_DEPTH = 0x104, /* DAC block: FIFO depth in words */
  REG_FIFO_WIDTH = 0x105, /* DAC block: FIFO word width in bits */
  MAIN_BLOCK_ID = 1,
  DAC_BLOCK_ID = 0x22
};

typedef struct RegRequest {
  int32_t serviceIndex;
  int32_t block;
  uint32_t reg;
  uint32_t value;
  const void* buffer;  /* block write: the data */
  uint32_t size;       /* block write: passed on unchanged */
} RegRequest;

/* The base module's callback, which carries every register request:
 * synchronous; a read changes only `value`, a write changes nothing in the
 * request; 0 means success, anything else that the request failed (see
 * ERR_BASE_REQUEST_FAILED). `baseObject` is the pointer given at attach,
 * `zero` is always 0. It is called on the thread of the SIDE_entry call
 * that needs it, with that service's named mutex held, and must return
 * (see "Callbacks" at the top of this header). */
typedef int32_t (SIDE_CALL *BaseEntryFn)(void* baseObject, uint32_t zero, uint32_t op,
                                         RegRequest* request);

/* The leading part of the base module's own module object, shared with the
 * driver's module objects. At attach the driver reads `pid` (when the
 * module has none of its own) and nothing else; it never calls through
 * `table`, which is the base module's own: it may point at whatever the
 * base module likes, or be NULL.
 *
 * The driver's module object (the pointer SIDE_initData and SIDE_initAuto
 * store) has the same leading fields, and its first word points at the
 * driver's own table of virtual operations, laid out by the compiler that
 * built the driver (GCC's layout on every target, not Microsoft's). A base
 * module may read `name`, `lastError`, `errorCount` and `pid` there, but it
 * never calls through that first word, and never writes the object: the
 * driver's commands are the only way in. */
typedef struct SideBaseObject {
  void* table;
  char name[32];
  int32_t lastError;
  int32_t errorCount;
  uint32_t reservedWord;
  uint32_t pid;
} SideBaseObject;

/* ------------------------------------------------------------------------
 * Records of the entry commands
 * ---------------------------------------------------------------------- */
struct InitRecord {
  char key[32];
  char value[260];
};

typedef struct SideAttachBlock {
  void* baseObject;
  BaseEntryFn baseEntry;
  char name[32];          /* at most 31 characters are kept */
} SideAttachBlock;

/* SideInfo: the caller declares its size in `size` (at least 280). */
#define SIDE_INFO_MIN_SIZE 280u
typedef struct SideInfo {
  uint32_t size;
  uint32_t reserved;       /* left as the caller set it */
  uint32_t type;
  char product[148];       /* "MEZDACOUT" */
  uint32_t version[2];     /* 0x10000, 0 */
  uint8_t tail[SIDE_INFO_MIN_SIZE - 168];
} SideInfo;

typedef struct SideInfoBlock {
  SideInfo* info;
} SideInfoBlock;

typedef struct SideDataBlock {
  void* buffer;
  uint32_t size;
  uint32_t* needed;
} SideDataBlock;

/* SIDE_CMD_GETVERSION writes the version pair at bytes 12 and 16. */
typedef struct SideVersionRecord {
  uint8_t head[12];
  uint32_t version[2];
} SideVersionRecord;

typedef struct SideVersionBlock {
  SideVersionRecord* record;
} SideVersionBlock;

typedef struct SideServiceBlock {
  uint32_t handle;
  uint32_t unused;
  uint32_t code;
  void* args;
} SideServiceBlock;

typedef struct ServiceListEntry {
  char name[16];
  uint32_t attribute;
  int32_t serviceIndex;
} ServiceListEntry;

typedef struct SideServiceListBlock {
  uint32_t count;       /* in: entries in the array */
  uint32_t services;    /* out: number of services */
  ServiceListEntry* entries;
} SideServiceListBlock;

typedef struct SideSupportedBlock {
  int32_t serviceIndex;  /* compared whole */
  uint32_t unused;
  uint32_t code;
} SideSupportedBlock;

typedef struct SideReplyPair {
  uint32_t code;
  void* args;
} SideReplyPair;

typedef struct ErrorRecord {
  int32_t status;
  uint8_t rest[1292];
} ErrorRecord;

/* ------------------------------------------------------------------------
 * Argument blocks of the DAC service commands (32-bit words; a field of n
 * bits is a whole word of which the low n bits are used)
 * ---------------------------------------------------------------------- */
typedef struct LeadFields {
  uint32_t selLow;   /* bits 4..0 of register 5 */
  uint32_t flag6;    /* bit 6 */
  uint32_t flag7;    /* bit 7 */
  uint32_t selHigh;  /* bits 12..8 */
  uint32_t flag14;   /* bit 14 */
} LeadFields;

typedef struct DataWrite {
  const void* data;
  uint32_t size;     /* in the base module's unit (bytes for the emulator) */
} DataWrite;

typedef struct ChipAccess {
  uint32_t select;   /* 2 bits */
  uint32_t address;  /* 8 bits (7 for a read) */
  uint32_t data;     /* 8 bits */
} ChipAccess;

typedef struct ChipBank {
  uint32_t select;
  uint32_t bank;     /* 2 bits: chip registers 6b+2 .. 6b+7 */
  uint32_t word;
  uint32_t upper6;
  uint32_t bit1;
  uint32_t bit0;
  uint32_t lastByte;
} ChipBank;

typedef struct ChipControl {
  uint32_t select;
  uint32_t r0bit5;
  uint32_t r0field;  /* clamped to 1 or 4..20 */
  uint32_t r1bit7;
  uint32_t r1bit6;
  uint32_t r1bit3;
  uint32_t r1bit2;
  uint32_t r1field;
} ChipControl;

#pragma pack(pop)

/* ------------------------------------------------------------------------
 * The DAC service record at offset 0 of the service's shared block
 * (34 packed bytes, little-endian), followed by nine tail words of
 * 0xFFFFFFFF. Offsets, since the words from 18 on are not aligned.
 * ---------------------------------------------------------------------- */
enum {
  DACREC_BITS = 0,
  DACREC_ENCODING = 4,
  DACREC_MINRATE = 8,
  DACREC_MAXRATE = 12,
  DACREC_OUTRANGE = 16,   /* u16 */
  DACREC_INITDONE = 18,
  DACREC_FIFOSIZE = 22,
  DACREC_DACCNT = 26,
  DACREC_EXTCLK = 30,
  DACREC_SIZE = 34,
  SHARED_TAIL_SIZE = 36
};

/* ------------------------------------------------------------------------
 * Named objects
 *
 * Each service keeps two named objects that every process using the same
 * service of the same submodule shares: the mutex "mutex_<service>_<pid>"
 * and the shared block "fm_<service>_<pid>" (the DAC service record above
 * and its tail), made by the first process that sets the service up
 * (SIDE_CMD_SETSERVICES). On POSIX they are shared memory objects
 * (/dev/shm/mutex_..., /dev/shm/fm_...), mode 0600:
 *
 * - Every descriptor the driver opens for them is close-on-exec and
 *   numbered 3 or above, also when the host has closed 0, 1 or 2 (a
 *   daemon): the host's writes to standard output or error never land in
 *   a shared object, and a read of standard input never reads one.
 * - A new object gets its storage before it is mapped, so a full /dev/shm
 *   fails the set-up instead of killing the host with SIGBUS; an object
 *   that could not be made is removed again.
 * - An object that cannot be created, opened or mapped (ENOSPC, EMFILE,
 *   ENFILE, EROFS, EACCES, ENAMETOOLONG, one of another user) is reported
 *   through the shell library (HWLI_print, level 3, source "MEZINI") with
 *   its name and the system's reason, and recorded on the module
 *   (HWLI_setError) as ERR_SERVICE_LOCKED_OUT. Without its mutex the
 *   service answers every command with ERR_SERVICE_LOCKED_OUT; without its
 *   block it is not available (SVC_CMD_GETCAPS word 0 is 0), as on Windows
 *   when CreateMutexA or CreateFileMappingA fails. The next
 *   SIDE_CMD_SETSERVICES tries again.
 *
 * Every command of the service runs under its mutex. When a process ends
 * holding it (killed, say), the next waiter takes it over within a few
 * milliseconds, as an abandoned mutex. On POSIX that take-over has limits:
 *
 * - A process that holds the objects through a descriptor shared with
 *   another process outside fork() (a child made by the raw fork or clone
 *   system call, a descriptor passed over a socket) stays "alive" to the
 *   mutex until that other process ends too: a mutex it held is not taken
 *   over before then. fork(), system(), posix_spawn() and exec are fine.
 * - A process of the same user that locks a byte of the mutex's object
 *   (fcntl) can delay a take-over for as long as it holds that lock; it
 *   cannot make two holders.
 * - A user who creates a service's objects first, as their own, denies
 *   that service to every other user (ERR_SERVICE_LOCKED_OUT) until an
 *   administrator removes the objects: the sticky /dev/shm lets nobody else
 *   do it. `dacout objects` names such an object, its owner and the command
 *   that removes it.
 * - 128 processes per service: the 129th process cannot open the mutex
 *   ("every process slot of it is taken", reported as above), and its
 *   commands of that service answer ERR_SERVICE_LOCKED_OUT while the others
 *   go on.
 * ---------------------------------------------------------------------- */

/* ------------------------------------------------------------------------
 * Identification data: tagged records (u16 tag, u16 payload length,
 * payload); the u16 at byte 4 of the data is its size.
 * ---------------------------------------------------------------------- */
enum {
  IDTAG_END = 0x0000,
  IDTAG_END_ALT = 0xFFFF,
  IDTAG_IDENTITY = 0x0080,   /* 18 bytes */
  IDTAG_DACCOUNT = 0x0087,   /* 10 bytes */
  IDTAG_CONVERTER = 0x0310,  /* 18 bytes */
  IDTAG_FIFO = 0x0400,       /* 9 bytes */
  IDTAG_CLOCKS = 0x0610      /* 22 bytes */
};

/* ------------------------------------------------------------------------
 * Development hook - NOT part of the base-module interface
 *
 * The driver exports one function besides the four above, for the project's
 * emulator and tools. A base module never needs it, and it may change
 * between releases without notice.
 * ---------------------------------------------------------------------- */

/* While an observer is set, the driver calls it after each of its 1 ms
 * pauses, so that an emulated board can show where pauses fall. NULL
 * removes it. */
typedef void (SIDE_CALL *SidePauseObserver)(void* context, uint32_t milliseconds);
SIDE_API void SIDE_CALL SIDE_setPauseObserver(SidePauseObserver observer, void* context);
typedef void (SIDE_CALL *SIDE_setPauseObserver_fn)(SidePauseObserver, void*);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ------------------------------------------------------------------------
 * Layout checks. One of them failing means the compiler laid a record out
 * otherwise than the driver does: a packing option that overrides the
 * `#pragma pack` above (GCC's -fpack-struct), or a compiler that ignores
 * the pragma. Build the files that include this header without it.
 * ---------------------------------------------------------------------- */
#ifdef __cplusplus
#define SIDE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SIDE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

SIDE_STATIC_ASSERT(sizeof(InitRecord) == 292, "InitRecord is 292 bytes");
SIDE_STATIC_ASSERT(offsetof(InitRecord, value) == 32, "value at 32");
SIDE_STATIC_ASSERT(sizeof(SideInfo) == 280, "SideInfo is 280 bytes");
SIDE_STATIC_ASSERT(offsetof(SideInfo, type) == 8, "type at 8");
SIDE_STATIC_ASSERT(offsetof(SideInfo, product) == 12, "product at 12");
SIDE_STATIC_ASSERT(offsetof(SideInfo, version) == 160, "version at 160");
SIDE_STATIC_ASSERT(offsetof(SideVersionRecord, version) == 12, "version at 12");
SIDE_STATIC_ASSERT(sizeof(ServiceListEntry) == 24, "ServiceListEntry is 24 bytes");
SIDE_STATIC_ASSERT(offsetof(ServiceListEntry, attribute) == 16, "attribute at 16");
SIDE_STATIC_ASSERT(offsetof(ServiceListEntry, serviceIndex) == 20, "serviceIndex at 20");
SIDE_STATIC_ASSERT(sizeof(SideSupportedBlock) == 12, "supported block is 12 bytes");
SIDE_STATIC_ASSERT(offsetof(SideSupportedBlock, code) == 8, "code at 8");
SIDE_STATIC_ASSERT(sizeof(ErrorRecord) == 1296, "ErrorRecord is 1296 bytes");
SIDE_STATIC_ASSERT(sizeof(LeadFields) == 20, "LeadFields is 20 bytes");
SIDE_STATIC_ASSERT(sizeof(ChipAccess) == 12, "ChipAccess is 12 bytes");
SIDE_STATIC_ASSERT(sizeof(ChipBank) == 28, "ChipBank is 28 bytes");
SIDE_STATIC_ASSERT(sizeof(ChipControl) == 32, "ChipControl is 32 bytes");

#if UINTPTR_MAX == 0xFFFFFFFFu
/* 32-bit targets: the offsets of the base-module interface. */
SIDE_STATIC_ASSERT(sizeof(SideAttachBlock) == 40, "attach block is 40 bytes");
SIDE_STATIC_ASSERT(offsetof(SideAttachBlock, name) == 8, "name at 8");
SIDE_STATIC_ASSERT(sizeof(SideInfoBlock) == 4, "info block is 4 bytes");
SIDE_STATIC_ASSERT(sizeof(SideDataBlock) == 12, "data block is 12 bytes");
SIDE_STATIC_ASSERT(offsetof(SideDataBlock, needed) == 8, "needed at 8");
SIDE_STATIC_ASSERT(sizeof(SideVersionBlock) == 4, "version block is 4 bytes");
SIDE_STATIC_ASSERT(sizeof(SideServiceBlock) == 16, "service block is 16 bytes");
SIDE_STATIC_ASSERT(offsetof(SideServiceBlock, code) == 8, "code at 8");
SIDE_STATIC_ASSERT(offsetof(SideServiceBlock, args) == 12, "args at 12");
SIDE_STATIC_ASSERT(sizeof(SideServiceListBlock) == 12, "service-list block is 12 bytes");
SIDE_STATIC_ASSERT(offsetof(SideServiceListBlock, entries) == 8, "entries at 8");
SIDE_STATIC_ASSERT(sizeof(SideReplyPair) == 8, "reply pair is 8 bytes");
SIDE_STATIC_ASSERT(sizeof(RegRequest) == 24, "RegRequest is 24 bytes");
SIDE_STATIC_ASSERT(offsetof(RegRequest, buffer) == 16, "buffer at 16");
SIDE_STATIC_ASSERT(offsetof(RegRequest, size) == 20, "size at 20");
SIDE_STATIC_ASSERT(sizeof(DataWrite) == 8, "DataWrite is 8 bytes");
SIDE_STATIC_ASSERT(offsetof(SideBaseObject, name) == 4, "name at 4");
SIDE_STATIC_ASSERT(offsetof(SideBaseObject, lastError) == 36, "lastError at 36");
SIDE_STATIC_ASSERT(offsetof(SideBaseObject, pid) == 48, "pid at 48");
SIDE_STATIC_ASSERT(offsetof(SideAttachBlock, baseEntry) == 4, "baseEntry at 4");
SIDE_STATIC_ASSERT(offsetof(SideDataBlock, size) == 4, "size at 4");
SIDE_STATIC_ASSERT(offsetof(SideServiceBlock, unused) == 4, "unused at 4");
SIDE_STATIC_ASSERT(offsetof(SideServiceListBlock, services) == 4, "services at 4");
SIDE_STATIC_ASSERT(offsetof(SideSupportedBlock, unused) == 4, "unused at 4");
SIDE_STATIC_ASSERT(offsetof(SideReplyPair, args) == 4, "args at 4");
SIDE_STATIC_ASSERT(offsetof(RegRequest, block) == 4, "block at 4");
SIDE_STATIC_ASSERT(offsetof(RegRequest, reg) == 8, "reg at 8");
SIDE_STATIC_ASSERT(offsetof(RegRequest, value) == 12, "value at 12");
SIDE_STATIC_ASSERT(offsetof(DataWrite, size) == 4, "size at 4");
SIDE_STATIC_ASSERT(offsetof(SideBaseObject, errorCount) == 40, "errorCount at 40");
SIDE_STATIC_ASSERT(offsetof(SideBaseObject, reservedWord) == 44, "reservedWord at 44");
#else
/* 64-bit targets: the layouts of the 64-bit interface. */
SIDE_STATIC_ASSERT(sizeof(SideAttachBlock) == 48, "attach block is 48 bytes");
SIDE_STATIC_ASSERT(offsetof(SideAttachBlock, name) == 16, "name at 16");
SIDE_STATIC_ASSERT(sizeof(SideDataBlock) == 24, "data block is 24 bytes");
SIDE_STATIC_ASSERT(offsetof(SideDataBlock, needed) == 16, "needed at 16");
SIDE_STATIC_ASSERT(sizeof(SideServiceBlock) == 24, "service block is 24 bytes");
SIDE_STATIC_ASSERT(offsetof(SideServiceBlock, args) == 16, "args at 16");
SIDE_STATIC_ASSERT(sizeof(SideServiceListBlock) == 16, "service-list block is 16 bytes");
SIDE_STATIC_ASSERT(sizeof(SideReplyPair) == 16, "reply pair is 16 bytes");
SIDE_STATIC_ASSERT(sizeof(RegRequest) == 32, "RegRequest is 32 bytes");
SIDE_STATIC_ASSERT(offsetof(RegRequest, buffer) == 16, "buffer at 16");
SIDE_STATIC_ASSERT(offsetof(RegRequest, size) == 24, "size at 24");
SIDE_STATIC_ASSERT(sizeof(DataWrite) == 16, "DataWrite is 16 bytes");
SIDE_STATIC_ASSERT(offsetof(SideBaseObject, name) == 8, "name at 8");
SIDE_STATIC_ASSERT(offsetof(SideBaseObject, lastError) == 40, "lastError at 40");
SIDE_STATIC_ASSERT(offsetof(SideBaseObject, pid) == 52, "pid at 52");
SIDE_STATIC_ASSERT(offsetof(SideAttachBlock, baseEntry) == 8, "baseEntry at 8");
SIDE_STATIC_ASSERT(offsetof(SideDataBlock, size) == 8, "size at 8");
SIDE_STATIC_ASSERT(offsetof(SideServiceBlock, code) == 8, "code at 8");
SIDE_STATIC_ASSERT(offsetof(SideServiceListBlock, entries) == 8, "entries at 8");
SIDE_STATIC_ASSERT(offsetof(SideReplyPair, args) == 8, "args at 8");
SIDE_STATIC_ASSERT(offsetof(RegRequest, value) == 12, "value at 12");
SIDE_STATIC_ASSERT(offsetof(DataWrite, size) == 8, "size at 8");
SIDE_STATIC_ASSERT(offsetof(SideBaseObject, errorCount) == 44, "errorCount at 44");
SIDE_STATIC_ASSERT(offsetof(SideBaseObject, reservedWord) == 48, "reservedWord at 48");
#endif

#endif /* MDACOUT_SIDE_H */
