// tests/support/thread_starts.h - waiting for the process's threads to get
// through their start before a test program ends.
//
// Under Wine, a process that ends while one of its threads is still inside
// Wine's own thread start (before the thread runs any code of the program)
// can be killed by a SIGSEGV in Wine itself, after every test has passed.
// GoogleTest on Windows starts such a thread of its own: the first use of
// its per-thread state on a thread (a SCOPED_TRACE, a failure) starts a
// thread that watches that one, often a millisecond before the program
// ends. A test program's main therefore calls AwaitThreadStarts() after
// the tests and before it returns.
#ifndef TESTS_SUPPORT_THREAD_STARTS_H
#define TESTS_SUPPORT_THREAD_STARTS_H

namespace testsupport {

// On Windows: returns once every other thread of the process has got as
// far as the loader's thread-attach notification, which comes after the
// system's start of the thread and before the thread's own function; it
// gives up after 10 s rather than keep a program from ending. Elsewhere it
// returns at once: a POSIX process ends its threads without such a step.
void AwaitThreadStarts();

}  // namespace testsupport

#endif  // TESTS_SUPPORT_THREAD_STARTS_H
