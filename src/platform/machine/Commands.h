// Shell commands of the simulated machine: they run in the real shell, but find a
// `free` that prints commands/free of the directory, or, without that file, no `free`
// at all. The file's contents are only printed, never read by the shell.
#ifndef TAMRIN_MACHINE_COMMANDS_H
#define TAMRIN_MACHINE_COMMANDS_H

#include "platform/machine/Component.h"

#include <string>

namespace tamrin::platform::machine {

class Commands final : public Component {
public:
    explicit Commands(const std::string& directory);

    // Each run sees a private folder, first on its PATH, that is removed after it.
    bool run(const std::string& command, std::string& output, int& status) override;

private:
    std::string printed_; // commands/free, printed by the machine's free
    bool given_ = false;  // whether commands/free was read
};

} // namespace tamrin::platform::machine

#endif
