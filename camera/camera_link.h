// The camera link: the station's calls to the camera (open, close, properties, frames, pictures).
#pragma once

#include <cstdint>

#include "decode/picture_turn.h"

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
// (the same request of the same size), written as the display shows it rather than in a pixel
// format of property 13: 32-bit pixels, bytes blue, green, red, 0xFF (the colours of format 2),
// rows top-down and 4 × the picture's width bytes apart, turned as asked (a turned picture is
// the window's height wide). A compressed frame is decoded straight into `picture`, one pass from
// the decoded blocks to the shown pixels; an uncompressed one is converted from the decode
// buffer. A `size` below the picture returns 8 with *out_len the size needed and writes nothing;
// on success *out_len is the picture's size. A failed read leaves `picture` as it was; a turn
// other than the three returns 5.
int Read_CameraPicture(void* picture, unsigned size, PictureTurn turn, int* out_len);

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
    virtual int readPicture(void* picture, unsigned size, PictureTurn turn, int* outLen) = 0;
    virtual bool deviceLost() = 0;
};

// The process-wide link: every call goes to the functions above.
CameraLink& processLink();

}  // namespace camera

}  // namespace korvane
