// The GDI, OLE and global-memory subset on its own: what load_image relies on, and the
// Windows behaviour around it that a caller could meet.
#include "platform/winapi.h"
#include "platform/decoders/decoders.h"
#include "platform/win32/counts.h"
#include "platform/win32/screen.h"
#include "tests/support/cpp/picture_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace {

TEST(MulDiv, RoundsToNearestWithHalvesAwayFromZero) {
    const struct {
        int number, numerator, denominator, expected;
    } cases[] = {
        {1, 1, 2, 1},
        {-1, 1, 2, -1},
        {3, 1, 2, 2},
        {-3, 1, 2, -2},
        {5, 1, -2, -3},
        {-5, -1, -2, -3},
        {7, 1, 3, 2},
        {8, 1, 3, 3},
        {-8, 1, 3, -3},
        {-7, 1, 3, -2},
        {320, 2540, 96, 8467},
        {8467, 96, 2540, 320},
        {200, 2540, 96, 5292},
        {5292, 96, 2540, 200},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, 1, 1, INT_MIN},
        {INT_MIN, -1, 1, -1}, // does not fit
        {INT_MAX, 2, 1, -1},
        {1, 1, 0, -1},
        {0, 5, 7, 0},
    };
    // The streamed operands name the failing row, since every row goes through this one EXPECT.
    for (const auto &c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(GlobalMemory, MovableBlocksCountTheirLocks) {
    // The count is read first so the test compares against whatever earlier tests left, not
    // against zero.
    const int blocks = win32_live_global_blocks();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(win32_live_global_blocks(), blocks + 1);
    EXPECT_EQ(GlobalSize(memory), 16u);
    void *first = GlobalLock(memory);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, static_cast<void *>(memory)) << "a movable handle is not its address";
    // A second lock returns the same address and raises the lock count to two, which the unlocks
    // below count back down.
    EXPECT_EQ(GlobalLock(memory), first);
    EXPECT_TRUE(GlobalUnlock(memory)) << "still locked once";
    // The error is set beforehand so that NO_ERROR afterwards shows GlobalUnlock itself cleared it
    // when the count reached zero. FALSE alone would not tell that case from a failure, which the
    // next unlock of an already unlocked block reports as ERROR_NOT_LOCKED.
    SetLastError(ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GlobalUnlock(memory));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_FALSE(GlobalUnlock(memory));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
    // GlobalFree gives nullptr on success and hands the handle back on failure, as the stack
    // address below shows.
    EXPECT_EQ(GlobalFree(memory), nullptr);
    EXPECT_EQ(win32_live_global_blocks(), blocks);

    // Zero bytes: a handle to a discarded block, which cannot be locked.
    memory = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GlobalLock(memory), nullptr);
    EXPECT_EQ(GlobalFree(memory), nullptr);

    // A fixed block is its own address; a handle that is not a block is refused.
    memory = GlobalAlloc(GPTR, 8);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GlobalLock(memory), static_cast<void *>(memory));
    // GPTR asks for a fixed, zero-initialised block, so even its last byte reads 0.
    EXPECT_EQ(static_cast<unsigned char *>(memory)[7], 0);
    EXPECT_EQ(GlobalFree(memory), nullptr);
    int not_a_block = 0;
    EXPECT_EQ(GlobalFree(&not_a_block), static_cast<HGLOBAL>(&not_a_block));
    EXPECT_EQ(GlobalLock(&not_a_block), nullptr);
    // The refused calls on a non-block, and the freed zero-byte block, leave the count where it
    // started.
    EXPECT_EQ(win32_live_global_blocks(), blocks);
}

// Copies content into a new movable block and hands the handle to the caller, or returns nullptr
// if GlobalAlloc fails. Empty content still gets a zero-byte block, but the copy is skipped,
// because such a block cannot be locked and GlobalLock would give nullptr.
HGLOBAL global_copy(const bytes &content) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, content.size());
    if (memory && !content.empty()) {
        std::memcpy(GlobalLock(memory), content.data(), content.size());
        GlobalUnlock(memory);
    }
    return memory;
}

