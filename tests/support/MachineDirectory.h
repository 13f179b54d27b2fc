// A machine directory made in a test, and the platforms tests hand the library.
#ifndef TAMRIN_TEST_MACHINE_DIRECTORY_H
#define TAMRIN_TEST_MACHINE_DIRECTORY_H

#include "platform/Platform.h"
#include "platform/machine/Machine.h"
#include "support/ForwardingPlatform.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace support {

// A fresh directory under the system's temporary folder, removed with its contents.
class MachineDirectory {
public:
    MachineDirectory();
    ~MachineDirectory();
    MachineDirectory(const MachineDirectory&) = delete;
    MachineDirectory& operator=(const MachineDirectory&) = delete;

    const std::string& path() const { return path_; }
    // Writes `bytes` to the file `name` (folders made as needed).
    void write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// Starts the machine of `directory`, keeping what starting it printed on standard error
// in `messages` when given.
std::unique_ptr<tamrin::platform::machine::Machine> startMachine(const MachineDirectory& directory,
                                                                 std::string* messages = nullptr);

// A test that runs the library on a machine directory of its own. Files are written
// first, then boot() starts the machine and hands it to the library; the library's
// state is released after each test.
class MachineTest : public ::testing::Test {
protected:
    void TearDown() override;
    // Starts the machine of `directory` and hands it to the library.
    tamrin::platform::machine::Machine& boot();
    // Hands the library another platform instead (one that wraps the machine).
    void use(tamrin::platform::Platform& platform);

    MachineDirectory directory;
    std::unique_ptr<tamrin::platform::machine::Machine> machine;
};

} // namespace support

#endif
