// Walking the structure table: the n-th structure of a type, within the table's bounds.
#include "SmBios/Fields.h"
#include "SmBios/SmBios.h"
#include "Tamrin.h"
#include "smbios/SameStructure.h"
#include "support/Corpus.h"
#include "support/MachineDirectory.h"
#include "support/Smbios.h"

#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <random>

namespace {

using support::Structure;

// Each test writes a dump as smbios.bin, boots the machine directory and lets a fresh reader find
// it there. Tests that need the entry point to disagree with the table build it themselves with
// smEntryPoint, giving a byte length and a structure count of their choice; the others leave it to
// smDump.
class Walk : public support::MachineTest {
protected:
    std::unique_ptr<SmBios> read(const std::string& dump)
    {
        // The reader takes no argument and finds the dump through the booted machine, so the file
        // has to be written first and boot() has to come before the constructor.
        directory.write("smbios.bin", dump);
        boot();
        auto reader = std::make_unique<SmBios>();
        EXPECT_EQ(reader->InitOK, 1);
        return reader;
    }
    std::unique_ptr<SmBios> read(const std::vector<Structure>& structures)
    {
        return read(support::smDump(structures));
    }
    // The handle of GetItem(type, n), or -1 when there is none.
    static int handle(SmBios& reader, unsigned char type, unsigned char n)
    {
        // GetItem hands over an object that the caller must delete. Handle 0 is a real one, that
        // of the BIOS structure in these tables, so absence is told by -1 instead.
        std::unique_ptr<BiosDataItem> item(reader.GetItem(type, n));
        return item ? item->GetHandle() : -1;
    }
};

// Ports made here differ in nothing but their handle, which therefore tells a test which of
// several like structures a lookup returned.
Structure numberedPort(uint16_t handle) { return {8, handle, "\x01\x00\x00\x00\x00", {"port"}}; }

TEST_F(Walk, FindsTheNthStructureOfAType)
{
    // The system structure between the ports makes n count matches of the type and not places in
    // the table: the port with handle 0x803 is the fifth structure, yet it is n = 3 of type 8.
    auto reader = read({support::bios("v", "1", "d"), numberedPort(0x801), support::system("m", "p", "v", "s"),
                        numberedPort(0x802), numberedPort(0x803), support::endOfTable()});
    EXPECT_EQ(handle(*reader, 8, 1), 0x801);
    EXPECT_EQ(handle(*reader, 8, 3), 0x803);
    EXPECT_EQ(handle(*reader, 8, 4), -1);
    EXPECT_EQ(handle(*reader, 8, 0), -1); // n counts from 1
    EXPECT_EQ(handle(*reader, 1, 1), 0x0100);
    EXPECT_EQ(handle(*reader, 127, 1), 0x7F00);
    EXPECT_EQ(handle(*reader, 4, 1), -1);
}

TEST_F(Walk, TypeZeroIsTheFirstBiosStructureWhateverN)
{
    auto reader = read({support::bios("v", "1", "d"), support::system("m", "p", "v", "s")});
    EXPECT_EQ(handle(*reader, 0, 1), 0x0000);
    EXPECT_EQ(handle(*reader, 0, 7), 0x0000);
    // For type 8 an n of 0 finds nothing; type 0 sets n aside, so even 0 finds the structure.
    EXPECT_EQ(handle(*reader, 0, 0), 0x0000);
}

TEST_F(Walk, FindsTheBiosStructureBehindAnOemStructure)
{
    // Dell's tables open with an OEM structure of type 218.
    auto reader = read({support::oem(218, 11), support::bios("Dell Computer Corporation", "A07", "04/05/2005"),
                        support::system("m", "p", "v", "s")});
    // A lookup that took the first structure of the table for type 0 would return the OEM
    // structure here. The type and the vendor text tell the two apart.
    std::unique_ptr<BiosDataItem> item(reader->GetItem(0, 1));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetType(), 0);
    EXPECT_STREQ(item->GetString(1), "Dell Computer Corporation");
}

TEST_F(Walk, StopsAfterTheStructureCount)
{
    const std::vector<Structure> structures{support::bios("v", "1", "d"), numberedPort(0x801), numberedPort(0x802)};
    const std::string bytes = support::table(structures);
    // The length covers all three structures and the count says 2, so the count alone must keep
    // the second port from being found.
    auto reader = read(support::dump(support::smEntryPoint(32, uint16_t(bytes.size()), 2), bytes));
    EXPECT_EQ(handle(*reader, 8, 1), 0x801);
    EXPECT_EQ(handle(*reader, 8, 2), -1);
}

