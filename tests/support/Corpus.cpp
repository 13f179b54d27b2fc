/*
 * Finds the corpus files, turns each into the bytes a simulated machine and dmidecode need, and
 * runs shell commands for their output. A path from the sorted list is read with slurp, and its
 * bytes go to machineOf, which tells dumps from bare tables by their first characters.
 */
#include "support/Corpus.h"

#include "support/Smbios.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace support {

fs::path smbiosCorpus()
{
    const char* override = std::getenv("TAMRIN_CORPUS");
    return override ? fs::path(override) / "smbios" : fs::path(TAMRIN_SOURCE_DIR) / "../shared/corpus/smbios";
}

std::vector<fs::path> smbiosCorpusFiles()
{
    std::vector<fs::path> files;
    if (!fs::is_directory(smbiosCorpus()))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(smbiosCorpus()))
        if (entry.is_regular_file() && entry.path().filename() != "README.md")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string slurp(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::optional<std::string> output(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string text;
    char chunk[512];
    size_t count;
    while ((count = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, count);
    // Text already read is dropped when the command exits with an error, so partial output is
    // never taken for an answer.
    return pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

bool haveDmidecode() { return output("dmidecode --version >/dev/null 2>&1").has_value(); }

namespace {

// The number of structures in a raw table, as far as its bytes go.
uint16_t countStructures(const std::string& table)
{
    uint16_t count = 0;
    size_t at = 0;
    // A structure is a formatted part, whose length is its second byte, then texts closed by two
    // zero bytes. A length of 4 followed directly by two zeros puts the next structure 6 bytes on.
    while (at + 4 <= table.size()) {
        ++count;
        size_t end = at + uint8_t(table[at + 1]);
        while (end + 1 < table.size() && (table[end] || table[end + 1]))
            ++end;
        at = end + 2;
    }
    return count;
}

void fixChecksum(std::string& bytes, size_t from, size_t count, size_t at)
{
    bytes[at] = 0;
    unsigned sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += uint8_t(bytes[i]);
    // Makes the covered bytes add up to 0 modulo 256: a sum of 0x130 gives 0xD0.
    bytes[at] = char(-sum & 0xFF);
}

} // namespace

CorpusMachine machineOf(const std::string& file)
{
    if (file.compare(0, 4, "_SM_") == 0) {
        std::string patched = file;
        // The table address changes, so both checksums must follow. The outer one comes last,
        // because its range includes the inner checksum at 0x15.
        patched.replace(0x18, 4, le32(32));
        fixChecksum(patched, 0x10, 15, 0x15);
        fixChecksum(patched, 0, uint8_t(patched[5]), 4);
        return {file, patched};
    }
    if (file.compare(0, 4, "_SM3") == 0 || file.compare(0, 5, "_DMI_") == 0)
        return {file, file};
    const std::string table = dump(smEntryPoint(32, uint16_t(file.size()), countStructures(file)), file);
    return {table, table};
}

} // namespace support
