/*
 * Runs the tokenizer's producer and consumer sides. The producer, run on the second thread, takes
 * a free batch, fills it with up to 4096 lines by fill and publishes it; next() on the consumer
 * side returns the batch it handed out before to the free list and waits for a ready one. One
 * mutex and condition variable guard the free and ready lists, the handed-out batch, the finished
 * and stopping flags and the waiting row chunk. In a one-thread build next() fills its single
 * batch directly.
 */
#include "LineTokenizer.h"

#include "IsvRepairs.h"
#include "SecondThread.h"

namespace zkv {

// Returns zero hashes unless the row reaches the kind column and its word has a checkout layout
// reaching the user column; each name is hashed only if its token exists in the row.
NameHashes hashNames(const Tokens& row, const RecordLayouts& layouts) {
    NameHashes hashes;
    if (row.size() <= layouts.kindColumn) {
        return hashes;
    }
    const RecordLayout* layout = checkoutLayoutOf(layouts, row[layouts.kindColumn]);
    if (layout == nullptr || layout->size() <= column::user) {
        return hashes;
    }
    if (const std::uint32_t product = (*layout)[column::product]; product < row.size()) {
        hashes.product = hashText(row[product]);
    }
    if (const std::uint32_t user = (*layout)[column::user]; user < row.size()) {
        hashes.user = hashText(row[user]);
    }
    return hashes;
}

LineTokenizer::LineTokenizer(std::string_view text, const RecordLayouts& layouts, bool rewriteIsv)
    : text_(text), layouts_(layouts), rewriteIsv_(rewriteIsv) {
    start();
}

LineTokenizer::LineTokenizer(Source source, const RecordLayouts& layouts, bool rewriteIsv)
    : source_(std::move(source)), layouts_(layouts), rewriteIsv_(rewriteIsv) {
    start();
}

void LineTokenizer::start() {
    // batchesAhead + 1 batches circulate, so the producer can fill ahead while the consumer holds
    // one; the one-thread build reuses a single batch.
    for (std::size_t i = 0; i < (oneThread ? 1 : batchesAhead + 1); ++i) {
        batches_.push_back(std::make_unique<TokenBatch>());
        free_.push_back(batches_.back().get());
    }
    if constexpr (!oneThread) {
        thread_ = std::thread([this] { run(); });
    }
}

LineTokenizer::~LineTokenizer() {
    if constexpr (oneThread) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so a producer waiting in takeFree wakes and returns null; without it
        // join would hang once the consumer stops taking batches.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

const TokenBatch* LineTokenizer::next() {
    if constexpr (oneThread) {
        if (finished_) {
            return nullptr;
        }
        makeWantedChunk();
        finished_ = !fill(*batches_.front());
        return batches_.front().get();
    }
    std::unique_lock lock(mutex_);
    // The batch handed out last is freed only now, which keeps it valid until this call.
    if (taken_) {
        free_.push_back(taken_);
        taken_ = nullptr;
        changed_.notify_all();
    }
    if (ready_.empty() && !finished_ && chunkWanted_.load(std::memory_order_relaxed)) {
        // The tokenizer is behind: touching the next chunk of rows here costs
        // the extraction nothing.
        lock.unlock();
        makeWantedChunk();
        lock.lock();
    }
    changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
    // Finished with nothing ready: every batch has been taken.
    if (ready_.empty()) {
        return nullptr;
    }
    taken_ = ready_.front();
    ready_.pop_front();
    return taken_;
}

TokenBatch* LineTokenizer::takeFree() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty() || stopping_; });
    if (stopping_) {
        return nullptr;
    }
    TokenBatch* batch = free_.back();
    free_.pop_back();
    return batch;
}

void LineTokenizer::publish(TokenBatch* batch) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(batch);
    }
    changed_.notify_all();
}

LineTokenizer::RowChunk LineTokenizer::takeRowChunk() {
    std::lock_guard lock(mutex_);
    return std::move(readyChunk_);
}

void LineTokenizer::makeWantedChunk() {
    // The exchange lets only one of the two threads that call this serve a given request.
    if (!chunkWanted_.exchange(false, std::memory_order_acquire)) {
        return;
    }
    RowChunk chunk = EventRows::makeChunk(chunkSpill_.load(std::memory_order_relaxed));
    constexpr std::size_t page = 4096;
    auto* bytes = reinterpret_cast<volatile char*>(chunk.get());
    // One write per 4096-byte page makes the memory resident here, not when the extraction first
    // stores rows.
    for (std::size_t at = 0; at < EventRows::chunkBytes; at += page) {
        bytes[at] = 0;
    }
    std::lock_guard lock(mutex_);
    readyChunk_ = std::move(chunk);
}

std::string_view LineTokenizer::nextLines(bool& last) {
    last = true;
    if (!source_) {
        return text_.substr(nextByte_);
    }
    // While the final bytes hold no LF at or after nextByte_, the wait doubles: 1 MiB, then 2 MiB,
    // and so on for a longer line.
    for (std::size_t ahead = readAhead;; ahead *= 2) {
        const Coming coming = source_(nextByte_ + ahead);
        text_ = coming.text;
        if (coming.whole) {
            return text_.substr(nextByte_);
        }
        // The lines up to the last LF, without it: their last one ends there.
        const std::size_t lf = text_.rfind('\n');
        if (lf != std::string_view::npos && lf >= nextByte_) {
            last = false;
            return text_.substr(nextByte_, lf - nextByte_);
        }
    }
}

bool LineTokenizer::fill(TokenBatch& batch) {
    batch.clear(nextLine_);
    bool more = false;
    try {
        bool last = true;
        const std::string_view lines = nextLines(last);
        LogText::forEachLineWhile(lines, [&](std::size_t k, std::string_view line) {
            splitText(' ', line, row_);
            if (rewriteIsv_) {
                normalizeIsvLine(row_, std::uint64_t(nextLine_ + k), layouts_, scratch_);
            }
            batch.append(row_, hashNames(row_, layouts_));
            // A line that ends before the text ends has its LF there.
            const auto end = std::size_t(line.data() + line.size() - text_.data());
            // A full batch stops only at a line followed by its LF; e.g. a line ending at byte 100
            // ends the batch there and the next batch starts at 101.
            if (batch.lineCount() == linesPerBatch && end < text_.size()) {
                batch.endOffset_ = end;
                nextByte_ = end + 1;
                more = true;
                return false;
            }
            return true;
        });
        if (!last && !more) {
            // Every line made final so far is in; the next begins after its LF.
            batch.endOffset_ = std::size_t(lines.data() + lines.size() - text_.data());
            nextByte_ = batch.endOffset_ + 1;
            more = true;
        }
    } catch (...) {
        batch.error_ = std::current_exception();
        more = false;
    }
    if (!more) {
        batch.endOffset_ = text_.size();
    }
    nextLine_ = batch.firstLine() + batch.lineCount();
    return more;
}

void LineTokenizer::run() {
    for (bool more = true; more;) {
        TokenBatch* batch = takeFree();
        if (!batch) {
            break;
        }
        more = fill(*batch);
        publish(batch);
        if (more) {
            makeWantedChunk();
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Set after the last publish, so next() returns nullptr only once every ready batch has
        // been drained.
        finished_ = true;
    }
    changed_.notify_all();
}

} // namespace zkv
