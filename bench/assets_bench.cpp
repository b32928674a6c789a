// load_image of JPEGs and GIFs against decoding the same bytes with TurboJPEG or giflib alone,
// in the same run: time, and the peak of the bytes allocated while one picture loads (every
// allocation of the process counted, the libraries' own too). Pictures of 320x200, the
// largest GIF the limits allow (16384x4096: its frame covering the picture, the same with a
// transparent colour, and a small frame on that screen), and an 8000x6000 JPEG. After the
// table: peak bytes over the picture's own 32-bit pixel block, and the ratios of CPU times.
#include "assets/assets.h"
#include "platform/win32/screen.h"
#include "tests/support/cpp/picture_files.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

// malloc and its family, replaced by ones that count the bytes of the blocks they hand out
// and hand on to glibc's own. Shared libraries call these too. One thread allocates here.
// Under the sanitizers, which replace them too, nothing is counted.
namespace {
long long live_bytes = 0;
long long peak_bytes = 0;
} // namespace

#ifdef ULVO_COUNT_BYTES
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *block);
}

namespace {

void *counted(void *block) {
    if (block) {
        live_bytes += static_cast<long long>(malloc_usable_size(block));
        peak_bytes = std::max(peak_bytes, live_bytes);
    }
    return block;
}
void uncount(void *block) {
    if (block)
        live_bytes -= static_cast<long long>(malloc_usable_size(block));
}

} // namespace

extern "C" {
void *malloc(std::size_t size) {
    return counted(__libc_malloc(size));
}
void *calloc(std::size_t count, std::size_t size) {
    return counted(__libc_calloc(count, size));
}
void *realloc(void *block, std::size_t size) {
    uncount(block);
    void *moved = __libc_realloc(block, size);
    if (!moved && size > 0) { // the old block stays
        counted(block);
        return nullptr;
    }
    return counted(moved);
}
void free(void *block) {
    uncount(block);
    __libc_free(block);
}
void *memalign(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}
void *aligned_alloc(std::size_t alignment, std::size_t size) {
    return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
    void *block = counted(__libc_memalign(alignment, size));
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}
void *valloc(std::size_t size) {
    return counted(__libc_memalign(4096, size));
}
void *pvalloc(std::size_t size) {
    return counted(__libc_memalign(4096, (size + 4095) & ~std::size_t{4095}));
}
}
#endif

namespace {

// The most bytes above those allocated before it that one run of the loop held at once. Blocks
// of 16 MB or less that the platform layer keeps for the next picture of the same size count
// as allocated before, so a 320x200 picture shows what a further load of its size adds.
class peak_meter {
  public:
    void start() {
        base_ = live_bytes;
        peak_bytes = live_bytes;
    }
    void stop() { most_ = std::max(most_, peak_bytes - base_); }
    // Reported beside the time: the peak, and the peak over the picture's 32-bit pixels.
    void report(benchmark::State &state, int width, int height) const {
        const double picture = 4.0 * width * height;
        state.counters["peak_MB"] = static_cast<double>(most_) / 1e6;
        state.counters["peak/picture"] = static_cast<double>(most_) / picture;
    }

