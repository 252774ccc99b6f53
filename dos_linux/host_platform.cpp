#include "dos_linux/host_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "dos_linux/job_file.h"
#include "posix/file_kind.h"
#include "posix/io.h"

namespace zok {

namespace {

// Search state in the 21 platform bytes of the search record.
constexpr uint8_t kSearchMark[4] = {'Z', 'O', 'K', 's'};
constexpr int kStateMark = 0;        // 4 bytes: a search of a HostPlatform
constexpr int kStateOwner = 4;       // 4 bytes: which HostPlatform
constexpr int kStateSlot = 8;        // 1 byte: slot of its search table
constexpr int kStateGeneration = 9;  // 4 bytes: the search in that slot
constexpr int kStateNext = 13;       // 4 bytes: index of the next match
constexpr int kFoundAttribute = 21;
constexpr int kFoundTime = 22;
constexpr int kFoundDate = 24;
constexpr int kFoundSize = 26;
constexpr uint8_t kAttributeReadOnly = 0x01;
constexpr uint8_t kAttributeArchive = 0x20;

// Several platforms may live side by side (tests); each knows its own
// search records by its number.
std::atomic<uint32_t> next_owner_id{1};

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}
void put16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// DOS packs a time as hours·2048 + minutes·32 + seconds/2 and a date as
// (year − 1980)·512 + month·32 + day; earlier times show as 1 January 1980.
void put_dos_time(uint8_t* record, std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    if (t.tm_year < 80) {
        t = std::tm{};
        t.tm_year = 80;
        t.tm_mday = 1;
    }
    int year = t.tm_year - 80 > 127 ? 127 : t.tm_year - 80;
    put16(record + kFoundTime, static_cast<uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2));
    put16(record + kFoundDate, static_cast<uint16_t>(year << 9 | (t.tm_mon + 1) << 5 | t.tm_mday));
}

}  // namespace

HostPlatform::HostPlatform() : ports_(last_error_), policy_(std::make_unique<GiveUpPolicy>()) {
    for (int& fd : handles_) fd = -1;
    owner_id_ = next_owner_id++;
    ports_.set_run_inputs(&inputs_);
}

// A job's file still open when the platform ends was never closed by its
// job: it is cut short, and not given its name.
HostPlatform::~HostPlatform() {
    for (int16_t handle = 0; handle < kHandleTableSize; ++handle) {
        if (files_[handle].output) files_[handle].failed = true;
        close_file(handle);
    }
}

void HostPlatform::set_critical_error_policy(std::unique_ptr<CriticalErrorPolicy> policy) {
    policy_ = policy ? std::move(policy) : std::make_unique<GiveUpPolicy>();
}

int HostPlatform::open_handle_count() const {
    int n = 0;
    for (int fd : handles_)
        if (fd >= 0) ++n;
    return n;
}

// ---- Memory -------------------------------------------------------------

uint8_t* HostPlatform::allocate_paragraphs(uint16_t paragraphs) {
    std::size_t bytes = static_cast<std::size_t>(paragraphs) * 16;
    auto block = std::make_unique<uint8_t[]>(bytes == 0 ? 1 : bytes);
    uint8_t* p = block.get();
    blocks_.emplace(p, std::move(block));
    return p;
}

void HostPlatform::free_memory(uint8_t* block) { blocks_.erase(block); }

// ---- Files --------------------------------------------------------------

int* HostPlatform::descriptor(int16_t handle) {
    if (handle < kFirstFileHandle || handle >= kHandleTableSize || handles_[handle] < 0) return nullptr;
    return &handles_[handle];
}

