#include "GzipLog.h"

#include "Errors.h"
#include "JobControl.h"
#include "LogFormat.h"
#include "SecondThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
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

// A trailer's number: its first four bytes, least significant first.
std::uint32_t littleEndian32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= std::uint32_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    return value;
}

// Room for the whole log at once where the last member's trailer tells its
// size truly: that is the size mod 2^32 of the last member only, so the
// buffer also grows when it was not.
std::size_t expectedSize(std::string_view compressed) {
    const std::uint32_t lastSize =
        compressed.size() >= 4 ? littleEndian32(compressed.substr(compressed.size() - 4)) : 0;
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

bool hasHeaderChecksum(std::string_view member) {
    return member.size() > 3 && (static_cast<unsigned char>(member[3]) & 0x02) != 0;
}

// Whether ISA-L takes the member: not where its header carries a checksum or
// flags that only zlib checks (or refuses).
bool takenFast(std::string_view member) {
    constexpr unsigned checkedByZlib = 0x02 | 0xe0; // the header's checksum, reserved flags
    return member.size() > 3 && (static_cast<unsigned char>(member[3]) & checkedByZlib) == 0;
}

// Whether the member at the start of `member` is taken whole. Not where its
// header carries a checksum of its own, which only zlib checks.
bool takenWhole(std::string_view member, Inflation inflation) {
    return inflation != Inflation::BesideAnalysis && !hasHeaderChecksum(member) &&
           member.size() <= largestWhole &&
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

// The member at the start of `member` (at `memberStart` of the log's
// compressed bytes) with ISA-L, about three times as fast as zlib, in pieces
// as zlib's, each settled as inflateMembers settles them; how many bytes the
// member took, or none where ISA-L refuses it. The bytes settled before a
// refusal are what any decoder makes of the member's beginning.
template <class Settle>
std::optional<std::size_t> inflateFast(std::string_view member, std::size_t memberStart,
                                       GrowingBuffer& buffer, std::size_t& used,
                                       JobControl* control, Settle& settle) {
    const auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_GZIP;
    std::size_t fed = 0;
    std::uint32_t made = 0; // mod 2^32, as the trailer's length
    while (true) {
        if (control != nullptr) {
            control->throwIfStopped();
        }
        if (state->avail_in == 0 && fed < member.size()) {
            const std::size_t piece = std::min(inputPiece, member.size() - fed);
            state->next_in =
                reinterpret_cast<std::uint8_t*>(const_cast<char*>(member.data() + fed));
            state->avail_in = std::uint32_t(piece);
            fed += piece;
        }
        if (used == buffer.capacity()) {
            buffer.grow(buffer.capacity() * 2);
        }
        const std::size_t room = std::min(outputPiece, buffer.capacity() - used);
        state->next_out = reinterpret_cast<std::uint8_t*>(buffer.data() + used);
        state->avail_out = std::uint32_t(room);
        const std::uint32_t inBefore = state->avail_in;
        const int result = isal_inflate(state.get());
        const std::size_t added = room - state->avail_out;
        made += std::uint32_t(added);
        used = settle(used, added, memberStart + fed - state->avail_in);
        if (settle.refused()) {
            return std::nullopt; // the log ends here
        }
        if (result < 0 || result == ISAL_NEED_DICT) {
            return std::nullopt;
        }
        if (state->block_state == ISAL_BLOCK_FINISH) {
            const std::size_t consumed = fed - state->avail_in;
            // The length is checked here too: the checksum does not cover it.
            if (consumed < 4 || littleEndian32(member.substr(consumed - 4)) != made) {
                return std::nullopt;
            }
            return consumed;
        }
        if (added == 0 && state->avail_in == inBefore && fed == member.size()) {
            return std::nullopt; // every byte is in and the member is not done
        }
    }
}

// The settle of inflateMembers, holding the log's first bytes back, as made
// (CR bytes and all), until a line of them decides its format (LogFormat.h);
// they are then settled at once. When none in the window does, the window's
// lines are settled and the decompression ends: nothing after them is made.
template <class Settle> class JudgingSettle {
public:
    JudgingSettle(Settle& settle, const GrowingBuffer& buffer, bool judging)
        : settle_(settle), buffer_(buffer), holding_(judging) {}

    std::size_t operator()(std::size_t used, std::size_t added, std::size_t consumed) {
        if (!holding_) {
            return settle_(used, added, consumed);
        }
        switch (head_.look(std::string_view(buffer_.data(), used + added))) {
        case FormatHead::Verdict::Open:
            return used + added;
        case FormatHead::Verdict::Decided:
            return finish(used + added, consumed);
        case FormatHead::Verdict::Refused:
            refused_ = true;
            return finish(head_.linesEnd(), consumed);
        }
        return used + added;
    }
    // Whether the first bytes are still held back as made.
    bool holding() const { return holding_; }
    bool refused() const { return refused_; }
    // The end of the log's bytes: what is held back is settled.
    std::size_t finish(std::size_t used, std::size_t consumed) {
        if (!holding_) {
            return used;
        }
        holding_ = false;
        return settle_(0, used, consumed);
    }

private:
    Settle& settle_;
    const GrowingBuffer& buffer_;
    FormatHead head_;
    bool holding_;
    bool refused_ = false;
};

LogText inflateText(std::string_view compressed, std::string_view path, JobControl* control,
                    bool movesProgress, const SharedSpill& spill, Inflation inflation,
                    bool judging);

// Decompresses every member of `compressed` into `buffer`, as inflateLog
// does; `settle(used, added, consumed)` takes the `added` bytes just written
// after the first `used`, made from the first `consumed` compressed bytes,
// and says how many the buffer then holds. Returns that count. When
// `judging`, the log's format is judged as it is made (JudgingSettle): a log
// none of whose lines in the window decides ends there.
template <class Settle>
std::size_t inflateMembers(std::string_view compressed, std::string_view path, JobControl* control,
                           bool movesProgress, Inflation inflation, GrowingBuffer& buffer,
                           Settle&& settleMade, bool judging) {
    JudgingSettle<std::remove_reference_t<Settle>> settle(settleMade, buffer, judging);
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
        if (memberBegins && inflation == Inflation::BesideAnalysis && takenFast(member)) {
            const std::size_t memberStart = compressed.size() - member.size();
            const std::size_t usedBefore = used;
            const auto consumed = inflateFast(member, memberStart, buffer, used, control, settle);
            if (settle.refused()) {
                return used;
            }
            if (consumed) {
                fed = memberStart + *consumed;
                stream.avail_in = 0;
                if (!anotherMember(compressed.substr(fed), path)) {
                    break;
                }
                continue;
            }
            // What ISA-L refuses, zlib decides: it decompresses the rest again
            // (or refuses it), and its bytes beyond those settled follow them,
            // judged by the settle as the log's. (The rest ends: a log read
            // while decompressed is a file's.)
            const LogText rest =
                inflateText(member, path, control, false, nullptr, Inflation::Alone, false);
            // Bytes held back still hold their CRs, which the rest has not.
            const std::size_t settledOfMember =
                used - usedBefore -
                (settle.holding() ? std::size_t(std::count(buffer.data() + usedBefore,
                                                           buffer.data() + used, '\r'))
                                  : 0);
            std::string_view more =
                rest.bytes().substr(std::min(rest.bytes().size(), settledOfMember));
            while (!more.empty()) {
                if (used == buffer.capacity()) {
                    buffer.grow(buffer.capacity() * 2);
                }
                const std::size_t piece =
                    std::min({outputPiece, buffer.capacity() - used, more.size()});
                std::memcpy(buffer.data() + used, more.data(), piece);
                used = settle(used, piece, compressed.size());
                if (settle.refused()) {
                    return used;
                }
                more.remove_prefix(piece);
            }
            break;
        }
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
                fed = compressed.size() - member.size() + consumed;
                used = settle(used, written, fed);
                if (settle.refused()) {
                    return used;
                }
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
        used = settle(used, room - stream.avail_out, fed - stream.avail_in);
        if (settle.refused()) {
            return used;
        }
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
    return settle.finish(used, compressed.size());
}

LogText inflateText(std::string_view compressed, std::string_view path, JobControl* control,
                    bool movesProgress, const SharedSpill& spill, Inflation inflation,
                    bool judging) {
    GrowingBuffer buffer(expectedSize(compressed), spill);
    const std::size_t used = inflateMembers(
        compressed, path, control, movesProgress, inflation, buffer,
        [](std::size_t before, std::size_t added, std::size_t) { return before + added; }, judging);
    buffer.shrink(used);
    return LogText::adopt(std::move(buffer), used, control);
}

} // namespace

LogText inflateLog(std::string_view compressed, std::string_view path, JobControl* control,
                   bool movesProgress, const SharedSpill& spill, Inflation inflation) {
    return inflateText(compressed, path, control, movesProgress, spill, inflation, true);
}

FormatHead::Verdict judgeGzipHead(std::string_view compressed, LogText& head) {
    Inflater inflater;
    z_stream& stream = inflater.stream();
    FormatHead judge;
    // One byte past the window settles the verdict.
    auto made = std::make_unique_for_overwrite<char[]>(formatWindow + 1);
    std::size_t used = 0;
    std::size_t fed = 0;
    while (true) {
        if (stream.avail_in == 0) {
            if (fed == compressed.size()) {
                return FormatHead::Verdict::Open;
            }
            const std::size_t piece = std::min(inputPiece, compressed.size() - fed);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + fed));
            stream.avail_in = uInt(piece);
            fed += piece;
        }
        const std::size_t room = std::min(outputPiece, formatWindow + 1 - used);
        stream.next_out = reinterpret_cast<Bytef*>(made.get() + used);
        stream.avail_out = uInt(room);
        const int result = ::inflate(&stream, Z_NO_FLUSH);
        used += room - stream.avail_out;
        const FormatHead::Verdict verdict = judge.look(std::string_view(made.get(), used));
        if (verdict == FormatHead::Verdict::Refused) {
            head = LogText::adopt(std::move(made), judge.linesEnd());
        }
        if (verdict != FormatHead::Verdict::Open) {
            return verdict;
        }
        if (result == Z_STREAM_END) {
            // Another member may follow; anything else its decompression judges.
            const std::string_view rest = compressed.substr(fed - stream.avail_in);
            if (!isGzip(rest)) {
                return FormatHead::Verdict::Open;
            }
            inflateReset(&stream);
        } else if (result != Z_OK && !(result == Z_BUF_ERROR && stream.avail_in == 0)) {
            return FormatHead::Verdict::Open;
        }
    }
}

GrowingBuffer roomInPlace(std::string_view compressed, const SharedSpill& spill) {
    // Deflate data holds at most 1032 bytes for each of its own.
    constexpr std::size_t mostPerByte = 1032;
    return GrowingBuffer::inPlace(expectedSize(compressed),
                                  compressed.size() * mostPerByte + inputPiece, spill);
}

std::size_t inflateInPieces(std::string_view compressed, std::string_view path, JobControl* control,
                            GrowingBuffer& buffer,
                            const std::function<void(std::size_t, std::size_t)>& final) {
    return inflateMembers(
        compressed, path, control, false, Inflation::BesideAnalysis, buffer,
        [&](std::size_t before, std::size_t added, std::size_t consumed) {
            char* const begin = buffer.data() + before;
            const auto used =
                std::size_t(dropCarriageReturns(begin, begin + added) - buffer.data());
            final(used, consumed);
            return used;
        },
        true);
}

} // namespace zkv