  private:
    long long base_ = 0;
    long long most_ = 0;
};

// Smooth gradients with grain, so that both coders have real work, as in a photograph.
std::vector<std::uint32_t> photo_like(int width, int height) {
    std::vector<std::uint32_t> p = test_pattern(width, height);
    std::uint32_t seed = 1;
    for (auto &v : p) {
        seed = seed * 1103515245 + 12345;
        v ^= (seed >> 16) & 0x0F0F0F;
    }
    return p;
}

bytes jpeg_file(int width, int height) {
    const std::vector<std::uint32_t> pixels = photo_like(width, height);
    tjhandle compressor = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    tjCompress2(compressor, reinterpret_cast<const unsigned char *>(pixels.data()), width, 0,
                height, TJPF_BGRX, &out, &size, TJSAMP_420, 85, 0);
    bytes b(out, out + size);
    tjFree(out);
    tjDestroy(compressor);
    return b;
}

// A grey picture whose first frame is frame_width x frame_height at (left, top).
bytes gif_file(int width, int height, int left, int top, int frame_width, int frame_height,
               int transparent) {
    gif_spec spec;
    spec.screen_width = width;
    spec.screen_height = height;
    for (std::uint32_t i = 0; i < 256; ++i)
        spec.palette.push_back(i * 0x010101);
    gif_frame f;
    f.left = left;
    f.top = top;
    f.width = frame_width;
    f.height = frame_height;
    f.transparent = transparent;
    for (std::uint32_t v : photo_like(frame_width, frame_height))
        f.indexes.push_back(static_cast<std::uint8_t>(v >> 8));
    spec.frames.push_back(std::move(f));
    return make_gif(spec);
}

struct bench_picture {
    const char *name;
    int width, height;
    bytes file;
};
bench_picture pictures[] = {
    {"bench.jpg", 320, 200, {}},
    {"bench.gif", 320, 200, {}},
    {"large.jpg", 8000, 6000, {}},
    {"large.gif", 16384, 4096, {}},
    {"large-transparent.gif", 16384, 4096, {}},
    {"large-screen.gif", 16384, 4096, {}},
};

void load(benchmark::State &state, const bench_picture &p) {
    peak_meter meter;
    for (auto _ : state) {
        meter.start();
        std::uint32_t *pixels = nullptr;
        if (!load_image(p.name, &pixels, nullptr, nullptr))
            state.SkipWithError("load_image failed");
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
        meter.stop();
    }
    meter.report(state, p.width, p.height);
}

// TurboJPEG alone: the file's pixels into a block of their own.
void turbojpeg_alone(benchmark::State &state, const bench_picture &p) {
    peak_meter meter;
    for (auto _ : state) {
        meter.start();
        tjhandle decompressor = tjInitDecompress();
        int w = 0, h = 0, sub = 0, cs = 0;
        tjDecompressHeader3(decompressor, p.file.data(), p.file.size(), &w, &h, &sub, &cs);
        auto *pixels = static_cast<unsigned char *>(std::malloc(std::size_t{4} * w * h));
        if (!pixels || tjDecompress2(decompressor, p.file.data(), p.file.size(), pixels, w, 0, h,
                                     TJPF_BGRX, 0) != 0)
            state.SkipWithError("TurboJPEG failed");
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
        tjDestroy(decompressor);
        meter.stop();
    }
    meter.report(state, p.width, p.height);
}

struct memory_source {
    const bytes *b;
    std::size_t at;
};
int read_memory(GifFileType *g, GifByteType *out, int n) {
    auto *s = static_cast<memory_source *>(g->UserData);
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), s->b->size() - s->at);
    std::memcpy(out, s->b->data() + s->at, k);
    s->at += k;
    return static_cast<int>(k);
}

// giflib alone: the first frame, row by row, through the colour table into a zeroed block of
// the picture's 32-bit pixels (transparency is not looked at).
bool giflib_decode(const bytes &file) {
    memory_source source = {&file, 0};
    int error = 0;
    GifFileType *g = DGifOpen(&source, read_memory, &error);
    if (!g)
        return false;
    bool ok = false;
    GifRecordType type;
    while (DGifGetRecordType(g, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = nullptr;
            DGifGetExtension(g, &code, &block);
            while (block && DGifGetExtensionNext(g, &block) == GIF_OK) {
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(g) != GIF_OK)
            break;
        const GifImageDesc &d = g->Image;
        const ColorMapObject *map = d.ColorMap ? d.ColorMap : g->SColorMap;
        const std::size_t width = static_cast<std::size_t>(g->SWidth);
        auto *pixels = static_cast<std::uint32_t *>(std::calloc(width * g->SHeight, 4));
        std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
        ok = pixels != nullptr;
        for (int y = 0; ok && y < d.Height; ++y) {
            ok = DGifGetLine(g, line.data(), d.Width) == GIF_OK;
            std::uint32_t *row = pixels + (d.Top + y) * width + d.Left;
            for (int x = 0; ok && x < d.Width; ++x) {
                const GifColorType &c = map->Colors[line[static_cast<std::size_t>(x)]];
                row[x] = (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
            }
        }
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
        break;
    }
    DGifCloseFile(g, &error);
    return ok;
}

void giflib_alone(benchmark::State &state, const bench_picture &p) {
    peak_meter meter;
    for (auto _ : state) {
        meter.start();
        if (!giflib_decode(p.file))
            state.SkipWithError("giflib failed");
        meter.stop();
    }
    meter.report(state, p.width, p.height);
}

class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration)
                results[r.run_name.function_name] = {
                    r.GetAdjustedCPUTime(),
                    r.counters.count("peak/picture") ? r.counters.at("peak/picture").value : 0.0};
        ConsoleReporter::ReportRuns(runs);
    }
    struct result {
        double cpu_time, peak_per_picture;
    };
    std::map<std::string, result> results;
};

} // namespace

