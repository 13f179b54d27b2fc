// The PCI export: each function the scan finds as one DEV entry of a DeviceInformation.
#include "Tamrin.h"

#include "Boundary.h"

#include "PCI/PCIscan.h"
#include "PCI/PCIstring.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// One DEV entry, in the order desc, revision, status, IRQ, IOBase, model, type.
void DescribeFunction(const PCIdevice& function, DEV& entry)
{
    std::snprintf(entry.desc, sizeof entry.desc, "bus:%d, dev:%d, func:%d", function.getBusNo(),
                  function.getDevNo(), function.getFuncNo());
    entry.revision = function.getRevisionID();
    std::memset(entry.status, 0, sizeof entry.status);
    AppendStatusText(function.getStatus(), entry.status);
    entry.IRQ = function.getIntLine() == 0xFF ? 0 : function.getIntLine(); // 0xFF: no line
    entry.IOBase = int32_t(function.getBaseAddr0());
    CopyString(entry.model, ClassText(function.getClassCode()), sizeof entry.model);
    if (function.getSubClassCode() == 0x80)
        CopyString(entry.type, "other", 32); // a class without its own "other" text keeps it
    const char* type = SubClassText(function.getClassCode(), function.getSubClassCode(),
                                    function.getProgIF());
    if (type)
        CopyString(entry.type, type, sizeof entry.type);
}

} // namespace

void CopyString(char* target, const char* source, unsigned int TargetBufLen)
{
    size_t length = std::strlen(source);
    if (TargetBufLen == 0)
        return;
    if (length > TargetBufLen - 1)
        length = TargetBufLen - 1;
    std::memcpy(target, source, length);
}

// More than 64 functions: the first 64 are reported at once, as getAllDevice keeps them.
int GetPciInfo(DeviceInformation* buffer)
{
    if (!buffer)
        return -1;
    return tamrin::AtBoundary(-1, [&] {
        PCIscan scan(0);
        DevList functions;
        scan.getAllDevice(functions);
        buffer->quantity = int(functions.size());
        int j = 0;
        for (const PCIdevice& function : functions)
            DescribeFunction(function, buffer->dev[j++]);
        return 0;
    });
}
