// Free memory as the status line reports it.
#pragma once
#include <cstdint>

namespace platform {

// Bytes the program could still obtain: the machine's available memory (MemAvailable), capped
// to a signed 32-bit value; read at most every few seconds, since the status line asks often.
int32_t freeMemoryBytes();
void setFreeMemoryForTests(int32_t bytes);  // negative: real value again

}  // namespace platform
