// Gzip data made at test time with zlib, so that no compressed copy of a log
// is kept beside it: whole, cut into members, and damaged on purpose.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

#include <gtest/gtest.h>

namespace zkv::test {

// One gzip member holding `bytes`, as `gzip -LEVEL` writes it.
inline std::string gzipMember(std::string_view bytes, int level = Z_DEFAULT_COMPRESSION) {
    z_stream stream{};
    // 16 + the largest window: a gzip header and trailer around the stream.
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        ADD_FAILURE() << "deflateInit2 failed";
        return {};
    }
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    EXPECT_EQ(result, Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// `bytes` cut at `cuts` (offsets in increasing order, anywhere, even inside a
// line) and each part compressed alone, the members one after another as
// `cat a.gz b.gz` leaves them.
inline std::string gzipMembers(std::string_view bytes, const std::vector<std::size_t>& cuts) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        cut = std::clamp(cut, from, bytes.size());
        out += gzipMember(bytes.substr(from, cut - from));
        from = cut;
    }
    return out + gzipMember(bytes.substr(from));
}

struct DamagedGzip {
    const char* name;
    std::string bytes;
};

// Gzip data that does not decompress whole, each from the gzip of `log`.
inline std::vector<DamagedGzip> damagedGzips(const std::string& log) {
    const std::string whole = gzipMember(log);
    const auto changed = [&](std::size_t at, char byte) {
        std::string bytes = whole;
        bytes.at(at) = byte;
        return bytes;
    };
    const std::size_t crc = whole.size() - 8;
    const std::size_t length = whole.size() - 4;
    return {
        {"nothing after the magic bytes", whole.substr(0, 2)},
        {"cut inside the header", whole.substr(0, 6)},
        {"the header alone", whole.substr(0, 10)},
        {"cut inside the compressed data", whole.substr(0, whole.size() / 2)},
        {"cut before the trailer", whole.substr(0, crc)},
        {"cut inside the trailer's length", whole.substr(0, whole.size() - 1)},
        {"a bad checksum in the trailer", changed(crc, char(whole[crc] ^ 0x01))},
        {"a bad length in the trailer", changed(length, char(whole[length] + 1))},
        {"a compression method other than deflate", changed(2, '\x07')},
        {"reserved header flags set", changed(3, '\x20')},
        {"a header checksum flagged but wrong", changed(3, '\x02')},
        {"a damaged byte in the compressed data",
         changed(whole.size() / 2, char(~whole[whole.size() / 2]))},
        {"a member followed by garbage", whole + "garbage\n"},
        {"a member followed by zeros, then garbage", whole + std::string(64, '\0') + "x"},
        {"a member followed by the first byte of another", whole + "\x1f"},
        {"a member followed by another cut short", whole + whole.substr(0, whole.size() - 3)},
        {"a damaged member after a whole one", whole + changed(crc, char(whole[crc] ^ 0x80))},
    };
}

} // namespace zkv::test
