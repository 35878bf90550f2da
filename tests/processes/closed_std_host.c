/*
 * closed_std_host.c - a host started with descriptors 0, 1 and 2 closed (a
 * daemon, a service started without a terminal) must not have the
 * driver's named objects put there, or its next write to standard output
 * lands in the service's shared state.
 *
 *   closed_std_host DRIVER            the host: closes 0-2, sets up service
 *                                     "STDFD" of module pid = its process
 *                                     id, writes to 0, 1 and 2, then runs
 *                                     the checker beside it
 *   closed_std_host DRIVER check PID  the checker: a second process that
 *                                     must find that service's block and
 *                                     mutex intact
 *
 * Exit 0 when everything holds; otherwise the number of the check that
 * failed (nothing can be printed with 0-2 closed).
 */
#define _GNU_SOURCE /* memmem */
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mdacout/side.h"

static const char kService[] = "STDFD";
static const char kScribble[] = "standard output written by the host\n";

static uint32_t registers[REG_BLOCK_COUNT][0x400];
static SideBaseObject baseObject = {NULL, "STDHOST", 0, 0, 0, 0};
static SIDE_initAuto_fn initAuto;
static SIDE_entry_fn entry;

static int32_t BaseEntry(void* base, uint32_t zero, uint32_t op, RegRequest* request) {
  (void)base;
  (void)zero;
  if (request->block < 0 || request->block >= REG_BLOCK_COUNT || request->reg >= 0x400) return -1;
  uint32_t* reg = &registers[request->block][request->reg];
  if (op == REG_READ_INDIRECT) request->value = *reg;
  if (op == REG_WRITE_INDIRECT) *reg = request->value;
  if (op == REG_READ_DIRECT) request->value = 0;
  return 0;
}

static int LoadDriver(const char* path) {
  void* library = dlopen(path, RTLD_NOW);
  if (library == NULL) return 0;
  void* symbol = dlsym(library, "SIDE_initAuto");
  memcpy(&initAuto, &symbol, sizeof initAuto);
  symbol = dlsym(library, "SIDE_entry");
  memcpy(&entry, &symbol, sizeof entry);
  return initAuto != NULL && entry != NULL;
}

/* SetUp: a module attached to the register arrays, its service named
 * kService with index 1 and asked for its availability; null on failure. */
static void* SetUp(uint32_t pid, uint32_t* available) {
  registers[0][REG_BLOCK_ID] = MAIN_BLOCK_ID;
  registers[2][REG_BLOCK_ID] = DAC_BLOCK_ID;
  registers[2][REG_FIFO_WIDTH] = 32;
  registers[2][REG_FIFO_DEPTH] = 256;
  baseObject.pid = pid;
  void* module = NULL;
  if (initAuto(&module, NULL, NULL, NULL) <= 0 || module == NULL) return NULL;
  SideAttachBlock attach;
  memset(&attach, 0, sizeof attach);
  attach.baseObject = &baseObject;
  attach.baseEntry = BaseEntry;
  strcpy(attach.name, "DAC0");
  entry(module, NULL, SIDE_CMD_ATTACH, &attach);
  ServiceListEntry service;
  memset(&service, 0, sizeof service);
  strcpy(service.name, kService);
  service.serviceIndex = 1;
  SideServiceListBlock list = {1, 0, &service};
  if (entry(module, NULL, SIDE_CMD_SETSERVICES, &list) != SIDE_OK) return NULL;
  uint32_t caps[2] = {0, 0};
  SideServiceBlock command = {SIDE_HANDLE_WORD(1, ACCESS_NORMAL), 0, SVC_CMD_GETCAPS, caps};
  if (entry(module, NULL, SIDE_CMD_SERVICE, &command) != SIDE_OK) return NULL;
  *available = caps[0];
  return module;
}

/* Read: up to `size` bytes of the file at `path`; the count read, -1 if it
 * cannot be opened. */
static long Read(const char* path, unsigned char* out, size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const long got = (long)read(fd, out, size);
  close(fd);
  return got;
}

/* The descriptors open before the driver was loaded (the host's own,
 * inherited from whoever started it). */
enum { kTrackedDescriptors = 4096 };
static unsigned char hostsOwn[kTrackedDescriptors];

