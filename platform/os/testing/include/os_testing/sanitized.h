#pragma once

namespace os_testing {

// Built with the address sanitizer: its shadow memory outgrows a memory limit, and its checks
// slow what a test times.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
inline constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace os_testing
