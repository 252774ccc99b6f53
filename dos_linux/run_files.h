// What the host learns of a run's files beyond the driver's view of them:
// the inputs no job may replace, the inputs the driver asked for and could
// not have, and output that did not reach its target.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace zok {

// Output that did not reach its target: a file or port whose writes failed,
// or a file that was deleted or replaced while the job was written to it.
struct OutputLoss {
    std::string target;            // "the file OUT.PS", "COM1 (tcp:host:9100)"
    std::string reason;            // "No space left on device"
    uint64_t bytes_delivered = 0;  // of the job, before the loss
};

// A file the driver asked for and could not have: its DOS name and why.
struct SkippedInput {
    std::string dos_name;   // "C:\\PICS\\GONE.EPS"
    std::string reason;     // "No such file or directory"
};

// The files a run reads (its script, the driver's configuration, prologue,
// fonts, pictures), by device and inode: no job may replace one of them.
class RunInputs {
public:
    void add(dev_t device, ino_t inode) { files_.insert({device, inode}); }
    // Adds the file at host_path when it exists.
    void add_path(const std::string& host_path);
    bool contains(dev_t device, ino_t inode) const { return files_.count({device, inode}) != 0; }
    // Whether the file at host_path (followed through links) is one of them.
    bool contains_path(const std::string& host_path) const;

private:
    std::set<std::pair<dev_t, ino_t>> files_;
};

}  // namespace zok
