/*
 * Splits the log's lines into tokens on a worker thread, ahead of the reader. A fixed pool of
 * batchesAhead + 1 TokenBatch objects moves from free_ to ready_, on to the reader as taken_, then
 * back to free_; mutex_ and changed_ guard all three. The worker can only run as far ahead as free
 * batches allow. When chunkWanted_ is set, whichever thread is idle pre-touches the next event-row
 * chunk.
 */
#include "LineTokenizer.h"

#include "IsvRepairs.h"

namespace zkv {

namespace {

// Returns default hashes when the row has no kind column, no known checkout layout, or a layout
// too short to hold the user column.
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

} // namespace

LineTokenizer::LineTokenizer(const LogText& text, const RecordLayouts& layouts, bool rewriteIsv)
    : text_(text), layouts_(layouts), rewriteIsv_(rewriteIsv) {
    // With one batch held by the reader, up to batchesAhead more can be filled in the meantime.
    for (std::size_t i = 0; i < batchesAhead + 1; ++i) {
        batches_.push_back(std::make_unique<TokenBatch>());
        free_.push_back(batches_.back().get());
    }
    thread_ = std::thread([this] { run(); });
}

LineTokenizer::~LineTokenizer() {
    {
        std::lock_guard lock(mutex_);
        // Setting the flag under the lock keeps a waiting takeFree from missing the wakeup; it
        // then returns nullptr, and the worker stops.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

const TokenBatch* LineTokenizer::next() {
    std::unique_lock lock(mutex_);
    // The batch handed out by the previous call is valid only until this call, which returns it to
    // the pool.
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
    // Returns nullptr only once the worker has finished and every batch it published has been
    // taken.
    changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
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
    // The exchange lets only one of the two threads build and touch a wanted chunk.
    if (!chunkWanted_.exchange(false, std::memory_order_relaxed)) {
        return;
    }
    RowChunk chunk = ChunkedList<EventRow>::makeChunk();
    constexpr std::size_t page = 4096;
    auto* bytes = reinterpret_cast<volatile char*>(chunk.get());
    // One write per 4096 bytes faults each page in now, off the extraction's path; volatile keeps
    // the writes from being dropped.
    for (std::size_t at = 0; at < ChunkedList<EventRow>::chunkBytes; at += page) {
        bytes[at] = 0;
    }
    std::lock_guard lock(mutex_);
    readyChunk_ = std::move(chunk);
}

void LineTokenizer::run() {
    TokenBatch* batch = takeFree();
    if (batch) {
        // The argument is the index of the batch's first line: 0 here, index + 1 for each later
        // batch.
        batch->clear(0);
        Tokens row;
        Tokens scratch;
        try {
            text_.forEachLineWhile([&](std::size_t index, std::string_view line) {
                splitText(' ', line, row);
                if (rewriteIsv_) {
                    normalizeIsvLine(row, static_cast<std::uint32_t>(index), layouts_, scratch);
                }
                batch->append(row, hashNames(row, layouts_));
                if (batch->lineCount() == linesPerBatch) {
                    // The byte just past this batch's last line, counted from the start of the
                    // text.
                    batch->endOffset_ =
                        std::size_t(line.data() + line.size() - text_.bytes().data());
                    publish(batch);
                    makeWantedChunk();
                    batch = takeFree();
                    if (!batch) {
                        // A stop returns false and ends the walk; batch is then null, so nothing
                        // more is published.
                        return false;
                    }
                    batch->clear(index + 1);
                }
                return true;
            });
        } catch (...) {
            // The error travels with the current batch, so the reader sees it in line order.
            batch->error_ = std::current_exception();
        }
        if (batch) {
            // The last batch, possibly empty, is always published and ends at the end of the text.
            batch->endOffset_ = text_.bytes().size();
            publish(batch);
        }
    }
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

} // namespace zkv
