// Processors and their caches: the counts, the coded texts, the cache lookup and its
// version rules, and the INFO_PROCESSOR record.
#include "SmBios/SmBios.h"
#include "Tamrin.h"
#include "support/TableTest.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using support::Structure;

// The helpers that boot a machine and open a reader come from TableTest; this class adds only the
// path through GetInfo, so a test can check the reader and the public record against the same
// structures.
class Processors : public support::TableTest {
protected:
    ProcessorInformation info(const std::vector<Structure>& structures, uint8_t major = 2, uint8_t minor = 4)
    {
        bootWith(structures, major, minor);
        // The record starts as zeros, so a field the library leaves alone still reads as empty or
        // 0. Several tests below rely on that to prove that nothing was written.
        ProcessorInformation record = {};
        // A fatal ASSERT cannot be used here because the function returns a value. After a failure
        // the test goes on with whatever the record holds.
        EXPECT_EQ(GetInfo(INFO_PROCESSOR, &record), 0);
        return record;
    }
};

Structure processor(uint8_t status, uint16_t handle = 0x0400)
{
    support::Processor p;
    p.status = status;
    p.handle = handle;
    return p.structure();
}

// Bit 0x40 marks a populated socket and the low bits hold the state. Of the five, 0x41 and 0x43
// make up the processor count of 2, while the virtual quantity takes in all 5 structures.
TEST_F(Processors, EmptySocketsAndUnknownStatesCountOnlyAsStructures)
{
    // empty, enabled, empty (state bits set), populated with state 0, disabled by POST
    const std::vector<Structure> table{processor(0x00, 0x400), processor(0x41, 0x401), processor(0x01, 0x402),
                                       processor(0x40, 0x403), processor(0x43, 0x404)};
    auto reader = read(table);
    EXPECT_EQ(reader->GetProcessorVirtualQuantity(), 5);
    EXPECT_EQ(reader->GetProcessorQuantity(), 2);
    EXPECT_EQ(GetCpuQuantity(), 2);

    const ProcessorInformation record = info(table);
    EXPECT_EQ(record.quantity, 5);
    // IsUHT is expected for 0x00 and 0x40, whose state bits are zero, and not for 0x01. It
    // therefore follows the state bits and not the populated bit.
    const int uht[] = {1, 0, 0, 1, 0}, disabled[] = {0, 0, 0, 0, 1};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(record.cpu[k].IsUHT, uht[k]) << k;
        EXPECT_EQ(record.cpu[k].IsDisabled, disabled[k]) << k;
    }
}

TEST_F(Processors, StateTwoIsDisabledToo)
{
    const ProcessorInformation record = info({processor(0x42)});
    EXPECT_EQ(record.cpu[0].IsDisabled, 1);
    EXPECT_EQ(record.cpu[0].IsUHT, 0);
}

