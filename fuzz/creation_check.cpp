#include "creation_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mdacout/side.h"

namespace fuzz {

// Unlike assert, this still checks when NDEBUG is defined.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "violated: %s\n", what);
  std::abort();
}

void CheckCreatedAndDestroy(void* module, std::int32_t result) {
  if (module == nullptr) {
    // The only failures creation knows are a pid mismatch and no memory.
    Require(result == ERR_ID_MISMATCH || result == ERR_NO_MEMORY,
            "a creation without module answers a failure");
    return;
  }
  SideInfo info{};
  info.size = sizeof info;
  SideInfoBlock infoBlock{&info};
  Require(SIDE_entry(module, nullptr, SIDE_CMD_GETINFO, &infoBlock) == SIDE_OK, "info succeeds");
  Require(static_cast<std::int32_t>(info.type) == result, "creation answers the module's type");
  Require(std::strcmp(info.product, "MEZDACOUT") == 0, "the product name");

  ServiceListEntry entry{};
  SideServiceListBlock list{1, 0, &entry};
  Require(SIDE_entry(module, nullptr, SIDE_CMD_GETSERVICES, &list) == SIDE_OK, "services listed");
  Require(list.services == 1 && entry.serviceIndex == -1 && std::strcmp(entry.name, DACOUT_SERVICE_NAME) == 0,
          "one DAC service, not yet indexed");
  Require(SIDE_entry(module, nullptr, SIDE_CMD_DESTROY, nullptr) == SIDE_OK, "destroy succeeds");
}

}  // namespace fuzz
