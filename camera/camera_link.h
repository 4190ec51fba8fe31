// The camera link: the station's calls to the camera (open, close, properties, frames, pictures).
#pragma once

#include <cstdint>

#include "camera/picture_frame.h"

namespace korvane {

namespace platform {
class DeviceBus;
}

// The camera link: plain functions over one process-wide link state. Each returns a result code
// (camera::Result in camera/camera_properties.h): 0 done, 1 camera not open / request refused /
// out of memory, 3 property not supported in this direction, 5 value out of range, 7 not allowed
// in the current state, 8 buffer too small.
//
// Read_CameraFrame: for the 24-, 16- and 8-bit formats a `size` below the frame the read would
// write (the stream's window in the format asked for) returns 8, writes nothing and sets *out_len
// to the size needed. Every size the device reports is bounded: a sensor beyond the camera's
// largest resolution (camera::kMaxFrameWidth x kMaxFrameHeight) counts as that resolution.

int Open_Camera();
int Close_Camera();
int Get_CameraProperty(unsigned id, void* buffer, unsigned size, unsigned* out_len);
int Set_CameraProperty(unsigned id, std::int32_t value, unsigned size);
int Read_CameraFrame(void* buffer, unsigned size, int* out_len);

// The live preview's frame read: one frame, exactly as Read_CameraFrame reads it from the device
// (the same request of the same size), kept in `frame` as the device sent it (the compressed
// bytes, or the YUY2 frame of an uncompressed transfer) rather than converted to a pixel format
// of property 13. The frame then draws the display's 32-bit pixels, whole or a window, as often
// as asked (camera/picture_frame.h). On success *out_len is the size of its 32-bit picture. A
// failed read leaves `frame` as it was, except when its memory for a larger frame cannot be had
// (1, and it holds nothing).
int Read_CameraPictureFrame(camera::PictureFrame& frame, int* out_len);

// Whether the open camera's device has gone: unplugged, its driver or daemon gone, or a request
// that timed out or broke the connection. From then on every request to it fails at once: frame
// reads, live property reads and table uploads fail, stored properties still read their words.
// The station's device-loss handling takes over from here (notice, reconnect): Open_Camera on a
// lost device closes it and opens the camera anew from discovery; Close_Camera closes it as
// always. False while no camera is open.
bool Camera_IsDeviceLost();

// The device bus the link discovers and opens the camera on; nullptr restores the default
// (the Unix-socket device directory). Takes effect at the next Open_Camera.
void Camera_SetDeviceBus(platform::DeviceBus* bus);

namespace camera {

// The camera link as the station's parts take it, passed in: the functions above, or another
// link a test hands in (a recording one, one whose requests fail). Same results as the functions.
class CameraLink {
  public:
    virtual ~CameraLink() = default;
    virtual int open() = 0;
    virtual int close() = 0;
    virtual int getProperty(unsigned id, void* buffer, unsigned size, unsigned* outLen) = 0;
    virtual int setProperty(unsigned id, std::int32_t value, unsigned size) = 0;
    virtual int readFrame(void* buffer, unsigned size, int* outLen) = 0;
    virtual int readPicture(PictureFrame& frame, int* outLen) = 0;
    virtual bool deviceLost() = 0;
};

// The process-wide link: every call goes to the functions above.
CameraLink& processLink();

}  // namespace camera

}  // namespace korvane
