#include "fuzz/FuzzMachine.h"

#include "Tamrin.h"
#include "tests/support/ForwardingPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fuzz {

namespace {

namespace fs = std::filesystem;

// Where the files live: memory, when the system offers a tmpfs, since every input is
// written there and read back.
fs::path scratchParent()
{
    std::error_code error;
    return fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// Made once per process and removed at its exit; kept on the heap so that it outlives
// the other statics that exit destroys first.
const std::string& scratch()
{
    static const std::string* const directory = [] {
        std::string pattern = (scratchParent() / "tamrin-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] { fs::remove_all(scratch()); });
        return new std::string(pattern);
    }();
    return *directory;
}

// The names the scratch directory holds now.
std::vector<std::string>& written()
{
    static std::vector<std::string>* const names = new std::vector<std::string>;
    return *names;
}

// Leaves exactly `files` in the scratch directory. A target writes the same names for
// every input, so those are rewritten in place; another set of names starts afresh.
void writeScratch(const Files& files)
{
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(file.first);
    if (names != written()) {
        fs::remove_all(scratch());
        fs::create_directories(scratch());
        for (const auto& name : names)
            fs::create_directories((fs::path(scratch()) / name).parent_path());
        written() = names;
    }
    for (const auto& [name, bytes] : files)
        std::ofstream(fs::path(scratch()) / name, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

// The machine, but shell commands print what the input says.
class FuzzMachine::Printing final : public support::ForwardingPlatform {
public:
    Printing(tamrin::platform::Platform& inner, std::string printed)
        : ForwardingPlatform(inner), printed_(std::move(printed))
    {
    }
    int run(const char*, std::string& output) override
    {
        output = printed_;
        return 0;
    }

private:
    std::string printed_;
};

FuzzMachine::FuzzMachine(const Files& files)
{
    writeScratch(files);
    machine_ = std::make_unique<tamrin::platform::machine::Machine>(scratch());
    hold_ = std::make_unique<tamrin::platform::machine::Machine::Hold>(*machine_);
    tamrin::platform::install(machine_.get());
}

FuzzMachine::FuzzMachine(const Files& files, std::string printed) : FuzzMachine(files)
{
    printing_ = std::make_unique<Printing>(*machine_, std::move(printed));
    tamrin::platform::install(printing_.get());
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

std::vector<std::string> parts(const uint8_t* data, size_t size, size_t count)
{
    std::vector<std::string> cut(count);
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part + 1 < count)
            ++part;
        else
            cut[part] += char(data[i]);
    }
    return cut;
}

void fenced(size_t size, void (*call)(void* record))
{
    constexpr size_t guard = 32;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(size + 2 * guard));
    std::memset(block, 0xA5, size + 2 * guard);
    std::memset(block + guard, 0, size);
    call(block + guard);
    for (size_t i = 0; i < guard; ++i)
        if (block[i] != 0xA5 || block[guard + size + i] != 0xA5)
            std::abort();
    std::free(block);
}

} // namespace fuzz