TEST(MemoryStream, ReadsItsBlockAndFreesItOnlyWhenAsked) {
    const win32_live_objects before = win32_live_object_counts();
    // Both ownership modes run. With TRUE the stream frees the block on its last Release; with
    // FALSE the block outlives the stream and the test frees it.
    for (BOOL delete_on_release : {TRUE, FALSE}) {
        SCOPED_TRACE(delete_on_release);
        HGLOBAL memory = global_copy({1, 2, 3, 4, 5});
        IStream *stream = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(memory, delete_on_release, &stream), S_OK);
        EXPECT_EQ(win32_live_streams(), before.streams + 1);

        unsigned char buffer[8] = {};
        ULONG read = 0;
        EXPECT_EQ(stream->Read(buffer, 3, &read), S_OK);
        EXPECT_EQ(read, 3u);
        EXPECT_EQ(buffer[2], 3);
        // Of five bytes, three are already read, so asking for eight returns the last two, 4 and
        // 5, at the start of the buffer.
        stream->Read(buffer, 8, &read);
        EXPECT_EQ(read, 2u) << "only what is left";
        EXPECT_EQ(buffer[1], 5);
        ULARGE_INTEGER at = {};
        // Two back from the end of five bytes is position 3.
        EXPECT_EQ(stream->Seek({-2}, STREAM_SEEK_END, &at), S_OK);
        EXPECT_EQ(at.QuadPart, 3u);
        // A seek before the start fails and leaves the position at 3, so the three-byte write
        // below ends at 6 and the block grows from 5 to 6 bytes.
        EXPECT_TRUE(FAILED(stream->Seek({-1}, STREAM_SEEK_SET, &at)));
        EXPECT_EQ(stream->Write("xyz", 3, nullptr), S_OK);
        EXPECT_EQ(GlobalSize(memory), 6u) << "writing past the end grows the block";

        stream->Release();
        EXPECT_EQ(win32_live_streams(), before.streams);
        if (!delete_on_release) {
            EXPECT_EQ(win32_live_global_blocks(), before.global_blocks + 1);
            GlobalFree(memory);
        }
        // Comparing the whole set of counts, not just streams and blocks, catches anything else
        // the stream made and left behind.
        EXPECT_TRUE(win32_live_object_counts() == before);
    }
    IStream *stream = nullptr;
    int not_a_block = 0;
    // A pointer that is no global block is refused, and no stream comes back.
    EXPECT_TRUE(FAILED(CreateStreamOnHGlobal(&not_a_block, TRUE, &stream)));
    EXPECT_EQ(stream, nullptr);
}

// Copies content into a block owned by a new stream, loads size bytes of it as the interface iid,
// and releases the stream at once, so the returned picture is used after its stream is gone. The
// out pointer starts non-null so that a nullptr result shows OleLoadPicture itself cleared it on
// failure. If no stream can be made, it returns nullptr and leaves result unset.
IPicture *load_picture(const bytes &content, LONG size, REFIID iid, HRESULT *result = nullptr) {
    IStream *stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(global_copy(content), TRUE, &stream)))
        return nullptr;
    IPicture *picture = reinterpret_cast<IPicture *>(1);
    const HRESULT hr =
        OleLoadPicture(stream, size, FALSE, iid, reinterpret_cast<void **>(&picture));
    stream->Release();
    if (result)
        *result = hr;
    return picture;
}

