#pragma once

// Whether the build runs under AddressSanitizer or ThreadSanitizer: they bring their own
// allocator and signal handlers and reserve terabytes of address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLMERE_SANITIZED_BUILD
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUILLMERE_SANITIZED_BUILD
#endif
#endif

namespace quillmere::testing {

#ifdef QUILLMERE_SANITIZED_BUILD
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

} // namespace quillmere::testing
