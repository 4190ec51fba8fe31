// Registry values printed readably in test failures.
#pragma once

#include <cstdio>
#include <ostream>

#include "platform/registry.h"

namespace korvane::platform {

// Readable test failures: the type and the bytes of a value.
inline void PrintTo(const RegistryValue& v, std::ostream* os) {
    *os << "type " << v.type << " [";
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", v.data[i]);
        *os << (i ? "," : "") << hex;
    }
    *os << "]";
}

}  // namespace korvane::platform
