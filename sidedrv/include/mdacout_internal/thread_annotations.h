// mdacout_internal/thread_annotations.h - Clang's thread-safety attributes,
// so that the compiler checks which lock guards which state (clang builds
// add -Wthread-safety); other compilers see nothing.
#ifndef MDACOUT_INTERNAL_THREAD_ANNOTATIONS_H
#define MDACOUT_INTERNAL_THREAD_ANNOTATIONS_H

#if defined(__clang__)
#define SIDEDRV_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define SIDEDRV_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) SIDEDRV_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY SIDEDRV_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) SIDEDRV_THREAD_ATTRIBUTE(guarded_by(x))
#define REQUIRES(...) SIDEDRV_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) SIDEDRV_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) SIDEDRV_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define EXCLUDES(...) SIDEDRV_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS SIDEDRV_THREAD_ATTRIBUTE(no_thread_safety_analysis)

#endif  // MDACOUT_INTERNAL_THREAD_ANNOTATIONS_H
