#include "tools/version_text.h"

#include <ostream>

#include "host/dac_module.h"
#include "host/driver_library.h"
#include "mdacout/version.h"
#include "tools/id_image.h"
#include "tools/line_editor.h"
#include "tools/panel/panel.h"
#include "tools/report.h"
#include "tools/sample_formats.h"
#include "tools/session.h"

namespace dacout {
namespace {

// The parts of the tool that need a library the build may not have found
// for its target (the MinGW build has none of them).
struct OptionalFeature {
  const char* name;
  const char* library;
  bool (*present)();
};
constexpr OptionalFeature kOptionalFeatures[] = {
    {"line editing", "libedit", LineEditingSupported},
    {"WAV files", "libsndfile", WavSupported},
    {"browser panel", "cpp-httplib", panel::Available},
};

// PrintFeatures: "features: ..." with what this build has, and, if it
// lacks any, "lacks: ..." with the library each needs.
void PrintFeatures(std::ostream& out) {
  std::string has;
  std::string lacks;
  for (const OptionalFeature& feature : kOptionalFeatures) {
    if (feature.present()) {
      has += (has.empty() ? "" : ", ") + std::string(feature.name);
    } else {
      lacks += (lacks.empty() ? "" : ", ") + std::string(feature.name) + " (built without " +
               feature.library + ")";
    }
  }
  out << "features: " << (has.empty() ? "none of the optional ones" : has) << '\n';
  if (!lacks.empty()) out << "lacks: " << lacks << '\n';
}

}  // namespace

Outcome PrintVersion(const GlobalOptions& options, const std::string& executableDirectory, std::ostream& out,
                     std::ostream& err) {
  out << "dacout " << MDACOUT_VERSION_STRING << '\n';
  PrintFeatures(out);
  const std::string path =
      options.driverPath.empty() ? DefaultDriverPath(executableDirectory) : options.driverPath;
  out << "driver: " << path << '\n';
  host::DriverLibrary driver;
  std::string error;
  if (!driver.Load(path, &error)) {
    err << "dacout: " << error << '\n';
    return Outcome::Reported(kExitEnvironment);
  }
  // The version pair is answered by a module: one made from the built-in
  // identification image, never attached to a board.
  std::uint32_t version[2] = {0, 0};
  std::int32_t status = SIDE_OK;
  {
    host::DacModule module(driver);
    const IdImage image = DefaultIdImage();
    std::string identity;
    status = module.Create(image.bytes.data(), nullptr, &identity);
    if (module.Created()) status = module.GetVersion(version);
  }
  if (status < 0) {
    err << "dacout: the driver's version: " << StatusText(status) << '\n';
    return Outcome::Reported(kExitEnvironment);
  }
  out << "driver version: " << Hex(version[0]) << ' ' << Hex(version[1]) << '\n';
#if defined(MDACOUT_PYTHON_EXECUTABLE)
  // The interpreter the Python extension of this build was made for.
  out << "python: " << MDACOUT_PYTHON_EXECUTABLE << '\n';
#endif
  out.flush();
  return Outcome::Ok();
}

}  // namespace dacout