namespace {

bool clear_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

// A job's file: never written through a symbolic link, never a FIFO (which
// would hold the job until a reader came), never an input of the run. A
// plain file is written unnamed and given its name when the job is closed
// whole (see job_file.h); a device is written as it is.
int HostPlatform::open_output(const std::string& host, std::string* why, OpenFile& file) {
    struct stat st;
    const bool exists = ::lstat(host.c_str(), &st) == 0;
    if (exists) {
        if (S_ISLNK(st.st_mode)) {
            *why = "it is a symbolic link, which a job is not written through";
            return -1;
        }
        const posix::FileKind kind = posix::file_kind(host);
        if (kind == posix::FileKind::fifo || kind == posix::FileKind::socket) {
            *why = "it is not a plain file";
            return -1;
        }
        if (inputs_.contains(st.st_dev, st.st_ino)) {
            *why = "it is an input of this run, which a job does not replace";
            return -1;
        }
    }
    if (!exists || S_ISREG(st.st_mode)) {
        // A file that may not be written is not replaced either.
        if (exists && ::access(host.c_str(), W_OK) != 0) {
            *why = std::strerror(errno);
            return -1;
        }
        UnnamedFile unnamed = create_unnamed_beside(host, why);
        file.unnamed = unnamed.fd >= 0;
        file.hidden_path = unnamed.hidden_path;
        return unnamed.fd;
    }
    const int fd =
        ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        *why = errno == ELOOP ? "it is a symbolic link, which a job is not written through" : std::strerror(errno);
        return -1;
    }
    const posix::FileKind kind = posix::descriptor_kind(fd);
    if (kind == posix::FileKind::missing || kind == posix::FileKind::fifo || kind == posix::FileKind::socket ||
        !clear_nonblocking(fd)) {
        ::close(fd);
        *why = "it is not a plain file";
        return -1;
    }
    return fd;
}

// A job closed whole takes its name; one that lost output, or whose name
// has meanwhile become an input of the run, is not named at all.
void HostPlatform::name_job_file(int fd, OpenFile& file) {
    UnnamedFile unnamed{fd, file.hidden_path};
    struct stat st;
    if (!file.failed && ::lstat(file.host_path.c_str(), &st) == 0 && inputs_.contains(st.st_dev, st.st_ino))
        note_lost_file(fd, file, "an input of this run now has its name, which a job does not replace");
    std::string why;
    if (!file.failed && !give_name(unnamed, file.host_path, &why))
        note_lost_file(fd, file, "cannot give the job its name: " + why);
    if (file.failed) discard_unnamed(unnamed);
}

std::string HostPlatform::hidden_name_of_job_file(const std::string& host_path) const {
    for (const OpenFile& file : files_)
        if (file.unnamed && file.host_path == host_path) return file.hidden_path;
    return "";
}

// A file the driver reads: a plain file below 2 GiB, so that its size and
// every offset fit the driver's 32-bit values and no read can wait for ever.
int HostPlatform::open_input(const std::string& host, std::string* why, int64_t* size) {
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    struct stat st;
    std::string refusal;
    if (::fstat(fd, &st) != 0)
        refusal = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        refusal = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        refusal = "it is not a plain file (a FIFO or a device)";
    else if (st.st_size > kLargestInputFile)
        refusal = "it is 2 GiB or larger";
    else if (!clear_nonblocking(fd))
        refusal = std::strerror(errno);
    if (!refusal.empty()) {
        ::close(fd);
        *why = refusal;
        return -1;
    }
    inputs_.add(st.st_dev, st.st_ino);
    *size = st.st_size;
    return fd;
}

namespace {

// "OUT.PS as all.ps": a file the job names, written where -o sends it.
// The job's file as messages name it: its DOS name, and where it lands when
// that is not a file of that name.
std::string name_for_target(const char* dos_path, const std::string& target) {
    const std::string name = dos_path ? dos_path : "";
    if (target.empty()) return name;
    return name + " as " + (target == "-" ? "standard output" : target);
}

}  // namespace

int16_t HostPlatform::free_handle() const {
    int16_t handle = kFirstFileHandle;
    while (handle < kHandleTableSize && handles_[handle] >= 0) ++handle;
    return handle;
}

