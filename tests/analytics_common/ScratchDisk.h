#pragma once
// A small tmpfs mounted for one test: a disk that can be filled or made read-only. Needs root
// (root ignores permission bits, so a read-only mount is the only read-only folder it sees);
// Error() says why there is none.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace tether::test {

class ScratchDisk {
  public:
    ScratchDisk(const std::filesystem::path& where, std::string size)
        : _where(where), _options("size=" + std::move(size)) {
        std::filesystem::create_directories(_where);
        if (geteuid() != 0) {
            _error = "not running as root";
        } else if (mount("tmpfs", _where.c_str(), "tmpfs", 0, _options.c_str()) != 0) {
            _error = std::strerror(errno);
        }
    }
    ~ScratchDisk() {
        if (_error.empty()) umount2(_where.c_str(), MNT_DETACH);
    }
    ScratchDisk(const ScratchDisk&) = delete;
    ScratchDisk& operator=(const ScratchDisk&) = delete;

    const std::string& Error() const { return _error; }
    const std::filesystem::path& Path() const { return _where; }
    bool SetReadOnly(bool readOnly) {
        unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return mount(nullptr, _where.c_str(), nullptr, flags, _options.c_str()) == 0;
    }

  private:
    std::filesystem::path _where;
    std::string _options;
    std::string _error;
};

}  // namespace tether::test