TEST(OleLoadPicture, GivesAPictureOnlyForTheWholeFileAndItsInterface) {
    const win32_live_objects before = win32_live_object_counts();
    const bytes bmp = make_bmp(3, 2, test_pattern(3, 2));
    const LONG size = static_cast<LONG>(bmp.size());
    HRESULT hr = S_OK;
    // An interface the picture does not give fails with E_NOINTERFACE, even though the bytes are a
    // whole BMP.
    EXPECT_EQ(load_picture(bmp, size, IID_IStream, &hr), nullptr);
    EXPECT_EQ(hr, E_NOINTERFACE);
    EXPECT_EQ(load_picture(bmp, size + 1, IID_IPicture, &hr), nullptr) << "past the stream";
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(load_picture(bmp, size - 1, IID_IPicture, &hr), nullptr) << "a short BMP";
    EXPECT_TRUE(FAILED(hr));

    // Only the exact length with IID_IPicture loads, and it adds one live picture until it is
    // released.
    IPicture *picture = load_picture(bmp, size, IID_IPicture, &hr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(win32_live_pictures(), before.pictures + 1);
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    picture->get_Width(&w);
    picture->get_Height(&h);
    // HIMETRIC size is pixels*2540/96 rounded, so 3*2540/96 = 79.375 gives 79 and 2*2540/96 =
    // 52.92 gives 53.
    EXPECT_EQ(w, 79); // 3 pixels at 96 dots per inch
    EXPECT_EQ(h, 53);
    picture->Release();
    EXPECT_TRUE(win32_live_object_counts() == before);
}

// A stream of the caller's own over a byte vector: OleLoadPicture reads it through Read.
class vector_stream final : public IStream {
  public:
    explicit vector_stream(bytes content) : content_(std::move(content)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef and Release return a fixed count and never delete, since the object lives on the
    // test's stack and any references OleLoadPicture takes must not end it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Copies whatever remains, up to n bytes, and advances at_. A short read returns S_FALSE with
    // read set to the count copied. at_ grows by at most what remains, so it never passes
    // content_.size() and the subtraction cannot wrap.
    HRESULT STDMETHODCALLTYPE Read(void *buffer, ULONG n, ULONG *read) override {
        const std::size_t k = std::min<std::size_t>(n, content_.size() - at_);
        std::memcpy(buffer, content_.data() + at_, k);
        at_ += k;
        *read = static_cast<ULONG>(k);
        return k < n ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void *, ULONG, ULONG *) override { return E_FAIL; }
    // Seek, Write and QueryInterface all fail, so the successful load below shows OleLoadPicture
    // can read a caller's stream through Read alone.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER *) override {
        return E_FAIL;
    }

  private:
    bytes content_;
    std::size_t at_ = 0;
};

TEST(OleLoadPicture, ReadsAnyStreamAndMovesItPastThePicture) {
    const win32_live_objects before = win32_live_object_counts();
    bytes file = make_bmp(3, 2, test_pattern(3, 2));
    const LONG size = static_cast<LONG>(file.size());
    // Four bytes past the picture let the first case show the load stops at size rather than
    // reading to the end.
    file.insert(file.end(), {'t', 'a', 'i', 'l'});
    const struct {
        const char *what;
        LONG size;
        bool loads;
        ULONGLONG position; // where the stream is afterwards
    } cases[] = {
        {"the picture", size, true, static_cast<ULONGLONG>(size)},
        {"more than the stream holds", size + 5, false, static_cast<ULONGLONG>(size + 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        IStream *stream = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(global_copy(file), TRUE, &stream), S_OK);
        IPicture *picture = nullptr;
        const HRESULT hr = OleLoadPicture(stream, c.size, FALSE, IID_IPicture,
                                          reinterpret_cast<void **>(&picture));
        EXPECT_EQ(SUCCEEDED(hr), c.loads);
        EXPECT_EQ(picture != nullptr, c.loads);
        ULARGE_INTEGER at = {};
        EXPECT_EQ(stream->Seek({0}, STREAM_SEEK_CUR, &at), S_OK);
        // Even when asking for size+5 fails, the stream has been read to its end: size+4, the
        // length with the tail.
        EXPECT_EQ(at.QuadPart, c.position);
        if (picture)
            picture->Release();
        stream->Release();
    }
    vector_stream foreign(file);
    IPicture *picture = nullptr;
    ASSERT_EQ(
        OleLoadPicture(&foreign, size, FALSE, IID_IPicture, reinterpret_cast<void **>(&picture)),
        S_OK);
    OLE_XSIZE_HIMETRIC w = 0;
    picture->get_Width(&w);
    EXPECT_EQ(w, 79);
    picture->Release();
    EXPECT_TRUE(win32_live_object_counts() == before);
}

// A bitmap selected into a memory DC, read back as 32-bit rows.
struct canvas {
    HDC screen;
    HDC dc;
    HBITMAP bitmap;
    int width, height;

    // The bitmap is made compatible with the screen, so its depth follows the emulated mode at
    // construction. It stays selected in dc for the canvas's whole life.
    canvas(int w, int h)
        : screen(GetDC(nullptr)), dc(CreateCompatibleDC(screen)),
          bitmap(CreateCompatibleBitmap(screen, w, h)), width(w), height(h) {
        SelectObject(dc, bitmap);
    }
    // dc is deleted before the bitmap because a bitmap still selected in a DC cannot be deleted.
    // The screen DC is released, not deleted.
    ~canvas() {
        DeleteDC(dc);
        DeleteObject(bitmap);
        ReleaseDC(nullptr, screen);
    }
    // Copying is refused because each copy would free the same handles again.
    canvas(const canvas &) = delete;
    canvas &operator=(const canvas &) = delete;

    std::vector<std::uint32_t> read(bool top_down = true) const {
        // The marker value makes any pixel that GetDIBits did not write stand out in a comparison.
        std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height, 0xDEADBEEF);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height asks for rows top row first; a positive one gives the bottom row
        // first. GetDIBits must report every row copied.
        info.bmiHeader.biHeight = top_down ? -height : height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        EXPECT_EQ(GetDIBits(dc, bitmap, 0, height, out.data(), &info, DIB_RGB_COLORS), height);
        return out;
    }
};

class Gdi : public ::testing::Test {
  protected:
    // The mode is set before the counts are taken, so objects made by the mode change itself are
    // not charged to the test. TearDown then demands that every counted object the test made is
    // gone.
    void SetUp() override {
        screen_set_mode({320, 200, 32});
        before = win32_live_object_counts();
    }
    void TearDown() override {
        EXPECT_TRUE(win32_live_object_counts() == before);
        screen_restore_desktop_mode();
    }
    win32_live_objects before{};
};

TEST_F(Gdi, ScreenCapsFollowTheEmulatedMode) {
    screen_set_mode({640, 480, 16});
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    // Logical DPI stays 96 whatever the mode, while BITSPIXEL and HORZRES follow it.
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 16);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 640);
    EXPECT_EQ(win32_live_dcs(), before.dcs + 1);
    // ReleaseDC returns 1 for the screen DC it handed out, and 0 once that DC is already released.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0) << "released twice";
}

