// Tables whose counts, lengths and handles lie: every inventory walk stays inside the
// table copy and ends, and no record field receives more than it holds.
#include "SmBios/SmBios.h"
#include "Tamrin.h"
#include "support/TableTest.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

using support::Structure;

using HostileTable = support::TableTest;

// The controller claims 255 modules but stores two handles, and only 0x20 has a module structure
// behind it. A walk that trusted the count would take whatever follows the structure for handles.
TEST_F(HostileTable, AControllerCountBeyondItsHandlesNamesNothingMore)
{
    support::MemController c;
    c.modules = {0x20, 0x21};
    c.listed = 255; // far more handles than the structure holds
    support::MemModule m;
    m.handle = 0x20;
    auto reader = read({c.structure(), m.structure()});
    // The index is zero-based, so 1 is the second stored handle. 2 and 254 lie within the claimed
    // count but past the stored handles.
    EXPECT_EQ(reader->GetValidMemModuleHandle(1), 0x21);
    EXPECT_EQ(reader->GetValidMemModuleHandle(2), 0);
    EXPECT_EQ(reader->GetValidMemModuleHandle(254), 0);
    // One module structure is in the table and the answer is still 2, so this counts listed
    // handles, not modules found.
    EXPECT_EQ(reader->GetMemModuleQuantity(), 2);
    EXPECT_EQ(reader->ExistMemModule(), 0); // the handles it claims beyond its end read as 0
}

