// The simulated DOS and BIOS: files in memory, scripted ports, injectable
// faults.
#include "platform/sim_platform.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace zok {

namespace {

// Upper-casing makes paths and patterns compare without regard to case. The cast to unsigned char
// is needed because toupper is undefined for negative values, which a plain char above 127 can
// have.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The directory part keeps its trailing backslash, so "D:\A\B.C" gives "D:\A\" and "B.C".
// find_first compares these parts for equality, which keeps files of subdirectories out of a
// search.
std::pair<std::string, std::string> split_directory(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool match_part(const std::string& pattern, const std::string& name) {
    size_t p = 0;
    size_t n = 0;
    for (; p < pattern.size(); ++p) {
        if (pattern[p] == '*') return true;
        if (n >= name.size()) {
            if (pattern[p] != '?') return false;
            continue;
        }
        if (pattern[p] != '?' && pattern[p] != name[n]) return false;
        ++n;
    }
    return n == name.size();
}

std::pair<std::string, std::string> split_extension(const std::string& name) {
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

// Gives each file one key, whatever way its path is spelled; everything that looks into files_ by
// a DOS path goes through here. Drive D: is assumed where none is given and relative paths count
// from the root, so "a/./b\..\c.txt" becomes "D:\A\C.TXT".
std::string SimPlatform::normalise(const std::string& dos_path) {
    std::string path = upper(dos_path);
    std::replace(path.begin(), path.end(), '/', '\\');
    std::string drive = "D:";
    std::string rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        drive = path.substr(0, 2);
        rest = path.substr(2);
    }
    // Components after the drive, with "." dropped and ".." taking one back
    // (never above the root).
    std::vector<std::string> parts;
    std::string part;
    // Runs one step past the last character, so that the final component is handled like one ended
    // by a backslash. Doubled and trailing backslashes yield empty parts, which are dropped.
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '\\') {
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part.push_back(rest[i]);
        }
    }
    std::string result = drive;
    for (const std::string& p : parts) {
        result.push_back('\\');
        result.append(p);
    }
    // A bare root keeps its backslash: "C:" gives "C:\".
    if (parts.empty()) result.push_back('\\');
    return result;
}

// Base and extension are matched apart, so a '*' in the base does not reach over the dot: "*.PS"
// takes "A.PS" but not "A.TXT".
bool SimPlatform::wildcard_match(const std::string& pattern, const std::string& name) {
    const auto [pattern_base, pattern_ext] = split_extension(upper(pattern));
    const auto [name_base, name_ext] = split_extension(upper(name));
    const bool pattern_has_dot = pattern.find('.') != std::string::npos;
    if (!match_part(pattern_base, name_base)) return false;
    // A pattern without a dot finds only names without an extension, while "*.*" finds those too,
    // as its second '*' accepts an empty extension.
    if (!pattern_has_dot) return name_ext.empty();
    return match_part(pattern_ext, name_ext);
}

void SimPlatform::add_file(const std::string& dos_path, std::string content) {
    files_[normalise(dos_path)] = std::vector<uint8_t>(content.begin(), content.end());
}

void SimPlatform::add_file(const std::string& dos_path, std::vector<uint8_t> content) {
    files_[normalise(dos_path)] = std::move(content);
}

bool SimPlatform::has_file(const std::string& dos_path) const { return files_.count(normalise(dos_path)) != 0; }

// A missing file reads as empty text, just as an empty one does; has_file tells them apart.
std::string SimPlatform::file_text(const std::string& dos_path) const {
    const auto it = files_.find(normalise(dos_path));
    if (it == files_.end()) return {};
    return std::string(it->second.begin(), it->second.end());
}

void SimPlatform::remove_file(const std::string& dos_path) { files_.erase(normalise(dos_path)); }

std::vector<std::string> SimPlatform::file_names() const {
    std::vector<std::string> names;
    for (const auto& [name, content] : files_) names.push_back(name);
    return names;
}