TEST_F(Gdi, ABitmapCannotBeDeletedWhileSelected) {
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    HDC dc = CreateCompatibleDC(screen);
    HDC other = CreateCompatibleDC(screen);
    ASSERT_NE(bitmap, nullptr);
    // SelectObject returns the object it replaces, here the DC's stock bitmap, which is put back
    // below so the bitmap can move.
    HGDIOBJ stock = SelectObject(dc, bitmap);
    EXPECT_NE(stock, nullptr);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr) << "already selected elsewhere";
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(SelectObject(dc, stock), static_cast<HGDIOBJ>(bitmap));
    // Once dc holds its stock bitmap again, the bitmap can go into other, which returns other's
    // own stock object.
    EXPECT_EQ(SelectObject(other, bitmap), stock);
    EXPECT_TRUE(DeleteDC(other)) << "deleting the DC lets the bitmap go";
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(screen)) << "a screen DC is released, not deleted";
    ReleaseDC(nullptr, screen);
}

// A 2x2 picture A B / C D, drawn with different target and source rectangles.
TEST_F(Gdi, RenderMapsTheHimetricSourceOntoTheTarget) {
    const std::uint32_t A = 0x112233, B = 0x445566, C = 0x778899, D = 0xAABBCC;
    // The size is the file's whole length, 54 header bytes plus 16 of pixels, since a shorter size
    // does not load.
    IPicture *picture = load_picture(make_bmp(2, 2, {A, B, C, D}), 54 + 16, IID_IPicture);
    ASSERT_NE(picture, nullptr);
    OLE_XSIZE_HIMETRIC W = 0;
    OLE_YSIZE_HIMETRIC H = 0;
    picture->get_Width(&W);
    picture->get_Height(&H);

    // x, y, cx and cy are the target in device pixels; xs, ys, cxs and cys are the source in
    // HIMETRIC. A source starting at H with height -H gives the picture right way up. A positive
    // height flips it, and a target starting at x=2 with width -2 mirrors it. In the clipped case
    // only A lands inside the 2x2 bitmap, at (1,1), and the other pixels keep the bitmap's initial
    // 0.
    const struct {
        const char *what;
        int size;
        LONG x, y, cx, cy, xs, ys, cxs, cys;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {"upright", 2, 0, 0, 2, 2, 0, H, W, -H, {A, B, C, D}},
        {"positive source height: upside down", 2, 0, 0, 2, 2, 0, 0, W, H, {C, D, A, B}},
        {"mirrored target", 2, 2, 0, -2, 2, 0, H, W, -H, {B, A, D, C}},
        {"left half of the source", 2, 0, 0, 2, 2, 0, H, W / 2, -H, {A, A, C, C}},
        {"clipped at the bitmap's edge", 2, 1, 1, 2, 2, 0, H, W, -H, {0, 0, 0, A}},
        {"stretched twice",
         4,
         0,
         0,
         4,
         4,
         0,
         H,
         W,
         -H,
         {A, A, B, B, A, A, B, B, C, C, D, D, C, C, D, D}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh canvas per case keeps earlier draws from showing through.
        canvas target(c.size, c.size);
        EXPECT_EQ(
            picture->Render(target.dc, c.x, c.y, c.cx, c.cy, c.xs, c.ys, c.cxs, c.cys, nullptr),
            S_OK);
        EXPECT_EQ(target.read(), c.expected);
    }
    picture->Release();
}

TEST_F(Gdi, TransparentPixelsLeaveTheBitmapAsItWas) {
    const bytes under = make_bmp(2, 1, {0x0000FF, 0x00FF00});
    // The GIF's palette is red then black, and its frame uses indices 0 and 1 with 1 transparent.
    // So only the left pixel is drawn: red covers the BMP's blue, and green shows through on the
    // right.
    const bytes over = make_gif({2, 1, {0xFF0000, 0x000000}, {{0, 0, 2, 1, {0, 1}, false, 1}}});
    IPicture *first = load_picture(under, static_cast<LONG>(under.size()), IID_IPicture);
    IPicture *second = load_picture(over, static_cast<LONG>(over.size()), IID_IPicture);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    canvas target(2, 1);
    for (IPicture *p : {first, second}) {
        OLE_XSIZE_HIMETRIC W = 0;
        OLE_YSIZE_HIMETRIC H = 0;
        p->get_Width(&W);
        p->get_Height(&H);
        p->Render(target.dc, 0, 0, 2, 1, 0, H, W, -H, nullptr);
        // Each picture is released right after its draw; the pixels stay in the canvas's bitmap.
        p->Release();
    }
    EXPECT_EQ(target.read(), (std::vector<std::uint32_t>{0xFF0000, 0x00FF00}));
}

// A bitmap that shows a picture's own pixels (drawn whole, 1:1 and opaque at 32 bits) copies
// them before anything else draws on it, so the picture stays as it was decoded, and keeps
// them when the picture goes.
TEST_F(Gdi, ABitmapSharingAPicturesPixelsCopiesThemBeforeDrawingOnThem) {
    const std::uint32_t A = 0x112233, B = 0x445566, C = 0x778899, D = 0xAABBCC;
    const std::uint32_t X = 0xFF0000, Y = 0x00FF00;
    const bytes under = make_bmp(2, 2, {A, B, C, D});
    // With palette X, Y, black, index 2 transparent and indices 0,2,2,1, the top-left becomes X
    // and the bottom-right Y, while B and C show through, giving covered.
    const bytes over = make_gif({2, 2, {X, Y, 0}, {{0, 0, 2, 2, {0, 2, 2, 1}, false, 2}}});
    IPicture *opaque = load_picture(under, static_cast<LONG>(under.size()), IID_IPicture);
    IPicture *keyed = load_picture(over, static_cast<LONG>(over.size()), IID_IPicture);
    ASSERT_NE(opaque, nullptr);
    ASSERT_NE(keyed, nullptr);
    OLE_XSIZE_HIMETRIC W = 0;
    OLE_YSIZE_HIMETRIC H = 0;
    opaque->get_Width(&W);
    opaque->get_Height(&H);
    // Every draw is whole and 1:1, with the source running from H down by H.
    auto draw = [&](IPicture *p, const canvas &target) {
        EXPECT_EQ(p->Render(target.dc, 0, 0, 2, 2, 0, H, W, -H, nullptr), S_OK);
    };
    const std::vector<std::uint32_t> plain = {A, B, C, D}, covered = {X, B, C, Y};
    {
        canvas first(2, 2), second(2, 2);
        draw(opaque, first);
        EXPECT_EQ(first.read(), plain);
        draw(keyed, first);
        EXPECT_EQ(first.read(), covered);
        // Drawing opaque on a fresh canvas after the keyed draw on first checks that the keyed
        // draw changed first's pixels, not the picture's.
        draw(opaque, second);
        EXPECT_EQ(second.read(), plain) << "the picture was drawn on";
        draw(opaque, first);
        EXPECT_EQ(first.read(), plain) << "drawn whole again";
    }
    {
        canvas target(2, 2);
        draw(opaque, target);
        // Releasing the picture right after a whole draw must not take away the pixels the bitmap
        // shows.
        opaque->Release();
        EXPECT_EQ(target.read(), plain) << "the bitmap keeps the pixels";
        draw(keyed, target);
        EXPECT_EQ(target.read(), covered);
    }
    keyed->Release();
}

// Only what a GIF's first frame covers is stored; a transparent colour that the frame uses
// keys the pixels.
TEST(GifPart, OnlyTheFramesPartOfTheScreenIsStored) {
    // The screen is 6x4, and each frame gives left, top, width, height, indices and a transparent
    // index, with -1 for none. What is stored is the frame clipped to the screen: a 4x4 frame at
    // (4,3) keeps 6-4 = 2 columns and 4-3 = 1 row. A frame starting at column 6 keeps nothing and
    // reports 0, 0, 0, 0 with no pixel buffer. Every index is 1, so only transparent index 1 makes
    // the picture keyed.
    const std::vector<std::uint32_t> palette = {0x102030, 0x405060, 0x708090};
    const struct {
        const char *what;
        gif_frame frame;
        int left, top, columns, rows;
        bool keyed;
    } cases[] = {
        {"covering", {0, 0, 6, 4, bytes(24, 1), false, -1}, 0, 0, 6, 4, false},
        {"covering, with a transparent colour it uses",
         {0, 0, 6, 4, bytes(24, 1), false, 1},
         0,
         0,
         6,
         4,
         true},
        {"covering, with a transparent colour it does not use",
         {0, 0, 6, 4, bytes(24, 1), false, 2},
         0,
         0,
         6,
         4,
         false},
        {"inside", {1, 1, 3, 2, bytes(6, 1), false, -1}, 1, 1, 3, 2, false},
        {"past the right and bottom edges",
         {4, 3, 4, 4, bytes(16, 1), false, -1},
         4,
         3,
         2,
         1,
         false},
        {"wholly beyond the screen", {6, 0, 2, 2, bytes(4, 1), false, -1}, 0, 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const bytes gif = make_gif({6, 4, palette, {c.frame}});
        ASSERT_FALSE(gif.empty());
        decoded_picture picture;
        ASSERT_TRUE(decode_picture(gif.data(), gif.size(), &picture));
        EXPECT_EQ(picture.width, 6);
        EXPECT_EQ(picture.height, 4);
        EXPECT_EQ(picture.left, c.left);
        EXPECT_EQ(picture.top, c.top);
        EXPECT_EQ(picture.columns, c.columns);
        EXPECT_EQ(picture.rows, c.rows);
        EXPECT_EQ(picture.keyed, c.keyed);
        EXPECT_EQ(picture.pixels == nullptr, c.columns == 0);
    }
}

TEST_F(Gdi, GetDIBitsExpandsTheBitmapsDepthAndOrdersRows) {
    // Two rows of one pixel: white above 0x8C4A21.
    const bytes bmp = make_bmp(1, 2, {0xFFFFFF, 0x8C4A21});
    IPicture *picture = load_picture(bmp, static_cast<LONG>(bmp.size()), IID_IPicture);
    ASSERT_NE(picture, nullptr);
    OLE_XSIZE_HIMETRIC W = 0;
    OLE_YSIZE_HIMETRIC H = 0;
    picture->get_Width(&W);
    picture->get_Height(&H);
    // At 16 bits each channel keeps its top 5, 6 and 5 bits. So 0x8C4A21 keeps red 10001 (0x88),
    // green 010010 (0x48) and blue 00100 (0x20), giving 0x884820, and white gives 0xF8FCF8. At 15
    // bits green keeps 5 bits too, so white becomes 0xF8F8F8 while 0x48 is unchanged.
    const struct {
        int bits;
        std::uint32_t white, other;
    } cases[] = {
        {32, 0xFFFFFF, 0x8C4A21},
        {16, 0xF8FCF8, 0x884820}, // the low bits come back zero
        {15, 0xF8F8F8, 0x884820},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        // The mode is set before the canvas is made, so its compatible bitmap takes that depth;
        // the fixture restores the desktop mode afterwards.
        screen_set_mode({320, 200, c.bits});
        canvas target(1, 2);
        picture->Render(target.dc, 0, 0, 1, 2, 0, H, W, -H, nullptr);
        EXPECT_EQ(target.read(true), (std::vector<std::uint32_t>{c.white, c.other}));
        EXPECT_EQ(target.read(false), (std::vector<std::uint32_t>{c.other, c.white}))
            << "a positive height reads the bottom row first";
    }
    picture->Release();
}

} // namespace
