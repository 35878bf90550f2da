// service_peer: one process that uses a service of the driver as a base
// module would, driven line by line on stdin, answering on stdout. The
// cross-bitness tests run it built for the other bitness beside one built
// for their own.
//
//   service_peer SERVICE_NAME
//   caps   -> "caps STATUS AVAILABLE REQUESTS"  (base command 1; REQUESTS
//             counts the register requests it made: the first-use reset
//             makes dozens)
//   cmd    -> "done STATUS"                     (DACCMD_GET_LEAD)
//   hold   -> "holding", then waits for the line "go" while it holds the
//             service inside a register request, then "done STATUS"
//   die    -> "holding", then ends by SIGKILL while it holds the service
//   quit   -> destroys the module and ends with 0
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "support/driver_env.h"
#include "support/hooked_board.h"

namespace {

void Say(const std::string& line) {
  std::cout << line << std::endl;  // flushed: the test waits for each line
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: service_peer SERVICE_NAME\n";
    return 2;
  }
  std::string error;
  host::DriverLibrary driver;
  if (!driver.Load(MDACOUT_DRIVER_PATH, &error)) {
    std::cerr << "service_peer: " << error << "\n";
    return 3;
  }
  testsupport::HookedBoard board;
  host::ModuleHandle module(driver);
  if (module.CreateData(nullptr, {}) != 0xFFFF ||
      module.Attach(board.BaseObject(), &emu::Board::BaseEntry, "DAC0") != SIDE_OK ||
      module.NameServices({{argv[1], 1}}) != SIDE_OK) {
    std::cerr << "service_peer: cannot set the module up\n";
    return 4;
  }
  Say("ready");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "caps") {
      std::uint32_t words[2] = {};
      board.ClearTrace();
      const std::int32_t status = module.Service(1, SVC_CMD_GETCAPS, words);
      Say("caps " + std::to_string(status) + " " + std::to_string(words[0]) + " " +
          std::to_string(board.Requests().size()));
    } else if (line == "cmd" || line == "hold" || line == "die") {
      const bool dies = line == "die";
      bool inside = false;
      if (line != "cmd") {
        board.SetHook([&] {
          if (inside) return;
          inside = true;
          Say("holding");
          if (dies) ::raise(SIGKILL);
          std::string go;
          std::getline(std::cin, go);
        });
      }
      std::uint32_t lead = 0;
      const std::int32_t status = module.Service(1, DACCMD_GET_LEAD, &lead);
      board.SetHook(nullptr);
      Say("done " + std::to_string(status));
    } else if (line == "quit") {
      module.Destroy();
      return 0;
    } else {
      Say("unknown " + line);
    }
  }
  return 0;
}