// A paragraph is 16 bytes; the count is widened first so the product cannot overflow 16 bits. The
// block is not cleared. allocations_ holds the number of blocks not yet freed.
uint8_t* SimPlatform::allocate_paragraphs(uint16_t paragraphs) {
    if (fail_allocation) return nullptr;
    ++allocations_;
    return new uint8_t[size_t{paragraphs} * 16];
}

void SimPlatform::free_memory(uint8_t* block) {
    if (block == nullptr) return;
    --allocations_;
    delete[] block;
}

// Empties an existing file or adds a new one. Handles refer to files by key, not to a copy of the
// content, so other handles open on the same path see it emptied as well.
int16_t SimPlatform::create_file(const char* path) {
    if (fail_create || path[0] == '\0') return 0;
    const std::string key = normalise(path);
    files_[key].clear();
    // Remembered for the destructor, which keeps only files made through this call and not those
    // put in place by add_file.
    created_.insert(key);
    // The lowest free number from 5 up is taken, so a closed handle's number comes back into use
    // and 0 stays free to mean failure.
    int16_t handle = 5;
    while (handles_.count(handle) != 0) ++handle;
    handles_[handle] = OpenFile{key, 0, true, 0};
    return handle;
}

int16_t SimPlatform::open_file(const char* path) {
    if (path[0] == '\0') return 0;
    const std::string key = normalise(path);
    auto it = files_.find(key);
    if (it == files_.end()) return 0;
    int16_t handle = 5;
    while (handles_.count(handle) != 0) ++handle;
    handles_[handle] = OpenFile{key, 0, false, 0};
    return handle;
}

uint16_t SimPlatform::read_file(int16_t handle, uint8_t* buffer, uint16_t count) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return 0;
    OpenFile& f = it->second;
    // Counts every read on this handle from 0, failed ones included. A fault set at 1 thus fails
    // the second read only; the position has not moved, so a repeated read delivers the same
    // bytes.
    const int read_index = f.reads++;
    const auto fault = fail_read_at.find(f.path);
    if (fault != fail_read_at.end() && fault->second == read_index) return 0;
    const auto& content = files_[f.path];
    if (f.position >= static_cast<int64_t>(content.size())) return 0;
    const size_t available = content.size() - static_cast<size_t>(f.position);
    const size_t n = std::min<size_t>(available, count);
    std::memcpy(buffer, content.data() + f.position, n);
    f.position += static_cast<int64_t>(n);
    return static_cast<uint16_t>(n);
}

uint16_t SimPlatform::write_file(int16_t handle, const uint8_t* buffer, uint16_t count) {
    auto it = handles_.find(handle);
    if (it == handles_.end() || !it->second.writable) return 0;
    size_t n = count;
    // A negative disk_space means no limit. With 10 left, a write of 16 stores 10 and returns 10,
    // and the next one returns 0: the caller learns of a full disk from the short count.
    if (disk_space >= 0) {
        n = std::min<size_t>(n, static_cast<size_t>(disk_space));
        disk_space -= static_cast<int64_t>(n);
    }
    auto& content = files_[it->second.path];
    const size_t end = static_cast<size_t>(it->second.position) + n;
    // Grows the file only when the write passes its end; a gap left by seeking beyond the end is
    // filled with zeros.
    if (content.size() < end) content.resize(end);
    std::memcpy(content.data() + it->second.position, buffer, n);
    it->second.position = static_cast<int64_t>(end);
    return static_cast<uint16_t>(n);
}

int32_t SimPlatform::seek_file(int16_t handle, int32_t offset, uint8_t whence) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return 0;
    const int64_t size = static_cast<int64_t>(files_[it->second.path].size());
    int64_t base = 0;
    if (whence == 1) base = it->second.position;
    if (whence == 2) base = size;
    // The position cannot go below the start but may lie past the end, where read_file returns 0.
    it->second.position = std::max<int64_t>(0, base + offset);
    const int32_t result = static_cast<int32_t>(it->second.position);
    const auto shrink = shrink_after_size_check.find(it->second.path);
    // Imitates a file that gets shorter after its size was asked for. With 100 bytes and a shrink
    // to 60, a seek to the end returns 100, yet only 60 bytes can be read afterwards.
    if (whence == 2 && shrink != shrink_after_size_check.end()) {
        auto& content = files_[it->second.path];
        if (static_cast<int64_t>(content.size()) > shrink->second) content.resize(static_cast<size_t>(shrink->second));
    }
    return result;
}

