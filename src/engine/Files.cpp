/*
 * Wraps POSIX calls for appending to a file, syncing one by path, reading its creation time and
 * locking a folder between processes. An AppendFile pairs a descriptor with a size held in memory:
 * Open sets both, Write and Truncate keep the size in step, and Size answers without a system
 * call. Failures come back as return values, in several places with the errno text beside them.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tether {

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        Close();
        _fd = other._fd;
        _size = other._size;
        // One object owns the descriptor. Left in both, it would be closed twice, perhaps after
        // the number had gone to another file.
        other._fd = -1;
    }
    return *this;
}

bool AppendFile::Open(const std::string& path) {
    Close();
    _size = 0;
    // Most opens make a new file: trying that first spares the stat for the size.
    _fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (_fd >= 0) return true;
    if (errno == EEXIST) {
        _fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        struct stat info {};
        if (_fd >= 0 && ::fstat(_fd, &info) != 0) {
            _error = std::strerror(errno);
            Close();
            return false;
        }
        // Write counts on from here, so an existing file must start at its real length. If the
        // second open failed, info is still zero and the next check reports the error.
        _size = static_cast<std::int64_t>(info.st_size);
    }
    if (_fd < 0) _error = std::strerror(errno);
    return _fd >= 0;
}

bool AppendFile::EndsWithLineFeed() const {
    // Nothing before the end means no unfinished line.
    if (_fd < 0 || _size == 0) return true;
    char last = 0;
    return ::pread(_fd, &last, 1, _size - 1) == 1 && last == '\n';
}

bool AppendFile::Write(std::string_view bytes) {
    // A write may take only part: of 100 bytes with 60 taken, the loop goes on with 40. After a
    // failure _size still counts what did get written.
    while (!bytes.empty()) {
        ssize_t written = ::write(_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            _error = std::strerror(errno);
            return false;
        }
        _size += written;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::int64_t AppendFile::Size() const {
    return _fd >= 0 ? _size : -1;
}

bool AppendFile::Truncate(std::int64_t size) {
    if (_fd < 0 || ::ftruncate(_fd, size) != 0) return false;
    // O_APPEND puts the next write at the new end, so no seek is needed.
    _size = size;
    return true;
}

bool AppendFile::Sync() {
    return _fd >= 0 && ::fdatasync(_fd) == 0;
}

void AppendFile::Close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
}

bool SyncFile(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file that does not exist has nothing to sync, which counts as success.
        if (errno == ENOENT) return true;
        error = std::strerror(errno);
        return false;
    }
    bool synced = ::fdatasync(fd) == 0;
    if (!synced) error = std::strerror(errno);
    ::close(fd);
    return synced;
}

std::int64_t FileCreationTimeNs(const std::string& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return -1;
    // A file system that keeps no birth time leaves its bit out of the mask; the modification time
    // stands in.
    const struct statx_timestamp& at =
        (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

FolderLock::Outcome FolderLock::Lock(const std::string& folder) {
    Unlock();
    _holderPid = 0;
    _error.clear();
    std::string path = folder + "/" + FILE_NAME;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        _error = std::strerror(errno);
        return Outcome::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept at once, as the calls below may overwrite errno.
        int error = errno;
        if (error == EWOULDBLOCK) {
            // A holder that has only just taken the lock writes its id a moment later.
            for (int attempt = 0; attempt < 50 && _holderPid <= 0; ++attempt) {
                if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // At most 31 bytes are read, so a zero is left to end the text for strtol.
                char text[32] = {};
                if (::pread(fd, text, sizeof text - 1, 0) > 0)
                    _holderPid = std::strtol(text, nullptr, 10);
            }
        } else {
            _error = std::strerror(error);
        }
        ::close(fd);
        return error == EWOULDBLOCK ? Outcome::Held : Outcome::Failed;
    }
    // The holder's id for the next one to ask; the lock, not the text, is what excludes. Always
    // the same width, so that one write replaces the last holder's whole.
    char pid[24];
    int size = std::snprintf(pid, sizeof pid, "%-20ld\n", static_cast<long>(::getpid()));
    if (::pwrite(fd, pid, static_cast<std::size_t>(size), 0) != size) {
        // The lock is held even if the id could not be written, so the outcome is still Locked.
        _error = std::strerror(errno);
    }
    _fd = fd;
    return Outcome::Locked;
}

// Closing the descriptor is what releases the flock.
void FolderLock::Unlock() {
    if (_fd < 0) return;
    // The text stays: a reader that finds no lock held ignores it.
    ::close(_fd);
    _fd = -1;
}

}  // namespace tether
