#include "host/script/script_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "posix/io.h"

namespace zok::host {

namespace {

// ---- The spooled form of an item --------------------------------------
//
// A head, then the int_in words, the pts_in words, the ctl pairs (index,
// value) and, for a home directive, the bytes of its path. The spool lives
// as long as the process that wrote it, so the head is written as it lies in
// memory. The items of a block count their lines from the block's start; a
// head of kind `lines` before them says how many lines come before it.

enum class SpooledKind : uint8_t { call = 1, home = 2, lines = 3 };

struct SpooledHead {
    int32_t line;
    uint32_t path_bytes;
    int16_t opcode;
    int16_t sub;
    int16_t mode;
    uint16_t ints;
    uint16_t pts;
    SpooledKind kind;
    uint8_t has_sub;
    uint8_t ctl_count;
    uint8_t unused;
};

// The spooled form of a block, made where the block is checked; its room
// is kept from block to block.
class SpooledBytes {
public:
    void put(const void* bytes, std::size_t count) {
        if (count == 0) return;   // an empty array may have no storage at all
        if (count > room_.size() - size_) room_.resize(std::max(2 * room_.size(), size_ + count));
        std::memcpy(room_.data() + size_, bytes, count);
        size_ += count;
    }
    void clear() { size_ = 0; }
    bool empty() const { return size_ == 0; }
    const uint8_t* data() const { return room_.data(); }
    std::size_t size() const { return size_; }

private:
    std::vector<uint8_t> room_;
    std::size_t size_ = 0;
};

void put(SpooledBytes& out, const void* bytes, std::size_t count) { out.put(bytes, count); }

void spool_call(SpooledBytes& spool, const ScriptCall& call) {
    const SpooledHead head{call.line,
                           0,
                           call.opcode,
                           call.sub,
                           call.mode,
                           static_cast<uint16_t>(call.ints.size()),
                           static_cast<uint16_t>(call.pts.size()),
                           SpooledKind::call,
                           static_cast<uint8_t>(call.has_sub ? 1 : 0),
                           static_cast<uint8_t>(call.ctl.size()),
                           0};
    put(spool, &head, sizeof head);
    put(spool, call.ints.data(), call.ints.size() * sizeof(int16_t));
    put(spool, call.pts.data(), call.pts.size() * sizeof(int16_t));
    for (const auto& [index, value] : call.ctl) {
        const int16_t pair[2] = {static_cast<int16_t>(index), value};
        put(spool, pair, sizeof pair);
    }
}

void spool_home(SpooledBytes& spool, const HomeDirective& home) {
    SpooledHead head{};
    head.line = home.line;
    head.path_bytes = static_cast<uint32_t>(home.dos_path.size());
    head.kind = SpooledKind::home;
    put(spool, &head, sizeof head);
    put(spool, home.dos_path.data(), home.dos_path.size());
}

// The lines of the text before the items that follow.
void spool_line_base(SpoolFile& spool, int lines_before) {
    SpooledHead head{};
    head.line = lines_before;
    head.kind = SpooledKind::lines;
    spool.write(&head, sizeof head);
}

bool read_words(SpoolFile& spool, std::vector<int16_t>& words, std::size_t count) {
    words.resize(count);
    return spool.read(words.data(), count * sizeof(int16_t));
}

bool unspool_call(SpoolFile& spool, const SpooledHead& head, ScriptCall& call) {
    call.line = head.line;
    call.opcode = head.opcode;
    call.sub = head.sub;
    call.has_sub = head.has_sub != 0;
    call.mode = head.mode;
    if (!read_words(spool, call.ints, head.ints) || !read_words(spool, call.pts, head.pts)) return false;
    call.ctl.clear();
    for (uint8_t k = 0; k < head.ctl_count; ++k) {
        int16_t pair[2];
        if (!spool.read(pair, sizeof pair)) return false;
        call.ctl.emplace_back(pair[0], pair[1]);
    }
    return true;
}

bool unspool_home(SpoolFile& spool, const SpooledHead& head, HomeDirective& home) {
    home.line = head.line;
    home.dos_path.resize(head.path_bytes);
    return spool.read(home.dos_path.data(), head.path_bytes);
}

std::string reason(int error) { return std::strerror(error); }

}  // namespace

// ---- Blocks -----------------------------------------------------------------

BlockReader::BlockReader(int fd, uint64_t most_bytes, std::size_t block_bytes)
    : fd_(fd), block_bytes_(std::max<std::size_t>(block_bytes, 1)), most_bytes_(most_bytes) {}

// Reads until the room is full or the text ends.
void BlockReader::fill(std::vector<char>& bytes, std::size_t& filled) {
    while (filled < bytes.size() && !at_end_) {
        const ssize_t got = posix::read_some(fd_, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) error_ = errno;
        if (got <= 0) {
            at_end_ = true;
            return;
        }
        filled += static_cast<std::size_t>(got);
        total_ += static_cast<uint64_t>(got);
        if (total_ > most_bytes_) {
            // What came within the bound is still read; nothing more.
            filled -= static_cast<std::size_t>(total_ - most_bytes_);
            too_long_ = true;
            at_end_ = true;
        }
    }
}

bool BlockReader::next(ScriptBlock& block) {
    if (finished_) return false;
    std::vector<char>& bytes = block.bytes;
    std::size_t filled = carry_.size();
    if (bytes.size() < std::max(block_bytes_, filled * 2)) bytes.resize(std::max(block_bytes_, filled * 2));
    std::copy(carry_.begin(), carry_.end(), bytes.begin());
    carry_.clear();
    while (true) {
        fill(bytes, filled);
        const void* last_lf = ::memrchr(bytes.data(), '\n', filled);
        const std::size_t whole_lines =
            last_lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(last_lf) - bytes.data()) + 1 : 0;
        if (at_end_) {
            // The rest of the text, its last line without an LF; that line
            // is not given when reading failed in it.
            finished_ = true;
            block.size = error_ == 0 ? filled : whole_lines;
            return block.size > 0;
        }
        if (whole_lines > 0) {
            block.size = whole_lines;
            carry_.assign(bytes.data() + whole_lines, bytes.data() + filled);
            return true;
        }
        // A line too long to be a call is not read to its end.
        if (filled > kLongestScriptLine) {
            finished_ = true;
            block.size = kLongestScriptLine + 1;
            return true;
        }
        // A line longer than a block: the room grows to hold it.
        bytes.resize(bytes.size() * 2);
    }
}