namespace {

// The test's name as its runner passed it (ctest runs one test a process
// with --gtest_filter=NAME), for the names of kept jobs.
std::string running_test_name() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    std::string program;
    // The arguments in cmdline are separated by NUL bytes, hence the delimiter. The first gives
    // the program name without its directory; 15 is the length of "--gtest_filter=".
    while (std::getline(in, arg, '\0')) {
        if (program.empty()) program = arg.substr(arg.find_last_of('/') + 1);
        if (arg.rfind("--gtest_filter=", 0) == 0) return program + "." + arg.substr(15);
    }
    return program;
}

// With ZOK_KEEP_JOBS=DIR every file created on a simulated platform is kept
// there as it is when the platform ends, under the test's name and a running number: the
// jobs of one build can then be compared byte for byte with another's.
void keep_written_file(const std::string& path, const std::vector<uint8_t>& content) {
    const char* dir = std::getenv("ZOK_KEEP_JOBS");
    if (dir == nullptr || *dir == '\0') return;
    // Shared by all platforms of the process, so two that create the same path still get different
    // names.
    static int kept = 0;
    std::string name = running_test_name() + "." + std::to_string(++kept) + "." + path;
    // Makes one flat file name of it: path "D:\OUT\A.PS" ends up as "D__OUT_A.PS". The test name
    // is covered too, since a filter may contain '/' or '*'.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '*') c = '_';
    std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

}  // namespace

// A created file that was removed again is skipped. Bytes accepted by the ports are kept like
// files.
SimPlatform::~SimPlatform() {
    for (const std::string& path : created_)
        if (files_.count(path) != 0) keep_written_file(path, files_[path]);
    if (!serial_sent.empty()) keep_written_file("SERIAL", serial_sent);
    if (!parallel_sent.empty()) keep_written_file("PARALLEL", parallel_sent);
}

void SimPlatform::close_file(int16_t handle) { handles_.erase(handle); }

// The record carries only the search's number, low byte first; the position stays in searches_.
// Copies of a record therefore advance the same search. Once the names run out, the record is left
// untouched.
bool SimPlatform::fill_record(SearchRecord& record, uint16_t search_id) {
    Search& search = searches_[search_id];
    if (search.next >= search.names.size()) return false;
    const std::string& name = search.names[search.next++];
    std::memset(record.bytes, 0, sizeof record.bytes);
    record.bytes[0] = static_cast<uint8_t>(search_id & 0xFF);
    record.bytes[1] = static_cast<uint8_t>(search_id >> 8);
    record.bytes[2] = 0x5A;   // a record this platform filled
    // At most 12 characters go into the cleared 13-byte field, so the name stays NUL-terminated.
    std::memcpy(record.found_name(), name.c_str(), std::min<size_t>(name.size(), 12));
    return true;
}

bool SimPlatform::find_first(const char* pattern, uint8_t, SearchRecord& record) {
    const auto [directory, name_pattern] = split_directory(normalise(pattern));
    Search search;
    for (const auto& [path, content] : files_) {
        const auto [file_directory, name] = split_directory(path);
        if (file_directory == directory && name.size() <= 12 && wildcard_match(name_pattern, name)) {
            search.names.push_back(name);
        }
    }
    // Sorted so that results come in the same order on every run. The names are fixed at this
    // point: files added later do not turn up in find_next.
    std::sort(search.names.begin(), search.names.end());
    searches_.push_back(std::move(search));
    return fill_record(record, static_cast<uint16_t>(searches_.size() - 1));
}

