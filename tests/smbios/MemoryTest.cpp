// Memory: the controller and its modules, the memory devices, the source choice, the
// slot numbers, the total size and the INFO_MEMORY record.
#include "SmBios/SmBios.h"
#include "Tamrin.h"
#include "support/TableTest.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using support::Structure;

class Memory : public support::TableTest {
protected:
    // The record starts zeroed, so a field that GetInfo does not fill reads as 0 or an empty
    // string. This boots the machine anew, separately from any read() in the same test.
    MemoryInformation info(const std::vector<Structure>& structures)
    {
        bootWith(structures);
        MemoryInformation record = {};
        EXPECT_EQ(GetInfo(INFO_MEMORY, &record), 0);
        return record;
    }
};

// The size is a code, not megabytes: 7 means 2^7 = 128 MB. The default type sets bit 8, which
// reads as "DIMM".
Structure module(uint16_t handle, uint8_t size, uint16_t type = 1 << 8, const std::string& socket = "DIMM 1")
{
    support::MemModule m;
    m.handle = handle;
    m.size = size;
    m.type = type;
    m.socket = socket;
    return m.structure();
}

Structure controller(const std::vector<uint16_t>& modules)
{
    support::MemController c;
    c.modules = modules;
    return c.structure();
}

Structure device(uint16_t size, const std::string& locator = "DIMM_A1", uint8_t type = 0x12)
{
    support::MemDevice d;
    d.size = size;
    d.locator = locator;
    d.type = type;
    return d.structure();
}

// Code 127 is a module without a size. It still counts in GetMemModuleQuantity, because the
// controller lists it, but it gets no bank and adds nothing, so the record has one bank and 128
// MB.
TEST_F(Memory, ModulesListedByTheControllerBecomeBanks)
{
    const std::vector<Structure> table{controller({0x20, 0x21}), module(0x20, 7), module(0x21, 127)};
    auto reader = read(table);
    EXPECT_EQ(reader->ExistMemCtl(), 1);
    EXPECT_EQ(reader->ExistMemModule(), 1);
    EXPECT_EQ(reader->GetMemModuleQuantity(), 2);
    EXPECT_EQ(reader->GetMemBankConnector(0x20), 0x01);
    EXPECT_EQ(reader->GetMemBankConnector(0x22), -1);

    const MemoryInformation record = info(table);
    EXPECT_EQ(record.quantity, 1);
    EXPECT_EQ(record.TotalSize, 128);
    EXPECT_STREQ(record.bank[0].size, "128 MB");
    EXPECT_STREQ(record.bank[0].type, "DIMM");
    EXPECT_STREQ(record.bank[0].speed, "60 ns");
    EXPECT_EQ(record.bank[0].SlotNumber, 1);
}

// 0x85 is bit 7 plus 5, and 2^5 gives 32 MB. Modules 0x21 and 0x22 are not in the controller's
// list, yet their sizes are found by handle and 0x22 makes up the total, so neither call depends
// on that list.
TEST_F(Memory, ModuleSizeCodesWithoutASizeWriteNothing)
{
    auto reader = read({controller({0x20}), module(0x20, 125), module(0x21, 126), module(0x22, 0x85)});
    for (uint16_t handle : {0x20, 0x21}) {
        char text[32] = {};
        EXPECT_EQ(reader->GetMemModuleSize(handle, text), 0);
        EXPECT_STREQ(text, "");
    }
    char text[32] = {};
    EXPECT_EQ(reader->GetMemModuleSize(0x22, text), 0);
    EXPECT_STREQ(text, "32 MB"); // bit 7 is ignored
    EXPECT_EQ(reader->GetMemModuleSize(0, text), -1);
    EXPECT_EQ(reader->GetMemModuleSize(0x23, text), -1);
    EXPECT_EQ(reader->GetMemoryTotalSize(), 32);
}

TEST_F(Memory, ModuleTypeIsItsHighestKnownBit)
{
    // 0x0104 has bits 8 and 2 set and reads as bit 8, "DIMM"; 0x0048 has bits 6 and 3 and reads as
    // bit 6, "ECC". Bit 11 alone has no name and gives an empty text with a successful return. The
    // leading spaces in two names are part of the expected output.
    const std::pair<uint16_t, const char*> cases[] = {
        {0x0001, "other"}, {0x0002, "Unknown"}, {0x0104, "DIMM"}, {0x0048, "ECC"},
        {0x0200, " Burst EDO"}, {0x0410, " SDRAM"}, {0x0800, ""}, {0x0000, ""}};
    for (const auto& [bits, expected] : cases) {
        auto reader = read({controller({0x20}), module(0x20, 7, bits)});
        char text[32] = {};
        EXPECT_EQ(reader->GetMemModuleType(0x20, text), 0);
        EXPECT_STREQ(text, expected) << std::hex << bits;
    }
}

