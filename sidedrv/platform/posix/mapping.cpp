// sidedrv/platform/posix/mapping.cpp - named shared blocks: a POSIX shared
// memory object of exactly the requested size, mode 0600, zero-filled and
// with its storage allocated when made, and the views of it.
#include "platform/kernel.h"
#include "platform/posix/named_object.h"

namespace sidedrv::platform {
namespace {

constexpr posix::ObjectType kMappingType{posix::ObjectKind::Mapping, false, nullptr, nullptr, nullptr};

}  // namespace

MappingResult CreateNamedMapping(const char* name, std::uint32_t size) {
  const posix::OpenOutcome opened = posix::OpenNamedObject(kMappingType, name, size);
  MappingResult result;
  result.handle = opened.handle;
  result.alreadyExisted = opened.handle != nullptr && !opened.created;
  result.failure = opened.failure;
  return result;
}

void* MapWholeView(KernelHandle mapping, KernelFailure* failure) {
  return posix::MapObjectView(mapping, failure);
}

bool UnmapView(void* view) { return posix::UnmapObjectView(view); }

}  // namespace sidedrv::platform
