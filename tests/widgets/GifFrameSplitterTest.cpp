// The GIF frame splitter, one table of cases for the native build and Wine.
#include <gtest/gtest.h>

#include <functional>

#include "tests/widgets/GifBuilder.h"
#include "imaging/GifBlockMemory.h"
#include "imaging/GifFrameSplitter.h"

namespace tolvane {
namespace {

using test::Bytes;
using test::GifBuilder;

// Four RGB entries take 12 bytes, so a header with this table ends at offset 25. The definition
// has to stay above kLocalImage, which reads it during static initialisation: within one file that
// runs from top to bottom.
const std::vector<uint32_t> kFourColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// The bytes of the blocks that f adds, without the 13-byte header of the builder.
Bytes Piece(const std::function<void(GifBuilder&)>& f) {
    // The screen size is thrown away with the header, but the missing colour table matters: with a
    // table the header would be longer than 13 bytes and its rest would leak into the piece.
    // Without one, Image writes a minimum code size of 2, which leaves room for colour indices 0
    // to 3.
    GifBuilder g(1, 1);
    f(g);
    return Bytes(g.data.begin() + 13, g.data.end());
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// What one cut must report. A frame without a graphic control extension is expected as hasDelay
// false with delay and disposal both 0, which keeps it apart from a frame whose control extension
// really says 0.
struct ExpectedFrame {
    bool hasDelay;
    uint32_t delay;
    uint32_t disposal;
    int32_t left;
    int32_t top;
    Bytes body; // the frame's blocks as the cut GIF holds them, between header and trailer
};

struct SplitCase {
    const char* behaviour;
    Bytes data;
    uint32_t headerSize; // 13 + colour table size
    std::vector<ExpectedFrame> frames;
};

// Packed byte 0x09 is binary 01001: bit 0 is the transparency flag and bits 2 to 4 hold the
// disposal, (0x09 >> 2) & 7 = 2. The cases therefore expect disposal 2, and the delay of 50 just
// as it is stored.
const Bytes kGce = Piece([](GifBuilder& g) { g.ControlPacked(0x09, 50); });
const Bytes kGce1 = Piece([](GifBuilder& g) { g.Control(1, 10); });
const Bytes kComment = Piece([](GifBuilder& g) { g.Comment("made by hand"); });
const Bytes kImage = Piece([](GifBuilder& g) { g.Image(3, 7, 4, 2, 1); });
// Both bytes of each coordinate differ, so swapped or dropped bytes show up: left 0x0102 is stored
// as 02 01. The position lies far outside the 8 by 6 screen of Header, and the cases expect it
// back unchanged.
const Bytes kImage2 = Piece([](GifBuilder& g) { g.Image(0x0102, 0x0304, 2, 2, 2); });
const Bytes kLocalImage = Piece([](GifBuilder& g) { g.Image(1, 1, 2, 2, 0, kFourColours); });
const Bytes kPlainText = Piece([](GifBuilder& g) { g.PlainText("hello"); });
const Bytes kLoop = Piece([](GifBuilder& g) { g.Loop(); });

// Gives 13 bytes plus the padded colour table, the very bytes that each cut frame must begin with.
Bytes Header(const std::vector<uint32_t>& colours, const char* version = "GIF89a") {
    return GifBuilder(8, 6, colours, version).data;
}

// The damaged inputs put a whole kImage first where a frame should survive, so they show that a
// bad block ends the walk without taking back what came before. Cutting 2 bytes off kImage2
// removes the chain's terminator and its last data byte, so the sub-block's length byte points
// past the end. In the last case packed byte 0xF7 announces 768 bytes of colours, which puts the
// first block at 781 in data of 14 bytes.
std::vector<SplitCase> Cases() {
    const Bytes header4 = Header(kFourColours);
    const Bytes header0 = Header({});
    const Bytes trailer = {0x3B};
    std::vector<SplitCase> cases = {
        {"control, comment and image are one frame, each block once, in order",
         Join({header4, kGce, kComment, kImage, trailer}),
         13 + 12,
         {{true, 50, 2, 3, 7, Join({kGce, kComment, kImage})}}},
        {"an image without control extension: no delay, disposal 0",
         Join({header0, kImage, trailer}),
         13,
         {{false, 0, 0, 3, 7, kImage}}},
        {"a looping extension before the first frame belongs to no frame",
         Join({header4, kLoop, kGce1, kImage, kGce, kImage2, trailer}),
         25,
         {{true, 10, 1, 3, 7, Join({kGce1, kImage})},
          {true, 50, 2, 0x0102, 0x0304, Join({kGce, kImage2})}}},
        {"a comment between frames is dropped",
         Join({header4, kImage, kComment, kImage2, trailer}),
         25,
         {{false, 0, 0, 3, 7, kImage}, {false, 0, 0, 0x0102, 0x0304, kImage2}}},
        {"an image with a local colour table",
         Join({header0, kLocalImage, trailer}),
         13,
         {{false, 0, 0, 1, 1, kLocalImage}}},
        {"a plain text frame sits at 0, 0",
         Join({header4, kGce1, kPlainText, trailer}),
         25,
         {{true, 10, 1, 0, 0, Join({kGce1, kPlainText})}}},
        {"GIF87a is GIF too",
         Join({Header(kFourColours, "GIF87a"), kImage, trailer}),
         25,
         {{false, 0, 0, 3, 7, kImage}}},
        {"data may end right after the last frame, without a trailer",
         Join({header4, kImage}),
         25,
         {{false, 0, 0, 3, 7, kImage}}},
        {"control extension followed by the trailer: no frame",
         Join({header4, kGce, trailer}),
         25,
         {}},
        {"the first block is the trailer: no frame", Join({header4, trailer}), 25, {}},
        {"an unknown block ends the walk",
         Join({header4, kImage, Bytes{0x21, 0x77, 0x00}, kImage2}),
         25,
         {{false, 0, 0, 3, 7, kImage}}},
        {"an unknown block after a control extension: no frame",
         Join({header4, kGce, Bytes{0x99}, kImage}),
         25,
         {}},
        {"data ending inside a sub-block chain keeps the frames before it",
         Join({header4, kImage, Bytes(kImage2.begin(), kImage2.end() - 2)}),
         25,
         {{false, 0, 0, 3, 7, kImage}}},
        {"data ending inside a control extension",
         Join({header4, kImage, Bytes(kGce.begin(), kGce.begin() + 5)}),
         25,
         {{false, 0, 0, 3, 7, kImage}}},
        {"data ending inside an image descriptor",
         Join({header4, kImage, Bytes(kImage2.begin(), kImage2.begin() + 7)}),
         25,
         {{false, 0, 0, 3, 7, kImage}}},
        {"data ending after an extension introducer", Join({header4, Bytes{0x21}}), 25, {}},
        {"a colour table larger than the data: no frame",
         Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0xF7, 0, 0, 0x2C},
         781,
         {}},
    };
    return cases;
}

class GifSplitTest : public ::testing::TestWithParam<SplitCase> {};

// Walks the same data twice through one GifWalk, first counting and then cutting, because both
// ways must find the same frames.
TEST_P(GifSplitTest, CountsAndCutsFrames) {
    const SplitCase& c = GetParam();
    GifWalk walk;
    ASSERT_TRUE(GifBeginWalk(walk, c.data.data(), static_cast<uint32_t>(c.data.size()), nullptr));
    EXPECT_EQ(GifFirstBlockOffset(walk), c.headerSize);

    size_t count = 0;
    while (GifSkipFrame(walk)) {
        ++count;
    }
    // A wrong count does not stop the test, so the cuts are still compared and show which frame
    // went wrong.
    EXPECT_EQ(count, c.frames.size()) << "frames counted";

    // Counting has moved parseOffset to where the walk stopped. Without this rewind the cutting
    // loop would start there and miss the frames already counted.
    walk.parseOffset = GifFirstBlockOffset(walk);
    std::vector<GifCut> cuts;
    GifCut cut;
    // The same cut is filled again on each turn, and the copies in the vector are read after the
    // loop, so a block must stay valid while later frames are cut.
    while (GifCutFrame(walk, &cut)) {
        cuts.push_back(cut);
    }
    // This one has to stop the test, since the loop below uses the index of a cut to read
    // c.frames.
    ASSERT_EQ(cuts.size(), c.frames.size()) << "frames cut";
    for (size_t i = 0; i < cuts.size(); ++i) {
        const ExpectedFrame& e = c.frames[i];
        EXPECT_EQ(cuts[i].hasDelay, e.hasDelay) << "frame " << i;
        EXPECT_EQ(cuts[i].delay, e.delay) << "frame " << i;
        EXPECT_EQ(cuts[i].disposal, e.disposal) << "frame " << i;
        EXPECT_EQ(cuts[i].left, e.left) << "frame " << i;
        EXPECT_EQ(cuts[i].top, e.top) << "frame " << i;
        // The header range is built inside the loop on purpose: the case with headerSize 781 and
        // 14 bytes of data has no frames and so never forms an iterator past the end.
        const Bytes expected =
            Join({Bytes(c.data.begin(), c.data.begin() + c.headerSize), e.body, Bytes{0x3B}});
        const auto* block = static_cast<const uint8_t*>(cuts[i].block);
        // Comparing whole blocks catches lost, doubled and reordered pieces alike. The first case
        // gives 25 header bytes, 8 + 16 + 20 for control, comment and image, and 1 for the
        // trailer: 70 in all.
        EXPECT_EQ(Bytes(block, block + cuts[i].length), expected) << "frame " << i;
        FreeGifBlock(cuts[i].block);
    }
}

// Test names may hold only letters, digits and underscores, so the index stands in for the
// behaviour text. A case inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(Cases, GifSplitTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The expected sizes follow from the packed byte: with bit 7 set, the low three bits n give
// 2^(n+1) colours of 3 bytes, so 0xF7 makes 256 * 3 = 768 and 0x80 makes 2 * 3 = 6. Width and
// height are little-endian, 0x80 0x02 being 640.
TEST(GifHeader, ReadsTheScreenAndTheColourTable) {
    const struct {
        const char* behaviour;
        Bytes data;
        bool gif;
        uint32_t width, height, colourTable;
    } cases[] = {
        {"packed 0xF7: 256 colours, 768 bytes, first block at 781",
         Bytes{'G', 'I', 'F', '8', '9', 'a', 0x80, 0x02, 0xE0, 0x01, 0xF7, 0, 0}, true, 640, 480,
         768},
        {"packed 0x00: no table, first block at 13",
         Bytes{'G', 'I', 'F', '8', '9', 'a', 5, 0, 6, 0, 0x00, 0, 0}, true, 5, 6, 0},
        {"packed 0x80: two colours", Bytes{'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0x80, 0, 0},
         true, 1, 1, 6},
        {"another version is not GIF", Bytes{'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0},
         false, 0, 0, 0},
        {"lower case is not GIF", Bytes{'g', 'i', 'f', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, false,
         0, 0, 0},
        {"too short for the screen descriptor", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
         false, 0, 0, 0},
        {"nothing at all", Bytes{}, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        GifWalk walk;
        GifScreen screen;
        EXPECT_EQ(GifBeginWalk(walk, c.data.data(), static_cast<uint32_t>(c.data.size()), &screen),
                  c.gif)
            << c.behaviour;
        // For refused data the numbers in the table are mere fillers and are not compared.
        if (c.gif) {
            EXPECT_EQ(screen.width, c.width) << c.behaviour;
            EXPECT_EQ(screen.height, c.height) << c.behaviour;
            EXPECT_EQ(walk.colourTableSize, c.colourTable) << c.behaviour;
            // The table's bytes are absent from these inputs, yet the header is accepted and
            // parseOffset points behind them, so a successful GifBeginWalk does not promise that a
            // block can be read there.
            EXPECT_EQ(walk.parseOffset, 13 + c.colourTable) << c.behaviour;
        }
    }
    EXPECT_TRUE(IsGifData(reinterpret_cast<const uint8_t*>("GIF89a"), 6));
    EXPECT_FALSE(IsGifData(reinterpret_cast<const uint8_t*>("GIF89"), 5));
}

TEST(GifBlocks, KindsAndLengths) {
    // Each block starts at offset 13 of a header with no colour table.
    const struct {
        const char* behaviour;
        Bytes block;
        GifBlockKind kind;
        // A positive value is the whole block including its terminator, 0 means a known kind whose
        // bytes run out, and -1 an unknown kind or the end of the data. The application extension
        // gives 14 + 4 = 18, the chain being 2, 9, 9, 0; the image with a local table gives 10 +
        // 12 + 1 + 1 = 24.
        int64_t length;
    } cases[] = {
        {"application extension: 14 fixed bytes whatever its size byte says",
         Bytes{0x21, 0xFF, 0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 9, 9, 0},
         GifBlockKind::ApplicationExtension, 18},
        {"comment extension", Bytes{0x21, 0xFE, 3, 'a', 'b', 'c', 1, 'd', 0},
         GifBlockKind::CommentExtension, 9},
        {"graphic control extension is 8 bytes, its size byte unread",
         Bytes{0x21, 0xF9, 0x7F, 0, 0, 0, 0, 0}, GifBlockKind::GraphicControlExtension, 8},
        {"plain text extension: 15 fixed bytes",
         Bytes{0x21, 0x01, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'x', 0},
         GifBlockKind::PlainTextExtension, 18},
        {"image without local table", Bytes{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 2, 1, 0x44, 0},
         GifBlockKind::Image, 14},
        {"image with a local table of 4 colours",
         Bytes{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x81, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 2, 0},
         GifBlockKind::Image, 24},
        {"trailer", Bytes{0x3B}, GifBlockKind::Trailer, 1},
        {"unknown extension label", Bytes{0x21, 0x02, 0}, GifBlockKind::Unknown, -1},
        {"unknown introducer", Bytes{0x00}, GifBlockKind::Unknown, -1},
        {"a chain that runs off the end has no length", Bytes{0x21, 0xFE, 5, 'a', 'b'},
         GifBlockKind::CommentExtension, 0},
        {"a sub-block length pointing past the end", Bytes{0x21, 0xFE, 200, 0},
         GifBlockKind::CommentExtension, 0},
        {"an image descriptor cut short", Bytes{0x2C, 0, 0, 0}, GifBlockKind::Image, 0},
        {"at the end of the data", Bytes{}, GifBlockKind::Unknown, -1},
    };
    for (const auto& c : cases) {
        Bytes data = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
        data.insert(data.end(), c.block.begin(), c.block.end());
        GifWalk walk;
        ASSERT_TRUE(GifBeginWalk(walk, data.data(), static_cast<uint32_t>(data.size()), nullptr));
        EXPECT_EQ(GifBlockKindAt(walk, 13), c.kind) << c.behaviour;
        // The length is taken at parseOffset, so it must be asked for before GifSkipBlock moves
        // on.
        EXPECT_EQ(GifBlockLength(walk), c.length) << c.behaviour;
        const bool skips = c.length > 0;
        EXPECT_EQ(GifSkipBlock(walk), skips) << c.behaviour;
        // A failed skip must leave the offset where it was, at 13.
        EXPECT_EQ(walk.parseOffset, skips ? 13 + c.length : 13) << c.behaviour;
    }
}

TEST(GifBlocks, ChainLength) {
    Bytes data = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 2, 'a', 'b', 0, 0};
    GifWalk walk;
    ASSERT_TRUE(GifBeginWalk(walk, data.data(), static_cast<uint32_t>(data.size()), nullptr));
    // Length byte 2, two data bytes and the terminator make 4. The chain stops at its first zero
    // length, so the extra zero at offset 17 is not counted.
    EXPECT_EQ(GifChainLength(walk, 13), 4u);
    EXPECT_EQ(GifChainLength(walk, 16), 1u) << "an empty chain is its terminator";
    EXPECT_EQ(GifChainLength(walk, 18), 0u) << "at the end";
    // An offset this large would wrap to 0 in 32 bits if one were added to it, and must still
    // count as past the end.
    EXPECT_EQ(GifChainLength(walk, 0xFFFFFFFFull), 0u);
}

// A walk that GifBeginWalk never set up holds no frames, and a failed cut leaves block null, so
// there is nothing to free.
TEST(GifWalkState, NoBytesNoFrame) {
    GifWalk walk;
    GifCut cut;
    EXPECT_FALSE(GifSkipFrame(walk));
    EXPECT_FALSE(GifCutFrame(walk, &cut));
    EXPECT_EQ(cut.block, nullptr);
}

} // namespace
} // namespace tolvane
