// Assertions of what a piece of code takes from its callers, never of what a
// file holds (that is checked, and raised as damage). On in debug builds and
// under the sanitizers, where a broken one stops the run at once; in a
// release build they cost nothing.
#pragma once

#include <cstdio>
#include <cstdlib>

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELMORA_ASSERTIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PELMORA_ASSERTIONS 1
#endif
#endif

namespace pelmora {

[[noreturn, gnu::cold]] inline void AssertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
    std::abort();
}

}  // namespace pelmora

#ifdef PELMORA_ASSERTIONS
#define PELMORA_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::pelmora::AssertionFailed(#condition, __FILE__, __LINE__))
#else
#define PELMORA_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
