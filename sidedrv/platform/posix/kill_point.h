// sidedrv/platform/posix/kill_point.h - named points inside the named
// mutex's lock at which a stress worker may end itself with SIGKILL.
//
// Only the lock stress (tests/stress) links a build of the platform library
// with MDACOUT_KILL_POINTS defined; everywhere else a kill point is nothing.
// In that build a process ends itself at a passing point with a chance of
// one in MDACOUT_KILL_POINT_ONE_IN (unset or 0: never), after appending the
// point's name and a newline to the file MDACOUT_KILL_POINT_LOG (if set), so
// that the run can count where its workers died.
#ifndef SIDEDRV_PLATFORM_POSIX_KILL_POINT_H
#define SIDEDRV_PLATFORM_POSIX_KILL_POINT_H

namespace sidedrv::platform::posix {

#ifdef MDACOUT_KILL_POINTS
void KillPoint(const char* name);
#else
inline void KillPoint(const char*) {}
#endif

}  // namespace sidedrv::platform::posix

#endif  // SIDEDRV_PLATFORM_POSIX_KILL_POINT_H
