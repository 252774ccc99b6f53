// A simulated DOS and BIOS for tests: files in memory, scripted ports and
// critical-error answers, and faults to inject where the real machine
// cannot be made to fail on cue. It reports what is still open, so tests can
// show that every file an operation opens is closed.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zok {

class SimPlatform : public Platform {
public:
    ~SimPlatform() override;  // keeps what the ports sent (see ZOK_KEEP_JOBS)
    // Files: DOS paths, any case; a path without a drive is on D:, the
    // current drive.
    void add_file(const std::string& dos_path, std::string content);
    void add_file(const std::string& dos_path, std::vector<uint8_t> content);
    bool has_file(const std::string& dos_path) const;
    std::string file_text(const std::string& dos_path) const;
    void remove_file(const std::string& dos_path);
    std::vector<std::string> file_names() const;

    // Faults.
    bool fail_allocation = false;
    bool fail_create = false;
    int64_t disk_space = -1;              // bytes that can still be written; -1 no limit
    std::map<std::string, int> fail_read_at;   // path -> index of the read that fails (0 first)
    // path -> size the file shrinks to once its size has been asked (a seek
    // from the end), as when another program cuts it while it is read.
    std::map<std::string, int64_t> shrink_after_size_check;

    // Ports.
    std::deque<uint8_t> parallel_statuses;   // answers of parallel_status, then kParallelReady
    std::deque<uint8_t> parallel_print_statuses;   // answers of parallel_print, then ready
    std::deque<uint8_t> serial_received;     // characters the printer sends
    std::deque<uint8_t> serial_init_statuses;     // line status of serial_initialise, then 0x60
    std::deque<uint8_t> serial_send_statuses;     // line status after send, then 0x60
    // Characters that arrive only after this many bytes have been sent, for
    // flow control between two bytes: {after_sent, character}.
    std::deque<std::pair<size_t, uint8_t>> serial_arrivals;
    std::vector<uint8_t> serial_sent;
    std::vector<uint8_t> parallel_sent;
    std::vector<std::pair<bool, uint8_t>> released_ports;
    static constexpr uint8_t kParallelReady = kParallelNotBusy | kParallelSelected;

    // Critical-error handler: answers in order (then fail); every call recorded.
    std::deque<CriticalAnswer> critical_answers;
    struct CriticalCall {
        uint8_t error_class;
        uint16_t error_code;
        std::string device_name;
    };
    std::vector<CriticalCall> critical_calls;

    int open_handle_count() const { return static_cast<int>(handles_.size()); }
    int outstanding_allocations() const { return allocations_; }
    uint32_t clock_step_ms = 1;

    // Platform.
    uint8_t* allocate_paragraphs(uint16_t paragraphs) override;
    void free_memory(uint8_t* block) override;
    int16_t create_file(const char* path) override;
    int16_t open_file(const char* path) override;
    uint16_t read_file(int16_t handle, uint8_t* buffer, uint16_t count) override;
    uint16_t write_file(int16_t handle, const uint8_t* buffer, uint16_t count) override;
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
    CriticalAnswer critical_error(uint8_t error_class, uint16_t error_code, const uint8_t* device_header) override;
    uint32_t clock_ms() override;
    void release_port(bool serial, uint8_t port) override;

    // DOS wildcard match of one name against a pattern, case-insensitive.
    static bool wildcard_match(const std::string& pattern, const std::string& name);
    static std::string normalise(const std::string& dos_path);

private:
    struct OpenFile {
        std::string path;
        int64_t position = 0;
        bool writable = false;
        int reads = 0;
    };
    struct Search {
        std::vector<std::string> names;
        size_t next = 0;
    };
    std::map<std::string, std::vector<uint8_t>> files_;
    std::map<int16_t, OpenFile> handles_;
    std::set<std::string> created_;  // the files create_file made
    std::vector<Search> searches_;
    int allocations_ = 0;
    uint32_t clock_ = 0;
    void deliver_arrivals();
    bool fill_record(SearchRecord& record, uint16_t search_id);
};

}  // namespace zok