TEST_F(Walk, StopsAtTheTableLengthWhateverTheCount)
{
    const std::vector<Structure> structures{support::bios("v", "1", "d"), numberedPort(0x801), numberedPort(0x802)};
    const std::string bytes = support::table(structures);
    // The length ends exactly between the two ports. The second port's bytes still follow in the
    // dump and the count of 0xFFFF would admit them, so the length alone must stop the walk.
    const uint16_t throughFirstPort = uint16_t(structures[0].bytes().size() + structures[1].bytes().size());
    auto reader = read(support::dump(support::smEntryPoint(32, throughFirstPort, 0xFFFF), bytes));
    EXPECT_EQ(handle(*reader, 8, 1), 0x801);
    EXPECT_EQ(handle(*reader, 8, 2), -1);
    EXPECT_EQ(handle(*reader, 4, 1), -1);
}

TEST_F(Walk, TableCutInsideAStructureReadsThePartAsAbsent)
{
    const std::string bytes = support::table({support::bios("v", "1", "d"), support::system("maker", "p", "v", "s")});
    const uint16_t cut = uint16_t(bytes.size() - 8); // inside the system structure's strings
    auto reader = read(support::dump(support::smEntryPoint(32, cut, 2), bytes));
    std::unique_ptr<BiosDataItem> item(reader->GetItem(1, 1));
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->GetString(1), "maker");
    EXPECT_STREQ(item->GetString(2), "");  // cut off: the table's closing zeros
    // The string that was cut reads as an empty text, while an index beyond it gives null. Code
    // that uses GetString has to be ready for both.
    EXPECT_EQ(item->GetString(3), nullptr);
}

TEST_F(Walk, StructureShorterThanItsHeaderEndsTheTable)
{
    Structure broken{8, 0x0800, "", {}, 0}; // length 0, as in a Hyper-V table
    auto reader = read({support::bios("v", "1", "d"), numberedPort(0x801), broken, numberedPort(0x802),
                        support::system("m", "p", "v", "s")});
    // A structure's length tells where its strings and then the next structure begin, so with
    // length 0 there is no way on. What lies ahead of the broken structure stays readable, and the
    // port and system structure behind it count as absent.
    EXPECT_EQ(handle(*reader, 8, 1), 0x801);
    EXPECT_EQ(handle(*reader, 8, 2), -1);
    EXPECT_EQ(handle(*reader, 1, 1), -1);
    EXPECT_EQ(handle(*reader, 0, 1), 0x0000);
}

TEST_F(Walk, EmptyTableHoldsNoStructure)
{
    // The count claims five structures in a table of no bytes. The reader still initialises, and
    // even the type 0 lookup must look at the length before it reads a header.
    auto reader = read(support::dump(support::smEntryPoint(32, 0, 5), ""));
    EXPECT_EQ(handle(*reader, 0, 1), -1);
    EXPECT_EQ(handle(*reader, 1, 1), -1);
}

// Whatever lengths and counts a table claims, every walk ends inside the copy (the
// sanitizers watch the reads).
TEST_F(Walk, RandomTablesNeverLeadOutOfTheCopy)
{
    // The fixed seed gives the same tables on each run, so a failing round can be repeated.
    std::mt19937 random(20261222);
    volatile size_t touched = 0; // keeps the string reads
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 600, '\0');
        for (char& byte : bytes)
            byte = char(random() % 4 == 0 ? 0 : random() % 256);
        auto reader = read(support::dump(support::smEntryPoint(32, uint16_t(bytes.size()), uint16_t(random())), bytes));
        for (unsigned type : {0u, 1u, 2u, 4u, 17u, 127u, 218u})
            for (unsigned char n : {1, 2, 9}) {
                std::unique_ptr<BiosDataItem> item(reader->GetItem(uint8_t(type), n));
                if (item)
                    for (int index = 1; index <= 21; ++index)
                        if (const char* text = item->GetString(index))
                            touched = touched + std::strlen(text);
            }
        // The field starts zeroed, so a last byte other than 0 could come only from text that
        // filled all 16 bytes and left no room for its terminator.
        char field[16] = {};
        reader->GetBoardProduct(field, sizeof field);
        ASSERT_EQ(field[15], 0);
    }
}

