// Writes the seed corpus of fuzz-jpeg into the directory given as the argument: a few small
// frames encoded as the camera encodes them (16 × 8 and 32 × 16, 8- and 16-bit tables, with
// application and comment segments), and truncated variants of one of them. Run once; the
// files are kept in fuzz/decode/corpus.

#include <cstdio>
#include <string>

#include "testsupport/decode_testkit/jpeg_testkit.h"

using korvane::testkit::Bytes;
using korvane::testkit::Scene;

namespace {

bool write(const std::string& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

Bytes encode(Scene scene, int w, int h, int quality) {
    korvane::testkit::EncodeOptions options;
    options.quality = quality;
    return korvane::testkit::encodeYuy2(korvane::testkit::makeScene(scene, w, h, 7), options);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const Bytes small = encode(Scene::Portrait, 16, 8, 75);
    const Bytes noisy = encode(Scene::Noise, 32, 16, 100);
    const Bytes edges = encode(Scene::Edges, 32, 16, 30);
    Bytes commented = korvane::testkit::insertSegment(small, 0xFFFE, {'k', 'o', 'r', 'v'});
    commented = korvane::testkit::insertSegment(commented, 0xFFE1, {'E', 'x', 'i', 'f', 0, 0});
    const std::size_t entropy = korvane::testkit::entropyOffset(noisy);
    bool ok =
        write(dir, "portrait_16x8_q75.jpg", small) && write(dir, "noise_32x16_q100.jpg", noisy) &&
        write(dir, "edges_32x16_q30_16bit_tables.jpg",
              korvane::testkit::rewriteQuantTables(edges, 1)) &&
        write(dir, "portrait_16x8_app1_com.jpg", commented) &&
        write(dir, "noise_32x16_headers_only.jpg",
              Bytes(noisy.begin(), noisy.begin() + static_cast<std::ptrdiff_t>(entropy))) &&
        write(dir, "noise_32x16_cut_in_entropy.jpg",
              Bytes(noisy.begin(), noisy.begin() + static_cast<std::ptrdiff_t>(
                                                       entropy + (noisy.size() - entropy) / 2))) &&
        write(dir, "noise_32x16_cut_in_headers.jpg",
              Bytes(noisy.begin(), noisy.begin() + static_cast<std::ptrdiff_t>(entropy / 2)));
    return ok ? 0 : 1;
}