// A size code n stands for 2^n MB. Code 30 gives the largest power of two that a 32-bit int total
// can hold; code 124 writes no text and adds nothing, though the call still returns 0.
TEST_F(HostileTable, HugeModuleSizeCodesAreNotSizes)
{
    support::MemController c;
    c.modules = {0x20, 0x21};
    support::MemModule huge, large;
    huge.handle = 0x20;
    huge.size = 124; // 2^124 MB
    large.handle = 0x21;
    large.size = 30;
    auto reader = read({c.structure(), huge.structure(), large.structure()});
    char text[32] = {};
    EXPECT_EQ(reader->GetMemModuleSize(0x20, text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(reader->GetMemModuleSize(0x21, text), 0);
    EXPECT_STREQ(text, "1073741824 MB");
    EXPECT_EQ(reader->GetMemoryTotalSize(), 1 << 30);
}

// A declared length of 2 does not cover the four-byte header, so the place of the next structure
// cannot be worked out. The two devices before it still count, and "after" is not reached.
TEST_F(HostileTable, AnOnBoardStructureShorterThanItsHeaderEndsTheTable)
{
    Structure broken = support::onBoard({{0x83, "ghost"}});
    broken.length = 2;
    auto reader = read({support::onBoard({{0x83, "Video"}, {0x85, "LAN"}}), broken,
                        support::onBoard({{0x83, "after"}})});
    EXPECT_EQ(reader->GetOnBoardDevQuantity(), 2);
    char text[32] = {};
    EXPECT_EQ(reader->GetOnBoardDevDescription(2, text), 0);
    EXPECT_STREQ(text, "LAN");
    EXPECT_EQ(reader->GetOnBoardDevDescription(3, text), -1);
}

TEST_F(HostileTable, StructuresOfOnlyAHeaderReadAsZero)
{
    std::vector<Structure> table;
    // The handle is the type shifted up, 4 becoming 0x0400, so no two structures share one. The
    // formatted part is empty, which puts each field a reader asks for past the structure's end.
    for (uint8_t type : {4, 5, 6, 7, 8, 10, 17, 26, 27, 28, 39})
        table.push_back({type, uint16_t(type << 8), "", {}});
    auto reader = read(table);
    char text[64] = {};
    EXPECT_EQ(reader->GetProcessorFamily(1, text), 0);
    EXPECT_STREQ(text, "Unknown");
    EXPECT_EQ(reader->GetFanSpeed(1, text), -1);
    EXPECT_STREQ(text, "SmBios can not supply this information");
    EXPECT_EQ(reader->GetOnBoardDevQuantity(), 0);
    EXPECT_EQ(reader->GetMemModuleQuantity(), 0);
    EXPECT_EQ(reader->GetMemDevSize(1, text), 1);
    EXPECT_EQ(reader->GetPortDecription(1, text, 32), -1);
}

// 300 is more than a byte can count: a walk with a byte-wide ordinal would wrap from 255 to 0 and
// not finish, so returning at all is part of the check.
TEST_F(HostileTable, ThreeHundredDevicesEndTheWalks)
{
    std::vector<Structure> table;
    for (int k = 0; k < 300; ++k) {
        support::MemDevice d;
        d.size = 1;
        d.handle = uint16_t(0x1100 + k);
        d.locator = "D";
        d.bank = "B";
        table.push_back(d.structure());
    }
    auto reader = read(table);
    EXPECT_EQ(reader->ExistMemDev(), 0); // no locator looks like a slot
    char name[8] = "X";
    EXPECT_EQ(reader->GetProperMemDev(name), 0);
    EXPECT_EQ(reader->GetMemoryTotalSize(), 255); // the devices an ordinal can name
}

// Runs every SMBIOS command on a record with fences on both sides.
void RunEveryCommand(const std::string& where)
{
    constexpr size_t Fence = 64;
    const struct {
        unsigned long command;
        size_t size;
    } commands[] = {{INFO_BASEBOARD, sizeof(BaseBoardInformation)},
                    {INFO_PROCESSOR, sizeof(ProcessorInformation)},
                    {INFO_MEMORY, sizeof(MemoryInformation)},
                    {INFO_IO_PORT, sizeof(IOInformation)},
                    {INFO_POWER_SUPPLY, sizeof(SystemPowerInformation)},
                    {INFO_UPS, sizeof(SystemPowerInformation)},
                    {INFO_FAN, sizeof(FanInformation)},
                    {INFO_VOLTAGE, sizeof(VoltageInformation)},
                    {INFO_TEMPERATURE, sizeof(TemperatureInformation)},
                    {INFO_SYSTEM, sizeof(SysInformation)}};
    for (const auto& c : commands) {
        // The record is zeroed and the 64 bytes on each side keep 0xA5, so a write outside the
        // record shows as a changed fence byte.
        std::vector<unsigned char> block(c.size + 2 * Fence, 0xA5);
        std::memset(block.data() + Fence, 0, c.size);
        EXPECT_EQ(GetInfo(c.command, block.data() + Fence), 0) << where << std::hex << c.command;
        // ASSERT leaves this function only: the remaining commands are skipped, but the calling
        // test goes on with its next round.
        for (size_t i = 0; i < Fence; ++i) {
            ASSERT_EQ(block[i], 0xA5) << where << std::hex << c.command;
            ASSERT_EQ(block[Fence + c.size + i], 0xA5) << where << std::hex << c.command;
        }
    }
}

// Structures of the inventory types with random lengths, bytes and strings.
std::vector<Structure> RandomTable(std::mt19937& random)
{
    const uint8_t types[] = {0, 1, 2, 4, 5, 6, 7, 8, 10, 17, 26, 27, 28, 39};
    std::vector<Structure> table;
    const int count = 1 + int(random() % 40);
    for (int k = 0; k < count; ++k) {
        Structure s;
        s.type = types[random() % std::size(types)];
        // A quarter of the handles are 0xFFFF and the rest come from 64 values, so duplicates are
        // likely.
        s.handle = uint16_t(random() % 4 == 0 ? 0xFFFF : random() % 64);
        s.formatted.resize(random() % 60);
        // A quarter of the bytes stay below 8, which makes usable string numbers and small counts
        // more frequent.
        for (char& byte : s.formatted)
            byte = char(random() % 4 == 0 ? random() % 8 : random());
        for (size_t n = random() % 5; n > 0; --n)
            s.strings.push_back(std::string(random() % 70, char('A' + random() % 26)));
        if (random() % 8 == 0)
            s.length = int(random() % 256); // a length that may run into the strings or past the table
        table.push_back(s);
    }
    return table;
}

TEST_F(HostileTable, RandomTablesNeitherOverrunNorHang)
{
    // The fixed seed repeats the same sequence in each run, so the round number in a failure
    // message is enough to find its table again.
    std::mt19937 random(20220314);
    for (int round = 0; round < 60; ++round) {
        const std::vector<Structure> table = RandomTable(random);
        std::string dump = support::smDump(table);
        if (round % 3 == 0)
            dump[0x1C] = char(0xFF), dump[0x1D] = char(0xFF); // a structure count the table lacks
        directory.write("smbios.bin", dump);
        boot();
        RunEveryCommand("round " + std::to_string(round) + ", command 0x");
        release();
    }
}

} // namespace