TEST_F(Processors, TwelveProcessorsFillTheEightEntries)
{
    std::vector<Structure> table;
    for (int k = 0; k < 12; ++k) {
        support::Processor p;
        // Speeds of 1000 to 1011 give each structure a value of its own, so the texts checked
        // below show which ones were taken and in what order.
        p.handle = uint16_t(0x400 + k);
        p.maxSpeed = uint16_t(1000 + k);
        table.push_back(p.structure());
    }
    const ProcessorInformation record = info(table);
    // The record has room for eight entries, and its quantity stops there too, so a loop up to
    // quantity stays inside the array. The first eight structures of the table fill it, and
    // GetCpuQuantity still reports all 12.
    EXPECT_EQ(record.quantity, 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(std::string(record.cpu[k].MaxSpeed), std::to_string(1000 + k) + " MHZ");
    EXPECT_EQ(GetCpuQuantity(), 12);
}

TEST_F(Processors, MoreThanSixteenAreNotCounted)
{
    // All twenty carry the same handle, 0x0400. Repeated handles are counted separately, and both
    // counts stop at 16.
    std::vector<Structure> table(20, processor(0x41));
    auto reader = read(table);
    EXPECT_EQ(reader->GetProcessorVirtualQuantity(), 16);
    EXPECT_EQ(reader->GetProcessorQuantity(), 16);
}

TEST_F(Processors, SpeedsAndClockTexts)
{
    support::Processor p;
    p.maxSpeed = 0;
    p.currentSpeed = 2400;
    p.externalClock = 0;
    auto reader = read({p.structure()});
    char text[32] = {};
    // A maximum speed of 0 both fails with -1 and writes a text, so a caller must not take -1 to
    // mean that the buffer is unchanged. A zero external clock, by contrast, succeeds and reads "0
    // MHZ".
    EXPECT_EQ(reader->GetProcessorMaxSpeed(1, text), -1);
    EXPECT_STREQ(text, "Unknown");
    EXPECT_EQ(reader->GetProcessorCurrentSpeed(1, text), 0);
    EXPECT_STREQ(text, "2400 MHZ");
    EXPECT_EQ(reader->GetProcessorExternalClock(1, text), 0);
    EXPECT_STREQ(text, "0 MHZ");
    // The buffer still holds the external clock's text from the call before, and the next check
    // depends on this order.
    EXPECT_EQ(reader->GetProcessorMaxSpeed(2, text), -1);
    EXPECT_STREQ(text, "0 MHZ"); // a missing processor writes nothing

    const ProcessorInformation record = info({p.structure()});
    // The record keeps the "Unknown" text even though the getter for it returned -1.
    EXPECT_STREQ(record.cpu[0].MaxSpeed, "Unknown");
    EXPECT_STREQ(record.cpu[0].CurrentSpeed, "2400 MHZ");
    EXPECT_STREQ(record.cpu[0].ExternalClock, "0 MHZ");
    EXPECT_STREQ(record.cpu[0].manufacturer, "Intel");
    EXPECT_EQ(record.cpu[0].stepping[0], 0);
    EXPECT_EQ(record.cpu[0].UsageRate[0], 0);
}

struct FamilyCase {
    uint8_t code;
    const char* text;
};

// Joining the fixture with the parameter interface lets one test body boot a fresh table for each
// code in the list.
class Families : public Processors, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(Families, NameTheCodeAndFitTheField)
{
    support::Processor p;
    p.family = GetParam().code;
    auto reader = read({p.structure()});
    char text[64] = {};
    EXPECT_EQ(reader->GetProcessorFamily(1, text), 0);
    EXPECT_STREQ(text, GetParam().text);

    const ProcessorInformation record = info({p.structure()});
    // The record's field holds 47 characters and a terminator. The SpeedStep name has 53
    // characters, so it ends in "SpeedStep Tech" there, while the 64-byte buffer above receives it
    // whole.
    EXPECT_EQ(std::string(record.cpu[0].family), std::string(GetParam().text).substr(0, 47));
}

INSTANTIATE_TEST_SUITE_P(Codes, Families, ::testing::Values(
    FamilyCase{0x01, "Other"}, FamilyCase{0x02, "Unknown"}, FamilyCase{0xFF, "Unknown"},
    FamilyCase{0x14, "Unknown"}, FamilyCase{0x0E, "Pentium processor with MMX technology"},
    FamilyCase{0x1F, "K6-2+"}, FamilyCase{0x37, "Alpha 21364"}, FamilyCase{0xB0, "Pentium III Xeoprocessor"},
    FamilyCase{0xB1, "Pentium III Processor with Intel SpeedStep Technology"}, FamilyCase{0xB3, "Intel Xeon"},
    FamilyCase{0xCA, "G5"}));

TEST_F(Processors, VoltageCodesAreASetOfTheLowFourBits)
{
    // The bits are 0x01 for 5V, 0x02 for 3.3V and 0x04 for 2.9V, but of the combinations only 0x03
    // and 0x06 have a text; 0x05 and 0x07 are unknown. The upper bits are dropped: 0x82 & 0x0F is
    // 0x02, hence 3.3V. An unknown code still returns 0.
    const std::pair<uint8_t, const char*> cases[] = {{0x01, "5V"}, {0x02, "3.3V"}, {0x03, "5V or 3.3V"},
                                                     {0x04, "2.9V"}, {0x06, "2.9V or 3.3V"}, {0x05, "Unknown"},
                                                     {0x00, "Unknown"}, {0x07, "Unknown"}, {0x82, "3.3V"},
                                                     {0x8F, "Unknown"}};
    for (const auto& [code, expected] : cases) {
        support::Processor p;
        p.voltage = code;
        auto reader = read({p.structure()});
        char text[32] = {};
        EXPECT_EQ(reader->GetProcessorVoltage(1, text), 0);
        EXPECT_STREQ(text, expected) << int(code);
    }
}

TEST_F(Processors, StringsAndStatusByte)
{
    auto reader = read({processor(0x41)});
    char text[8];
    // The fill makes untouched bytes visible. With a length of 4, three characters are copied and
    // the fourth byte keeps its 'X', so the result has to be compared by length and not as a C
    // string.
    std::memset(text, 'X', sizeof text);
    EXPECT_EQ(reader->GetProcessorVersion(1, text, 4), 0);
    EXPECT_EQ(std::string(text, 4), "XeoX"); // no terminator
    // Zeroed beforehand, so the text is terminated whether or not the getter writes a terminator
    // itself.
    char serial[16] = {};
    EXPECT_EQ(reader->GetProcessorSerialNo(1, serial, sizeof serial), 0);
    EXPECT_STREQ(serial, "SN-CPU");
    char status = 0;
    EXPECT_EQ(reader->GetProcessorStatus(1, &status), 0);
    EXPECT_EQ(status, 0x41);
    EXPECT_EQ(reader->GetProcessorStatus(2, &status), -1);
    EXPECT_EQ(reader->GetProcessorManufacturer(2, serial, sizeof serial), -1);
}

// A processor with its three caches; `handles` may name caches that do not exist.
std::vector<Structure> withCaches(uint16_t l1, uint16_t l2, uint16_t l3)
{
    support::Processor p;
    p.caches[0] = l1;
    p.caches[1] = l2;
    p.caches[2] = l3;
    support::Cache c1, c2;
    c1.handle = 0x0700;
    c1.designation = "L1-Cache";
    // With the top bit clear the size counts in 1 KB units: 0x0200 is 512 KB, and 0x0040 below is
    // 64 KB.
    c1.maxSize = 0x0200;
    c1.installedSize = 0x0040;
    c1.speed = 10;
    c2.handle = 0x0701;
    c2.designation = "L2-Cache";
    // With the top bit set the remaining bits count in 64 KB units: 4 * 64 is 256 KB.
    c2.maxSize = 0x8004;
    c2.installedSize = 0x8004;
    return {p.structure(), c1.structure(), c2.structure()};
}

TEST_F(Processors, CachesFollowTheirHandles)
{
    // The first two handles are swapped against the order of the cache structures, so a lookup by
    // table position would fail here. Slot 0 has to show the L2 cache and slot 1 the L1 cache.
    const ProcessorInformation record = info(withCaches(0x0701, 0x0700, 0x0799));
    const CACHE& first = record.cpu[0].cache[0];
    EXPECT_STREQ(first.designation, "L2-Cache");
    EXPECT_STREQ(first.MaxSize, "256 KB");
    EXPECT_STREQ(first.InstalledSize, "256 KB");
    EXPECT_STREQ(first.speed, "Unknown");
    const CACHE& second = record.cpu[0].cache[1];
    EXPECT_STREQ(second.designation, "L1-Cache");
    EXPECT_STREQ(second.MaxSize, "512 KB");
    EXPECT_STREQ(second.InstalledSize, "64 KB");
    EXPECT_STREQ(second.speed, "10ns");
    // A handle no cache carries leaves the fields as they were.
    CACHE untouched = {};
    EXPECT_EQ(std::memcmp(&record.cpu[0].cache[2], &untouched, sizeof untouched), 0);
}

struct VersionCase {
    uint8_t major, minor;
    const char* designation; // nullptr: nothing written
    const char* field;
};

class AbsentCache : public Processors, public ::testing::WithParamInterface<VersionCase> {};

// Handle 0xFFFF stands for no cache. In the cases listed, versions 2.3 and 2.7 read as not
// provided, 2.0 and 2.2 as "None", and 3.0 leaves the fields empty. The last check shows that a
// real handle resolves the same way under each of them.
TEST_P(AbsentCache, ReadsAsTheTableVersionSays)
{
    const ProcessorInformation record =
        info(withCaches(0x0700, 0x0701, 0xFFFF), GetParam().major, GetParam().minor);
    const CACHE& third = record.cpu[0].cache[2];
    EXPECT_STREQ(third.designation, GetParam().designation);
    EXPECT_STREQ(third.MaxSize, GetParam().field);
    EXPECT_STREQ(third.InstalledSize, GetParam().field);
    EXPECT_STREQ(third.speed, GetParam().field);
    EXPECT_STREQ(record.cpu[0].cache[0].designation, "L1-Cache");
}

// The text "Bios Not Provide" has 16 characters and needs 17 bytes. The designation field takes it
// whole, while the 16-byte size and speed fields lose the final "e" to the terminator.
INSTANTIATE_TEST_SUITE_P(Versions, AbsentCache, ::testing::Values(
    VersionCase{2, 3, "Bios Not Provide", "Bios Not Provid"}, // 15 characters of 16
    VersionCase{2, 7, "Bios Not Provide", "Bios Not Provid"},
    VersionCase{2, 2, "None", "None"}, VersionCase{2, 0, "None", "None"},
    VersionCase{3, 0, "", ""}));

TEST_F(Processors, ADmiOnlyTableSaysNothingOfAnAbsentCache)
{
    const std::string bytes = support::table(withCaches(0x0700, 0x0701, 0xFFFF));
    // Only a DMI entry point is written, with no SMBIOS one, so there is no version rule to pick a
    // text for 0xFFFF. The two real handles are still followed.
    directory.write("smbios.bin", support::dump(support::dmiEntryPoint(32, uint16_t(bytes.size()), 3), bytes));
    boot();
    ProcessorInformation record = {};
    ASSERT_EQ(GetInfo(INFO_PROCESSOR, &record), 0);
    ASSERT_EQ(record.quantity, 1);
    EXPECT_STREQ(record.cpu[0].cache[1].designation, "L2-Cache");
    const CACHE untouched = {};
    EXPECT_EQ(std::memcmp(&record.cpu[0].cache[2], &untouched, sizeof untouched), 0);
}

TEST_F(Processors, AbsentCacheTextIsBoundedByTheLengthGiven)
{
    auto reader = read(withCaches(0xFFFF, 0xFFFF, 0xFFFF), 2, 3);
    char text[32];
    std::memset(text, 'X', sizeof text);
    EXPECT_EQ(reader->GetCacheDesignation(1, 0, text, 5), 0);
    // The length of 5 covers "Bios" and its terminator, and the sixth byte must keep the fill. The
    // explicit 6 is needed because the expected string has a null inside it.
    EXPECT_EQ(std::string(text, 6), std::string("Bios\0X", 6));
    char whole[32] = {};
    // This getter takes no length and writes the full 16 characters and a terminator, so the
    // caller's buffer needs at least 17 bytes.
    EXPECT_EQ(reader->GetCacheMaxSize(1, 1, whole), 0);
    EXPECT_STREQ(whole, "Bios Not Provide");
    // Processors are numbered from 1 and cache levels from 0, so valid levels are 0 to 2.
    EXPECT_EQ(reader->GetCacheSpeed(2, 0, whole), -1); // no second processor
    EXPECT_EQ(reader->GetCacheSpeed(1, 3, whole), -1); // no fourth level
}

TEST_F(Processors, AnOldProcessorWithoutHandlesFindsTheCacheWithHandleZero)
{
    support::Processor p;
    p.length = 26; // SMBIOS 2.0: the structure ends before the cache handles
    // These handles lie beyond the 26 bytes and never become part of the structure. If they were
    // read by mistake, the second half of the test would find the cache with handle 0x0701.
    p.caches[0] = p.caches[1] = p.caches[2] = 0x0701;
    support::Cache c;
    c.handle = 0;
    c.designation = "Internal";
    const ProcessorInformation withZero = info({p.structure(), c.structure()}, 2, 0);
    for (const CACHE& cache : withZero.cpu[0].cache)
        EXPECT_STREQ(cache.designation, "Internal");

    // The same cache under another handle is no longer found, which shows that the lookup really
    // used 0 and did not just take the first cache in the table.
    c.handle = 0x0701;
    const ProcessorInformation without = info({p.structure(), c.structure()}, 2, 0);
    for (const CACHE& cache : without.cpu[0].cache)
        EXPECT_STREQ(cache.designation, "");
}

TEST_F(Processors, WithoutPhysicalMemoryThereAreNone)
{
    directory.write("machine.conf", "devmem = absent\n");
    boot();
    // The capture only keeps expected messages out of the test output; their text is not checked.
    // It has to be closed again with GetCapturedStderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetCpuQuantity(), 0);
    testing::internal::GetCapturedStderr();
    ProcessorInformation record = {};
    EXPECT_EQ(GetInfo(INFO_PROCESSOR, &record), -1);
    EXPECT_EQ(record.quantity, 0);
}

} // namespace
