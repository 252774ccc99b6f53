// Temporary files and directories: made in $TMPDIR (else /tmp), readable
// and writable by their owner alone, never inherited by programs run.
#pragma once

#include <string>
#include <string_view>

#include "posix/descriptor.h"

namespace zok::posix {

// $TMPDIR when it is set and not empty, else /tmp.
std::string temporary_directory();

// A new file NAME-XXXXXX of the temporary directory (mode 0600), open for
// reading and writing, its path in *path. Not open (errno set) when none
// can be made.
Descriptor make_temporary_file(std::string_view name, std::string* path);
// The same file with its name removed at once: it is gone when closed.
Descriptor make_nameless_temporary_file(std::string_view name);

// A new directory NAME-XXXXXX of the temporary directory (mode 0700),
// removed with everything in it when this ends. path() is empty (errno
// set) when none could be made.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view name);
    ~TemporaryDirectory();
    TemporaryDirectory(TemporaryDirectory&& other) noexcept;
    TemporaryDirectory& operator=(TemporaryDirectory&& other) noexcept;
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // Removes it now, with everything in it; path() is empty after.
    void remove();

private:
    std::string path_;
};

// A temporary file used by its name (another program writes it): made
// empty and closed at once, removed when this ends.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string_view name);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace zok::posix
