// machine.conf: the machine's switches, one `key = value` a line.
#ifndef TAMRIN_MACHINE_CONF_H
#define TAMRIN_MACHINE_CONF_H

#include <string>

namespace tamrin::platform::machine {

// Whether a device node can be opened; Default follows from what the directory holds.
enum class Access { Default, Present, Absent, Denied };

// How the BMC is reached: the vendor driver's /dev/ipmi, or the kernel's standard IPMI
// device /dev/ipmi0 of current kernels (then /dev/ipmi is absent).
enum class IpmiDriver { Vendor, Kernel };

struct MachineConf {
    Access devmem = Access::Default;
    Access ipmi = Access::Default;
    IpmiDriver ipmiDriver = IpmiDriver::Vendor;
    bool ioplAllowed = true;
    unsigned sdrReadMax = 255; // most record bytes one Get SDR answer carries

    // Reads DIRECTORY/machine.conf when there is one. A line that cannot be understood
    // is reported and leaves its key at the default.
    void load(const std::string& directory);
};

} // namespace tamrin::platform::machine

#endif
