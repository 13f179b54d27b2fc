#include "Capture.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool readFile(tamrin::platform::Platform& machine, const char* path, Bytes& bytes, int& error)
{
    const int fd = machine.open(path, O_RDONLY);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bytes.clear();
    unsigned char buffer[65536];
    ssize_t got;
    while ((got = machine.read(fd, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    error = got < 0 ? errno : 0;
    machine.close(fd);
    return got == 0;
}

// --- The machine directory written ------------------------------------------------------
//
// root runs the capture, often into a directory that others can reach. Nothing written
// follows a link or lands in a directory the capture did not make: the path is walked a
// directory at a time without following links, the capture fills a temporary directory
// of its own beside DIR (0700, files 0600, each made anew relative to its directory's
// descriptor), and renames it to DIR only when every file is whole on disk.

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closes and says whether the close succeeded (a delayed write error shows here).
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names of a relative path's steps.
std::vector<std::string> stepsOf(const std::string& path)
{
    std::vector<std::string> steps;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at && path.compare(at, slash - at, ".") != 0)
            steps.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return steps;
}

// The directory `path`, reached one step at a time from the root or the working
// directory, refusing every link on the way.
Descriptor walk(const std::string& path)
{
    Descriptor at(::open(path.compare(0, 1, "/") == 0 ? "/" : ".", DirectoryFlags));
    for (const std::string& step : stepsOf(path)) {
        if (at.get() < 0)
            break;
        at = Descriptor(::openat(at.get(), step.c_str(), DirectoryFlags));
    }
    return at;
}

// Whether the directory `name` of `parent` holds nothing.
bool empty(int parent, const char* name)
{
    const int fd = ::openat(parent, name, DirectoryFlags);
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!listing) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool nothing = true;
    while (const dirent* entry = ::readdir(listing))
        nothing = nothing && (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0);
    ::closedir(listing);
    return nothing;
}

// Why an existing DIR is not one to capture into, or null when it may be replaced: an
// empty directory of the caller's own that no one else may write.
const char* refusal(int parent, const char* name)
{
    struct stat status;
    if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? nullptr : std::strerror(errno);
    if (S_ISLNK(status.st_mode))
        return "is a symbolic link";
    if (!S_ISDIR(status.st_mode))
        return "exists and is not a directory";
    if (status.st_uid != ::geteuid())
        return "is a directory of another user";
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return "is a directory that others may write";
    if (!empty(parent, name))
        return "is not empty";
    return nullptr;
}

// Makes a directory of the caller's own with a name no one could have foreseen.
bool makeTemporary(int parent, const std::string& base, std::string& name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned seed = unsigned(::getpid()) ^ unsigned(std::time(nullptr));
    Descriptor random(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char bytes[8] = {};
        if (random.get() < 0 || ::read(random.get(), bytes, sizeof bytes) != ssize_t(sizeof bytes))
            for (unsigned char& byte : bytes)
                byte = static_cast<unsigned char>(rand_r(&seed));
        name = "." + base + ".capture-";
        for (unsigned char byte : bytes)
            name += letters[byte % (sizeof letters - 1)];
        if (::mkdirat(parent, name.c_str(), 0700) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// Removes what the capture made below `fd` (its own directory: nothing there is followed).
void removeContents(int fd)
{
    const int copy = ::dup(fd);
    DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing) {
        if (copy >= 0)
            ::close(copy);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& name : names) {
        if (::unlinkat(fd, name.c_str(), 0) == 0 || errno != EISDIR)
            continue;
        const Descriptor below(::openat(fd, name.c_str(), DirectoryFlags));
        if (below.get() >= 0)
            removeContents(below.get());
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
}

// The directory of the capture that `steps` lead to, made as needed; -1 with errno.
Descriptor makeSteps(const Capturer& capturer, const std::vector<std::string>& steps)
{
    Descriptor at(::dup(capturer.output.top));
    for (const std::string& step : steps) {
        if (at.get() < 0)
            break;
        if (::mkdirat(at.get(), step.c_str(), 0700) != 0 && errno != EEXIST)
            return Descriptor();
        at = Descriptor(::openat(at.get(), step.c_str(), DirectoryFlags));
    }
    return at;
}

// The directory of `file` within the capture, made as needed.
Descriptor directoryOf(const Capturer& capturer, const std::string& file)
{
    std::vector<std::string> steps = stepsOf(file);
    steps.pop_back();
    return makeSteps(capturer, steps);
}

// Tells the capture which of its files failed and why; nothing of it is kept then.
bool failed(Capturer& capturer, const std::string& file, int error, const char* advice)
{
    capturer.output.failed = true;
    capturer.fail(capturer.directory + "/" + file, std::strerror(error), advice);
    return false;
}

constexpr const char* Writable = "choose a directory that can be written";

bool writeAll(int fd, const unsigned char* bytes, size_t count, off_t at)
{
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, bytes, count, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes += n;
        count -= size_t(n);
        at += n;
    }
    return true;
}

// Makes `file` anew in the capture and lets `fill` write it; then it must reach the disk
// and close. On failure the capture is told which file and why, and is not kept.
template <typename Fill>
bool writeFile(Capturer& capturer, const std::string& file, const std::string& what, const char* advice,
               Fill fill)
{
    const Descriptor folder = directoryOf(capturer, file);
    const std::string name = stepsOf(file).back();
    Descriptor out(folder.get() < 0 ? -1
                                    : ::openat(folder.get(), name.c_str(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const bool written = out.get() >= 0 && fill(out.get()) && ::fsync(out.get()) == 0;
    const int error = errno;
    const bool closed = out.get() >= 0 && out.close();
    if (!written || !closed)
        return failed(capturer, file, written ? errno : error, advice);
    capturer.written.push_back({file, what});
    return true;
}

} // namespace

bool openCapture(Capturer& capturer)
{
    std::string path = capturer.directory;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const char* problem = nullptr;
    if (base.empty() || base == "." || base == "..")
        problem = "names no new directory";
    Descriptor above = problem ? Descriptor() : walk(parent);
    if (!problem && above.get() < 0)
        problem = errno == ELOOP || errno == ENOTDIR ? "its path leads through a symbolic link or a file"
                                                     : std::strerror(errno);
    if (!problem)
        problem = refusal(above.get(), base.c_str());
    std::string temporary;
    if (!problem && !makeTemporary(above.get(), base, temporary))
        problem = std::strerror(errno);
    Descriptor top = problem ? Descriptor() : Descriptor(::openat(above.get(), temporary.c_str(), DirectoryFlags));
    if (!problem && top.get() < 0)
        problem = std::strerror(errno);
    if (problem) {
        std::fprintf(stderr, "tamrin: %s: %s; capture makes a new directory, or fills an empty one "
                             "of your own that only you may write\n",
                     capturer.directory.c_str(), problem);
        return false;
    }
    capturer.output = {above.release(), top.release(), base, temporary, false};
    return true;
}

bool closeCapture(Capturer& capturer)
{
    Capturer::Output& output = capturer.output;
    bool kept = !output.failed && ::fsync(output.top) == 0 &&
                ::renameat(output.parent, output.temporary.c_str(), output.parent, output.name.c_str()) == 0;
    if (!kept && !output.failed)
        capturer.fail(capturer.directory, std::strerror(errno), Writable);
    if (kept)
        kept = ::fsync(output.parent) == 0 || errno == EINVAL; // some file systems cannot
    else {
        removeContents(output.top);
        ::unlinkat(output.parent, output.temporary.c_str(), AT_REMOVEDIR);
    }
    ::close(output.top);
    ::close(output.parent);
    output.top = output.parent = -1;
    return kept;
}

bool store(Capturer& capturer, const std::string& file, const Bytes& bytes,
           const std::string& what)
{
    return writeFile(capturer, file, what, Writable,
                     [&](int fd) { return writeAll(fd, bytes.data(), bytes.size(), 0); });
}

bool storeDirectory(Capturer& capturer, const std::string& directory)
{
    return makeSteps(capturer, stepsOf(directory)).get() >= 0 || failed(capturer, directory, errno, Writable);
}

// The link is made, never followed: every write below walks real directories alone.
bool storeLink(Capturer& capturer, const std::string& file, const std::string& target,
               const std::string& what)
{
    const Descriptor folder = directoryOf(capturer, file);
    if (folder.get() < 0 || ::symlinkat(target.c_str(), folder.get(), stepsOf(file).back().c_str()) != 0)
        return failed(capturer, file, errno, Writable);
    capturer.written.push_back({file, what});
    return true;
}

// A sparse image of `size` bytes (at least up to the last record) holding the records.
bool storeSparse(Capturer& capturer, const std::string& file, uint64_t size,
                 const Sectors& records, const std::string& what)
{
    for (const auto& record : records)
        size = std::max(size, record.first * SectorSize + SectorSize);
    return writeFile(capturer, file, what,
                     "choose a directory that can be written, on a file system with sparse files", [&](int fd) {
                         if (::ftruncate(fd, off_t(size)) != 0)
                             return false;
                         for (const auto& record : records)
                             if (!writeAll(fd, record.second.data(), SectorSize, off_t(record.first * SectorSize)))
                                 return false;
                         return true;
                     });
}
