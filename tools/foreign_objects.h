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

}  // namespace dacout

#endif  // TOOLS_FOREIGN_OBJECTS_H