namespace {

// What checking one block found, its lines counted from the block's start.
struct CheckedBlock {
    SpooledBytes spooled;             // its items, while it has no fault
    std::size_t calls = 0;
    std::vector<ScriptError> errors;
    int lines = 0;                    // the lines checked
    bool stopped = false;             // the check ended in it
};

// A block on its way through the check, with the storage its check reuses.
struct BlockSlot {
    ScriptBlock block;
    CheckedBlock checked;
    ScriptCall call;
    HomeDirective home;
    bool done = false;
};

void check_block(std::string_view label, BlockSlot& slot) {
    CheckedBlock& out = slot.checked;
    out.spooled.clear();
    out.calls = 0;
    ScriptChecker checker(label);
    const std::string_view text = slot.block.text();
    std::size_t start = 0;
    while (start < text.size() && !checker.done()) {
        const void* lf = std::memchr(text.data() + start, '\n', text.size() - start);
        const std::size_t end =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
        checker.check_line(text.substr(start, end - start), slot.call, slot.home);
        start = end + 1;
        if (!checker.ok()) continue;
        if (checker.last_kind() == ScriptLineKind::call) {
            spool_call(out.spooled, slot.call);
            ++out.calls;
        } else if (checker.last_kind() == ScriptLineKind::home) {
            spool_home(out.spooled, slot.home);
        }
    }
    out.lines = checker.lines();
    out.stopped = checker.done();
    out.errors = checker.take_errors();
    if (!out.errors.empty()) out.spooled.clear();
}

// The threads that check blocks, in whatever order they finish; with no
// thread of its own, a block is checked when it is handed over.
class BlockCheckers {
public:
    BlockCheckers(unsigned threads, std::string_view label) : label_(label) {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    ~BlockCheckers() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        work_ready_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    BlockCheckers(const BlockCheckers&) = delete;
    BlockCheckers& operator=(const BlockCheckers&) = delete;

    void hand_over(BlockSlot& slot) {
        if (threads_.empty()) {
            check_block(label_, slot);
            slot.done = true;
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            slot.done = false;
            queue_.push_back(&slot);
        }
        work_ready_.notify_one();
    }

    void wait_for(BlockSlot& slot) {
        std::unique_lock<std::mutex> lock(mutex_);
        block_done_.wait(lock, [&] { return slot.done; });
    }

private:
    void work() {
        while (true) {
            BlockSlot* slot = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                if (queue_.empty()) return;
                slot = queue_.front();
                queue_.pop_front();
            }
            check_block(label_, *slot);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                slot->done = true;
            }
            block_done_.notify_all();
        }
    }

