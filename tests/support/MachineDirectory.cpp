/*
 * Makes a scratch directory for a test and runs the library on a machine read from it. Files go in
 * through write() before startMachine() or boot() constructs the machine from the path.
 * startMachine() only returns a machine, while boot() and use() also install a platform in the
 * library, each after release().
 */
#include "support/MachineDirectory.h"

#include "Tamrin.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace support {

MachineDirectory::MachineDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrin-machine-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

MachineDirectory::~MachineDirectory()
{
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void MachineDirectory::write(const std::string& name, const std::string& bytes) const
{
    const std::filesystem::path file = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::unique_ptr<tamrin::platform::machine::Machine> startMachine(const MachineDirectory& directory,
                                                                 std::string* messages)
{
    testing::internal::CaptureStderr();
    auto machine = std::make_unique<tamrin::platform::machine::Machine>(directory.path());
    const std::string printed = testing::internal::GetCapturedStderr();
    if (messages)
        *messages = printed;
    return machine;
}

tamrin::platform::machine::Machine& MachineTest::boot()
{
    // Must come before the assignment below, which destroys a machine from an earlier boot() while
    // it may still be installed.
    release();
    machine = std::make_unique<tamrin::platform::machine::Machine>(directory.path());
    tamrin::platform::install(machine.get());
    return *machine;
}

void MachineTest::use(tamrin::platform::Platform& platform)
{
    release();
    tamrin::platform::install(&platform);
}

void MachineTest::TearDown()
{
    release();
    tamrin::platform::install(nullptr);
}

} // namespace support
