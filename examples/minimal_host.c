/*
 * minimal_host.c - the smallest base module: loads the side driver, creates
 * a module, attaches it to a board of plain register arrays, names its
 * service and asks for availability. It includes only the public header.
 *
 *   minimal_host [path/to/libmdacout.so.1]
 *
 * Without an argument it loads MINIMAL_HOST_DRIVER, which its build may set
 * to the installed driver's path (examples/host-project does), else the
 * driver's soname, which the dynamic loader finds in the system's library
 * folders.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "mdacout/side.h"

#ifndef MINIMAL_HOST_DRIVER
#define MINIMAL_HOST_DRIVER "libmdacout.so.1"
#endif

/* The board: 16 blocks of indirect registers; block 0 is the main block,
 * block 2 the DAC block. */
static uint32_t registers[REG_BLOCK_COUNT][0x400];
static SideBaseObject baseObject = {NULL, "MINIHOST", 0, 0, 0, 7};

static int32_t BaseEntry(void* base, uint32_t zero, uint32_t op, RegRequest* request) {
  (void)base;
  (void)zero;
  if (request->block < 0 || request->block >= REG_BLOCK_COUNT || request->reg >= 0x400) {
    return (int32_t)0xC00E0001u;
  }
  uint32_t* reg = &registers[request->block][request->reg];
  switch (op) {
    case REG_READ_INDIRECT: request->value = *reg; return 0;
    case REG_WRITE_INDIRECT: *reg = request->value; return 0;
    case REG_READ_DIRECT: request->value = 0; return 0;
    case REG_WRITE_BLOCK: return 0;
    default: return (int32_t)0xC00E0002u;
  }
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : MINIMAL_HOST_DRIVER;
  void* library = dlopen(path, RTLD_NOW);
  if (library == NULL) {
    fprintf(stderr, "minimal_host: %s\n", dlerror());
    return 1;
  }
  /* dlsym answers an object pointer; copy it into the function pointer. */
  void* symbol = dlsym(library, "SIDE_initAuto");
  SIDE_initAuto_fn initAuto;
  memcpy(&initAuto, &symbol, sizeof initAuto);
  symbol = dlsym(library, "SIDE_entry");
  SIDE_entry_fn entry;
  memcpy(&entry, &symbol, sizeof entry);
  if (initAuto == NULL || entry == NULL) {
    fprintf(stderr, "minimal_host: %s is not a side driver\n", path);
    return 1;
  }
  registers[0][REG_BLOCK_ID] = MAIN_BLOCK_ID;
  registers[2][REG_BLOCK_ID] = DAC_BLOCK_ID;
  registers[2][REG_FIFO_WIDTH] = 32;
  registers[2][REG_FIFO_DEPTH] = 256;

  void* module = NULL;
  char text[128] = "";
  int32_t type = initAuto(&module, NULL, text, NULL);
  if (module == NULL) {
    fprintf(stderr, "minimal_host: creation failed: 0x%08X\n", (unsigned)type);
    return 1;
  }
  printf("module type 0x%X\n%s", (unsigned)type, text);

  SideAttachBlock attach;
  memset(&attach, 0, sizeof attach);
  attach.baseObject = &baseObject;
  attach.baseEntry = BaseEntry;
  strcpy(attach.name, "DAC0");
  entry(module, NULL, SIDE_CMD_ATTACH, &attach);

  SideInfo info;
  memset(&info, 0, sizeof info);
  info.size = sizeof info;
  SideInfoBlock infoBlock = {&info};
  entry(module, NULL, SIDE_CMD_GETINFO, &infoBlock);
  printf("info: type 0x%X product %s version 0x%X.%u\n", (unsigned)info.type, info.product,
         (unsigned)info.version[0], (unsigned)info.version[1]);

  ServiceListEntry service;
  memset(&service, 0, sizeof service);
  SideServiceListBlock list = {1, 0, &service};
  entry(module, NULL, SIDE_CMD_GETSERVICES, &list);
  printf("services: %u, first \"%s\" attribute 0x%X index %d\n", (unsigned)list.services, service.name,
         (unsigned)service.attribute, (int)service.serviceIndex);

  strcpy(service.name, "MINI");
  service.serviceIndex = 1;
  entry(module, NULL, SIDE_CMD_SETSERVICES, &list);

  uint32_t caps[2] = {0, 0};
  SideServiceBlock command = {SIDE_HANDLE_WORD(1, ACCESS_NORMAL), 0, SVC_CMD_GETCAPS, caps};
  int32_t status = entry(module, NULL, SIDE_CMD_SERVICE, &command);
  printf("caps: status 0x%08X available %u attribute 0x%X\n", (unsigned)status, (unsigned)caps[0],
         (unsigned)caps[1]);
  printf("after the first-use reset: DAC block register 4 = %u, main block register 4 = %u\n",
         (unsigned)registers[2][4], (unsigned)registers[0][4]);

  entry(module, NULL, SIDE_CMD_DESTROY, NULL);
  dlclose(library);
  return 0;
}
