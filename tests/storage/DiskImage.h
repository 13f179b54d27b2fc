// Raw disk images with boot records written byte by byte, as partitioning tools lay
// them out: the master boot record and the chain of extended boot records.
#ifndef TAMRIN_TEST_DISK_IMAGE_H
#define TAMRIN_TEST_DISK_IMAGE_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace support {

struct TableEntry {
    uint8_t type = 0;
    uint32_t start = 0; // sectors
    uint32_t size = 0;
};

// Writes `bytes` at byte `offset` of the image at `path`.
inline void poke(const std::string& path, uint64_t offset, const std::string& bytes)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(offset));
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

// The `length` bytes at byte `offset` of the image at `path`.
inline std::string peek(const std::string& path, uint64_t offset, size_t length)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(std::streamoff(offset));
    std::string bytes(length, '\0');
    file.read(&bytes[0], std::streamsize(length));
    return bytes;
}

class DiskImage {
public:
    // A sparse image of `bytes` at `path`.
    DiskImage(const std::string& path, uint64_t bytes) : path_(path)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc);
        std::filesystem::resize_file(path, bytes);
    }

    // The boot record at `sector` with up to four table entries.
    void bootRecord(uint64_t sector, const std::vector<TableEntry>& entries) const
    {
        std::string record(66, '\0');
        for (size_t i = 0; i < entries.size(); ++i) {
            record[16 * i + 4] = char(entries[i].type);
            for (int b = 0; b < 4; ++b) {
                record[16 * i + 8 + b] = char(entries[i].start >> (8 * b));
                record[16 * i + 12 + b] = char(entries[i].size >> (8 * b));
            }
        }
        record[64] = char(0x55);
        record[65] = char(0xAA);
        poke(path_, sector * 512 + 446, record);
    }

private:
    std::string path_;
};

} // namespace support

#endif
