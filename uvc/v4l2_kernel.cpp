// The seam's system form: the calls themselves.

#include "uvc/v4l2_kernel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace korvane::uvc {

namespace {

// Keeps no state of its own: descriptors and mappings belong to the caller, and failures pass
// through with errno as the system left it.
class SystemKernel final : public V4l2Kernel {
  public:
    int open(const std::string& path, int flags) override { return ::open(path.c_str(), flags); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override {
        int r = 0;
        // A signal can interrupt the call, so EINTR reissues the same request; any other error
        // goes back to the caller.
        do {
            r = ::ioctl(fd, request, arg);
        } while (r == -1 && errno == EINTR);
        return r;
    }
    int poll(int fd, short events, int timeoutMs, short& revents) override {
        pollfd p{fd, events, 0};
        int r = 0;
        do {
            r = ::poll(&p, 1, timeoutMs);
        } while (r == -1 && errno == EINTR);
        // Copied on every outcome, so a timeout clears the caller's old value; POLLERR or POLLHUP
        // can appear unasked.
        revents = p.revents;
        return r;
    }
    void* mmap(std::size_t length, int fd, off_t offset) override {
        return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int munmap(void* start, std::size_t length) override { return ::munmap(start, length); }
    bool exists(const std::string& path) override { return ::access(path.c_str(), F_OK) == 0; }
    std::int64_t nowUs() override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        // Widened before multiplying so a 32-bit time_t can't overflow; 2 s and 3500 ns give
        // 2000003.
        return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
};

}  // namespace

V4l2Kernel& systemKernel() {
    // Built once, on the first call, even when threads race for it.
    static SystemKernel kernel;
    return kernel;
}

}  // namespace korvane::uvc
