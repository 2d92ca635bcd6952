/*
 * Ties a scratch folder to the life of an object, which hands out paths inside it.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.

#include <filesystem>
#include <random>
#include <string>

namespace tether::test {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "tether-test") {
        std::random_device device;
        // create_directories accepts a folder that already exists, so the two random numbers are
        // what keeps runs apart.
        _path = std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(device()) + std::to_string(device()));
        std::filesystem::create_directories(_path);
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken its own rights away from the folder, which would block the
        // removal. The error code keeps the destructor from throwing.
        std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(_path, ec);
    }
    // A copy would remove the same folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return _path; }
    std::string File(const std::string& name) const { return (_path / name).string(); }

  private:
    std::filesystem::path _path;
};

}  // namespace tether::test
