// A simulated machine made of the fuzzer's bytes, handed to the library for one input.
#ifndef TAMRIN_FUZZ_MACHINE_H
#define TAMRIN_FUZZ_MACHINE_H

#include "platform/machine/Machine.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

using Files = std::vector<std::pair<std::string, std::string>>;

class FuzzMachine {
public:
    // Writes the files into this process's scratch directory (in memory, under /dev/shm
    // where there is one) and boots the machine on them.
    explicit FuzzMachine(const Files& files);
    // As above, and every shell command the library runs prints `printed` and exits 0
    // in place of being run (a process per input would be most of the time spent).
    FuzzMachine(const Files& files, std::string printed);
    // Releases the library's state and the machine.
    ~FuzzMachine();
    FuzzMachine(const FuzzMachine&) = delete;
    FuzzMachine& operator=(const FuzzMachine&) = delete;

private:
    class Printing;

    std::unique_ptr<tamrin::platform::machine::Machine> machine_;
    // One thread runs the input: its port operations take no lock each.
    std::unique_ptr<tamrin::platform::machine::Machine::Hold> hold_;
    std::unique_ptr<Printing> printing_;
};

// The bundled demo server's smbios.bin.
const std::string& demoSmbios();

// The input cut at its NULs into `count` parts (missing parts are empty).
std::vector<std::string> parts(const uint8_t* data, size_t size, size_t count);

// Runs `call` on a zero-filled record of `size` bytes fenced by guard bytes, and aborts
// when anything was written outside it.
void fenced(size_t size, void (*call)(void* record));

} // namespace fuzz

#endif
