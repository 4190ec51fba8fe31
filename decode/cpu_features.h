#pragma once

namespace korvane::jpeg {

// Whether this processor runs AVX2 code (always false off x86-64). SSE2 is part of x86-64.
bool cpuHasAvx2();

}  // namespace korvane::jpeg
