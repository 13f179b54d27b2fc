#include "platform/machine/FileTree.h"

#include "platform/machine/Text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tamrin::platform::machine {

namespace {

constexpr unsigned long IdentifyRequest = 0x030D; // HDIO_GET_IDENTITY
constexpr size_t IdentifySize = 512;

// An open file of the directory, read where the descriptor's position says.
class File final : public Device {
public:
    File(int fd, std::string identify) : fd_(fd), identify_(std::move(identify)) {}
    ~File() override { ::close(fd_); }

    ssize_t readAt(uint64_t position, void* buffer, size_t count) override
    {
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
        std::memcpy(argument, identify_.data(), IdentifySize);
        return 0;
    }

private:
    int fd_;
    std::string identify_; // empty: the request fails
};

// The identify data beside a device image, or the empty text.
std::string identifyData(const std::string& image)
{
    const std::string path = image + ".identify";
    std::string bytes;
    if (!readFile(path, bytes))
        return std::string();
    if (bytes.size() != IdentifySize) {
        complain(path, 0, "expected the 512 bytes of ATA identify data; the request fails");
        return std::string();
    }
    return bytes;
}

// The sources served: the devices of other parts are not files.
bool servedPath(const std::string& path)
{
    if (path == "/dev/mem" || path == "/dev/ipmi")
        return false;
    return path.compare(0, 6, "/proc/") == 0 || path.compare(0, 5, "/dev/") == 0;
}

} // namespace

FileTree::FileTree(const std::string& directory) : directory_(directory) {}

bool FileTree::locate(const std::string& path, std::string& local) const
{
    if (!servedPath(path))
        return false;
    // Only plain names: no step may leave the directory.
    std::istringstream steps(path);
    std::string step;
    local = directory_;
    while (std::getline(steps, step, '/')) {
        if (step.empty() || step == ".")
            continue;
        if (step == "..")
            return false;
        local += "/" + step;
    }
    return exists(local);
}

bool FileTree::open(const std::string& path, std::shared_ptr<Device>& device, int& error)
{
    std::string local;
    if (!locate(path, local))
        return false;
    const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return true;
    }
    device = std::make_shared<File>(fd, path.compare(0, 5, "/dev/") == 0 ? identifyData(local) : "");
    return true;
}

bool FileTree::openDirectory(const std::string& path, int& error)
{
    std::string local;
    if (!locate(path, local))
        return false;
    struct stat status;
    error = ::stat(local.c_str(), &status) != 0 ? errno : S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    return true;
}

} // namespace tamrin::platform::machine
