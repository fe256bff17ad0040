// Whether a host file is compiled with AddressSanitizer: SIM_ASAN is 1 or
// 0 (gcc names the sanitizer by a macro, clang by a feature test).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_ASAN 1
#endif
#endif
#ifndef SIM_ASAN
#define SIM_ASAN 0
#endif
