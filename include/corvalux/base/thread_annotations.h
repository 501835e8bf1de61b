#pragma once

// What clang's -Wthread-safety checks. Other compilers see nothing.
#if defined(__clang__)
#define CORVALUX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CORVALUX_THREAD_ANNOTATION(x)
#endif

// A host may have these names from another library, with the same meaning.
#ifndef GUARDED_BY
#define GUARDED_BY(mutex) CORVALUX_THREAD_ANNOTATION(guarded_by(mutex))
#endif
#ifndef REQUIRES
#define REQUIRES(...) CORVALUX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#endif
#ifndef EXCLUDES
#define EXCLUDES(...) CORVALUX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#endif
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS CORVALUX_THREAD_ANNOTATION(no_thread_safety_analysis)
#endif
