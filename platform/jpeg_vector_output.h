// A libjpeg destination that writes the compressed bytes into a std::vector growing as needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

namespace korvane::platform {

// Lives beside the compressor for the whole compression; `pub` must stay the first member, since
// libjpeg hands the callbacks a pointer to it.
struct JpegVectorOutput {
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t>* out;
    std::size_t initial;  // bytes reserved at the start; doubled whenever libjpeg fills them

    // Grows the output to `size` bytes; out of memory becomes libjpeg's own fatal error (raised
    // outside the catch block, so no exception is alive when error_exit jumps).
    static void grow(j_compress_ptr cinfo, std::size_t size) {
        auto* self = reinterpret_cast<JpegVectorOutput*>(cinfo->dest);
        bool grown = true;
        try {
            self->out->resize(size);
        } catch (const std::bad_alloc&) {
            grown = false;
        }
        if (!grown) {
            ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
        }
    }

    static void init(j_compress_ptr cinfo) {
        auto* self = reinterpret_cast<JpegVectorOutput*>(cinfo->dest);
        grow(cinfo, self->initial);
        self->pub.next_output_byte = self->out->data();
        self->pub.free_in_buffer = self->out->size();
    }

    // libjpeg calls this only when the whole buffer is full.
    static boolean empty(j_compress_ptr cinfo) {
        auto* self = reinterpret_cast<JpegVectorOutput*>(cinfo->dest);
        const std::size_t used = self->out->size();
        grow(cinfo, used * 2);
        self->pub.next_output_byte = self->out->data() + used;
        self->pub.free_in_buffer = self->out->size() - used;
        return TRUE;
    }

    static void term(j_compress_ptr cinfo) {
        auto* self = reinterpret_cast<JpegVectorOutput*>(cinfo->dest);
        self->out->resize(self->out->size() - self->pub.free_in_buffer);
    }

    // Makes `cinfo` write into `bytes`.
    void attach(jpeg_compress_struct& cinfo, std::vector<std::uint8_t>& bytes,
                std::size_t initialBytes) {
        out = &bytes;
        initial = initialBytes;
        pub.init_destination = init;
        pub.empty_output_buffer = empty;
        pub.term_destination = term;
        cinfo.dest = &pub;
    }
};

}  // namespace korvane::platform