// A created file that goes to the run's one target instead of its name: a
// descriptor given by the host (a print filter's standard output), standard
// output, or a host file that takes every job of the run.
int16_t HostPlatform::create_at_target(const char* dos_path) {
    const CreatedFileTarget& target = *created_file_target_;
    const std::string what = "cannot create " + name_for_target(dos_path, target.path) + ": ";
    const int16_t handle = free_handle();
    if (handle == kHandleTableSize) {
        last_error_ = what + std::strerror(EMFILE);
        return 0;
    }
    std::string why;
    const int fd = target.fd >= 0 ? ::fcntl(target.fd, F_DUPFD_CLOEXEC, 0) : ports_.open_run_file(target.path, &why);
    if (fd < 0) {
        last_error_ = what + (why.empty() ? std::strerror(errno) : why);
        return 0;
    }
    handles_[handle] = fd;
    files_[handle] = OpenFile{name_for_target(dos_path, target.path), "", true, false, 0, 0, 0, false, "",
                              target.fd >= 0 ? "" : target.path};
    gathers_[handle] = std::make_unique<WriteGather>();
    return handle;
}

int16_t HostPlatform::open_host(const char* dos_path, bool create) {
    std::string name = dos_path ? dos_path : "";
    std::string what = (create ? "cannot create " : "cannot open ") + name + ": ";
    auto fail = [&](const std::string& why) -> int16_t {
        last_error_ = what + why;
        if (!create) skipped_inputs_.push_back({name, why});
        return 0;
    };
    std::string why;
    std::optional<std::string> host = paths_.resolve(name, &why);
    if (!host) return fail(why);
    const int16_t handle = free_handle();
    if (handle == kHandleTableSize) return fail(std::strerror(EMFILE));
    int64_t size = 0;
    OpenFile opened{name, *host, create, false, 0, 0, 0, false, "", ""};
    const int fd = create ? open_output(*host, &why, opened) : open_input(*host, &why, &size);
    if (fd < 0) return fail(why);
    if (!create) opened.read_limit = size;
    handles_[handle] = fd;
    files_[handle] = opened;
    if (create) gathers_[handle] = std::make_unique<WriteGather>();
    return handle;
}

int16_t HostPlatform::create_file(const char* path) {
    if (created_file_target_) return create_at_target(path);
    return open_host(path, true);
}

int16_t HostPlatform::open_file(const char* path) { return open_host(path, false); }

uint16_t HostPlatform::read_file(int16_t handle, uint8_t* buffer, uint16_t count) {
    int* fd = descriptor(handle);
    if (fd == nullptr) return 0;
    if (gathers_[handle]) commit_file(handle);   // a created file reads what was written
    // A file that grows while it is read is read as far as it reached at open.
    const OpenFile& file = files_[handle];
    if (!file.output) {
        const off_t at = ::lseek(*fd, 0, SEEK_CUR);
        const int64_t left = at < 0 ? 0 : file.read_limit - at;
        if (left <= 0) return 0;
        if (left < count) count = static_cast<uint16_t>(left);
    }
    uint16_t done = 0;
    while (done < count) {
        const ssize_t n = posix::read_some(*fd, buffer + done, count - done);
        if (n <= 0) break;
        done = static_cast<uint16_t>(done + n);
    }
    return done;
}

// The bytes that reached a job's own plain file are its size (it was
// emptied at create); a device, or a file that takes every job of the run,
// took what was counted as written.
void HostPlatform::note_lost_file(int fd, OpenFile& file, const std::string& reason) {
    if (file.failed) return;
    file.failed = true;
    struct stat st;
    const bool plain = fd >= 0 && !file.host_path.empty() && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const uint64_t delivered = plain ? static_cast<uint64_t>(st.st_size) : file.written;
    output_losses_.push_back({"the file " + file.dos_name, reason, delivered});
}

uint16_t HostPlatform::write_file(int16_t handle, const uint8_t* buffer, uint16_t count) {
    int* fd = descriptor(handle);
    if (fd == nullptr) return 0;
    // After a failed write nothing more is written: the job would have a
    // hole where the lost bytes were.
    OpenFile& file = files_[handle];
    if (file.failed) return 0;
    WriteGather* gather = gathers_[handle].get();
    const std::size_t gathered_before = gather != nullptr ? gather->gathered() : 0;
    errno = 0;
    const bool taken = gather != nullptr ? gather->add(*fd, buffer, count) : write_fully(*fd, buffer, count) == count;
    if (!taken) {
        note_lost_file(*fd, file, errno != 0 ? std::strerror(errno) : "it took no more bytes");
        return 0;
    }
    // What a gather holds has not reached the file yet: counted once written.
    file.written += gather != nullptr ? gathered_before + count - gather->gathered() : count;
    return count;
}

