#pragma once

#include <cstdint>

namespace korvane {

namespace platform {
class DeviceBus;
}

// The camera link: plain functions over one process-wide link state. Each returns a result code:
// 0 done, 1 camera not open / request refused / out of memory, 3 property not supported in this
// direction, 5 value out of range, 7 not allowed in the current state, 8 buffer too small.

int Open_Camera();
int Close_Camera();
int Get_CameraProperty(unsigned id, void* buffer, unsigned size, unsigned* out_len);
int Set_CameraProperty(unsigned id, std::int32_t value, unsigned size);
int Read_CameraFrame(void* buffer, unsigned size, int* out_len);

// The device bus the link discovers and opens the camera on; nullptr restores the default
// (the Unix-socket device directory). Takes effect at the next Open_Camera.
void Camera_SetDeviceBus(platform::DeviceBus* bus);

}  // namespace korvane