    std::string label_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable block_done_;
    std::deque<BlockSlot*> queue_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

unsigned check_threads(const CheckOptions& options) {
    if (options.threads != 0) return options.threads;
    return std::clamp(std::thread::hardware_concurrency(), 1u, CheckOptions::kMostCheckThreads);
}

// The blocks' findings put together in the order of the text: the faults
// with their lines counted from the start (the first kMaxReportedScriptErrors
// of them), the items into the spool while there is no fault.
class CheckedInOrder {
public:
    CheckedInOrder(std::string_view label, SpoolFile& spool) : label_(label), spool_(spool) {}

    void take(const CheckedBlock& block) {
        if (stopped_) return;
        for (const ScriptError& error : block.errors) {
            errors_.push_back(error);
            errors_.back().line += lines_;
            if (errors_.size() == kMaxReportedScriptErrors) {
                lines_ = errors_.back().line;
                stopped_ = true;
                return;
            }
        }
        if (errors_.empty() && !block.spooled.empty()) {
            spool_line_base(spool_, lines_);
            spool_.write(block.spooled.data(), block.spooled.size());
            calls_ += block.calls;
        }
        lines_ += block.lines;
        stopped_ = block.stopped;
    }

    // No later block can change what is found.
    bool stopped() const { return stopped_; }
    int lines() const { return lines_; }
    std::size_t calls() const { return calls_; }
    bool ok() const { return errors_.empty(); }
    void add_error(std::string what) { errors_.push_back({label_, 0, 0, std::move(what)}); }
    std::vector<ScriptError> take_errors() { return std::move(errors_); }

private:
    std::string label_;
    SpoolFile& spool_;
    std::vector<ScriptError> errors_;
    int lines_ = 0;
    std::size_t calls_ = 0;
    bool stopped_ = false;
};

// One block after the other on the caller's thread.
void check_in_turn(BlockReader& reader, BlockSlot& slot, BlockCheckers& checkers, CheckedInOrder& found) {
    do {
        checkers.hand_over(slot);
        found.take(slot.checked);
    } while (!found.stopped() && reader.next(slot.block));
}

// The blocks read on a thread of their own and checked on the checkers'
// threads, at most one for each slot ahead of the one whose findings are
// taken next, on the caller's thread, which spools them: reading, checking
// and spooling go on at once, and memory stays within a block and its
// spooled form for each slot.
class BlocksInParallel {
public:
    BlocksInParallel(BlockReader& reader, std::vector<BlockSlot>& slots, BlockCheckers& checkers)
        : reader_(reader), slots_(slots), checkers_(checkers) {}

    // The first block is in the first slot, read already.
    void run(CheckedInOrder& found) {
        checkers_.hand_over(slots_[0]);
        read_ = 1;
        std::thread reading([this] { read_blocks(); });
        while (true) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return taken_ < read_ || reading_done_; });
                if (taken_ == read_) break;
            }
            BlockSlot& slot = slots_[taken_ % slots_.size()];
            checkers_.wait_for(slot);
            found.take(slot.checked);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ++taken_;
                stop_ = found.stopped();
            }
            changed_.notify_all();
        }
        reading.join();
    }

