// Reading a picture file (JPEG, PNG or BMP) for the simulated camera to show as its subject.
#include "sim/picture_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#if KORVANE_HAVE_PNG
#include <png.h>
#endif

#include "platform/little_endian.h"

namespace korvane::sim {

namespace {

// Turns a picture file into a Picture of packed 8-bit RGB rows, top row first. loadPicture reads
// the whole file under a size limit, decodePicture chooses a decoder by the leading bytes, and the
// JPEG, PNG and BMP decoders check the size from the header with sizeAllowed before blank
// allocates the pixels. A failure comes back as an empty optional with its reason in the error
// string, to which loadPicture adds the path.
bool sizeAllowed(std::int64_t width, std::int64_t height) {
    // The order of the tests matters: both sides are known to be positive and bounded before they
    // are cast to size_t and multiplied, so a negative side cannot turn into a huge unsigned one.
    return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= kMaxPicturePixels;
}

std::string tooLarge(std::int64_t width, std::int64_t height) {
    // The pixel limit is divided down to whole millions, so any remainder is dropped from the
    // text.
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels; at most " + std::to_string(kMaxPictureSide) + " a side and " +
           std::to_string(kMaxPicturePixels / 1000000) + " million pixels are accepted";
}

Picture blank(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    // Three zero bytes per pixel make a black picture. The decoders write through raw pointers
    // into this buffer, so it must have its full size from the start.
    p.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    return p;
}

// One colour channel held by a bit mask, scaled to 0..255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t m) : mask(m) {
        // A zero mask keeps shift and max at 0, since countr_zero would give 32 and shifting a
        // 32-bit value that far is undefined. For the mask 0x03E0 the shift is 5 and max is 31.
        if (m != 0) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    std::uint8_t operator()(std::uint32_t pixel) const {
        // A channel without a mask reads as 0, which also avoids dividing by zero below.
        if (max == 0) {
            return 0;
        }
        // Full scale maps to 255 and the division rounds down: with mask 0x7C00 the pixel 0x4000
        // holds 16 of 31, which gives 16 * 255 / 31 = 131.
        return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
    }
};

// --- JPEG ----------------------------------------------------------------------------------------

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// decoder. Everything the decoder needs lives in one heap block reached through a pointer fixed
// before the setjmp, so nothing depends on local variables changed after it.
struct JpegJob {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    // Tells decodeJpeg whether info was set up and has to be destroyed; it stays false if creation
    // itself fails.
    bool created = false;
    // Kept in the job rather than on the decoder's stack, so a longjmp in mid-picture does not
    // skip its destructor.
    Picture picture;
    std::string error;
};

void onJpegError(j_common_ptr cinfo) {
    // The job is found through client_data, and the text is formatted into its fixed buffer before
    // the jump, while the libjpeg state it describes is still intact.
    auto* job = static_cast<JpegJob*>(cinfo->client_data);
    (*cinfo->err->format_message)(cinfo, job->message);
    std::longjmp(job->jump, 1);
}

// Replaces libjpeg's printing to stderr. Warnings do not stop the decoder, so a file with damage
// that libjpeg can work around still gives a picture.
void onJpegMessage(j_common_ptr /*cinfo*/) {}

// Runs the decode proper; returns false with job->error set.
bool runJpeg(JpegJob* job, std::span<const std::uint8_t> bytes) {
    // Returns 0 when first called and 1 when onJpegError jumps back. It has to come before the
    // libjpeg calls that can fail; the cleanup is left to decodeJpeg.
    if (setjmp(job->jump) != 0) {
        job->error = std::string("the JPEG data is damaged (") + job->message + ")";
        return false;
    }
    jpeg_decompress_struct& info = job->info;
    info.err = jpeg_std_error(&job->errors);
    job->errors.error_exit = onJpegError;
    job->errors.output_message = onJpegMessage;
    // Set before jpeg_create_decompress, which keeps err and client_data while clearing the rest,
    // so an error during creation already finds the job.
    info.client_data = job;
    jpeg_create_decompress(&info);
    job->created = true;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // libjpeg has no conversion from these colour spaces to RGB, so they are turned away here with
    // a clear reason instead of failing later as damaged data.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        job->error = "CMYK JPEG files are not supported";
        return false;
    }
    // Only the header has been read so far, so an oversized picture is refused before its decoding
    // buffers are allocated.
    if (!sizeAllowed(info.image_width, info.image_height)) {
        job->error = tooLarge(info.image_width, info.image_height);
        return false;
    }
    // Must stand between jpeg_read_header, which fills in the default output format, and
    // jpeg_start_decompress, which acts on it. Greyscale files are expanded to three channels this
    // way.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3) {
        job->error = "the JPEG file cannot be read as colour";
        return false;
    }
    job->picture = blank(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
    while (info.output_scanline < info.output_height) {
        // The target row is worked out anew from output_scanline, which jpeg_read_scanlines
        // advances; the stride has no padding, as in Picture.
        JSAMPROW row = job->picture.rgb.data() + info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

std::optional<Picture> decodeJpeg(std::span<const std::uint8_t> bytes, std::string& error) {
    auto job = std::make_unique<JpegJob>();
    const bool ok = runJpeg(job.get(), bytes);
    // Runs after success and after failure alike, so runJpeg can return from anywhere without
    // releasing libjpeg's memory itself.
    if (job->created) {
        jpeg_destroy_decompress(&job->info);
    }
    if (!ok) {
        error = job->error;
        return std::nullopt;
    }
    // The picture is a member of the job, so without the explicit move its pixels would be copied.
    return std::move(job->picture);
}

// --- PNG -----------------------------------------------------------------------------------------

#if KORVANE_HAVE_PNG
std::optional<Picture> decodePng(std::span<const std::uint8_t> bytes, std::string& error) {
    png_image image{};
    // libpng's simplified reader expects a zeroed structure with only the version set before the
    // first call.
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        error = std::string("the PNG data is damaged (") + image.message + ")";
        png_image_free(&image);
        return std::nullopt;
    }
    if (!sizeAllowed(image.width, image.height)) {
        error = tooLarge(image.width, image.height);
        png_image_free(&image);
        return std::nullopt;
    }
    // Chosen after the header is read and before the pixels are: libpng then converts palette,
    // grey, 16-bit and alpha pictures to 8-bit RGB.
    image.format = PNG_FORMAT_RGB;
    Picture picture = blank(static_cast<int>(image.width), static_cast<int>(image.height));
    // Transparent parts show the backdrop's colour.
    const png_color backdrop{168, 186, 206};
    // A row stride of 0 means tightly packed rows, which matches the buffer from blank.
    if (png_image_finish_read(&image, &backdrop, picture.rgb.data(), 0, nullptr) == 0) {
        error = std::string("the PNG data is damaged (") + image.message + ")";
        png_image_free(&image);
        return std::nullopt;
    }
    png_image_free(&image);
    return picture;
}
#endif

}  // namespace

