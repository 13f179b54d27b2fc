// FRU images are what the BMC says: the input is bmc/fru.bin of a machine whose BMC
// serves it, read whole and asked for every text.
#include "IPMI/IPMIsupport.h"
#include "fuzz/FruTexts.h"
#include "fuzz/FuzzMachine.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzMachine machine({{"bmc/fru.bin", std::string(reinterpret_cast<const char*>(data), size)}});
    IPMIsupport ipmi;
    ipmi.GetFRUInfo();
    for (auto text : fuzz::FruTexts) {
        char result[64];
        (ipmi.*text)(result);
        if (std::memchr(result, '\0', sizeof result) == nullptr)
            __builtin_trap(); // a text that is not terminated inside its 64 bytes
    }
    return 0;
}