private:
    void read_blocks() {
        while (true) {
            std::size_t next = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || read_ - taken_ < slots_.size(); });
                if (stop_) break;
                next = read_;
            }
            BlockSlot& slot = slots_[next % slots_.size()];
            if (!reader_.next(slot.block)) break;
            checkers_.hand_over(slot);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ++read_;
            }
            changed_.notify_all();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            reading_done_ = true;
        }
        changed_.notify_all();
    }

    BlockReader& reader_;
    std::vector<BlockSlot>& slots_;
    BlockCheckers& checkers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t read_ = 0;    // blocks handed to the checkers
    std::size_t taken_ = 0;   // of them, taken in order
    bool reading_done_ = false;
    bool stop_ = false;       // what is found can no longer change
};

// Reads the blocks and has them checked; the threads start only when the
// script is longer than a block. Two slots more than there are threads, so
// that no thread waits for the reading or the spooling.
void check_blocks(BlockReader& reader, std::string_view label, const CheckOptions& options,
                  CheckedInOrder& found) {
    const unsigned threads = check_threads(options);
    std::vector<BlockSlot> slots(1);
    if (!reader.next(slots[0].block)) return;
    if (threads == 1 || reader.exhausted()) {
        BlockCheckers in_turn(0, label);
        check_in_turn(reader, slots[0], in_turn, found);
        return;
    }
    slots.resize(std::size_t{threads} + 2);
    BlockCheckers checkers(threads, label);
    BlocksInParallel(reader, slots, checkers).run(found);
}

}  // namespace

// ---- The checked script ------------------------------------------------------

CheckedScript CheckedScript::read(int fd, std::string_view label, const CheckOptions& options) {
    CheckedScript script;
    std::string why;
    std::optional<SpoolFile> spool = SpoolFile::create(&why);
    if (!spool) {
        script.errors_.push_back({std::string(label), 0, 0, "cannot keep the script to play it: " + why});
        return script;
    }
    CheckedInOrder found(label, *spool);
    BlockReader reader(fd, kLongestScript, options.block_bytes);
    check_blocks(reader, label, options, found);
    if (!found.stopped()) {
        if (reader.error() != 0) found.add_error("cannot read: " + reason(reader.error()));
        if (reader.too_long())
            found.add_error("longer than " + std::to_string(kLongestScript) + " bytes: not a call script");
    }
    if (found.ok() && !spool->finish_writing(&why)) found.add_error("cannot keep the script to play it: " + why);
    script.lines_ = found.lines();
    script.errors_ = found.take_errors();
    if (script.ok()) {
        script.spool_ = std::move(spool);
        script.calls_ = found.calls();
    }
    return script;
}

CheckedScript CheckedScript::read_path(std::string_view path, std::string_view label_stdin,
                                       const CheckOptions& options) {
    if (path == "-") return read(STDIN_FILENO, label_stdin, options);
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unreadable(name, "cannot read: " + reason(errno));
    CheckedScript script = read(fd, name, options);
    ::close(fd);
    return script;
}

CheckedScript CheckedScript::unreadable(std::string_view label, std::string what) {
    CheckedScript script;
    script.errors_.push_back({std::string(label), 0, 0, std::move(what)});
    return script;
}

bool CheckedScript::next(ScriptItemView& item) {
    if (!spool_) return false;
    SpooledHead head;
    while (true) {
        if (!spool_->read(&head, sizeof head)) return false;
        if (head.kind != SpooledKind::lines) break;
        line_base_ = head.line;
    }
    if (head.kind == SpooledKind::home) {
        if (!unspool_home(*spool_, head, home_)) return false;
        home_.line += line_base_;
        item = {nullptr, &home_};
        return true;
    }
    if (!unspool_call(*spool_, head, call_)) return false;
    call_.line += line_base_;
    item = {&call_, nullptr};
    return true;
}

void CheckedScript::rewind() {
    if (spool_) spool_->rewind();
    line_base_ = 0;
}

}  // namespace zok::host
