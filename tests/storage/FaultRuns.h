// Storage commands run through a platform that fails one call, on fenced records.
#ifndef TAMRIN_TEST_FAULT_RUNS_H
#define TAMRIN_TEST_FAULT_RUNS_H

#include "Tamrin.h"
#include "faults/FaultPlatform.h"
#include "faults/Fenced.h"

namespace support {

class FaultRuns : public MachineTest {
protected:
    // GetInfo(command) on a fenced record through `platform`; the record is checked for
    // writes outside it and the machine for open descriptors.
    template <typename Record> Record through(FaultPlatform& platform, unsigned long command)
    {
        use(platform);
        Fenced<Record> fenced;
        testing::internal::CaptureStdout();
        EXPECT_EQ(GetInfo(command, &fenced.record), 0);
        testing::internal::GetCapturedStdout();
        use(*machine);
        EXPECT_TRUE(fenced.intact()) << "written outside the record";
        EXPECT_EQ(machine->openDescriptors(), 0u);
        return fenced.record;
    }
};

} // namespace support

#endif
