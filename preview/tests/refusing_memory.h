// Frame memory that can be told to have none left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "preview/frame_buffer.h"

namespace korvane::preview {

// Frame memory from the heap that can be told to have none left.
class RefusingMemory final : public FrameMemory {
  public:
    std::unique_ptr<std::uint8_t[]> allocate(std::size_t bytes) override {
        ++requests;
        if (refuse) {
            return nullptr;
        }
        return heapFrameMemory().allocate(bytes);
    }

    bool refuse = false;
    int requests = 0;
};

}  // namespace korvane::preview
