// The BMC's identity export: its firmware revision (Get Device ID).
#include "Tamrin.h"
#include "TamrinState.h"

#include "IPMI/IPMIsupport.h"

using namespace tamrin::face;

int GetBMCVersion(unsigned char* majorFirmwareRevision, unsigned char* minorFirmwareRevision)
{
    if (!majorFirmwareRevision || !minorFirmwareRevision)
        return -1;
    return WithIpmiFlag([&] { return pIPMI->GetDeviceID(majorFirmwareRevision, minorFirmwareRevision); });
}