// The walk from the table's start that every lookup once made, as the reader documents
// it: the end of the n-th structure of `type`, or null.
const char* walkedEnd(const SmBios& reader, unsigned char type, unsigned char n)
{
    if (!reader.BiosData)
        return nullptr;
    // The SMBIOS entry point takes precedence over the DMI one. With neither matched the count is
    // 0, and just a type 0 lookup can still visit a structure.
    unsigned count = reader.MatchSMBIOS ? reader.SmBiosEntry.HowManyStructures
                     : reader.MatchDMI  ? reader.DmiEntry.HowManyStructures
                                        : 0;
    if (type == 0) {
        n = 1;
        // Type 0 is looked for in at least one structure even if the entry point counts none: with
        // a count of 0 a BIOS structure at the start is found, while a system structure there is
        // not.
        count = std::max(count, 1u);
    }
    char* const end = reader.BiosData + reader.BiosDataLength;
    char* position = reader.BiosData;
    unsigned matched = 1;
    for (unsigned visited = 0; visited < count && position < end; ++visited) {
        const BiosDataItem item(position, end);
        // Type, length and handle fill four bytes, so a shorter length cannot belong to a
        // structure and gives no place to step to.
        if (item.GetFormatedDataLength() < 4)
            return nullptr;
        // The counter moves on only when the type matches, and is compared before it moves. For n
        // = 3 it passes 1 and 2 and returns at the third match; for n = 0 it never matches, since
        // it starts at 1.
        if (item.GetType() == type && matched++ == n)
            return item.GetEndAddress();
        // The end address is that of the structure's last byte, so the next structure starts one
        // further on.
        position = item.GetEndAddress() + 1;
    }
    return nullptr;
}

// The fillers' lookup by handle finds, of the first `within` structures of a type, the
// first with the handle, as a search through GetItem from the first does.
void expectSameByHandle(SmBios& reader, uint8_t type, const std::string& table)
{
    constexpr int Within = 255;
    std::map<uint16_t, int> first; // handle -> n
    for (int n = 1; n <= Within; ++n) {
        std::unique_ptr<BiosDataItem> item(reader.GetItem(type, uint8_t(n)));
        if (!item)
            break;
        // emplace keeps an existing entry, so a handle that occurs twice stays with its lowest n.
        // For type 0, where GetItem returns the same structure whatever n is, that leaves n = 1.
        first.emplace(item->GetHandle(), n);
    }
    for (const auto& [handle, n] : first) {
        const tamrin::smbios::Item found = tamrin::smbios::FindByHandle(reader, type, handle, Within);
        std::unique_ptr<BiosDataItem> expected(reader.GetItem(type, uint8_t(n)));
        ASSERT_TRUE(found) << table << ": type " << int(type) << ", handle " << handle;
        ASSERT_EQ(found->End(), expected->GetEndAddress()) << table << ": type " << int(type) << ", handle " << handle;
        // As n is the first place of this handle, a search of one structure fewer must miss it.
        // For n = 1 that is a search of no structures.
        EXPECT_FALSE(tamrin::smbios::FindByHandle(reader, type, handle, n - 1)) << "beyond the structures searched";
    }
    EXPECT_FALSE(tamrin::smbios::FindByHandle(reader, type, -1, Within));
    // Cut to 16 bits, 0x10000 would become 0 and the -1 above 0xFFFF, both of which a table may
    // hold as handles, so the comparison has to be made at full width.
    EXPECT_FALSE(tamrin::smbios::FindByHandle(reader, type, 0x10000, Within)) << "handles are 16 bits";
}

// Every type and every n finds the structure that the walk from the start finds (n
// up to two past the last structure of the type: the walk finds none beyond); the
// fillers' in-place lookups find the same structures and read the same bytes.
void expectSameAsWalk(SmBios& reader, const std::string& table)
{
    for (unsigned type = 0; type <= 255; ++type) {
        // The counters are wider than a byte, as a byte could never exceed 255 and end the loop.
        // For a type the table lacks, n = 0, 1 and 2 are tried and the third miss ends the search.
        for (unsigned n = 0, missing = 0; n <= 255 && missing < 3; ++n) {
            std::unique_ptr<BiosDataItem> item(reader.GetItem(uint8_t(type), uint8_t(n)));
            const char* expected = walkedEnd(reader, uint8_t(type), uint8_t(n));
            // Equal end addresses mean the same structure in the same copy of the table, which is
            // stricter than equal contents. A failed ASSERT leaves just this helper, so the caller
            // goes on to its next table.
            ASSERT_EQ(item ? item->GetEndAddress() : nullptr, expected)
                << table << ": type " << type << ", n " << n;
            const tamrin::smbios::Item view = tamrin::smbios::Find(reader, uint8_t(type), int(n));
            ASSERT_EQ(bool(view), bool(item)) << table << ": type " << type << ", n " << n;
            if (item)
                support::ExpectSameStructure(*item, *view);
            if (item && type != 0) {
                ASSERT_EQ(item->GetType(), type);
            }
            missing = expected ? 0 : missing + 1;
        }
        expectSameByHandle(reader, uint8_t(type), table);
    }
}

