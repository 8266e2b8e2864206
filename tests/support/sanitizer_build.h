// Whether the tests were built with AddressSanitizer or ThreadSanitizer,
// under which they run many times slower. A test whose point needs a large
// input may use a smaller one there, still large enough to take every path
// it checks; the optimised build runs it at full size.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
