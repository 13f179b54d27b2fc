/*
 * Serves paths under /proc, /sys and /dev from a directory on disk and from derived files held in
 * memory. Opening looks among the derived names first, then has locate() follow the path inside
 * the directory and gives back a Device. Listing merges both sources, while resolvePath() tries
 * the directory before the derived names. Throughout, ENOENT from locate() means the path is
 * declined, and other errors are claimed and reported.
 */
#include "platform/machine/FileTree.h"

#include "platform/machine/Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tamrin::platform::machine {

namespace {

constexpr unsigned long IdentifyRequest = 0x030D; // HDIO_GET_IDENTITY
constexpr size_t IdentifySize = 512;
constexpr int MostLinks = 40; // the kernel's limit on the links of one lookup

// An open file of the directory, read where the descriptor's position says.
class File final : public Device {
public:
    // Takes over `fd`, which the destructor closes.
    File(int fd, std::string identify) : fd_(fd), identify_(std::move(identify)) {}
    ~File() override { ::close(fd_); }

    ssize_t readAt(uint64_t position, void* buffer, size_t count) override
    {
        // pread leaves the descriptor's own offset alone, so the position passed in is the one
        // that counts.
        return ::pread(fd_, buffer, count, off_t(position));
    }

    int ioctl(unsigned long request, void* argument) override
    {
        if (request != IdentifyRequest)
            return Device::ioctl(request, argument);
        if (identify_.empty()) {
            errno = EINVAL; // what a drive without identify data answers
            return -1;
        }
        // identify_ holds exactly 512 bytes here, since identifyData() returns that size or
        // nothing. The caller's buffer must have room for them.
        std::memcpy(argument, identify_.data(), IdentifySize);
        return 0;
    }

private:
    int fd_;
    std::string identify_; // empty: the request fails
};

// A derived directory: it opens, as on Linux, but reads fail.
class Folder final : public Device {
public:
    ssize_t readAt(uint64_t, void*, size_t) override
    {
        errno = EISDIR;
        return -1;
    }
};

// The identify data beside a device image, or the empty text.
std::string identifyData(const std::string& image)
{
    const std::string path = image + ".identify";
    std::string bytes;
    if (!readFile(path, 4 * KiB, bytes))
        return std::string();
    if (bytes.size() != IdentifySize) {
        complain(path, 0, "expected the 512 bytes of ATA identify data; the request fails");
        return std::string();
    }
    return bytes;
}

bool under(const std::string& path, const char* root)
{
    const size_t length = std::strlen(root);
    // The character after the root must end the name: "/dev" and "/dev/sda" are under "/dev",
    // "/devices" is not.
    return path.compare(0, length, root) == 0 && (path.size() == length || path[length] == '/');
}

// The kernel's trees that the directory stands for.
bool servedTree(const std::string& path)
{
    return under(path, "/proc") || under(path, "/sys") || under(path, "/dev");
}

// The names of a path's steps, without empty ones and ".".
std::deque<std::string> stepsOf(const std::string& path)
{
    std::deque<std::string> steps;
    std::istringstream words(path);
    std::string step;
    while (std::getline(words, step, '/'))
        if (!step.empty() && step != ".")
            steps.push_back(step);
    return steps;
}

template <typename Steps> std::string joined(const Steps& steps)
{
    if (steps.empty())
        return "/";
    std::string path;
    for (const std::string& step : steps)
        path += "/" + step;
    return path;
}

// The sources served, by absolute path: the devices of other parts are not files.
// Repeated slashes and "." name the same path, as on Linux.
bool servedPath(const std::string& path)
{
    // Joining the steps first means "/dev//mem" is excluded like "/dev/mem". A ".." is still in
    // place here, so "/proc/../etc" passes; locate() checks the tree again once the path is
    // resolved.
    const std::string named = joined(stepsOf(path));
    return path.compare(0, 1, "/") == 0 && servedTree(named) && named != "/dev/mem" &&
           named != "/dev/ipmi";
}

// `path` with "." and ".." taken by their names alone; false when it climbs above the root.
bool lexical(const std::string& path, std::string& normal)
{
    // "/proc/self/../cpuinfo" becomes "/proc/cpuinfo" without looking at the disk. Links are not
    // followed, so the result serves to look up derived names, not files of the directory.
    std::vector<std::string> kept;
    for (const std::string& step : stepsOf(path)) {
        if (step != "..") {
            kept.push_back(step);
            continue;
        }
        if (kept.empty())
            return false;
        kept.pop_back();
    }
    normal = joined(kept);
    return true;
}

bool readLink(const std::string& local, std::string& target, int& error)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(local.c_str(), buffer, sizeof buffer);
    // readlink cuts a long target without an error, so a completely filled buffer is treated as
    // too long.
    if (length < 0 || size_t(length) >= sizeof buffer) {
        error = length < 0 ? errno : ENAMETOOLONG;
        return false;
    }
    target.assign(buffer, size_t(length));
    return true;
}

} // namespace

