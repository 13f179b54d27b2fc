// The machine directory's text files, which a user may edit by hand: the input is cut
// at its NULs into machine.conf, smbios.offset, bmc/responses, pci.txt, load and ports,
// beside the demo server's firmware table, SDR repository, FRU image and /proc/stat;
// then the exports that read them run. Of PCI configuration space the exported scanner
// reads bus 0, whose functions take every path of the simulated space: the whole scan
// of INFO_PCI_DEVICE (eleven buses) costs five times all the rest and is pci_fuzz's.
#include "PCI/PCIscan.h"
#include "Tamrin.h"
#include "fuzz/FuzzMachine.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

// A file of the demo server, read once.
const std::string& Demo(const char* name)
{
    static std::map<std::string, std::string> read;
    const auto found = read.find(name);
    if (found != read.end())
        return found->second;
    std::ifstream file(std::string(TAMRIN_SOURCE_DIR) + "/machines/demo/" + name, std::ios::binary);
    std::ostringstream out;
    out << file.rdbuf();
    return read[name] = out.str();
}

void IpmiExports()
{
    if (!IsIpmiSupport())
        return;
    fuzz::fenced(sizeof(FanInformation), [](void* record) { GetIpmiInfo(INFO_FAN, record); });
    fuzz::fenced(sizeof(SensorThresholdInformation), [](void* record) { GetAllThresholdInfo(record); });
    SetThresholdInfo(3, 1, 4, 90.0);
    SetWatchDogTimer(1, 60000);
    unsigned char action = 0, major = 0, minor = 0;
    int initial = 0, present = 0;
    GetWatchDogTimer(&action, &initial, &present);
    GetBMCVersion(&major, &minor);
}

void PciBusZero()
{
    PCIscan scan(0);
    for (int device = 0; device < PCIscan::Devices; ++device)
        for (int function = 0; function < PCIscan::Functions; ++function)
            scan.readPCIheader(0, static_cast<unsigned char>(device), static_cast<unsigned char>(function));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> input = fuzz::parts(data, size, 6);
    fuzz::FuzzMachine machine({{"machine.conf", input[0]},
                               {"smbios.offset", input[1]},
                               {"bmc/responses", input[2]},
                               {"pci.txt", input[3]},
                               {"load", input[4]},
                               {"ports", input[5]},
                               {"smbios.bin", fuzz::demoSmbios()},
                               {"bmc/sdr.bin", Demo("bmc/sdr.bin")},
                               {"bmc/fru.bin", Demo("bmc/fru.bin")},
                               {"proc/stat", Demo("proc/stat")}});
    SysInformation system = {};
    GetInfo(INFO_SYSTEM, &system);
    IpmiExports();
    PciBusZero();
    fuzz::fenced(sizeof(CpuUsageRageInformation), [](void* record) { GetCpuUsageRate(1, record); });
    return 0;
}