TEST_F(Walk, FindsWhatTheWalkFromTheStartFindsOnRealAndFixtureTables)
{
    std::vector<std::pair<std::string, std::string>> dumps;
    for (const auto& file : support::smbiosCorpusFiles())
        dumps.push_back({file.string(), support::machineOf(support::slurp(file)).smbiosBin});
    for (const char* folder : {"machines/demo", "tests/fixtures/machines/legacy-dmi",
                               "tests/fixtures/machines/oem-first"})
        dumps.push_back({folder, support::slurp(std::string(TAMRIN_SOURCE_DIR) + "/" + folder + "/smbios.bin")});
    for (const auto& [name, bytes] : dumps) {
        directory.write("smbios.bin", bytes);
        boot();
        // The reader is built here and not by read(), which expects initialisation to succeed; a
        // dump that the reader does not recognise is passed over.
        SmBios reader;
        if (reader.InitOK) // the reader knows no SMBIOS 3 entry point
            expectSameAsWalk(reader, name);
    }
}

TEST_F(Walk, FindsWhatTheWalkFromTheStartFindsOnBrokenAndRandomTables)
{
    Structure broken{8, 0x0800, "", {}, 0};
    const std::vector<Structure> structures{support::bios("v", "1", "d"), numberedPort(0x801), numberedPort(0x802),
                                            broken, numberedPort(0x803), support::endOfTable()};
    const std::string bytes = support::table(structures);
    // The broken structure is the fourth of six. Counts up to 3 end the walk before it, while 5
    // and 0xFFFF would lead past it if its length did not stop the walk. A count of 0 reaches the
    // special case of type 0.
    for (uint16_t count : {0, 1, 2, 3, 5, 0xFFFF}) {
        auto reader = read(support::dump(support::smEntryPoint(32, uint16_t(bytes.size()), count), bytes));
        expectSameAsWalk(*reader, "count " + std::to_string(count));
    }
    std::mt19937 random(20261223);
    for (int round = 0; round < 40; ++round) {
        std::string noise(random() % 900, '\0');
        for (char& byte : noise)
            byte = char(random() % 3 == 0 ? 0 : random() % 8 == 0 ? random() % 256 : random() % 6);
        auto reader = read(support::dump(support::smEntryPoint(32, uint16_t(noise.size()), uint16_t(random() % 300)), noise));
        expectSameAsWalk(*reader, "random table " + std::to_string(round));
    }
}

// Thousands of tiny structures between 16 processors, whose caches name no structure,
// and 255 caches: each cache lookup of the inventory once walked the whole table
// 255 times (on a 64 KiB table of them, a plain build took 26 seconds to list the
// processors).
TEST_F(Walk, ATableOfThousandsOfTinyStructuresIsWalkedOnce)
{
    std::vector<Structure> structures;
    for (uint16_t cpu = 0; cpu < 16; ++cpu) {
        support::Processor processor;
        processor.handle = cpu;
        // No structure has this handle: processors take 0 to 15, fillers 0x1000 to 0x3327 and
        // caches 0x4000 to 0x40FE. Each lookup therefore has to search through all 255 caches
        // before it gives up.
        processor.caches[0] = processor.caches[1] = processor.caches[2] = 0x7777;
        structures.push_back(processor.structure());
    }
    for (uint16_t filler = 0; filler < 9000; ++filler)
        structures.push_back({0x80, uint16_t(0x1000 + filler), "", {}});
    for (uint16_t cache = 0; cache < 255; ++cache) {
        support::Cache c;
        c.handle = uint16_t(0x4000 + cache);
        structures.push_back(c.structure());
    }
    const std::string bytes = support::table(structures);
    // The entry point holds the table length in 16 bits, so a larger table would have its length
    // wrapped by the cast below and be cut short.
    ASSERT_LT(bytes.size(), 0x10000u);
    auto reader = read(support::dump(support::smEntryPoint(32, uint16_t(bytes.size()), 0xFFFF), bytes));
    char text[64] = {};
    for (int cpu = 1; cpu <= 16; ++cpu)
        for (int level = 0; level < 3; ++level) {
            EXPECT_EQ(reader->GetCacheMaxSize(cpu, level, text), -1); // no cache has that handle
            EXPECT_EQ(reader->GetCacheDesignation(cpu, level, text, sizeof text), -1);
        }
    EXPECT_EQ(reader->GetProcessorVirtualQuantity(), 16);
    // 255 is the highest n that fits the parameter. The cache it names is the last structure of
    // the table, behind the 9000 fillers.
    std::unique_ptr<BiosDataItem> last(reader->GetItem(SmBios::TYPE_CACHE_INFO, 255));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetHandle(), 0x4000 + 254);
    ProcessorInformation record = {};
    EXPECT_EQ(GetInfo(INFO_PROCESSOR, &record), 0);
}

} // namespace