// Code 6 is 64 MB and code 8 is 256 MB. The module with the nameless type raises quantity and the
// total but takes no bank, and the next module moves up into bank 0. So quantity is not the number
// of filled banks here.
TEST_F(Memory, ABankWithoutATypeIsCountedButNotCopied)
{
    const MemoryInformation record =
        info({controller({0x20, 0x21}), module(0x20, 6, 0x0800, "A0"), module(0x21, 8, 1 << 8, "A1")});
    EXPECT_EQ(record.quantity, 2);
    EXPECT_EQ(record.TotalSize, 64 + 256);
    EXPECT_STREQ(record.bank[0].size, "256 MB");
    EXPECT_EQ(record.bank[1].size[0], 0);
}

// One zero in the handle list is enough for ExistMemModule to say no, and the banks then come from
// the memory devices. The total is chosen separately and still prefers the module, so 512 MB in
// the bank stands beside a total of 128.
TEST_F(Memory, AZeroModuleHandleTurnsToTheDevices)
{
    const std::vector<Structure> table{controller({0x20, 0}), module(0x20, 7), device(512)};
    auto reader = read(table);
    EXPECT_EQ(reader->ExistMemModule(), 0);
    const MemoryInformation record = info(table);
    ASSERT_EQ(record.quantity, 1);
    EXPECT_STREQ(record.bank[0].size, "512 MB");
    EXPECT_EQ(record.TotalSize, 128); // the module still counts first
}

// The value 200 stops the list at index 1, so 0x21 behind it is not counted although its module
// exists. Indexes past the end and negative ones give 0 as well.
TEST_F(Memory, AHandleAbove127EndsTheModuleList)
{
    auto reader = read({controller({0x20, 200, 0x21}), module(0x20, 7), module(0x21, 7)});
    EXPECT_EQ(reader->GetValidMemModuleHandle(0), 0x20);
    EXPECT_EQ(reader->GetValidMemModuleHandle(1), 0);
    EXPECT_EQ(reader->GetValidMemModuleHandle(3), 0);
    EXPECT_EQ(reader->GetValidMemModuleHandle(-1), 0);
    EXPECT_EQ(reader->GetMemModuleQuantity(), 1);
}

// The socket "DIMM 1" and the locator "DIMM1" match because both are trimmed before comparison.
// Detail bits 7 and 8 give "Synchronous" and "CMOS", joined without a separator, while the type
// text still comes from the module.
TEST_F(Memory, ModuleBanksTakeDetailAndManufacturerFromTheMatchingDevice)
{
    support::MemDevice d;
    d.locator = "DIMM1";
    d.manufacturer = "Hynix";
    d.detail = (1 << 7) | (1 << 8);
    const MemoryInformation record = info({controller({0x20}), module(0x20, 9, 1 << 8, "DIMM 1"), d.structure()});
    ASSERT_EQ(record.quantity, 1);
    EXPECT_STREQ(record.bank[0].TypeDetail, "SynchronousCMOS");
    EXPECT_STREQ(record.bank[0].manufacturer, "Hynix");
    EXPECT_STREQ(record.bank[0].type, "DIMM");
}

TEST_F(Memory, DevicesWithoutASizeAreSkipped)
{
    const std::vector<Structure> table{device(0, "DIMM_A1"), device(512, "DIMM_A2"), device(0xFFFF, "DIMM_A3"),
                                       device(0x8000, "DIMM_A4"), device(0x8200, "DIMM_B1")};
    auto reader = read(table);
    // The return code is 0 for a usable size and 1 for a device without one; -1 is kept for an
    // ordinal with no device. Bit 15 switches the unit to KB, so 0x8200 is 512 KB and 0x8000 is
    // zero KB, which counts as no size.
    const std::pair<int, const char*> sizes[] = {
        {1, "No Mem Device"}, {0, "512 MB"}, {1, "Unknown"}, {1, ""}, {0, "512 KB"}};
    for (int n = 1; n <= 5; ++n) {
        char text[32] = {};
        EXPECT_EQ(reader->GetMemDevSize(n, text), sizes[n - 1].first) << n;
        EXPECT_STREQ(text, sizes[n - 1].second) << n;
    }
    char text[32] = {};
    EXPECT_EQ(reader->GetMemDevSize(6, text), -1);
    // The overload without a buffer returns whole megabytes. An unknown size and 512 KB both come
    // out as 0, which is why the total leaves out the last device.
    EXPECT_EQ(reader->GetMemDevSize(2), 512);
    EXPECT_EQ(reader->GetMemDevSize(3), 0);
    EXPECT_EQ(reader->GetMemDevSize(5), 0);
    EXPECT_EQ(reader->GetMemoryTotalSize(), 512);

    // Only devices 2 and 5 have a size and they fill banks 0 and 1 without gaps. The slot number,
    // taken from the locator, is what still points to the socket.
    const MemoryInformation record = info(table);
    ASSERT_EQ(record.quantity, 2);
    EXPECT_STREQ(record.bank[0].size, "512 MB");
    EXPECT_EQ(record.bank[0].SlotNumber, 2);
    EXPECT_STREQ(record.bank[0].type, "DDR");
    EXPECT_STREQ(record.bank[0].TypeDetail, "Synchronous");
    EXPECT_STREQ(record.bank[0].speed, "400 MHZ");
    EXPECT_STREQ(record.bank[0].manufacturer, "Samsung");
    EXPECT_STREQ(record.bank[1].size, "512 KB");
    EXPECT_EQ(record.TotalSize, 512);
}

