// QUIBB_SANITIZER_RUNTIME is defined when the library is built with a
// sanitizer, whose runtime then handles the fatal signals and starts threads
// in its own way.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUIBB_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUIBB_SANITIZER_RUNTIME 1
#endif
#endif
