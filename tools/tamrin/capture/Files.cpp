#include "Capture.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

bool makeDirectories(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool store(Capturer& capturer, const std::string& file, const Bytes& bytes,
           const std::string& what)
{
    const std::string target = capturer.directory + "/" + file;
    const size_t slash = target.rfind('/');
    std::FILE* out = makeDirectories(target.substr(0, slash)) ? std::fopen(target.c_str(), "wb")
                                                              : nullptr;
    const bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out && std::fclose(out) != 0)
        return false;
    if (!ok) {
        capturer.fail(target, std::strerror(errno), "choose a directory that can be written");
        return false;
    }
    capturer.written.push_back({file, what});
    return true;
}

bool storeLink(Capturer& capturer, const std::string& file, const std::string& target,
               const std::string& what)
{
    const std::string path = capturer.directory + "/" + file;
    const bool made = makeDirectories(path.substr(0, path.rfind('/'))) &&
                      (unlink(path.c_str()) == 0 || errno == ENOENT) &&
                      symlink(target.c_str(), path.c_str()) == 0;
    if (!made) {
        capturer.fail(path, std::strerror(errno), "choose a directory that can be written");
        return false;
    }
    capturer.written.push_back({file, what});
    return true;
}

// A sparse image of `size` bytes (at least up to the last record) holding the records.
bool storeSparse(Capturer& capturer, const std::string& file, uint64_t size,
                 const Sectors& records, const std::string& what)
{
    const std::string target = capturer.directory + "/" + file;
    for (const auto& record : records)
        size = std::max(size, record.first * SectorSize + SectorSize);
    const int fd = makeDirectories(target.substr(0, target.rfind('/')))
                       ? open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
    bool ok = fd >= 0 && ftruncate(fd, off_t(size)) == 0;
    for (size_t i = 0; ok && i < records.size(); ++i)
        ok = pwrite(fd, records[i].second.data(), SectorSize, off_t(records[i].first * SectorSize)) ==
             ssize_t(SectorSize);
    int error = errno;
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        capturer.fail(target, std::strerror(error),
                      "choose a directory that can be written, on a file system with sparse files");
        return false;
    }
    capturer.written.push_back({file, what});
    return true;
}
