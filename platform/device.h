// The camera's device interface as the driver offers it: an open device and the bus that finds it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace korvane::platform {

// Device-control codes of the camera driver.
inline constexpr std::uint32_t kIoctlRegister = 0x22E000;  // register requests, uploads, raw access
inline constexpr std::uint32_t kIoctlIdentity = 0x22E004;  // 1542-byte identity record
inline constexpr std::size_t kIdentitySize = 1542;

// One open camera device: what the driver's file handle offers. Every call blocks until the
// device answers; a broken or closed connection is a refused request, never an exception.
class Device {
  public:
    virtual ~Device() = default;

    // One device-control request with `in` as input and `out.size()` as the output capacity.
    // Returns whether the device accepted it; `returned` receives the bytes written to `out`.
    virtual bool control(std::uint32_t code, std::span<const std::uint8_t> in,
                         std::span<std::uint8_t> out, std::uint32_t& returned) = 0;

    // One frame read of at most `buffer.size()` bytes; blocks until the next frame is due.
    // Returns whether the read succeeded; `got` receives the bytes delivered.
    virtual bool read(std::span<std::uint8_t> buffer, std::uint32_t& got) = 0;

    // Whether the device has gone for good: unplugged, or its connection broken or timed out.
    // Every later request then fails at once; only closing it and opening the interface again
    // can reach the camera. A device that cannot tell says false.
    virtual bool lost() const { return false; }
};

// Finds and opens the camera's device interface.
class DeviceBus {
  public:
    virtual ~DeviceBus() = default;

    // The path of the first present interface of the camera's interface class, or nothing.
    virtual std::optional<std::string> firstInterface() = 0;

    // Opens the interface at `path` for reading and writing; nullptr when that fails.
    virtual std::unique_ptr<Device> open(const std::string& path) = 0;
};

// The interface class of the camera's device interface.
inline constexpr const char* kCameraInterfaceGuid = "{84DC854A-0A93-4557-BB17-71AB4B1A0CB9}";

}  // namespace korvane::platform
