// mdacout_internal/posix/kill_point.h - named points inside the named
// mutex's lock at which a stress worker may end itself with SIGKILL.
//
// Only the lock stress (tests/stress) links a build of the lock and the
// platform library with MDACOUT_KILL_POINTS defined; everywhere else a kill point is nothing.
// In that build a process ends itself at a passing point with a chance of
// one in MDACOUT_KILL_POINT_ONE_IN (unset or 0: never), after appending the
// point's name and a newline to the file MDACOUT_KILL_POINT_LOG (if set), so
// that the run can count where its workers died. Points on paths that a
// run passes seldom (registration, take-over, a thread's end) are marked
// Seldom and end the process 4096 times as often, at least one time in two.
// MDACOUT_KILL_POINT_ONLY, if set, names the points (separated by commas)
// that may end it.
#ifndef MDACOUT_INTERNAL_POSIX_KILL_POINT_H
#define MDACOUT_INTERNAL_POSIX_KILL_POINT_H

namespace sidedrv::platform::posix {

enum class Passage { Often, Seldom };

#ifdef MDACOUT_KILL_POINTS
void KillPoint(const char* name, Passage passage = Passage::Often);
#else
inline void KillPoint(const char*, Passage = Passage::Often) {}
#endif

}  // namespace sidedrv::platform::posix

#endif  // MDACOUT_INTERNAL_POSIX_KILL_POINT_H