FileTree::FileTree(const std::string& directory, std::map<std::string, std::string> derived)
    : directory_(directory), derivedFiles_(std::move(derived))
{
    // Registers each folder above a derived file with the name it contains. "/proc/bus/pci" puts
    // "pci" in "/proc/bus" and "bus" in "/proc", then stops, so the root gets no entry. Lookups
    // use the output of lexical(), so keys must be absolute paths in that normal form.
    for (const auto& file : derivedFiles_) {
        std::string path = file.first;
        for (size_t slash = path.rfind('/'); slash != 0 && slash != std::string::npos;
             slash = path.rfind('/')) {
            derivedFolders_[path.substr(0, slash)].insert(path.substr(slash + 1));
            path.resize(slash);
        }
    }
}

// Follows links by hand because the kernel would take an absolute target from the host's root
// instead of the directory. `done` holds steps already found to be no links, `pending` those still
// to walk. If /sys/class/net/eth0 links to "../../devices/eth0", `done` shrinks from sys, class,
// net to sys, and the result is /sys/devices/eth0.
bool FileTree::resolve(const std::string& path, std::string& resolved, int& error) const
{
    std::vector<std::string> done;
    std::deque<std::string> pending = stepsOf(path);
    int links = 0;
    while (!pending.empty()) {
        const std::string step = pending.front();
        pending.pop_front();
        if (step == "..") {
            if (done.empty()) { // above the machine's root: out of the directory
                error = ENOENT;
                return false;
            }
            // `done` contains no links, so dropping its last step reaches the real parent, as the
            // kernel does.
            done.pop_back();
            continue;
        }
        const std::string local = directory_ + (done.empty() ? "" : joined(done)) + "/" + step;
        struct stat status;
        if (::lstat(local.c_str(), &status) != 0) {
            error = errno;
            return false;
        }
        if (!S_ISLNK(status.st_mode)) {
            // Only the last step may be something other than a directory.
            if (!pending.empty() && !S_ISDIR(status.st_mode)) {
                error = ENOTDIR;
                return false;
            }
            done.push_back(step);
            continue;
        }
        std::string target;
        // Counted over the whole lookup, so links that point at each other end in ELOOP at the
        // 41st.
        if (++links > MostLinks) {
            error = ELOOP;
            return false;
        }
        if (!readLink(local, target, error))
            return false;
        // The link's own name was never added to `done`, so a relative target continues from the
        // folder that holds the link.
        if (target.compare(0, 1, "/") == 0)
            done.clear(); // from the machine's root, as on the machine itself
        const std::deque<std::string> more = stepsOf(target);
        // The target's steps go ahead of the rest of the path, which is then walked from where the
        // link led.
        pending.insert(pending.begin(), more.begin(), more.end());
    }
    resolved = joined(done);
    return true;
}