bool SimPlatform::find_next(SearchRecord& record) {
    // Turns away a record without the mark fill_record sets, before its number is used as an
    // index.
    if (record.bytes[2] != 0x5A) return false;
    const uint16_t id = static_cast<uint16_t>(record.bytes[0] | (record.bytes[1] << 8));
    if (id >= searches_.size()) return false;
    return fill_record(record, id);
}

// Each arrival pairs a count of sent bytes with the byte that comes in once that many have gone
// out, which lets a test script replies. Only the front is examined, so an entry still waiting
// holds back those behind it.
void SimPlatform::deliver_arrivals() {
    while (!serial_arrivals.empty() && serial_arrivals.front().first <= serial_sent.size()) {
        serial_received.push_back(serial_arrivals.front().second);
        serial_arrivals.pop_front();
    }
}

uint16_t SimPlatform::serial_initialise(uint8_t, uint8_t) {
    uint8_t status = 0x60;
    if (!serial_init_statuses.empty()) {
        status = serial_init_statuses.front();
        serial_init_statuses.pop_front();
    }
    return static_cast<uint16_t>(status << 8);
}

uint16_t SimPlatform::serial_send(uint8_t, uint8_t c) {
    uint8_t status = 0x60;
    if (!serial_send_statuses.empty()) {
        status = serial_send_statuses.front();
        serial_send_statuses.pop_front();
    }
    // A byte that timed out is not recorded, so one sent again after a time-out appears once. It
    // also does not count towards the scripted arrivals.
    if ((status & kSerialTimeOut) == 0) serial_sent.push_back(c);
    return static_cast<uint16_t>((status << 8) | c);
}

uint16_t SimPlatform::serial_receive(uint8_t) {
    deliver_arrivals();
    // Every attempt costs a millisecond, so time passes for a caller polling here even when
    // clock_step_ms is 0.
    ++clock_;
    if (serial_received.empty()) return static_cast<uint16_t>(kSerialTimeOut << 8);
    const uint8_t c = serial_received.front();
    serial_received.pop_front();
    return static_cast<uint16_t>(0x6000 | c);
}

// Reports a waiting byte without taking it; serial_receive does that.
uint16_t SimPlatform::serial_status(uint8_t) {
    deliver_arrivals();
    const uint8_t status = static_cast<uint8_t>(0x60 | (serial_received.empty() ? 0 : kSerialReceivedReady));
    return static_cast<uint16_t>(status << 8);
}

uint8_t SimPlatform::parallel_print(uint8_t, uint8_t c) {
    uint8_t status = kParallelReady;
    if (!parallel_print_statuses.empty()) {
        status = parallel_print_statuses.front();
        parallel_print_statuses.pop_front();
    }
    // Any of these three bits means the byte was not taken. A status that merely lacks
    // kParallelNotBusy still records it.
    if ((status & (kParallelTimeOut | kParallelIoError | kParallelOutOfPaper)) == 0) parallel_sent.push_back(c);
    return status;
}

uint8_t SimPlatform::parallel_status(uint8_t) {
    if (parallel_statuses.empty()) return kParallelReady;
    const uint8_t status = parallel_statuses.front();
    parallel_statuses.pop_front();
    return status;
}

CriticalAnswer SimPlatform::critical_error(uint8_t error_class, uint16_t error_code, const uint8_t* device_header) {
    // The name fills the last 8 bytes of the 18-byte header, padded with blanks: "PRN" followed by
    // five blanks is logged as "PRN".
    std::string name(reinterpret_cast<const char*>(device_header + 10), 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    critical_calls.push_back({error_class, error_code, name});
    // With no scripted answer left the reply is fail, so a caller that repeats on retry comes to
    // an end.
    if (critical_answers.empty()) return CriticalAnswer::fail;
    const CriticalAnswer answer = critical_answers.front();
    critical_answers.pop_front();
    return answer;
}

// Time moves only when asked for, here or in serial_receive, so timed waits run the same in every
// test without real delay.
uint32_t SimPlatform::clock_ms() {
    clock_ += clock_step_ms;
    return clock_;
}

void SimPlatform::release_port(bool serial, uint8_t port) { released_ports.emplace_back(serial, port); }

}  // namespace zok
