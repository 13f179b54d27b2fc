// Processor load of the simulated machine: `load` gives the ticks each processor adds
// per simulated second (lines `cpuN USER NICE SYSTEM IDLE [IOWAIT IRQ SOFTIRQ]`), and
// /proc/stat reads as proc/stat with those ticks added for the time the machine's
// clock has advanced, on each cpuN line and, summed, on the aggregate cpu line.
#ifndef TAMRIN_MACHINE_PROCESSOR_LOAD_H
#define TAMRIN_MACHINE_PROCESSOR_LOAD_H

#include "platform/machine/Component.h"

#include <array>
#include <map>
#include <string>

namespace tamrin::platform::machine {

class ProcessorLoad final : public Component {
public:
    static constexpr size_t States = 7; // user, nice, system, idle, iowait, irq, softirq

    // `clock`: the machine's simulated seconds, read at each open of /proc/stat.
    ProcessorLoad(const std::string& directory, const uint64_t& clock);

    bool open(const std::string& path, std::shared_ptr<Device>& device, int& error) override;

private:
    using Ticks = std::array<uint64_t, States>;

    void load(const std::string& path, const std::string& contents);
    // One line of /proc/stat with the ticks of `name` ("cpu" or "cpuN") added.
    std::string advanced(const std::string& line) const;

    // The path of proc/stat, read at each open as the kernel makes it: the one file of
    // the directory that stands for one that changes while the machine runs.
    std::string stat_;
    const uint64_t& clock_;
    std::map<int, Ticks> perSecond_; // by processor number
};

} // namespace tamrin::platform::machine

#endif