// Types 0x08, 0x0C and 0x11 are left out, so only the last two devices count: 1024 + 2048 = 3072.
TEST_F(Memory, ReadOnlyAndRambusDevicesDoNotCountInTheTotal)
{
    auto reader = read({device(1024, "DIMM1", 0x08), device(1024, "DIMM2", 0x0C), device(1024, "DIMM3", 0x11),
                        device(1024, "DIMM4", 0x0F), device(2048, "DIMM5", 0x07)});
    EXPECT_EQ(reader->GetMemoryTotalSize(), 3072);
}

// 2 * 32767 + 3 = 65537, which would wrap to 1 in 16 bits, and two modules of 32768 MB would wrap
// to 0. The two modules are identical, handle included, and each is still added.
TEST_F(Memory, TheTotalHoldsMoreThan64GB)
{
    auto reader = read({device(0x7FFF, "DIMM1"), device(0x7FFF, "DIMM2"), device(3, "DIMM3")});
    EXPECT_EQ(reader->GetMemoryTotalSize(), 65537);
    support::MemController c;
    c.modules = {0x20, 0x21};
    support::MemModule big;
    big.size = 15; // 32 GB
    reader = read({c.structure(), big.structure(), big.structure()});
    EXPECT_EQ(reader->GetMemoryTotalSize(), 65536); // two modules of 32 GB
}

TEST_F(Memory, DeviceTypesAndDetails)
{
    const std::pair<uint8_t, const char*> types[] = {{0x01, "Other"}, {0x02, "Unknown"}, {0x0F, "SDRAM"},
                                                     {0x12, "DDR"}, {0x1A, "Unknown"}, {0x00, "Unknown"}};
    for (const auto& [code, expected] : types) {
        auto reader = read({device(512, "DIMM1", code)});
        char text[32] = {};
        EXPECT_EQ(reader->GetMemDevType(1, text), 0);
        EXPECT_STREQ(text, expected) << int(code);
    }
    support::MemDevice d;
    // All sixteen bits are set but only twelve have names, bits 1 to 12; the others add nothing.
    d.detail = 0xFFFF;
    auto reader = read({d.structure()});
    // GetMemDevTypeDetail appends to what the buffer holds, so a caller must pass a terminated
    // string, normally an empty one.
    char text[160] = "pre:";
    EXPECT_EQ(reader->GetMemDevTypeDetail(1, text), 0);
    EXPECT_STREQ(text, "pre:otherUnknownFast-pagedStatic columnPseudo-staticRAMBUSSynchronousCMOSEDOWindow DRAM"
                       "Cache DRAMNon-volatile");
    const MemoryInformation record = info({d.structure()});
    EXPECT_STREQ(record.bank[0].TypeDetail, "otherUnknownFast-pagedStatic co"); // 31 characters
    EXPECT_EQ(std::strlen(record.bank[0].TypeDetail), 31u);
}

// A device without a bank-locator string is not a slot, whatever its locator says; the "Dimm3" row
// therefore expects 0 although its slots column says 1. The match is case-sensitive, as "dimm1"
// shows, and "BANK 2" counts with 512 MB but not with a zero size in KB.
TEST_F(Memory, DevicesLookLikeSlotsByTheirLocators)
{
    struct Case {
        std::string locator, bank;
        uint16_t size;
        int slots;
    } cases[] = {
        {"DIMM_A1", "NODE 1", 0, 1}, {"Dimm3", "", 512, 1}, {"U1", "Bank 2", 0, 1}, {"U1", "BANK 2", 512, 1},
        {"U1", "BANK 2", 0x8000, 0}, {"U1", "NODE 1", 512, 0}, {"dimm1", "x", 512, 0}};
    for (const Case& c : cases) {
        support::MemDevice d;
        d.locator = c.locator;
        d.bank = c.bank;
        d.size = c.size;
        Structure s = d.structure();
        if (c.bank.empty())
            s.formatted[17 - 4] = 0; // no bank-locator string
        auto reader = read({s});
        EXPECT_EQ(reader->ExistMemDev(), c.bank.empty() ? 0 : c.slots) << c.locator << " / " << c.bank;
    }
}

