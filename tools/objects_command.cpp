// `dacout objects`: the named objects of the driver (each service's shared
// block "fm_SERVICE_PID" and mutex "mutex_SERVICE_PID") and of the emulator
// (shared boards "mdacout_board_NAME") on this machine, and whether a live
// process holds each; --clean removes those that none holds. Whether an
// object is held is the platform layer's own test, never a guess from its
// name.
#include <cstdio>

#include "mdacout_internal/object_holders.h"
#include "tools/commands.h"
#include "tools/foreign_objects.h"
#include "tools/options.h"

namespace dacout {
namespace {

namespace platform = sidedrv::platform;

// These prefixes are used twice: as the filter given to ListObjects and as what Describe strips. A
// new kind of object needs a change in both places, because Describe takes whatever is neither a
// board nor a block for a mutex.
constexpr const char* kBlockPrefix = "fm_";
constexpr const char* kMutexPrefix = "mutex_";
constexpr const char* kBoardPrefix = "mdacout_board_";

struct Described {
  std::string kind;     // "shared block", "mutex", "board"
  std::string service;  // the service, or the board's name
  std::string pid;      // the module's pid, for the driver's objects
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix compares unequal, so no length check is needed first.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Splits a listed name into its parts; the name must start with one of the three prefixes. For
// example "fm_my_svc_412" gives the kind "shared block", the service "my_svc" and the pid "412".
Described Describe(const std::string& name) {
  Described described;
  std::string rest;
  if (StartsWith(name, kBoardPrefix)) {
    described.kind = "board";
    described.service = name.substr(std::string(kBoardPrefix).size());
    // Returns before the pid is cut off, since a board has none: "mdacout_board_lab_2" keeps
    // "lab_2" whole.
    return described;
  }
  if (StartsWith(name, kBlockPrefix)) {
    described.kind = "shared block";
    rest = name.substr(std::string(kBlockPrefix).size());
  } else {
    described.kind = "mutex";
    rest = name.substr(std::string(kMutexPrefix).size());
  }
  // The pid is the last '_'-separated part; a service name may hold '_'.
  const auto cut = rest.rfind('_');
  // Without a '_' in the rest, all of it becomes the service and the pid stays empty.
  described.service = cut == std::string::npos ? rest : rest.substr(0, cut);
  described.pid = cut == std::string::npos ? "" : rest.substr(cut + 1);
  return described;
}

// Unknown leaves the switch for the last return, which also catches a value outside the four
// enumerators.
const char* HoldersText(platform::Holders holders) {
  switch (holders) {
    case platform::Holders::Held: return "held";
    case platform::Holders::Free: return "free";
    case platform::Holders::Absent: return "gone";
    case platform::Holders::Unknown: break;
  }
  return "unknown";
}

}  // namespace

void AddObjectsCommand(CommandSet& set, CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("objects",
                         "List the named objects of the driver and the emulator on this machine; --clean "
                         "removes those no live process holds");
  auto clean = set.Fresh<bool>(false);
  auto match = set.Fresh<std::string>();
  sub->add_flag("--clean", *clean, "remove every object that no live process holds");
  CLI::Option* matchOption =
      sub->add_option("--match", *match, "only the objects whose service or board name contains this text");
  sub->footer(Example({"dacout objects", "dacout objects --clean", "dacout objects --clean --match bench"}) +
              "\nheld: a live process holds it; free: none does (left by a process that was killed, "
              "or a shared board nobody uses).");
  set.Add(sub, [clean, match, matchOption](Command* command) -> Outcome {
    // An empty text is in every name: it would make `--clean --match ""` a
    // bare clean.
    if (matchOption->count() > 0 && match->empty()) {
      return Outcome::Usage(
          "--match: an empty text matches every object (leave --match out for all of them)");
    }
    const bool cleaning = *clean;
    const std::string only = *match;
    command->text = cleaning ? "objects --clean" : "objects";
    command->action = [cleaning, only](Session&, Entry& entry) {
      if (!platform::ListingSupported()) {
        entry.lines.push_back("named objects end with their last holder on this system: none is left over");
        entry.result["objects"] = Json::array();
        return Outcome::Ok();
      }
      std::vector<platform::ObjectListing> objects;
      for (platform::ObjectListing& object :
           platform::ListObjects({kBlockPrefix, kMutexPrefix, kBoardPrefix})) {
        if (Describe(object.name).service.find(only) != std::string::npos)
          objects.push_back(std::move(object));
      }
      Json list = Json::array();
      // An object that could not be removed fails the command; its line
      // says why.
      Outcome ended = Outcome::Ok();
      std::size_t removed = 0;
      char row[256];
      std::snprintf(row, sizeof row, "%-13s %-16s %-12s %9s  %s", "kind", "service/board", "pid", "bytes",
                    cleaning ? "holders -> action" : "holders");
      entry.lines.push_back(row);
      for (const platform::ObjectListing& object : objects) {
        const Described described = Describe(object.name);
        std::string action;
        platform::Holders holders = object.holders;
        std::string reason = object.reason;
        if (cleaning && holders == platform::Holders::Free) {
          // Decided again under the object's gate: a process may have taken
          // it since it was listed.
          holders = platform::RemoveIfFree(object.name, &reason);
          if (holders == platform::Holders::Free) {
            action = "removed";
            ++removed;
          } else if (holders == platform::Holders::Held) {
            action = "kept";
          } else if (holders == platform::Holders::Unknown) {
            action = "not removed: " + reason;
            ended = Outcome::Code(kExitFailure);
          }
        } else if (cleaning) {
          action = holders == platform::Holders::Held ? "kept" : "not examined: " + reason;
        }
        Json item = {{"name", object.name},          {"kind", described.kind},
                     {"service", described.service}, {"pid", described.pid},
                     {"size", object.size},          {"holders", HoldersText(object.holders)}};
        if (!reason.empty() && object.holders == platform::Holders::Unknown) item["reason"] = reason;
        if (cleaning) item["action"] = action;
        list.push_back(item);
        std::snprintf(row, sizeof row, "%-13s %-16s %-12s %9llu  %s%s%s", described.kind.c_str(),
                      described.service.c_str(), described.pid.empty() ? "-" : described.pid.c_str(),
                      static_cast<unsigned long long>(object.size), HoldersText(object.holders),
                      action.empty() ? "" : " -> ", action.c_str());
        entry.lines.push_back(row);
        // The driver refuses an object of another user; say whose it is.
        if (const std::string note = ForeignObjectNote(object.name); !note.empty()) {
          entry.lines.push_back("  " + note);
          list.back()["foreign"] = note;
        }
      }
      if (objects.empty()) entry.lines = {"no named objects of the driver or the emulator"};
      if (cleaning)
        entry.lines.push_back("removed " + std::to_string(removed) + " of " + std::to_string(objects.size()) +
                              " objects");
      entry.result["objects"] = list;
      if (cleaning) entry.result["removed"] = removed;
      return ended;
    };
    return Outcome::Ok();
  });
}

}  // namespace dacout
