// The chunked body decoder on its own: every case is fed whole, one byte at a time and split in
// two at every position, and must give the same body and the same end each way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/ChunkedDecoder.h"

namespace tolvane {
namespace {

// Checks what body a chunked stream decodes to and whether it is left open, ended or failed.
// DecodeRuns drives one decoder over a list of input runs and gathers the result in an Outcome,
// which the table test compares for several output sizes and input splits. The last test calls
// Decode directly, because an Outcome does not keep the count of bytes consumed.
enum class End { Open, Ended, Failed };

struct Outcome {
    // Holds what was decoded before a failure too: "3\r\nabcX" fails but still leaves "abc".
    std::string body;
    End end = End::Open;
};

// Feeds the runs in turn, each through an output of outCapacity bytes at a time.
Outcome DecodeRuns(const std::vector<std::string>& runs, int outCapacity) {
    // One decoder serves all the runs, so a size line or CR LF cut between two runs must be
    // carried in its state.
    ChunkedDecoder decoder;
    Outcome o;
    std::vector<char> out(static_cast<size_t>(outCapacity));
    for (const std::string& run : runs) {
        size_t at = 0;
        // Decode may stop early when the output is full, so the rest of the run is offered again
        // from the first unused byte.
        while (at < run.size() && !decoder.Ended() && !decoder.Failed()) {
            int used = 0;
            int n = decoder.Decode(run.data() + at, static_cast<int>(run.size() - at), &used,
                                   out.data(), outCapacity);
            // Append before looking at the state: the call that fails or ends may also have
            // returned data.
            o.body.append(out.data(), static_cast<size_t>(n));
            at += static_cast<size_t>(used);
            // A call that neither takes nor gives a byte would repeat forever.
            if (n == 0 && used == 0) {
                break;
            }
        }
    }
    o.end = decoder.Failed() ? End::Failed : decoder.Ended() ? End::Ended : End::Open;
    return o;
}

TEST(ChunkedDecoder, BodiesAndEndsAtEveryRunBoundary) {
    // 70000 is hex 11170, the size written in the row that uses it.
    const std::string big(70000, 'x');
    // For the size rows, 15 hex digits are taken and 16 are refused. The 17-digit value is 2^64,
    // which would wrap to 0 in 64 bits and pass for the last chunk.
    struct Case {
        const char* name;
        std::string encoded;
        std::string body;
        End end;
    } cases[] = {
        {"chunks and the last chunk", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world",
         End::Ended},
        {"extensions are passed over", "5;name=value;x\r\nhello\r\n0;last\r\n\r\n", "hello",
         End::Ended},
        {"white space before an extension", "5 ; a=\"b c\"\r\nhello\r\n0\r\n\r\n", "hello",
         End::Ended},
        {"hex in either case, leading zeros", "A\r\n0123456789\r\n00b\r\nabcdefghijk\r\n0\r\n\r\n",
         "0123456789abcdefghijk", End::Ended},
        {"trailers after the last chunk", "3\r\nabc\r\n0\r\nX-Sum: 1\r\nX-Other: 2\r\n\r\n", "abc",
         End::Ended},
        {"lone LF line ends", "3\nabc\n0\n\n", "abc", End::Ended},
        {"no last chunk: the body stays open", "5\r\nhello\r\n", "hello", End::Open},
        {"bytes after the end are not taken", "1\r\na\r\n0\r\n\r\n2\r\nbc\r\n", "a", End::Ended},
        {"a chunk larger than the output", "11170\r\n" + big + "\r\n0\r\n\r\n", big, End::Ended},
        {"the largest size taken: 15 hex digits", "fffffffffffffff\r\nabc", "abc", End::Open},
        {"size ffffffffffffffff", "ffffffffffffffff\r\nabc", "", End::Failed},
        {"size with 17 digits", "10000000000000000\r\n", "", End::Failed},
        {"no digits", "\r\nabc", "", End::Failed},
        {"not hex", "zz\r\nabc", "", End::Failed},
        {"size after white space", " 5\r\nhello\r\n", "", End::Failed},
        {"data not followed by its line end", "3\r\nabcX\r\n", "abc", End::Failed},
        {"CR not followed by LF after the size", "3\rabc", "", End::Failed},
        {"an endless extension", "3;" + std::string(5000, 'e') + "\r\nabc", "", End::Failed},
        {"endless trailers", "0\r\nX: " + std::string(17000, 't') + "\r\n\r\n", "", End::Failed},
    };
    for (const Case& c : cases) {
        // With capacity 1, each body byte needs a call of its own, so the decoder must resume in
        // the middle of a chunk.
        for (int capacity : {1, 7, 512}) {
            Outcome whole = DecodeRuns({c.encoded}, capacity);
            EXPECT_EQ(whole.end, c.end) << c.name << ", capacity " << capacity;
            EXPECT_TRUE(whole.body == c.body)
                << c.name << ", capacity " << capacity << ": " << whole.body.substr(0, 40);
        }
        // Trying every split costs time quadratic in the length, so the three long rows are only
        // fed whole.
        if (c.encoded.size() > 200) {
            continue;
        }
        std::vector<std::string> bytes;
        for (char ch : c.encoded) {
            bytes.emplace_back(1, ch);
        }
        Outcome single = DecodeRuns(bytes, 512);
        EXPECT_EQ(single.end, c.end) << c.name << ", byte by byte";
        EXPECT_EQ(single.body, c.body) << c.name << ", byte by byte";
        // Starts at 1 and stops before the size, so neither part is empty.
        for (size_t split = 1; split < c.encoded.size(); ++split) {
            Outcome two = DecodeRuns({c.encoded.substr(0, split), c.encoded.substr(split)}, 512);
            EXPECT_EQ(two.end, c.end) << c.name << ", split at " << split;
            EXPECT_EQ(two.body, c.body) << c.name << ", split at " << split;
        }
    }
}

TEST(ChunkedDecoder, AMalformedByteIsLeftUnconsumed) {
    ChunkedDecoder decoder;
    const std::string text = "2\r\nab\r\nq";
    char out[16];
    int used = 0;
    // The two good bytes are returned by the same call that meets the bad one.
    EXPECT_EQ(decoder.Decode(text.data(), static_cast<int>(text.size()), &used, out, 16), 2);
    EXPECT_TRUE(decoder.Failed());
    // 'q' stands where the next chunk size should begin; 7 of the 8 bytes are used, leaving it to
    // the caller.
    EXPECT_EQ(used, static_cast<int>(text.size()) - 1);
    // Nothing more comes out of a failed decoder.
    EXPECT_EQ(decoder.Decode("1\r\na\r\n", 6, &used, out, 16), 0);
    // The count is written on a failed decoder as well, replacing the earlier 7.
    EXPECT_EQ(used, 0);
    // Only after Reset does the same input that was just refused decode, giving its one byte.
    decoder.Reset();
    EXPECT_FALSE(decoder.Failed());
    EXPECT_EQ(decoder.Decode("1\r\na\r\n", 6, &used, out, 16), 1);
}

} // namespace
} // namespace tolvane
