#pragma once
// The few file operations that the standard library does not offer: an append-only file with one
// write per record and an explicit flush to the device, and a file's creation time. The engine
// implements them on POSIX. Any thread; one AppendFile is used by one thread at a time.

#include <cstdint>
#include <string>
#include <string_view>

namespace tether {

class AppendFile {
  public:
    AppendFile() = default;
    ~AppendFile() { Close(); }
    AppendFile(AppendFile&& other) noexcept : _fd(other._fd), _size(other._size) { other._fd = -1; }
    AppendFile& operator=(AppendFile&& other) noexcept;

    // Opens (creating it when absent) for appending. False with Error() set when it cannot.
    // A file it creates costs no stat: its size is known to be 0.
    bool Open(const std::string& path);
    bool IsOpen() const { return _fd >= 0; }
    // Whether the file is empty or its last byte is a line feed.
    bool EndsWithLineFeed() const;
    // One write() for the whole record unless the kernel takes it in parts.
    bool Write(std::string_view bytes);
    // The file's size in bytes, or -1 when it is not open. Kept from the size at opening plus this
    // handle's writes, so it asks the kernel nothing (the file has one writer).
    std::int64_t Size() const;
    // Cuts the file back to size bytes (what a failed write left past them goes).
    bool Truncate(std::int64_t size);
    // Flushes the data to the device.
    bool Sync();
    void Close();
    const std::string& Error() const { return _error; }

  private:
    int _fd = -1;
    std::int64_t _size = 0;
    std::string _error;
};

// Flushes the data of a file that is no longer open for writing to the device (through a
// descriptor of its own, so that no writer has to keep one open until then). A file that is gone
// needs no flush: true. False with error set when it cannot.
bool SyncFile(const std::string& path, std::string& error);

// An exclusive lock on a folder, for one process at a time: flock on a lock file in it, which
// also holds the process id of its holder so that a second process can say who has it. The lock
// goes with the object, or with the process however it ends. Two objects in one process exclude
// each other too.
class FolderLock {
  public:
    static constexpr const char* FILE_NAME = "tether.lock";

    FolderLock() = default;
    ~FolderLock() { Unlock(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    enum class Outcome {
        Locked,  // this object holds the lock
        Held,    // another holds it: HolderPid() says which process, 0 when it cannot be told
        Failed,  // no lock file could be made (Error() says why)
    };
    Outcome Lock(const std::string& folder);
    void Unlock();
    bool IsLocked() const { return _fd >= 0; }
    long HolderPid() const { return _holderPid; }
    const std::string& Error() const { return _error; }

  private:
    int _fd = -1;
    long _holderPid = 0;
    std::string _error;
};

// Creation ("birth") time of a file in nanoseconds since the epoch, or its last change where the
// file system keeps no birth time; -1 when the file cannot be read.
std::int64_t FileCreationTimeNs(const std::string& path);

}  // namespace tether
