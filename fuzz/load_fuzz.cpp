// The kernel's /proc/stat, the machine's load file and what the memory command prints
// (the total and used figures that awk cuts out of `free`), cut at the input's NULs,
// through both load exports.
#include "Tamrin.h"
#include "fuzz/FuzzMachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> input = fuzz::parts(data, size, 3);
    fuzz::FuzzMachine machine({{"proc/stat", input[0]}, {"load", input[1]}}, input[2]);
    fuzz::fenced(sizeof(CpuUsageRageInformation), [](void* record) { GetCpuUsageRate(1, record); });
    GetMemUsageRate();
    return 0;
}
