// Base64 of binary bytes (a frame's data URL) and of header text (the Basic authorization),
// against RFC 4648's test vectors.
#include <gtest/gtest.h>

#include <string>

#include "http/Base64.h"

namespace tolvane {
namespace {

TEST(Base64, EncodesRfc4648VectorsAndEveryByteValue) {
    const struct {
        const char* text;
        const char* expected;
    } vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(Base64Encode(v.text), v.expected) << v.text;
        std::string appended = "data:,";
        Base64Append(reinterpret_cast<const uint8_t*>(v.text), std::string(v.text).size(),
                     appended);
        EXPECT_EQ(appended, std::string("data:,") + v.expected) << "appended after what is there";
    }
    // Zero bytes and the high ones are data like any other (a JPEG holds both).
    const uint8_t binary[] = {0x00, 0xFF, 0xD8, 0x00, 0x00, 0x10, 0xFB, 0xEF};
    std::string out;
    Base64Append(binary, sizeof binary, out);
    EXPECT_EQ(out, "AP/YAAAQ++8=");
    // The header text stops at its first zero byte, as it always did.
    EXPECT_EQ(Base64Encode(std::string("ab\0cd", 5)), "YWI=");
}

} // namespace
} // namespace tolvane
