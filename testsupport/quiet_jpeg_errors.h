// libjpeg-turbo's errors for the test helpers that run it: a fatal error jumps back to the caller's
// setjmp instead of ending the process, and warnings are counted but not printed.
#pragma once

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace korvane::testsupport {

struct QuietJpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

inline void quietJpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<QuietJpegErrors*>(cinfo->err)->jump, 1);
}

inline void quietJpegMessage(j_common_ptr) {}

// The error manager to set as cinfo.err; setjmp(errors.jump) before the first libjpeg call.
inline jpeg_error_mgr* quietJpegErrors(QuietJpegErrors& errors) {
    jpeg_error_mgr* manager = jpeg_std_error(&errors.base);
    errors.base.error_exit = quietJpegErrorExit;
    errors.base.output_message = quietJpegMessage;
    return manager;
}

}  // namespace korvane::testsupport