/* ForEachOpen calls `visit` with every open descriptor but the one that
 * lists them; answers 0 if the list cannot be had, else 1 and-ed with each
 * visit's answer. */
static int ForEachOpen(int (*visit)(int fd)) {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == NULL) return 0;
  int ok = 1;
  for (struct dirent* item = readdir(folder); item != NULL; item = readdir(folder)) {
    if (item->d_name[0] == '.') continue;
    const int fd = atoi(item->d_name);
    if (fd != dirfd(folder) && !visit(fd)) ok = 0;
  }
  closedir(folder);
  return ok;
}

static int NoteHostsOwn(int fd) {
  if (fd >= kTrackedDescriptors) return 0;
  hostsOwn[fd] = 1;
  return 1;
}

/* IsTheDriversAboveTwoAndCloseOnExec: a descriptor that the driver opened
 * is 3 or above and close-on-exec. */
static int IsTheDriversAboveTwoAndCloseOnExec(int fd) {
  if (fd < kTrackedDescriptors && hostsOwn[fd]) return 1;
  const int flags = fcntl(fd, F_GETFD);
  return fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

static int Check(const char* driver, uint32_t pid) {
  /* The block as the host left it: its record untouched by the host's
   * output (the DAC record's first-use word set, the tail words all
   * 0xFFFFFFFF), and nothing of the output in it. */
  char path[64];
  snprintf(path, sizeof path, "/dev/shm/fm_%s_%d", kService, (int)(int32_t)pid);
  unsigned char block[DACREC_SIZE + SHARED_TAIL_SIZE + 16];
  if (Read(path, block, sizeof block) != DACREC_SIZE + SHARED_TAIL_SIZE) return 20;
  if (block[DACREC_INITDONE] != 1 || block[DACREC_INITDONE + 1] != 0) return 21;
  for (size_t i = DACREC_SIZE; i < DACREC_SIZE + SHARED_TAIL_SIZE; ++i) {
    if (block[i] != 0xFF) return 22;
  }
  if (memmem(block, DACREC_SIZE + SHARED_TAIL_SIZE, kScribble, 8) != NULL) return 23;
  /* The mutex: the driver of this process takes it for its own kind of
   * object (a scribbled one is refused: ERR_SERVICE_LOCKED_OUT), and the
   * service is available with the block found filled. */
  if (!LoadDriver(driver)) return 24;
  uint32_t available = 0;
  void* module = SetUp(pid, &available);
  if (module == NULL) return 25;
  if (available != 1) return 26;
  uint32_t status = 0;
  SideServiceBlock command = {SIDE_HANDLE_WORD(1, ACCESS_NORMAL), 0, DACCMD_GET_STATUS, &status};
  if (entry(module, NULL, SIDE_CMD_SERVICE, &command) != SIDE_OK) return 27;
  entry(module, NULL, SIDE_CMD_DESTROY, NULL);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[2], "check") == 0) {
    return Check(argv[1], (uint32_t)strtoul(argv[3], NULL, 10));
  }
  if (argc != 2) return 2;
  close(0);
  close(1);
  close(2);
  if (!ForEachOpen(NoteHostsOwn)) return 9;
  if (!LoadDriver(argv[1])) return 10;
  const uint32_t pid = (uint32_t)getpid();
  uint32_t available = 0;
  void* module = SetUp(pid, &available);
  if (module == NULL) return 11;
  if (available != 1) return 12;
  if (!ForEachOpen(IsTheDriversAboveTwoAndCloseOnExec)) return 13;
  /* A daemon's stray output: it must reach no shared object (the checker
   * looks), whatever each write answers. */
  for (int fd = 1; fd <= 2; ++fd) {
    const ssize_t written = write(fd, kScribble, sizeof kScribble - 1);
    (void)written;
  }
  char pidText[16];
  snprintf(pidText, sizeof pidText, "%u", (unsigned)pid);
  const pid_t checker = fork();
  if (checker < 0) return 15;
  if (checker == 0) {
    execl("/proc/self/exe", "closed_std_host", argv[1], "check", pidText, (char*)NULL);
    _exit(16);
  }
  int status = 0;
  if (waitpid(checker, &status, 0) != checker || !WIFEXITED(status)) return 17;
  entry(module, NULL, SIDE_CMD_DESTROY, NULL);
  return WEXITSTATUS(status);
}