int main(int argc, char **argv) {
    data_folder data;
    pictures[0].file = jpeg_file(320, 200);
    pictures[1].file = gif_file(320, 200, 0, 0, 320, 200, -1);
    pictures[2].file = jpeg_file(8000, 6000);
    pictures[3].file = gif_file(16384, 4096, 0, 0, 16384, 4096, -1);
    pictures[4].file = gif_file(16384, 4096, 0, 0, 16384, 4096, 0);
    pictures[5].file = gif_file(16384, 4096, 5000, 1000, 16, 16, -1);
    for (const bench_picture &p : pictures)
        if (p.file.empty() || !data.write(p.name, p.file))
            return 1;
    screen_set_mode({320, 200, 32});

    const struct {
        const char *load_name, *alone_name;
        const bench_picture &picture;
        void (*alone)(benchmark::State &, const bench_picture &);
        int iterations; // the large ones take about a second each
    } pairs[] = {
        {"load_image_jpeg", "turbojpeg_alone", pictures[0], turbojpeg_alone, 0},
        {"load_image_gif", "giflib_alone", pictures[1], giflib_alone, 0},
        {"load_image_jpeg_8000x6000", "turbojpeg_alone_8000x6000", pictures[2], turbojpeg_alone, 3},
        {"load_image_gif_16384x4096", "giflib_alone_16384x4096", pictures[3], giflib_alone, 3},
        {"load_image_gif_16384x4096_transparent", "giflib_alone_16384x4096_transparent",
         pictures[4], giflib_alone, 3},
        {"load_image_gif_16384x4096_small_frame", "giflib_alone_16384x4096_small_frame",
         pictures[5], giflib_alone, 3},
    };
    for (const auto &pair : pairs) {
        const bench_picture *p = &pair.picture;
        auto *alone = benchmark::RegisterBenchmark(
            pair.alone_name, [p, f = pair.alone](benchmark::State &s) { f(s, *p); });
        auto *loaded =
            benchmark::RegisterBenchmark(pair.load_name, [p](benchmark::State &s) { load(s, *p); });
        for (auto *b : {alone, loaded}) {
            b->Unit(benchmark::kMillisecond);
            if (pair.iterations)
                b->Iterations(pair.iterations);
        }
    }

    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-40s %8s %14s %14s %11s\n", "load_image of", "file", "peak/picture",
                "alone: peak/p", "time ratio");
    for (const auto &pair : pairs) {
        const auto l = reporter.results.find(pair.load_name);
        const auto a = reporter.results.find(pair.alone_name);
        if (l == reporter.results.end() || a == reporter.results.end() || a->second.cpu_time <= 0)
            continue;
        std::printf("%-40s %8zu %14.2f %14.2f %11.2f\n", pair.load_name, pair.picture.file.size(),
                    l->second.peak_per_picture, a->second.peak_per_picture,
                    l->second.cpu_time / a->second.cpu_time);
    }
    return 0;
}
