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
    ~Commands() override;
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    bool run(const std::string& command, std::string& output, int& status) override;

private:
    // The private folder of the simulated commands, made on first use; empty on failure.
    const std::string& folder();

    std::string directory_;
    std::string folder_;
};

} // namespace tamrin::platform::machine

#endif
