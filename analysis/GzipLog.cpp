#include "GzipLog.h"

#include "Errors.h"
#include "JobControl.h"
#include "SecondThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <libdeflate.h>
#include <mutex>
#include <new>
#include <optional>
#include <zlib.h>

namespace zkv {
namespace {

// Compressed bytes handed to the inflater at a time: the progress moves and a
// stop is looked for between them.
constexpr std::size_t inputPiece = std::size_t(1) << 20;
// And at most this much output between two looks, however well a piece packs.
constexpr std::size_t outputPiece = std::size_t(16) << 20;

class Inflater {
public:
    Inflater() {
        // 16 + the largest window: gzip members only, trailers checked.
        if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
            throw std::bad_alloc();
        }
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
};

// Room for the whole log at once where the last member's trailer tells its
// size truly: that is the size mod 2^32 of the last member only, so the
// buffer also grows when it was not.
std::size_t expectedSize(std::string_view compressed) {
    std::uint32_t lastSize = 0;
    if (compressed.size() >= 4) {
        for (std::size_t i = 0; i < 4; ++i) {
            lastSize |=
                std::uint32_t(static_cast<unsigned char>(compressed[compressed.size() - 4 + i]))
                << (8 * i);
        }
    }
    return std::max(std::size_t(lastSize), compressed.size() * 4) + inputPiece;
}

bool onlyZeros(std::string_view bytes) {
    return bytes.find_first_not_of('\0') == std::string_view::npos;
}

// Whether `rest`, what follows a member, begins another; false at the end (or
// the zeros some copies leave), and a raise for anything else.
bool anotherMember(std::string_view rest, std::string_view path) {
    if (rest.empty() || onlyZeros(rest)) {
        return false;
    }
    if (!isGzip(rest)) {
        throw DamagedCompressedLogException(path);
    }
    return true;
}

} // namespace

bool isGzip(std::string_view bytes) noexcept {
    return bytes.starts_with(std::string_view("\x1f\x8b", 2));
}

namespace {

// Members taken whole: those of a log read beside others, and those of a
// large log (where the speed counts for more than the progress's steps), up
// to the size where a trailer's length, mod 2^32, may no longer be the room.
constexpr std::size_t largestWhole = std::size_t(512) << 20; // compressed bytes left
constexpr std::size_t smallestWholeAlone = std::size_t(64) << 20;

class WholeInflater {
public:
    WholeInflater() : decompressor_(libdeflate_alloc_decompressor()) {
        if (decompressor_ == nullptr) {
            throw std::bad_alloc();
        }
    }
    ~WholeInflater() { libdeflate_free_decompressor(decompressor_); }
    WholeInflater(const WholeInflater&) = delete;
    WholeInflater& operator=(const WholeInflater&) = delete;

    // The member at the start of `in` into `out`, its checksum and length
    // checked: false where it is damaged or does not fit.
    bool inflate(std::string_view in, char* out, std::size_t room, std::size_t& consumed,
                 std::size_t& written) {
        return libdeflate_gzip_decompress_ex(decompressor_, in.data(), in.size(), out, room,
                                             &consumed, &written) == LIBDEFLATE_SUCCESS;
    }

private:
    libdeflate_decompressor* decompressor_;
};

// Whether the member at the start of `member` is taken whole. Not where its
// header carries a checksum of its own, which only zlib checks.
bool takenWhole(std::string_view member, Inflation inflation) {
    const bool headerChecksum =
        member.size() > 3 && (static_cast<unsigned char>(member[3]) & 0x02) != 0;
    return !headerChecksum && member.size() <= largestWhole &&
           (inflation == Inflation::BesideOthers || member.size() >= smallestWholeAlone);
}

// The member whole, on a thread of its own when a job may be stopped, so that
// the stop is seen at once; the member under way is still waited for before
// the stop leaves, as it writes into the buffer.
bool inflateWhole(WholeInflater& whole, std::string_view in, char* out, std::size_t room,
                  std::size_t& consumed, std::size_t& written, JobControl* control) {
    if (control == nullptr || oneThread) {
        return whole.inflate(in, out, room, consumed, written);
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    bool inflated = false;
    SecondThread helper([&] {
        inflated = whole.inflate(in, out, room, consumed, written);
        const std::lock_guard lock(mutex);
        finished = true;
        ended.notify_one();
    });
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, std::chrono::milliseconds(10), [&] { return finished; })) {
        if (control->stopRequested()) {
            lock.unlock();
            try {
                control->throwIfStopped();
            } catch (...) {
                helper.join();
                throw;
            }
        }
    }
    lock.unlock();
    helper.join();
    return inflated;
}

} // namespace

LogText inflateLog(std::string_view compressed, std::string_view path, JobControl* control,
                   bool movesProgress, const SharedSpill& spill, Inflation inflation) {
    GrowingBuffer buffer(expectedSize(compressed), spill);
    Inflater inflater;
    std::optional<WholeInflater> whole;
    z_stream& stream = inflater.stream();
    const auto* const input = reinterpret_cast<const Bytef*>(compressed.data());
    std::size_t fed = 0;
    std::size_t used = 0;
    bool memberBegins = true;
    while (true) {
        if (control != nullptr) {
            control->throwIfStopped();
        }
        const std::string_view member = compressed.substr(fed - stream.avail_in);
        if (memberBegins && takenWhole(member, inflation)) {
            if (!whole) {
                whole.emplace();
            }
            if (buffer.capacity() - used < member.size() * 4) {
                buffer.grow(used + member.size() * 4 + inputPiece);
            }
            std::size_t consumed = 0;
            std::size_t written = 0;
            if (inflateWhole(*whole, member, buffer.data() + used, buffer.capacity() - used,
                             consumed, written, control)) {
                used += written;
                fed = compressed.size() - member.size() + consumed;
                stream.avail_in = 0;
                if (control != nullptr && movesProgress) {
                    control->addDone(consumed);
                }
                if (!anotherMember(compressed.substr(fed), path)) {
                    break;
                }
                continue;
            }
        }
        memberBegins = false;
        if (stream.avail_in == 0 && fed < compressed.size()) {
            const std::size_t piece = std::min(inputPiece, compressed.size() - fed);
            stream.next_in = const_cast<Bytef*>(input + fed);
            stream.avail_in = uInt(piece);
            fed += piece;
            if (control != nullptr && movesProgress) {
                control->addDone(piece);
            }
        }
        if (used == buffer.capacity()) {
            buffer.grow(buffer.capacity() * 2);
        }
        const std::size_t room = std::min(outputPiece, buffer.capacity() - used);
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data() + used);
        stream.avail_out = uInt(room);
        const int result = ::inflate(&stream, Z_NO_FLUSH);
        used += room - stream.avail_out;
        if (result == Z_OK || (result == Z_BUF_ERROR && stream.avail_out == 0)) {
            continue;
        }
        if (result == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (result != Z_STREAM_END) {
            // Z_BUF_ERROR with room left: every byte is in and the member is not done.
            throw DamagedCompressedLogException(path);
        }
        if (!anotherMember(compressed.substr(fed - stream.avail_in), path)) {
            break;
        }
        inflateReset(&stream);
        memberBegins = true;
    }
    buffer.shrink(used);
    return LogText::adopt(std::move(buffer), used, control);
}

} // namespace zkv
