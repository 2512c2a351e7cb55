// Mounts for tests of file-system faults: a file system full after one page,
// one with room but few files, one without a free inode, or a folder bound
// read-only over itself.
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>

namespace zkv::test {

namespace fs = std::filesystem;

enum class MountKind {
    FullAfterOnePage, // a tmpfs of a single page: the first file fills it
    FewFiles,         // a tmpfs of 200 KiB that takes 16 files, its folder one of them
    NoInodeLeft,      // a tmpfs whose one inode is its root: no file can be made
    ReadOnly,         // the folder itself, bound read-only over itself
};

// A mount seen only by this test process and the tools it starts, undone when
// the object goes. The first one moves the process into a mount namespace of
// its own, so nothing outside ever sees these mounts.
class PrivateMount {
public:
    PrivateMount(const fs::path& at, MountKind kind) : at_(at) {
        if (!ownNamespace()) {
            error_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return;
        }
        if (kind == MountKind::FullAfterOnePage || kind == MountKind::NoInodeLeft) {
            mounted_ =
                ::mount("zkv-test", at.c_str(), "tmpfs", 0,
                        kind == MountKind::NoInodeLeft ? "size=1m,nr_inodes=1" : "size=4k") == 0;
        } else if (kind == MountKind::FewFiles) {
            mounted_ = ::mount("zkv-test", at.c_str(), "tmpfs", 0, "size=200k,nr_inodes=16") == 0;
        } else {
            mounted_ = ::mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
            if (mounted_ && ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                    nullptr) != 0) {
                const int failure = errno;
                ::umount2(at.c_str(), MNT_DETACH);
                errno = failure;
                mounted_ = false;
            }
        }
        if (!mounted_) {
            error_ = std::string("cannot mount at ") + at.string() + ": " + std::strerror(errno);
        }
    }
    ~PrivateMount() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    static bool ownNamespace() {
        static const bool done = ::unshare(CLONE_NEWNS) == 0 &&
                                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return done;
    }

    fs::path at_;
    bool mounted_ = false;
    std::string error_;
};

} // namespace zkv::test
