// Debug output: Printf formats plain text into the image's debug output
// (kernel semaphore 9).
#pragma once

#include <stdint.h>

void Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
