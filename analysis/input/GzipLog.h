// Logs kept gzip-compressed, as servers' rotated logs are. A file is gzip data
// by its first two bytes, never by its name; its log is the bytes of every
// member one after another, exactly what `gzip -dc` prints, so that all that
// follows (line numbers, reports, errors) is that of the decompressed log.
#pragma once

#include "LogFormat.h"
#include "LogText.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace zkv {

class JobControl;

// Whether `bytes` begin as gzip data does.
bool isGzip(std::string_view bytes) noexcept;

// The log that the gzip data `compressed` holds, its CR bytes dropped like a
// plain log's. Data that does not decompress whole, every member's checksum
// and length matching, raises DamagedCompressedLogException for `path`: a
// member cut short, a bad header, trailer or deflate stream, or bytes after a
// member that are neither another member nor zeros (the padding some copies
// leave). With a control, a stop ends the decompression at the next block
// (or once the member taken whole is done, the stop seen at once) with
// JobCancelledException, and the compressed bytes read are the progress
// unless `movesProgress` is false (they were counted as they were read).
// Which members are taken whole follows `inflation` (see LogText.h). A log
// longer than formatWindow none of whose lines there decides its format
// (LogFormat.h) is decompressed no further: the text is then those lines.
LogText inflateLog(std::string_view compressed, std::string_view path,
                   JobControl* control = nullptr, bool movesProgress = true,
                   const SharedSpill& spill = nullptr, Inflation inflation = Inflation::Alone);

// Room for the log that `compressed` holds, growing in place up to the most
// that deflate data can hold (see GrowingBuffer::inPlace).
GrowingBuffer roomInPlace(std::string_view compressed, const SharedSpill& spill);

// The same decompression in pieces, with ISA-L (zlib for a member whose
// header has a checksum or reserved flags, and zlib decides what ISA-L
// refuses), into `buffer` (from roomInPlace), CR bytes dropped from each
// piece as it is made; `final(size, consumed)` hears of each: the log's first
// `size` bytes are final, made from the first `consumed` compressed bytes.
// Raises as inflateLog does, and ends where it does when no line of the
// window decides; a stop is looked for between pieces and moves no progress.
// Returns the log's size.
std::size_t inflateInPieces(std::string_view compressed, std::string_view path, JobControl* control,
                            GrowingBuffer& buffer,
                            const std::function<void(std::size_t, std::size_t)>& final);

// The verdict of LogFormat.h's window on the log of `compressed`, the first
// bytes of gzip data that is still coming (from a pipe), cut anywhere: Refused
// with the window's lines in `head`, Decided, or Open where the bytes do not
// reach so far or do not decompress (their decompression will say why).
FormatHead::Verdict judgeGzipHead(std::string_view compressed, LogText& head);

} // namespace zkv
