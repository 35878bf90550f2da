/*
 * Maps the shared block into a process and appends marks to its ring. Create and Open each get a
 * descriptor and pass it to Map, which closes it and hands the mapping to a SharedControl, whose
 * destructor unmaps it; the name lives on until Remove. LogRequest announces itself in the
 * thread's slot before it takes an index, so that a reader can tell a pending log slot from an
 * abandoned one.
 */
#include "control_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

namespace stress {
namespace {

SharedControl* Map(int fd, const std::string& name, std::string* error) {
  void* memory = mmap(nullptr, sizeof(ControlBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Saved before close, which may change errno.
  const int reason = errno;
  close(fd);
  if (memory == MAP_FAILED) {
    *error = "cannot map " + name + ": " + std::strerror(reason);
    return nullptr;
  }
  return new SharedControl(static_cast<ControlBlock*>(memory));
}

}  // namespace

SharedControl* SharedControl::Create(const std::string& name, std::string* error) {
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0 || ftruncate(fd, sizeof(ControlBlock)) != 0) {
    *error = "cannot create " + name + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  // A new object reads as zeros: every counter 0, every slot Free, the log
  // unwritten (no valid bit).
  return Map(fd, name, error);
}

SharedControl* SharedControl::Open(const std::string& name, std::string* error) {
  const int fd = shm_open(name.c_str(), O_RDWR, 0);
  if (fd < 0) {
    *error = "cannot open " + name + ": " + std::strerror(errno);
    return nullptr;
  }
  return Map(fd, name, error);
}

void SharedControl::Remove(const std::string& name) { shm_unlink(name.c_str()); }

SharedControl::~SharedControl() { munmap(block_, sizeof(ControlBlock)); }

void LogRequest(ControlBlock& block, ThreadSlot& slot, const RequestMark& mark) {
  // Raised before writeIndex moves: otherwise the supervisor could see the new index, find no
  // owner for it and count the slot as torn.
  slot.reserving.store(1);
  const std::uint64_t index = block.writeIndex.fetch_add(1);
  slot.reserved.store(index + 1);
  // Index 1048576 would reuse slot 0, so it waits until readIndex is at least 1.
  while (index >= block.readIndex.load() + kLogCapacity) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  block.log[index % kLogCapacity].store(EncodeMark(mark, index / kLogCapacity));
  slot.reserved.store(0);
  slot.reserving.store(0);
}

}  // namespace stress
