// The driver's DOS, BIOS and machine services on Linux: DOS names on the host
// file system (DosPaths), files through POSIX with a DOS-sized handle table,
// memory from the heap, the ports on real devices, sockets, files or standard
// output (HostPorts), and the critical-error handler's answer from a policy.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dos_linux/dos_paths.h"
#include "dos_linux/host_ports.h"
#include "dos_linux/not_ready.h"
#include "platform/platform.h"
#include "dos_linux/run_files.h"
#include "dos_linux/write_gather.h"

namespace zok {

class HostPlatform : public Platform {
public:
    // The largest file the driver may read: DOS sizes and offsets are 32-bit
    // signed values to it.
    static constexpr int64_t kLargestInputFile = 0x7FFFFFFF;

    // DOS's default table of 20 handles, of which 0..4 are the standard
    // devices: the driver gets 5..19.
    static constexpr int kHandleTableSize = 20;
    static constexpr int kFirstFileHandle = 5;

    HostPlatform();
    ~HostPlatform() override;
    HostPlatform(const HostPlatform&) = delete;
    HostPlatform& operator=(const HostPlatform&) = delete;

    DosPaths& paths() { return paths_; }
    HostPorts& ports() { return ports_; }
    // Answers the critical-error handler's question; gives up (saying
    // nothing) until one is set.
    void set_critical_error_policy(std::unique_ptr<CriticalErrorPolicy> policy);
    // Every file the driver creates (the job's output file; it creates no
    // other) is target instead of the DOS name it asked for: a host path,
    // emptied by the first job of the run and added to by later ones as a
    // port's file is, or "-" for standard output. The driver's bytes are the
    // same; only where they land changes.
    void send_created_files_to_file(std::string target) {
        created_file_target_ = target == "-" ? CreatedFileTarget{"-", STDOUT_FILENO} : CreatedFileTarget{std::move(target), -1};
    }

    // Every file the driver creates is written to descriptor fd instead,
    // whatever its name (a print filter sends the job to standard output);
    // -1, the default, creates files as they are named. Files opened for
    // reading are not affected.
    void send_created_files_to(int fd) {
        if (fd >= 0) created_file_target_ = CreatedFileTarget{"", fd};
    }

    // Why the last create, open, port open or connection failed, for the
    // user ("cannot create OUT.PS: Permission denied"); empty when none did.
    const std::string& last_error() const { return last_error_; }
    // The hidden name under which the job's own file for host_path is
    // written until it is closed ("" when it has none: unnamed, or not open).
    std::string hidden_name_of_job_file(const std::string& host_path) const;
    void clear_last_error() { last_error_.clear(); }

    // The files of this run that a job may not replace; every file the
    // driver opens for reading is added.
    RunInputs& inputs() { return inputs_; }
    // Files that the driver's opens for reading could not have, and output
    // lost (to files and ports), since they were last taken; each taken
    // once. The C entry takes them after every call and hands them to the
    // embedder with the driver's own reports.
    bool has_news() const { return !skipped_inputs_.empty() || !output_losses_.empty() || ports_.has_losses(); }
    std::vector<SkippedInput> take_skipped_inputs();
    std::vector<OutputLoss> take_output_losses();

    int open_handle_count() const;
    int allocated_block_count() const { return static_cast<int>(blocks_.size()); }

    uint8_t* allocate_paragraphs(uint16_t paragraphs) override;
    void free_memory(uint8_t* block) override;

    int16_t create_file(const char* path) override;
    int16_t open_file(const char* path) override;
    uint16_t read_file(int16_t handle, uint8_t* buffer, uint16_t count) override;
    // Writes to a created file are gathered into blocks of 64 KiB; a block
    // that fails to reach the file fails the write that filled it, and
    // commit_file writes the rest and reports whether it arrived.
    uint16_t write_file(int16_t handle, const uint8_t* buffer, uint16_t count) override;
    bool commit_file(int16_t handle) override;
    int32_t seek_file(int16_t handle, int32_t offset, uint8_t whence) override;
    void close_file(int16_t handle) override;
    bool find_first(const char* pattern, uint8_t attributes, SearchRecord& record) override;
    bool find_next(SearchRecord& record) override;

    uint16_t serial_initialise(uint8_t port, uint8_t parameters) override;
    uint16_t serial_send(uint8_t port, uint8_t c) override;
    uint16_t serial_receive(uint8_t port) override;
    uint16_t serial_status(uint8_t port) override;
    uint8_t parallel_print(uint8_t port, uint8_t c) override;
    uint8_t parallel_status(uint8_t port) override;
    void release_port(bool serial, uint8_t port) override;
    bool port_failed(bool serial, uint8_t port) override;

    CriticalAnswer critical_error(uint8_t error_class, uint16_t error_code, const uint8_t* device_header) override;

    uint32_t clock_ms() override;

private:
    // A search lives in a slot of a small table; the search record holds the
    // slot, its generation (so a stale record finds nothing) and the place
    // of the next match.
    static constexpr int kSearchSlots = 16;
    struct Search {
        uint32_t generation = 0;
        bool active = false;
        uint32_t last_used = 0;
        std::vector<DosFoundFile> matches;
    };

    // What the platform knows of each open file beyond its descriptor.
    struct OpenFile {
        std::string dos_name;
        std::string host_path;
        bool output = false;
        bool failed = false;  // a write failed: nothing more is written
        uint64_t written = 0;
        int64_t read_limit = 0;  // the size at open: reads stop there
        int64_t read_so_far = 0;
        // A job's own file, unnamed until it is closed whole (its hidden
        // name meanwhile, where the file system needs one).
        bool unnamed = false;
        std::string hidden_path{};
        // A file sent to the run's one target file (-o): named there when
        // the job is closed whole.
        std::string run_file_path{};
    };

    int16_t open_host(const char* dos_path, bool create);
    int open_output(const std::string& host, std::string* why, OpenFile& file);
    void name_job_file(int fd, OpenFile& file);
    int open_input(const std::string& host, std::string* why, int64_t* size);
    void note_lost_file(int fd, OpenFile& file, const std::string& reason);
    void note_matches_not_plain(const char* pattern);
    void check_file_kept(int fd, OpenFile& file);
    int16_t create_at_target(const char* dos_path);
    int16_t free_handle() const;
    int* descriptor(int16_t handle);
    bool deliver(Search& search, uint32_t index, SearchRecord& record);

    // last_error_ comes first: ports_ reports into it.
    std::string last_error_;
    DosPaths paths_;
    HostPorts ports_;
    std::unique_ptr<CriticalErrorPolicy> policy_;
    // Where every created file goes instead of its name: a descriptor of
    // the host's (path empty, or "-" for standard output), else the host
    // file path.
    struct CreatedFileTarget {
        std::string path;
        int fd = -1;
    };
    std::optional<CreatedFileTarget> created_file_target_;
    uint32_t policy_jobs_seen_ = 0;
    int handles_[kHandleTableSize];
    OpenFile files_[kHandleTableSize];
    RunInputs inputs_;
    std::vector<SkippedInput> skipped_inputs_;
    std::vector<OutputLoss> output_losses_;
    std::unique_ptr<WriteGather> gathers_[kHandleTableSize];   // created files only
    std::unordered_map<uint8_t*, std::unique_ptr<uint8_t[]>> blocks_;
    Search searches_[kSearchSlots];
    uint32_t owner_id_ = 0;
    uint32_t search_generation_ = 0;
    uint32_t search_clock_ = 0;
};

}  // namespace zok
