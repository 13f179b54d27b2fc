#include "fuzz/FuzzMachine.h"

#include "Tamrin.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fuzz {

namespace {

// Made once per process and removed at its exit; kept on the heap so that it outlives
// the other statics that exit destroys first.
const std::string& scratch()
{
    static const std::string* const directory = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamrin-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        return new std::string(pattern);
    }();
    return *directory;
}

} // namespace

FuzzMachine::FuzzMachine(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::filesystem::remove_all(scratch());
    std::filesystem::create_directories(scratch());
    for (const auto& [name, bytes] : files) {
        const std::filesystem::path path = scratch() + "/" + name;
        std::filesystem::create_directories(path.parent_path()); // bmc/fru.bin
        std::ofstream(path, std::ios::binary) << bytes;
    }
    machine_ = std::make_unique<tamrin::platform::machine::Machine>(scratch());
    tamrin::platform::install(machine_.get());
}

FuzzMachine::~FuzzMachine()
{
    release();
    tamrin::platform::install(nullptr);
}

const std::string& demoSmbios()
{
    static const std::string bytes = [] {
        std::ifstream file(std::string(TAMRIN_SOURCE_DIR) + "/machines/demo/smbios.bin", std::ios::binary);
        std::ostringstream out;
        out << file.rdbuf();
        return out.str();
    }();
    return bytes;
}

} // namespace fuzz
