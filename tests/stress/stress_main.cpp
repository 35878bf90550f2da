// mdacout_stress: several processes, several threads each, issuing
// read-modify-write commands to one service on one shared emulated board,
// while the supervisor kills workers with SIGKILL at random moments.
//
//   mdacout_stress --seconds 10 --workers 4 --threads 3
//
// Prints how many commands ran, how many workers were killed and how many
// violations were seen; exits 0 only when there were none. The program
// starts its workers as copies of itself (--worker ..., not for people).
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <cstring>
#include <string>

#include "supervisor.h"
#include "worker.h"

namespace {

int WorkerMain(int argc, char** argv) {
  // --worker CONTROL BOARD SERVICE DRIVER INSTANCE THREADS SEED
  if (argc != 9) return 2;
  stress::WorkerOptions options;
  options.controlName = argv[2];
  options.boardName = argv[3];
  options.serviceName = argv[4];
  options.driverPath = argv[5];
  options.instance = static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 10));
  options.threads = std::atoi(argv[7]);
  options.seed = std::strtoull(argv[8], nullptr, 10);
  return stress::RunWorker(options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--worker") == 0) return WorkerMain(argc, argv);

  stress::RunOptions options;
  options.driverPath = MDACOUT_DRIVER_PATH;
  options.self = "/proc/self/exe";
  std::string finish = "kill";
  CLI::App app{"Stress run of the mdacout driver: processes killed while they hold the service"};
  app.add_option("--seconds", options.seconds, "how long the run lasts")->capture_default_str();
  app.add_option("--workers", options.workers, "worker processes at a time")->capture_default_str();
  app.add_option("--threads", options.threads, "threads per worker (1 to 6)")->capture_default_str();
  app.add_option("--bound-ms", options.boundMs, "longest a command may take")->capture_default_str();
  app.add_option("--kill-every-ms", options.killEveryMs, "mean time between two kills")
      ->capture_default_str();
  app.add_option("--finish", finish, "how the last workers end: kill (SIGKILL) or exit (stopped)")
      ->check(CLI::IsMember({"kill", "exit"}))
      ->capture_default_str();
  app.add_option("--seed", options.seed, "seed of the random choices (0: from the clock)");
  app.add_option("--driver", options.driverPath, "the driver library")->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  options.finishByKill = finish == "kill";
  return stress::RunSupervisor(options);
}
