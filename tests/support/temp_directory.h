// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes; and a scope that makes a directory
// the current one (the host's drive D:) while it lasts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zok::test {

class TempDirectory {
public:
    // The directory's name starts with the prefix, for finding what a
    // crashed test left behind.
    explicit TempDirectory(std::string_view prefix = "zok_test");
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string root() const { return path_.string(); }
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }
    // The host name of a file or directory under this one.
    std::string at(std::string_view relative) const { return (path_ / relative).string(); }

    // Writes the file, making the directories on its way.
    void file(std::string_view relative, std::string_view content = "x") const;
    void dir(std::string_view relative) const;
    // The bytes of a file under the directory; empty when there is none.
    std::string read(std::string_view relative) const;

private:
    std::filesystem::path path_;
};

class InDirectory {
public:
    explicit InDirectory(const std::filesystem::path& dir);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path saved_;
};

}  // namespace zok::test
