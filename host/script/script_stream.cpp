#include "host/script/script_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "posix/io.h"

namespace zok::host {

namespace {

constexpr std::size_t kReadBlockBytes = 256 * 1024;

// ---- The spooled form of an item --------------------------------------
//
// A head, then the int_in words, the pts_in words, the ctl pairs (index,
// value) and, for a home directive, the bytes of its path. The spool lives
// as long as the process that wrote it, so the head is written as it lies in
// memory.

enum class SpooledKind : uint8_t { call = 1, home = 2 };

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

void spool_call(SpoolFile& spool, const ScriptCall& call) {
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
    spool.write(&head, sizeof head);
    spool.write(call.ints.data(), call.ints.size() * sizeof(int16_t));
    spool.write(call.pts.data(), call.pts.size() * sizeof(int16_t));
    for (const auto& [index, value] : call.ctl) {
        const int16_t pair[2] = {static_cast<int16_t>(index), value};
        spool.write(pair, sizeof pair);
    }
}

void spool_home(SpoolFile& spool, const HomeDirective& home) {
    SpooledHead head{};
    head.line = home.line;
    head.path_bytes = static_cast<uint32_t>(home.dos_path.size());
    head.kind = SpooledKind::home;
    spool.write(&head, sizeof head);
    spool.write(home.dos_path.data(), home.dos_path.size());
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

// ---- Lines ----------------------------------------------------------------

LineReader::LineReader(int fd, uint64_t most_bytes) : fd_(fd), buffer_(kReadBlockBytes), most_bytes_(most_bytes) {}

bool LineReader::fill_more() {
    if (at_end_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // A line longer than the buffer: the buffer grows to hold it.
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    const ssize_t got = posix::read_some(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0) error_ = errno;
    if (got <= 0) {
        at_end_ = true;
        return false;
    }
    end_ += static_cast<std::size_t>(got);
    total_ += static_cast<uint64_t>(got);
    if (total_ > most_bytes_) {
        // What came within the bound is still read; nothing more.
        const uint64_t over = total_ - most_bytes_;
        end_ -= static_cast<std::size_t>(over < end_ - begin_ ? over : end_ - begin_);
        too_long_ = true;
        at_end_ = true;
    }
    return true;
}

bool LineReader::next(std::string_view& line) {
    std::size_t searched = begin_;
    while (true) {
        const void* lf = std::memchr(buffer_.data() + searched, '\n', end_ - searched);
        if (lf != nullptr) {
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data());
            line = std::string_view(buffer_.data() + begin_, at - begin_);
            begin_ = at + 1;
            return true;
        }
        const std::size_t searched_bytes = end_ - begin_;
        // A line too long to be a call is not read to its end.
        if (searched_bytes > kLongestScriptLine) {
            line = std::string_view(buffer_.data() + begin_, kLongestScriptLine + 1);
            begin_ = end_;
            return true;
        }
        if (!fill_more()) break;
        searched = begin_ + searched_bytes;
    }
    if (error_ != 0 || begin_ == end_) return false;
    line = std::string_view(buffer_.data() + begin_, end_ - begin_);
    begin_ = end_;
    return true;
}

// ---- The checked script ------------------------------------------------------

CheckedScript CheckedScript::read(int fd, std::string_view label) {
    CheckedScript script;
    ScriptChecker checker(label);
    std::string why;
    std::optional<SpoolFile> spool = SpoolFile::create(&why);
    if (!spool) {
        checker.add_error("cannot keep the script to play it: " + why);
        script.errors_ = checker.take_errors();
        return script;
    }
    LineReader lines(fd);
    std::string_view line;
    while (!checker.done() && lines.next(line)) {
        checker.check_line(line, script.call_, script.home_);
        if (!checker.ok()) continue;
        if (checker.last_kind() == ScriptLineKind::call) {
            spool_call(*spool, script.call_);
            ++script.calls_;
        } else if (checker.last_kind() == ScriptLineKind::home) {
            spool_home(*spool, script.home_);
        }
    }
    if (lines.error() != 0) checker.add_error("cannot read: " + reason(lines.error()));
    if (lines.too_long() && !checker.done())
        checker.add_error("longer than " + std::to_string(kLongestScript) + " bytes: not a call script");
    if (checker.ok() && !spool->finish_writing(&why)) checker.add_error("cannot keep the script to play it: " + why);
    script.lines_ = checker.lines();
    script.errors_ = checker.take_errors();
    if (script.ok()) {
        script.spool_ = std::move(spool);
    } else {
        script.calls_ = 0;
    }
    return script;
}

CheckedScript CheckedScript::read_path(std::string_view path, std::string_view label_stdin) {
    if (path == "-") return read(STDIN_FILENO, label_stdin);
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unreadable(name, "cannot read: " + reason(errno));
    CheckedScript script = read(fd, name);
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
    if (!spool_->read(&head, sizeof head)) return false;
    if (head.kind == SpooledKind::home) {
        if (!unspool_home(*spool_, head, home_)) return false;
        item = {nullptr, &home_};
        return true;
    }
    if (!unspool_call(*spool_, head, call_)) return false;
    item = {&call_, nullptr};
    return true;
}

void CheckedScript::rewind() {
    if (spool_) spool_->rewind();
}

}  // namespace zok::host
