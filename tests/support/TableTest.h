// A test that runs the library on a machine whose SMBIOS table it builds.
#ifndef TAMRIN_TEST_TABLE_TEST_H
#define TAMRIN_TEST_TABLE_TEST_H

#include "SmBios/SmBios.h"
#include "support/MachineDirectory.h"
#include "support/Smbios.h"

#include <memory>
#include <vector>

namespace support {

class TableTest : public MachineTest {
protected:
    // Boots a machine whose table holds `structures` behind an SMBIOS major.minor entry point.
    void bootWith(const std::vector<Structure>& structures, uint8_t major = 2, uint8_t minor = 4)
    {
        directory.write("smbios.bin", smDump(structures, major, minor));
        boot();
    }
    // A reader of that table.
    std::unique_ptr<SmBios> read(const std::vector<Structure>& structures, uint8_t major = 2, uint8_t minor = 4)
    {
        bootWith(structures, major, minor);
        return std::make_unique<SmBios>();
    }
};

} // namespace support

#endif