TEST_F(Memory, WithoutASourceTheRecordStaysUntouched)
{
    support::MemDevice d;
    Structure s = d.structure();
    s.formatted[17 - 4] = 0; // the only device has no bank locator
    auto reader = read({s});
    LocalMemInfo summary;
    // The fill pattern shows which fields are written before the call fails: the total is set and
    // quantity is cleared even though the result is -1. GetInfo passes neither on, and still
    // returns 0.
    std::memset(&summary, 0x5A, sizeof summary);
    EXPECT_EQ(reader->GetMemoryInformation(&summary), -1);
    EXPECT_EQ(summary.TotalSize, 512);
    EXPECT_EQ(summary.quantity, 0);
    EXPECT_EQ(reader->GetMemoryInformation(nullptr), -1);

    const MemoryInformation record = info({s});
    EXPECT_EQ(record.TotalSize, 0);
    EXPECT_EQ(record.quantity, 0);
}

// The total covers all twenty devices, while the banks stop at the sixteenth, whose size is 1024 +
// 15 = 1039 MB. Locators repeat after ten devices and are not merged.
TEST_F(Memory, TwentyDevicesFillSixteenBanks)
{
    std::vector<Structure> table;
    for (int k = 0; k < 20; ++k)
        table.push_back(device(uint16_t(1024 + k), "DIMM" + std::to_string(k % 10)));
    const MemoryInformation record = info(table);
    EXPECT_EQ(record.quantity, 16);
    EXPECT_STREQ(record.bank[15].size, "1039 MB");
    int total = 0;
    for (int k = 0; k < 20; ++k)
        total += 1024 + k;
    EXPECT_EQ(record.TotalSize, total);
}

struct SlotCase {
    const char* locator;
    int slot;
};

class SlotNumbers : public Memory, public ::testing::WithParamInterface<SlotCase> {};

// The locator is trimmed first, so "DIMM 1-A" reads like "DIMM1A". Only its end matters: a last
// digit is the slot, so 12 gives 2, and a digit before A or B is moved up by side, 1A to 5 and 2B
// to 10. Other endings give 0.
TEST_P(SlotNumbers, ComeFromTheLastDigitOrDigitAndSide)
{
    const MemoryInformation record = info({device(512, GetParam().locator)});
    ASSERT_EQ(record.quantity, 1);
    EXPECT_EQ(record.bank[0].SlotNumber, GetParam().slot);
}

INSTANTIATE_TEST_SUITE_P(Locators, SlotNumbers, ::testing::Values(
    SlotCase{"DIMM3", 3}, SlotCase{"DIMM12", 2}, SlotCase{"DIMM1A", 5}, SlotCase{"DIMM2B", 10},
    SlotCase{"DIMM 1-A", 5}, SlotCase{"DIMM_A1", 1}, SlotCase{"DIMM1C", 0}, SlotCase{"DIMM", 0},
    SlotCase{"DIMM3 X", 0}, SlotCase{"DIMM3A DIMM4", 4}));

// Device locators are found only when their string number is 1. With number 2 both the lookup by
// name and the direct read fail, even though the string itself exists.
TEST_F(Memory, LocatorsAreOnlyTheFirstString)
{
    support::MemDevice d;
    d.locator = "DIMM7";
    Structure s = d.structure();
    s.formatted[16 - 4] = 2; // the device locator is the second string
    auto reader = read({s});
    char name[16] = "BANK0";
    EXPECT_EQ(reader->GetProperMemDev(name), 0);
    char text[16] = {};
    EXPECT_EQ(reader->GetMemDevLocator(1, text, sizeof text), -1);
    EXPECT_EQ(reader->GetProperMemDev(nullptr), 0);
}

// The caller's buffer is trimmed in place, so "DIMM#3" comes back as "DIMM3" and must be writable.
// The result is a one-based ordinal, with 0 for no match.
TEST_F(Memory, ProperDeviceMatchesAfterTrimmingBothSides)
{
    auto reader = read({device(512, "DIMM_A1"), device(512, "DIMM 2"), device(512, "DIMM-3")});
    char name[16] = "DIMM#3";
    EXPECT_EQ(reader->GetProperMemDev(name), 3);
    EXPECT_STREQ(name, "DIMM3");
    char other[16] = "DIMM 4";
    EXPECT_EQ(reader->GetProperMemDev(other), 0);
}

} // namespace
