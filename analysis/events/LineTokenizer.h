// Tokenizing (and, for ISV logs, rewriting) runs on a second thread, a batch of
// lines ahead of the extraction that consumes the token rows in file order: on a
// large log the two halves of the work then share the machine's cores. In a
// one-thread build each batch is made when it is asked for.
#pragma once

#include "ChunkedList.h"
#include "EventRow.h"
#include "LogText.h"
#include "RecordLayouts.h"
#include "TextOps.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace zkv {

// The hashes of the product and user names a checkout or checkin line holds,
// made while the line is at hand on the tokenizer's thread; 0 for other lines.
struct NameHashes {
    std::uint64_t product = 0;
    std::uint64_t user = 0;
};

NameHashes hashNames(const Tokens& row, const RecordLayouts& layouts);

// The token rows of consecutive lines.
class TokenBatch {
public:
    std::size_t firstLine() const { return firstLine_; }
    std::size_t lineCount() const { return ends_.size(); }
    std::span<const std::string_view> row(std::size_t k) const {
        const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
        return std::span(tokens_).subspan(begin, ends_[k] - begin);
    }
    const NameHashes& nameHashes(std::size_t k) const { return hashes_[k]; }
    // How far into the log's bytes these lines reach.
    std::size_t endOffset() const { return endOffset_; }
    // What stopped the tokenizing after these lines, if anything did.
    const std::exception_ptr& error() const { return error_; }

private:
    friend class LineTokenizer;
    void clear(std::size_t firstLine) {
        firstLine_ = firstLine;
        tokens_.clear();
        ends_.clear();
        hashes_.clear();
        error_ = nullptr;
    }
    void append(const Tokens& row, const NameHashes& hashes) {
        tokens_.insert(tokens_.end(), row.begin(), row.end());
        ends_.push_back(tokens_.size());
        hashes_.push_back(hashes);
    }

    std::size_t firstLine_ = 0;
    std::size_t endOffset_ = 0;
    std::vector<std::string_view> tokens_;
    std::vector<std::size_t> ends_;
    std::vector<NameHashes> hashes_;
    std::exception_ptr error_;
};

class LineTokenizer {
public:
    // The lines of `text`, bytes of a log. With `rewriteIsv`, every row is
    // rewritten as an ISV line; a rewrite error ends the batches, carried by the
    // last one. `layouts` name the tokens to hash.
    LineTokenizer(std::string_view text, const RecordLayouts& layouts, bool rewriteIsv);
    // The lines of a log whose bytes are still coming: `source(size)` waits
    // until at least `size` of them are final, or all are, and says which; a
    // line is read once its LF is there. What the source raises ends the
    // batches, carried by the last one.
    struct Coming {
        std::string_view text; // the log's first bytes, final
        bool whole = false;    // all of them
    };
    using Source = std::function<Coming(std::size_t size)>;
    LineTokenizer(Source source, const RecordLayouts& layouts, bool rewriteIsv);
    ~LineTokenizer(); // stops the thread, whether or not every batch was taken
    LineTokenizer(const LineTokenizer&) = delete;
    LineTokenizer& operator=(const LineTokenizer&) = delete;

    // The next batch in file order, valid until the next call; nullptr at the end.
    const TokenBatch* next();

    // Event-row storage made and first touched ahead, by the tokenizer's thread
    // or by the consumer while it waits for a batch: ask for one, and take it
    // when it is there (empty until then, or ever after the last batch). It is
    // made as ChunkedList::makeChunk(spill) makes it.
    using RowChunk = EventRows::Chunk;
    void requestRowChunk(SpillFile* spill) {
        chunkSpill_.store(spill, std::memory_order_relaxed);
        chunkWanted_.store(true, std::memory_order_release);
    }
    RowChunk takeRowChunk();

private:
    static constexpr std::size_t linesPerBatch = 4096;
    static constexpr std::size_t batchesAhead = 8;
    // Bytes beyond the next line waited for from a source: a batch or more.
    static constexpr std::size_t readAhead = std::size_t(1) << 20;

    void start();
    void run();
    // Tokenizes the next lines into `batch`; false once the last line is in, or
    // a rewrite failed.
    bool fill(TokenBatch& batch);
    TokenBatch* takeFree();
    void publish(TokenBatch* batch);
    void makeWantedChunk();
    // The lines from nextByte_ on that can be read now, and whether they end the log.
    std::string_view nextLines(bool& last);

    Source source_;
    std::string_view text_; // the log, or what of it a source has made final
    const RecordLayouts& layouts_;
    bool rewriteIsv_;
    std::size_t nextByte_ = 0; // where the lines not yet tokenized begin
    std::size_t nextLine_ = 0;
    Tokens row_;
    Tokens scratch_;
    std::vector<std::unique_ptr<TokenBatch>> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TokenBatch*> free_;
    std::deque<TokenBatch*> ready_;
    TokenBatch* taken_ = nullptr; // by the consumer
    bool finished_ = false;       // no batch will follow those ready
    std::atomic<bool> chunkWanted_ = false;
    std::atomic<SpillFile*> chunkSpill_ = nullptr;
    RowChunk readyChunk_;
    bool stopping_ = false;
    std::thread thread_; // last: it starts once everything above is made
};

} // namespace zkv
