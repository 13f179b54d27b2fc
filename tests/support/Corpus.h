// Real machines' SMBIOS tables from the shared corpus, and dmidecode, the independent
// decoder the library's answers are checked against.
#ifndef TAMRIN_TEST_CORPUS_H
#define TAMRIN_TEST_CORPUS_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace support {

// The corpus's SMBIOS folder (TAMRIN_CORPUS overrides where the corpus lies).
std::filesystem::path smbiosCorpus();
// The files of the corpus's SMBIOS folder, sorted; empty when there is no corpus.
std::vector<std::filesystem::path> smbiosCorpusFiles();

std::string slurp(const std::filesystem::path& path);

// What a shell command prints, or nullopt when it fails.
std::optional<std::string> output(const std::string& command);

bool haveDmidecode();

struct CorpusMachine {
    std::string smbiosBin;    // as the machine directory holds it
    std::string forDmidecode; // the same table, with its address at 32 as dmidecode reads dumps
};

// A file of the corpus as a machine's smbios.bin: dumps stay as they are; a bare table
// gets an SMBIOS entry point.
CorpusMachine machineOf(const std::string& file);

} // namespace support

#endif
