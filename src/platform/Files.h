#pragma once
// The few file operations that the standard library does not offer: an append-only file with one
// write per record and an explicit flush to the device, and a file's creation time. Any thread;
// one AppendFile is used by one thread at a time.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tether {

class AppendFile {
  public:
    AppendFile() = default;
    ~AppendFile() { Close(); }
    AppendFile(AppendFile&& other) noexcept : _fd(other._fd) { other._fd = -1; }
    AppendFile& operator=(AppendFile&& other) noexcept {
        if (this != &other) {
            Close();
            _fd = other._fd;
            other._fd = -1;
        }
        return *this;
    }

    // Opens (creating it when absent) for appending. False with Error() set when it cannot.
    bool Open(const std::string& path) {
        Close();
        _fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (_fd < 0) _error = std::strerror(errno);
        return _fd >= 0;
    }
    bool IsOpen() const { return _fd >= 0; }
    // Whether the file is empty or its last byte is a line feed.
    bool EndsWithLineFeed() const {
        struct stat info {};
        if (_fd < 0 || ::fstat(_fd, &info) != 0 || info.st_size == 0) return true;
        char last = 0;
        return ::pread(_fd, &last, 1, info.st_size - 1) == 1 && last == '\n';
    }
    // One write() for the whole record unless the kernel takes it in parts.
    bool Write(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t written = ::write(_fd, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                _error = std::strerror(errno);
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }
    // Flushes the data to the device.
    bool Sync() { return _fd >= 0 && ::fdatasync(_fd) == 0; }
    void Close() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }
    const std::string& Error() const { return _error; }

  private:
    int _fd = -1;
    std::string _error;
};

// Creation ("birth") time of a file in nanoseconds since the epoch, or its last change where the
// file system keeps no birth time; -1 when the file cannot be read.
inline std::int64_t FileCreationTimeNs(const std::string& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return -1;
    const struct statx_timestamp& at =
        (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

}  // namespace tether
