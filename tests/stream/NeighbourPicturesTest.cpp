// The pictures decoded ahead for the frames beside the one on screen: each is the frame asked
// for, decoded exactly as a decode in the step would be, for the size, zoom and cache generation
// it was asked for and no other; what is no longer wanted goes, and a frame the cache does not
// hold as JPEG is left to the step.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/JpegDecoder.h"
#include "playback/FrameBitmap.h"
#include "playback/FrameCache.h"
#include "playback/DecodeTurns.h"
#include "playback/NeighbourPictures.h"
#include "tests/stream/ThreadCount.h"

namespace tolvane {
namespace {

// A 96x64 JPEG whose every frame differs: a gradient across, another down, and a colour of its
// own, so a picture of another frame or of another part of the frame never matches.
std::string FrameJpeg(int index) {
    const int width = 96;
    const int height = 64;
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(x * 2);
            p[1] = static_cast<unsigned char>(y * 3);
            p[2] = static_cast<unsigned char>(index * 37);
        }
    }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int result = tjCompress2(tj, rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size,
                                   TJSAMP_444, 95, 0);
    std::string jpeg = result == 0 ? std::string(reinterpret_cast<char*>(out), size) : "";
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

const uint8_t* PixelsOf(FrameBitmap picture) {
#ifdef _WIN32
    DIBSECTION section = {};
    if (::GetObjectW(static_cast<HBITMAP>(picture), sizeof section, &section) != sizeof section) {
        return nullptr;
    }
    return static_cast<const uint8_t*>(section.dsBm.bmBits);
#else
    return static_cast<const uint8_t*>(picture);
#endif
}

// The pixels a decode in the step gives for these bytes and this look.
std::vector<uint8_t> DecodedHere(const std::string& jpeg, const PictureLook& look) {
    std::vector<uint8_t> pixels(static_cast<size_t>(look.width) * look.height * 4);
    JpegDecoder decoder;
    EXPECT_TRUE(decoder.Decode(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(),
                               look.region, look.width, look.height, pixels.data(),
                               look.width * 4));
    return pixels;
}

class Neighbours : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 10; ++i) {
            frames.push_back(FrameJpeg(i));
            ASSERT_FALSE(frames.back().empty());
            Put(i, frames.back());
        }
        look.width = 48;
        look.height = 32;
        look.generation = cache.Generation();
    }
    void Put(int frame, const std::string& bytes) {
        cache.Put(cache.Generation(), frame, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // Every decode asked for has ended (a loaded machine may take its time).
    bool WaitSettled() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!pictures.Settled()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Takes the picture of `frame` and compares it with a decode of `jpeg` for `wanted`.
    void ExpectPicture(int frame, const std::string& jpeg, const PictureLook& wanted,
                       const char* behaviour) {
        ExpectPictureOf(pictures, frame, jpeg, wanted, behaviour);
    }
    static void ExpectPictureOf(NeighbourPictures& from, int frame, const std::string& jpeg,
                                const PictureLook& wanted, const char* behaviour) {
        FrameBitmap picture = from.Take(frame, wanted);
        ASSERT_NE(picture, nullptr) << behaviour;
        const std::vector<uint8_t> expected = DecodedHere(jpeg, wanted);
        const uint8_t* pixels = PixelsOf(picture);
        ASSERT_NE(pixels, nullptr) << behaviour;
        EXPECT_EQ(std::memcmp(pixels, expected.data(), expected.size()), 0) << behaviour;
        FreeFrameBitmap(picture);
    }

    FrameCache cache;
    std::vector<std::string> frames;
    NeighbourPictures pictures;
    PictureLook look;
};

// Steps forward and back: each picture taken is that frame's, and the frame the step left is
// decoded again as the new neighbour while the one no longer beside it goes.
TEST_F(Neighbours, EachStepTakesThePictureOfTheFrameItGoesTo) {
    pictures.Prepare(cache, {4, 6}, look); // frame 5 on screen
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(pictures.Held(), 2u);
    EXPECT_EQ(pictures.Take(5, look), nullptr) << "the frame on screen is not asked for";
    ExpectPicture(6, frames[6], look, "a step forward shows the frame after");
    pictures.Prepare(cache, {5, 7}, look); // frame 6 on screen: 4 is no longer beside it
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(pictures.Held(), 2u);
    EXPECT_EQ(pictures.Take(4, look), nullptr) << "dropped once it is no neighbour";
    ExpectPicture(5, frames[5], look, "a step back shows the frame left");
    pictures.Prepare(cache, {4, 6}, look);
    ASSERT_TRUE(WaitSettled());
    ExpectPicture(4, frames[4], look, "and back again");
    EXPECT_EQ(pictures.Take(4, look), nullptr) << "a picture is handed out once";
    EXPECT_EQ(pictures.Taken(), 3u);
}

// A picture decoded for one look is never handed out for another: the picture's size (a new
// layout, full screen, another scale), the zoom, and the cache's generation (another event or
// cookie). Asked again for the new look, the frames are decoded for it and the old ones go.
TEST_F(Neighbours, APictureServesOnlyTheSizeZoomAndGenerationItWasDecodedFor) {
    PictureLook wider = look;
    wider.width = 64;
    PictureLook taller = look;
    taller.height = 48;
    PictureLook zoomed = look;
    zoomed.region = DecodeRegion{0.25, 0.25, 0.5, 0.5};
    PictureLook panned = zoomed;
    panned.region.left = 0.5;
    PictureLook later = look;
    later.generation = look.generation + 1;
    const struct {
        const char* behaviour;
        PictureLook from;
        PictureLook other;
    } cases[] = {
        {"another width", look, wider},
        {"another height", look, taller},
        {"a zoom", look, zoomed},
        {"the zoomed part moved", zoomed, panned},
        {"back to the whole frame", zoomed, look},
        {"another generation of the cache", look, later},
    };
    for (const auto& c : cases) {
        pictures.Prepare(cache, {2, 4}, c.from);
        ASSERT_TRUE(WaitSettled()) << c.behaviour;
        EXPECT_FALSE(pictures.Ready(2, c.other)) << c.behaviour;
        EXPECT_EQ(pictures.Take(2, c.other), nullptr) << c.behaviour;
        if (c.other.generation != cache.Generation()) {
            continue; // the cache's bytes are of its own generation only
        }
        pictures.Prepare(cache, {2, 4}, c.other);
        ASSERT_TRUE(WaitSettled()) << c.behaviour;
        EXPECT_EQ(pictures.Held(), 2u) << c.behaviour << ": the old look's pictures are gone";
        EXPECT_EQ(pictures.Take(2, c.from), nullptr) << c.behaviour;
        ExpectPicture(4, frames[4], c.other, c.behaviour);
        pictures.Clear();
    }
}

// Another event or cookie: the cache starts a new generation with other bytes under the same
// indices; the pictures then are of the new bytes, never of the old ones.
TEST_F(Neighbours, AfterTheCacheIsClearedThePicturesAreOfTheNewFrames) {
    pictures.Prepare(cache, {2, 4}, look);
    ASSERT_TRUE(WaitSettled());
    cache.Clear();
    pictures.Clear();
    EXPECT_EQ(pictures.Held(), 0u);
    EXPECT_EQ(pictures.Take(2, look), nullptr);
    const std::string other = FrameJpeg(9);
    Put(2, other);
    PictureLook now = look;
    now.generation = cache.Generation();
    pictures.Prepare(cache, {2, 4}, now); // 4 is not read in this generation
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(pictures.Held(), 1u);
    ExpectPicture(2, other, now, "the new event's frame 2");
}

// Frames the cache does not hold, or holds as something other than JPEG, are not decoded here:
// the step takes its usual way for them.
TEST_F(Neighbours, OnlyJpegFramesTheCacheHoldsAreDecodedAhead) {
    Put(7, "GIF89a not a jpeg");
    pictures.Prepare(cache, {7, 42}, look);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(pictures.Held(), 0u);
    EXPECT_EQ(pictures.Take(42, look), nullptr);
    PictureLook none = look;
    none.width = 0;
    pictures.Prepare(cache, {3, 5}, none); // no picture to draw at
    EXPECT_TRUE(pictures.Settled());
    EXPECT_EQ(pictures.Held(), 0u);
    pictures.Prepare(cache, {3, 5, 6, 3}, look); // two at most
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(pictures.Held(), 2u);
    EXPECT_EQ(pictures.Take(6, look), nullptr);
}

// Dropped while a decode runs: the late picture is freed, never handed out, and the object may
// go at any time (ASan and the leak check see the rest).
TEST_F(Neighbours, PicturesDroppedWhileDecodingAreNeverHandedOut) {
    PictureLook large = look;
    large.width = 1920;
    large.height = 1280;
    for (int round = 0; round < 20; ++round) {
        pictures.Prepare(cache, {1, 3}, large);
        pictures.Clear();
        EXPECT_EQ(pictures.Take(1, large), nullptr) << round;
    }
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(pictures.Held(), 0u);
    {
        NeighbourPictures gone;
        gone.Prepare(cache, {1, 3}, large);
    }
    EXPECT_EQ(pictures.Taken(), 0u);
}

// The spare picture: the one given back serves the next decode of its size only, once, and
// never while keeping is off; a picture of another size is let go and a new one made (the leak
// check sees that each is freed once). Every picture taken is written whole.
TEST(SpareFrameBitmap, ServesTheNextDecodeOfItsSizeOnly) {
    struct Case {
        const char* behaviour;
        int32_t width, height;
        bool keeping;
        bool same;
    };
    const Case cases[] = {
        {"the same size decodes into the picture given back", 96, 64, true, true},
        {"another width gets a new picture", 97, 64, true, false},
        {"another height gets a new picture", 96, 63, true, false},
        {"with keeping off every decode gets a new picture", 96, 64, false, false},
    };
    for (const Case& c : cases) {
        SpareFrameBitmap spare;
        spare.SetKeeping(c.keeping);
        uint8_t* givenPixels = nullptr;
        FrameBitmap given = AllocFrameBitmap(96, 64, &givenPixels);
        ASSERT_NE(given, nullptr) << c.behaviour;
        spare.Give(given);
        uint8_t* pixels = nullptr;
        FrameBitmap taken = spare.Take(c.width, c.height, &pixels);
        ASSERT_NE(taken, nullptr) << c.behaviour;
        EXPECT_EQ(pixels, FrameBitmapPixels(taken, c.width, c.height)) << c.behaviour;
        if (c.same) {
            EXPECT_EQ(taken, given) << c.behaviour;
            EXPECT_EQ(pixels, givenPixels) << c.behaviour;
        }
        std::memset(pixels, 0x5A, static_cast<size_t>(c.width) * c.height * 4);
        // Taken once: a second decode of that size while the first holds it gets its own.
        uint8_t* otherPixels = nullptr;
        FrameBitmap other = spare.Take(c.width, c.height, &otherPixels);
        EXPECT_NE(other, taken) << c.behaviour;
        EXPECT_NE(otherPixels, pixels) << c.behaviour;
        FreeFrameBitmap(other);
        FreeFrameBitmap(taken);
    }
}

// Only a picture of our own layout is decoded into: a size that differs, or (in the Windows
// build) a bitmap made compatible with a device, as the picture view's first one is, has no
// pixels to write.
TEST(SpareFrameBitmap, OnlyPicturesOfOurOwnLayoutAndSizeHavePixels) {
    uint8_t* pixels = nullptr;
    FrameBitmap picture = AllocFrameBitmap(40, 30, &pixels);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(FrameBitmapPixels(picture, 40, 30), pixels);
    EXPECT_EQ(FrameBitmapPixels(picture, 30, 40), nullptr);
    EXPECT_EQ(FrameBitmapPixels(picture, 40, 31), nullptr);
    EXPECT_EQ(FrameBitmapPixels(nullptr, 40, 30), nullptr);
    FreeFrameBitmap(picture);
#ifdef _WIN32
    HDC memory = ::CreateCompatibleDC(nullptr);
    HBITMAP compatible = ::CreateCompatibleBitmap(memory, 40, 30);
    ::DeleteDC(memory);
    ASSERT_NE(compatible, nullptr);
    EXPECT_EQ(FrameBitmapPixels(compatible, 40, 30), nullptr);
    SpareFrameBitmap spare;
    spare.Give(compatible); // freed by the next Take
    uint8_t* fresh = nullptr;
    FrameBitmap taken = spare.Take(40, 30, &fresh);
    ASSERT_NE(taken, nullptr);
    EXPECT_NE(taken, static_cast<FrameBitmap>(compatible));
    EXPECT_EQ(FrameBitmapPixels(taken, 40, 30), fresh);
    FreeFrameBitmap(taken);
#endif
}

// A wall of paused controls, each decoding its neighbours at once: the decodes run on the
// process's decode pool, so they add no more threads than it has, whatever the controls.
TEST_F(Neighbours, PausedControlsDecodeOnThePoolAndAddNoThreadsOfTheirOwn) {
    const size_t controls = 3 * DecodeSlots() + 2;
    const size_t before = test::ProcessThreads();
    std::vector<std::unique_ptr<NeighbourPictures>> wall;
    for (size_t i = 0; i < controls; ++i) {
        wall.emplace_back(new NeighbourPictures);
        wall.back()->Prepare(cache, {static_cast<int32_t>(i % 9), static_cast<int32_t>(i % 9 + 1)},
                             look);
    }
    size_t most = 0;
    bool settled = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!settled && std::chrono::steady_clock::now() < until) {
        most = std::max(most, test::ProcessThreads());
        settled = std::all_of(wall.begin(), wall.end(),
                              [](const auto& pictures) { return pictures->Settled(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(settled);
    EXPECT_LE(most, before + DecodeSlots())
        << controls << " paused controls, " << DecodeSlots() << " cores";
    for (size_t i = 0; i < controls; ++i) {
        const int frame = static_cast<int>(i % 9);
        ExpectPictureOf(*wall[i], frame, frames[static_cast<size_t>(frame)], look,
                        "each control's own neighbour");
    }
}

} // namespace
} // namespace tolvane
