// mdacout_count: runs one measured command a given number of times on one
// side (the driver, or a baseline of command_setup.h), with callgrind's
// collection switched on for exactly those commands. Run under
//   valgrind --tool=callgrind --collect-atstart=no mdacout_count CASE SIDE N
// (scripts/count-instructions.sh does that and works out the instructions
// per command). Outside valgrind it simply runs the commands.
//
//   CASE  GetStatus | Start | SetLeadMain | CapsAfterFirstUse
//   SIDE  driver | plain | robust
//   N     how many commands, 1 .. 10000000
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_setup.h"

int main(int argc, char** argv) {
  using bench::Side;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CASE driver|plain|robust N\n", argv[0]);
    return 2;
  }
  const bench::CommandCase* command = bench::FindCase(argv[1]);
  if (command == nullptr) {
    std::fprintf(stderr, "%s: unknown case '%s'\n", argv[0], argv[1]);
    return 2;
  }
  Side side;
  if (std::strcmp(argv[2], "driver") == 0) {
    side = Side::Driver;
  } else if (std::strcmp(argv[2], "plain") == 0) {
    side = Side::Plain;
  } else if (std::strcmp(argv[2], "robust") == 0) {
    side = Side::Robust;
  } else {
    std::fprintf(stderr, "%s: unknown side '%s'\n", argv[0], argv[2]);
    return 2;
  }
  char* end = nullptr;
  const unsigned long count = std::strtoul(argv[3], &end, 10);
  if (end == argv[3] || *end != '\0' || count == 0 || count > 10000000ul) {
    std::fprintf(stderr, "%s: N must be a number from 1 to 10000000, not '%s'\n", argv[0], argv[3]);
    return 2;
  }
  bench::CommandSetup setup;
  std::uint64_t requests = 0;
  if (!setup.Ready() || !setup.SameCalls(*command, &requests)) {
    std::fprintf(stderr, "%s: the module is not ready, or driver and baseline differ\n", argv[0]);
    return 1;
  }
  std::uint32_t args[2] = {command->word0, 0};
  // One command first, so that nothing done once (lazy binding, first
  // touches) is counted.
  setup.Run(side, *command, args);
  CALLGRIND_TOGGLE_COLLECT;
  for (unsigned long i = 0; i < count; ++i) setup.Run(side, *command, args);
  CALLGRIND_TOGGLE_COLLECT;
  std::printf("%s %s %lu commands, %llu requests each\n", command->name, argv[2], count,
              static_cast<unsigned long long>(requests));
  return 0;
}