// --- BMP -----------------------------------------------------------------------------------------

std::optional<Picture> decodeBmp(std::span<const std::uint8_t> bytes, std::string& error) {
    constexpr std::size_t kFileHeader = 14;
    const auto fail = [&](const std::string& why) -> std::optional<Picture> {
        error = why;
        return std::nullopt;
    };
    // 26 bytes are the file header and the shortest picture header, so the two loads below stay
    // inside the data.
    if (bytes.size() < kFileHeader + 12 || bytes[0] != 'B' || bytes[1] != 'M') {
        return fail("the file is not a BMP file or is cut short");
    }
    const std::uint32_t dataOffset = platform::loadLe32(bytes.data() + 10);
    const std::uint32_t headerSize = platform::loadLe32(bytes.data() + kFileHeader);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
        headerSize != 64 && headerSize != 108 && headerSize != 124) {
        return fail("the BMP header has an unknown size (" + std::to_string(headerSize) + ")");
    }
    // From here on the header fields can be read at fixed offsets without further length checks.
    if (bytes.size() < kFileHeader + headerSize) {
        return fail("the BMP file is cut short in its header");
    }
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::size_t paletteEntry = 4;
    if (headerSize == 12) {
        // The 12-byte header has unsigned 16-bit sizes, so such a file cannot ask for top-down
        // rows, and its palette entries have three bytes instead of four.
        width = platform::loadLe16(bytes.data() + 18);
        height = platform::loadLe16(bytes.data() + 20);
        if (platform::loadLe16(bytes.data() + 22) != 1) {
            return fail("the BMP header is damaged (planes is not 1)");
        }
        bits = platform::loadLe16(bytes.data() + 24);
        paletteEntry = 3;
    } else {
        // The sizes are signed 32-bit values here, and a negative height marks rows stored from
        // the top down.
        width = static_cast<std::int32_t>(platform::loadLe32(bytes.data() + 18));
        height = static_cast<std::int32_t>(platform::loadLe32(bytes.data() + 22));
        if (platform::loadLe16(bytes.data() + 26) != 1) {
            return fail("the BMP header is damaged (planes is not 1)");
        }
        bits = platform::loadLe16(bytes.data() + 28);
        compression = platform::loadLe32(bytes.data() + 30);
        coloursUsed = platform::loadLe32(bytes.data() + 46);
    }
    const bool topDown = height < 0;
    // Negating in 64 bits also works for the lowest 32-bit value, which has no positive 32-bit
    // counterpart.
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0) {
        return fail("the BMP header gives no picture size");
    }
    if (!sizeAllowed(width, height)) {
        return fail(tooLarge(width, height));
    }

    // Colour masks: plain layouts, or bit fields after a 40-byte header or inside a longer one.
    std::uint32_t masks[3] = {0, 0, 0};
    constexpr std::uint32_t kRgb = 0;
    constexpr std::uint32_t kBitFields = 3;
    constexpr std::uint32_t kAlphaBitFields = 6;
    if (compression == 1 || compression == 2) {
        return fail("run-length compressed BMP files are not supported");
    }
    if (compression == 4 || compression == 5) {
        return fail("BMP files holding a JPEG or PNG picture are not supported");
    }
    if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields) {
        return fail("the BMP file uses an unknown compression (" + std::to_string(compression) +
                    ")");
    }
    std::size_t paletteAt = kFileHeader + headerSize;
    if (compression != kRgb) {
        if (bits != 16 && bits != 32) {
            return fail("BMP bit fields need 16 or 32 bits per pixel");
        }
        // Offset 54 serves both cases: the masks follow a 40-byte header, or lie at the same place
        // within a longer one. Only the first case needs its own length check, as the longer
        // headers accepted reach at least byte 66.
        std::size_t maskAt = kFileHeader + 40;
        if (headerSize == 40) {
            // The fourth mask is for alpha; it is counted for the length but never loaded, so
            // transparency is ignored.
            const std::size_t count = compression == kAlphaBitFields ? 4 : 3;
            if (bytes.size() < maskAt + 4 * count) {
                return fail("the BMP file is cut short in its colour masks");
            }
            paletteAt += 4 * count;
        }
        for (int i = 0; i < 3; ++i) {
            masks[i] = platform::loadLe32(bytes.data() + maskAt + 4 * static_cast<std::size_t>(i));
        }
    } else if (bits == 16) {
        // Five bits per channel, with the top bit of the 16 unused.
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bits == 32) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return fail("BMP files with " + std::to_string(bits) + " bits per pixel are not supported");
    }

    // The palette of 1, 4 and 8-bit pictures (indices past its end show black).
    std::vector<std::uint8_t> palette;
    if (bits <= 8) {
        const std::uint32_t most = 1u << bits;
        // A count of 0 means a full palette, 16 entries at 4 bits, and a larger count than the
        // pixels can index is cut to that number.
        const std::uint32_t count = coloursUsed == 0 ? most : std::min(coloursUsed, most);
        if (paletteAt + static_cast<std::size_t>(count) * paletteEntry > bytes.size()) {
            return fail("the BMP file is cut short in its palette");
        }
        // Sized for every index the bit depth can express, not just for the entries in the file,
        // so the lookup in the pixel loop needs no check.
        palette.assign(static_cast<std::size_t>(most) * 3, 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = paletteAt + static_cast<std::size_t>(i) * paletteEntry;
            // Entries are stored blue, green, red and are turned round here.
            palette[i * 3] = bytes[at + 2];
            palette[i * 3 + 1] = bytes[at + 1];
            palette[i * 3 + 2] = bytes[at];
        }
    }

    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) /
    // 32 = 4 words, so 16 bytes. The 64-bit type keeps the product from overflowing.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    // The offset is tested first, because the subtraction on the right would wrap round if it lay
    // beyond the end.
    if (dataOffset > bytes.size() ||
        stride * static_cast<std::uint64_t>(height) > bytes.size() - dataOffset) {
        return fail("the BMP file is cut short in its pixels");
    }
    Picture picture = blank(static_cast<int>(width), static_cast<int>(height));
    const Channel red(masks[0]);
    const Channel green(masks[1]);
    const Channel blue(masks[2]);
    for (std::int64_t row = 0; row < height; ++row) {
        // Rows normally run from the bottom up, so in a picture 3 high the first stored row goes
        // to y = 2.
        const std::int64_t y = topDown ? row : height - 1 - row;
        const std::uint8_t* in = bytes.data() + dataOffset + static_cast<std::size_t>(row * stride);
        std::uint8_t* out = picture.rgb.data() + static_cast<std::size_t>(y * width * 3);
        for (std::int64_t x = 0; x < width; ++x, out += 3) {
            if (bits <= 8) {
                const std::size_t bitPos = static_cast<std::size_t>(x) * bits;
                // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 2 starts
                // at bit 8 and gives shift 4, the upper half of byte 1; x = 3 gives shift 0, the
                // lower half.
                const int shift = 8 - bits - static_cast<int>(bitPos % 8);
                const std::size_t index = (in[bitPos / 8] >> shift) & ((1u << bits) - 1);
                std::memcpy(out, palette.data() + index * 3, 3);
            } else if (bits == 24) {
                out[0] = in[x * 3 + 2];
                out[1] = in[x * 3 + 1];
                out[2] = in[x * 3];
            } else {
                const std::uint8_t* p = in + x * (bits / 8);
                // The masks apply to the pixel as a little-endian number, two or four bytes wide.
                const std::uint32_t pixel =
                    bits == 32 ? platform::loadLe32(p) : platform::loadLe16(p);
                out[0] = red(pixel);
                out[1] = green(pixel);
                out[2] = blue(pixel);
            }
        }
    }
    return picture;
}

