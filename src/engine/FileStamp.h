#pragma once
// What a file was like on disk when it was read (modification time and size), so that a cache
// of parsed files can tell when to read one again. Any thread.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

namespace tether {

struct FileStamp {
    std::filesystem::path path;
    std::int64_t modifiedNs = -1;  // -1: the file could not be read
    std::int64_t size = -1;

    bool operator==(const FileStamp&) const = default;
    bool StillCurrent() const;
};

inline FileStamp StampOf(const std::filesystem::path& path) {
    FileStamp stamp{path};
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        stamp.modifiedNs =
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        stamp.size = static_cast<std::int64_t>(info.st_size);
    }
    return stamp;
}

inline bool FileStamp::StillCurrent() const {
    return StampOf(path) == *this;
}

}  // namespace tether
