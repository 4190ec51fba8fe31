// What the processor can run, asked once for the whole program (the vector kernels' dispatch).
#pragma once

namespace korvane::platform {

// Whether this processor runs AVX2 code (always false off x86-64). SSE2 is part of x86-64.
bool cpuHasAvx2();

}  // namespace korvane::platform
