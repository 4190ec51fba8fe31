// The still's per-pixel loops, dispatched once to the form this processor runs best.
#include "capture/still_kernels.h"

#include "platform/cpu_features.h"

namespace korvane::capture::kernels {

// Declares the same four kernels inside one namespace per form. The still_kernels_*.cpp files each
// set KORVANE_KERNEL_NS and include the same .inl, so a changed signature must change here as
// well.
#define KORVANE_DECLARE_FORM(ns)                                                               \
    namespace ns {                                                                             \
    void sharpen(std::uint8_t*, int, int, std::size_t, int, std::vector<std::int16_t>&);       \
    void correct(const std::uint32_t*, std::size_t, std::uint8_t*, int, int);                  \
    void pack(const std::uint8_t*, std::size_t, std::uint32_t*);                               \
    void blendRows(const std::uint8_t*, const std::uint8_t*, std::size_t, int, std::uint8_t*); \
    }
KORVANE_DECLARE_FORM(reference)
#if defined(KORVANE_KERNELS_X86)
KORVANE_DECLARE_FORM(sse2)
KORVANE_DECLARE_FORM(avx2)
#endif
#undef KORVANE_DECLARE_FORM

namespace {

using Form = platform::VectorForm;

// Picks the form for the dispatchers below and for fastFormName.
Form fastForm() {
#if defined(KORVANE_KERNELS_X86)
    // A function-local static is initialised once, even with several threads calling, so the
    // processor is queried on the first call and the choice then holds for the whole run.
    static const Form form = platform::bestVectorForm();
    return form;
#else
    return Form::Portable;
#endif
}

}  // namespace

// The Reference functions bypass fastForm() and run the plain loops on any processor.
void sharpenReference(std::uint8_t* pixels, int width, int height, std::size_t stride, int strength,
                      std::vector<std::int16_t>& scratch) {
    reference::sharpen(pixels, width, height, stride, strength, scratch);
}

void correctReference(const std::uint32_t* colours, std::size_t count, std::uint8_t* bgr, int red,
                      int blue) {
    reference::correct(colours, count, bgr, red, blue);
}

void packReference(const std::uint8_t* bgr, std::size_t count, std::uint32_t* colours) {
    reference::pack(bgr, count, colours);
}

void blendRowsReference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count,
                        int weightB, std::uint8_t* out) {
    reference::blendRows(a, b, count, weightB, out);
}

#if defined(KORVANE_KERNELS_X86)

// AVX2 code may run only after this check, since a processor without it would stop on an illegal
// instruction. Any other answer, Portable included, falls to SSE2, which every x86-64 processor
// has.
void sharpen(std::uint8_t* pixels, int width, int height, std::size_t stride, int strength,
             std::vector<std::int16_t>& scratch) {
    if (fastForm() == Form::Avx2) {
        avx2::sharpen(pixels, width, height, stride, strength, scratch);
    } else {
        sse2::sharpen(pixels, width, height, stride, strength, scratch);
    }
}

// `count` is in pixels: 4 bytes are read and 3 written for each. A red of 250 with `red` = 10
// becomes 255.
void correct(const std::uint32_t* colours, std::size_t count, std::uint8_t* bgr, int red,
             int blue) {
    if (fastForm() == Form::Avx2) {
        avx2::correct(colours, count, bgr, red, blue);
    } else {
        sse2::correct(colours, count, bgr, red, blue);
    }
}

// The bytes 0x10, 0x20, 0x30 (blue, green, red) become the colour 0x00102030.
void pack(const std::uint8_t* bgr, std::size_t count, std::uint32_t* colours) {
    if (fastForm() == Form::Avx2) {
        avx2::pack(bgr, count, colours);
    } else {
        sse2::pack(bgr, count, colours);
    }
}

// `count` is in bytes here, not pixels; StillImage::resize passes rowBytes(). A weightB of 0
// returns row a unchanged, as (a · 256 + 128) >> 8 = a.
void blendRows(const std::uint8_t* a, const std::uint8_t* b, std::size_t count, int weightB,
               std::uint8_t* out) {
    if (fastForm() == Form::Avx2) {
        avx2::blendRows(a, b, count, weightB, out);
    } else {
        sse2::blendRows(a, b, count, weightB, out);
    }
}

// Makes the same test as the dispatchers and must change with them, or the name would not match
// the code that runs.
const char* fastFormName() {
    return fastForm() == Form::Avx2 ? "avx2" : "sse2";
}

#else

// In this branch the fast entry points and the Reference functions call the same code, so there is
// nothing to choose at run time.
void sharpen(std::uint8_t* pixels, int width, int height, std::size_t stride, int strength,
             std::vector<std::int16_t>& scratch) {
    reference::sharpen(pixels, width, height, stride, strength, scratch);
}

void correct(const std::uint32_t* colours, std::size_t count, std::uint8_t* bgr, int red,
             int blue) {
    reference::correct(colours, count, bgr, red, blue);
}

void pack(const std::uint8_t* bgr, std::size_t count, std::uint32_t* colours) {
    reference::pack(bgr, count, colours);
}

void blendRows(const std::uint8_t* a, const std::uint8_t* b, std::size_t count, int weightB,
               std::uint8_t* out) {
    reference::blendRows(a, b, count, weightB, out);
}

const char* fastFormName() {
    return "portable";
}

#endif

}  // namespace korvane::capture::kernels
