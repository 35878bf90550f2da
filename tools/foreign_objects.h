// tools/foreign_objects.h - naming the service objects that the driver
// refuses because they are not the user's own.
#ifndef TOOLS_FOREIGN_OBJECTS_H
#define TOOLS_FOREIGN_OBJECTS_H

#include <string>
#include <vector>

namespace dacout {

// ForeignServiceObjects: one line for each named object of service
// `service` (its mutex "mutex_SERVICE_PID" and its block "fm_SERVICE_PID",
// any pid) that belongs to another user or grants others access, saying
// which it is and whose; the driver leaves such objects alone and the
// service is then unavailable. Empty where objects are not files (Windows).
std::vector<std::string> ForeignServiceObjects(const std::string& service);

// ForeignObjectNote: for the named object `name` ("mutex_DAC0_5"; its file
// is /dev/shm/NAME) that belongs to another user or grants others access,
// the line that says so, whose it is and how an administrator removes it;
// empty for an object of the user's own, one that is gone, and on Windows.
std::string ForeignObjectNote(const std::string& name);

}  // namespace dacout

#endif  // TOOLS_FOREIGN_OBJECTS_H