std::optional<Picture> decodePicture(std::span<const std::uint8_t> bytes, std::string& error) {
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The type is decided by content alone, so a wrong file extension does no harm.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        return decodeJpeg(bytes, error);
    }
    if (bytes.size() >= 8 && std::equal(kPng, kPng + 8, bytes.begin())) {
#if KORVANE_HAVE_PNG
        return decodePng(bytes, error);
#else
        error = "PNG files cannot be read: this build has no libpng; use a JPEG or BMP file";
        return std::nullopt;
#endif
    }
    // Two bytes are enough to pick this decoder; decodeBmp itself reports a file that is too
    // short.
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        return decodeBmp(bytes, error);
    }
    error = "the file is not a JPEG, PNG or BMP picture";
    return std::nullopt;
}

std::optional<Picture> loadPicture(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    char chunk[65536];
    // The last read usually comes up short and sets the end and fail flags, but gcount still gives
    // its bytes: a file of 70000 bytes arrives as 65536 and then 4464.
    while (in) {
        in.read(chunk, sizeof chunk);
        const auto got = static_cast<std::size_t>(in.gcount());
        // Tested before the chunk is added, so the buffer never holds more than the limit; a file
        // of exactly that size is accepted.
        if (bytes.size() + got > kMaxPictureFileBytes) {
            error = path + ": the file is larger than " +
                    std::to_string(kMaxPictureFileBytes / (1024 * 1024)) + " MiB";
            return std::nullopt;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // Only bad() means a real read error here, since the fail flag is also set by reaching the
    // end.
    if (in.bad()) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::string why;
    // The reason goes into a separate string because the decoders do not know the path, which is
    // put in front below.
    auto picture = decodePicture(bytes, why);
    if (!picture) {
        error = path + ": " + why;
    }
    return picture;
}

bool pngSupported() {
    return KORVANE_HAVE_PNG != 0;
}

}  // namespace korvane::sim