bool FileTree::locate(const std::string& path, std::string& local, std::string& resolved,
                      int& error) const
{
    // A path outside the served trees leaves this value, which callers read as "not ours". `local`
    // is filled on success alone, and listDirectory() relies on that.
    error = ENOENT;
    if (!servedPath(path) || !resolve(path, resolved, error))
        return false;
    if (!servedTree(resolved)) { // a link to the directory's own files, say
        error = ENOENT;
        return false;
    }
    local = directory_ + resolved;
    error = 0;
    return true;
}

bool FileTree::open(const std::string& path, std::shared_ptr<Device>& device, int& error)
{
    std::string normal;
    // A derived file hides one of the same name in the directory.
    if (servedPath(path) && lexical(path, normal)) {
        const auto file = derivedFiles_.find(normal);
        if (file != derivedFiles_.end()) {
            device = std::make_shared<HeldBytes>(file->second);
            return true;
        }
        if (derivedFolders_.count(normal)) {
            device = std::make_shared<Folder>();
            return true;
        }
    }
    std::string local, resolved;
    // ENOENT leaves the path to other parts; an error such as ELOOP is claimed, with no device
    // set.
    if (!locate(path, local, resolved, error))
        return error != ENOENT;
    // A FIFO or a device in the directory would block or never end: only files (read by
    // range, never whole) and directories (which open, as on Linux) are served.
    const int fd = openRegular(local, true);
    if (fd < 0) {
        error = errno;
        return true;
    }
    // The resolved path decides, so a link elsewhere that leads to a device image gets its
    // identify data too, read from beside the image itself.
    device = std::make_shared<File>(fd, under(resolved, "/dev") ? identifyData(local) : "");
    return true;
}

bool FileTree::openDirectory(const std::string& path, int& error)
{
    std::string normal;
    if (servedPath(path) && lexical(path, normal)) {
        if (derivedFolders_.count(normal)) {
            error = 0;
            return true;
        }
        if (derivedFiles_.count(normal)) {
            error = ENOTDIR;
            return true;
        }
    }
    std::string local, resolved;
    if (!locate(path, local, resolved, error))
        return error != ENOENT;
    struct stat status;
    error = ::stat(local.c_str(), &status) != 0 ? errno : S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    return true;
}

bool FileTree::listDirectory(const std::string& path, std::vector<std::string>& names, int& error)
{
    std::string normal;
    const std::set<std::string>* derived = nullptr;
    if (servedPath(path) && lexical(path, normal)) {
        const auto folder = derivedFolders_.find(normal);
        if (folder != derivedFolders_.end())
            derived = &folder->second;
    }
    std::string local, resolved;
    DIR* listing = locate(path, local, resolved, error) ? ::opendir(local.c_str()) : nullptr;
    // A filled `local` with no listing means opendir failed, so errno is its reason; otherwise the
    // error from locate() stands.
    if (!listing && local.size())
        error = errno;
    // A derived folder is listed even if the directory lacks it or cannot open it.
    if (!listing && !derived)
        return error != ENOENT;
    // The caller's vector may already hold names; duplicates are looked for only among those added
    // from here on.
    const size_t first = names.size();
    while (const dirent* entry = listing ? ::readdir(listing) : nullptr)
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    if (listing)
        ::closedir(listing);
    // A name present both on disk and among the derived ones is listed once.
    if (derived)
        for (const std::string& name : *derived)
            if (std::find(names.begin() + long(first), names.end(), name) == names.end())
                names.push_back(name);
    error = 0;
    return true;
}

bool FileTree::resolvePath(const std::string& path, std::string& resolved, int& error)
{
    std::string local;
    if (locate(path, local, resolved, error))
        return true;
    std::string normal;
    // A derived path need not exist on disk, so ENOENT is not final here. Other errors, such as
    // ENOTDIR, are reported without trying the derived names.
    if (error == ENOENT && servedPath(path) && lexical(path, normal) &&
        (derivedFiles_.count(normal) || derivedFolders_.count(normal))) {
        resolved = normal;
        error = 0;
        return true;
    }
    return error != ENOENT;
}

} // namespace tamrin::platform::machine
