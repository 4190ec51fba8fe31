// The calls a V4L2 device is driven with (open, ioctl, poll, mmap, the monotonic clock), behind
// one seam: the system form makes the real calls, a scripted kernel in the tests stands in for a
// camera and its driver.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace korvane::uvc {

class V4l2Kernel {
  public:
    virtual ~V4l2Kernel() = default;

    // As the system calls: -1 (MAP_FAILED for mmap) with errno set on failure.
    virtual int open(const std::string& path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    // Waits up to `timeoutMs` for `events` on fd; the events seen in `revents`. 0 on timeout.
    virtual int poll(int fd, short events, int timeoutMs, short& revents) = 0;
    virtual void* mmap(std::size_t length, int fd, off_t offset) = 0;
    virtual int munmap(void* start, std::size_t length) = 0;
    // Whether the node is still in /dev.
    virtual bool exists(const std::string& path) = 0;
    // CLOCK_MONOTONIC in microseconds, the clock of the buffers' timestamps.
    virtual std::int64_t nowUs() = 0;
};

// The real system calls.
V4l2Kernel& systemKernel();

}  // namespace korvane::uvc