bool HostPlatform::commit_file(int16_t handle) {
    int* fd = descriptor(handle);
    if (fd == nullptr) return false;
    WriteGather* gather = gathers_[handle].get();
    if (gather == nullptr || files_[handle].failed) return true;
    const std::size_t gathered = gather->gathered();
    errno = 0;
    if (gather->flush(*fd)) {
        files_[handle].written += gathered;
        return true;
    }
    note_lost_file(*fd, files_[handle], errno != 0 ? std::strerror(errno) : "it took no more bytes");
    return false;
}

int32_t HostPlatform::seek_file(int16_t handle, int32_t offset, uint8_t whence) {
    int* fd = descriptor(handle);
    if (fd == nullptr || whence > 2) return -1;
    // Gathered bytes belong before the new position.
    commit_file(handle);
    static constexpr int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t at = ::lseek(*fd, offset, kWhence[whence]);
    return at < 0 || at > kLargestInputFile ? -1 : static_cast<int32_t>(at);
}

// A job's file that is gone from its name (deleted, or another file put in
// its place) while the job was written is lost as surely as a failed write.
void HostPlatform::check_file_kept(int fd, OpenFile& file) {
    struct stat held, named;
    if (file.host_path.empty() || ::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return;
    if (held.st_nlink == 0 || ::stat(file.host_path.c_str(), &named) != 0 || named.st_ino != held.st_ino ||
        named.st_dev != held.st_dev)
        note_lost_file(fd, file, "it was deleted or replaced while the job was written");
}

void HostPlatform::close_file(int16_t handle) {
    int* fd = descriptor(handle);
    if (fd == nullptr) return;
    commit_file(handle);
    gathers_[handle].reset();
    OpenFile& file = files_[handle];
    if (file.output && !file.unnamed) check_file_kept(*fd, file);
    if (file.unnamed) name_job_file(*fd, file);
    std::string why;
    if (!file.run_file_path.empty() && !file.failed && !ports_.publish_run_file(file.run_file_path, &why))
        note_lost_file(*fd, file, why);
    if (::close(*fd) != 0 && file.output && errno != EINTR) note_lost_file(-1, file, std::strerror(errno));
    *fd = -1;
    file = OpenFile{};
}

std::vector<SkippedInput> HostPlatform::take_skipped_inputs() { return std::exchange(skipped_inputs_, {}); }

std::vector<OutputLoss> HostPlatform::take_output_losses() {
    std::vector<OutputLoss> losses = std::exchange(output_losses_, {});
    for (OutputLoss& loss : ports_.take_losses()) losses.push_back(std::move(loss));
    return losses;
}

// ---- Searches -----------------------------------------------------------

// The driver searches with attribute 3 only: every regular file is found,
// directories never.
bool HostPlatform::find_first(const char* pattern, uint8_t /*attributes*/, SearchRecord& record) {
    // A new search in the same record ends the one it held; otherwise take a
    // free slot, or the one left unused longest.
    uint32_t slot = kSearchSlots;
    if (std::memcmp(record.bytes + kStateMark, kSearchMark, 4) == 0 && get32(record.bytes + kStateOwner) == owner_id_ &&
        record.bytes[kStateSlot] < kSearchSlots &&
        searches_[record.bytes[kStateSlot]].generation == get32(record.bytes + kStateGeneration))
        slot = record.bytes[kStateSlot];
    for (uint32_t i = 0; slot == kSearchSlots && i < kSearchSlots; ++i)
        if (!searches_[i].active) slot = i;
    if (slot == kSearchSlots) {
        slot = 0;
        for (uint32_t i = 1; i < kSearchSlots; ++i)
            if (searches_[i].last_used < searches_[slot].last_used) slot = i;
    }
    Search& search = searches_[slot];
    search.generation = ++search_generation_;
    search.active = true;
    search.matches = paths_.find(pattern ? pattern : "");
    note_matches_not_plain(pattern ? pattern : "");
    std::memset(record.bytes, 0, sizeof record.bytes);
    std::memcpy(record.bytes + kStateMark, kSearchMark, 4);
    put32(record.bytes + kStateOwner, owner_id_);
    record.bytes[kStateSlot] = static_cast<uint8_t>(slot);
    put32(record.bytes + kStateGeneration, search.generation);
    return deliver(search, 0, record);
}

// A name the search leaves out for being a FIFO or a device (a prologue or
// configuration file that is none) is said, with what it is, as a file the
// driver goes on without.
void HostPlatform::note_matches_not_plain(const char* pattern) {
    for (const DosFoundFile& f : paths_.find_not_plain(pattern))
        skipped_inputs_.push_back({f.name, "it is " + f.kind + ", not a plain file"});
}

bool HostPlatform::find_next(SearchRecord& record) {
    if (std::memcmp(record.bytes + kStateMark, kSearchMark, 4) != 0 || get32(record.bytes + kStateOwner) != owner_id_)
        return false;
    uint8_t slot = record.bytes[kStateSlot];
    if (slot >= kSearchSlots) return false;
    Search& search = searches_[slot];
    if (!search.active || search.generation != get32(record.bytes + kStateGeneration)) return false;
    return deliver(search, get32(record.bytes + kStateNext), record);
}

bool HostPlatform::deliver(Search& search, uint32_t index, SearchRecord& record) {
    std::memset(record.bytes + kFoundAttribute, 0, SearchRecord::kSize - kFoundAttribute);
    if (index >= search.matches.size()) {
        search.active = false;
        search.matches.clear();
        return false;
    }
    const DosFoundFile& f = search.matches[index];
    record.bytes[kFoundAttribute] = static_cast<uint8_t>(kAttributeArchive | (f.read_only ? kAttributeReadOnly : 0));
    put_dos_time(record.bytes, f.modified);
    put32(record.bytes + kFoundSize, f.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(f.size));
    std::memcpy(record.found_name(), f.name.data(), f.name.size());  // at most 12, NUL behind
    put32(record.bytes + kStateNext, index + 1);
    search.last_used = ++search_clock_;
    return true;
}

// ---- Ports and the critical-error handler ----------------------------------

uint16_t HostPlatform::serial_initialise(uint8_t port, uint8_t parameters) {
    return ports_.serial_initialise(port, parameters);
}
uint16_t HostPlatform::serial_send(uint8_t port, uint8_t c) { return ports_.serial_send(port, c); }
uint16_t HostPlatform::serial_receive(uint8_t port) { return ports_.serial_receive(port); }
uint16_t HostPlatform::serial_status(uint8_t port) { return ports_.serial_status(port); }
uint8_t HostPlatform::parallel_print(uint8_t port, uint8_t c) { return ports_.parallel_print(port, c); }
uint8_t HostPlatform::parallel_status(uint8_t port) { return ports_.parallel_status(port); }
void HostPlatform::release_port(bool serial, uint8_t port) { ports_.release(serial, port); }
bool HostPlatform::port_failed(bool serial, uint8_t port) { return ports_.failed(serial, port); }

CriticalAnswer HostPlatform::critical_error(uint8_t error_class, uint16_t error_code, const uint8_t* device_header) {
    // A port refused because its job is to be rendered stays refused: nobody
    // is asked, and the open fails with that reason.
    if (ports_.last_open_refused_for_rendering()) return CriticalAnswer::fail;
    // Counted answers (retry:N) count within one job.
    if (ports_.jobs_started() != policy_jobs_seen_) {
        policy_jobs_seen_ = ports_.jobs_started();
        policy_->reset();
    }
    return policy_->decide(error_class, error_code, device_header_name(device_header));
}

uint32_t HostPlatform::clock_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

}  // namespace zok
