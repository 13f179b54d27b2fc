// Where the table is read from: the kernel's copy, the EFI table's address and the
// BIOS-area scan, each alone and together, and entry points that fail their checks.
#include "SmBios/SmBios.h"
#include "SmBios/TableSource.h"
#include "Tamrin.h"
#include "support/MachineDirectory.h"
#include "support/Smbios.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using support::Structure;
namespace smbios = tamrin::smbios;

// A table that names itself by its system product.
std::vector<Structure> named(const std::string& product)
{
    // The product name tells the tests which source supplied a table. The three structures matter
    // too: entry points built by hand below state a count of 3.
    return {support::bios("Vendor", "1.0", "01/02/2003"), support::system("Maker", product, "v1", "S1"),
            support::endOfTable()};
}

// Counts what reaches physical memory, and refuses seeks to one address.
class WatchingMemory : public support::ForwardingPlatform {
public:
    using ForwardingPlatform::ForwardingPlatform;
    // Paths are noted before the call is forwarded, so an open that fails is recorded as well.
    int open(const char* path, int flags) override
    {
        opened.push_back(path);
        return ForwardingPlatform::open(path, flags);
    }
    int64_t lseek(int fd, int64_t offset, int whence) override
    {
        ++seeks;
        if (offset == refused) {
            // The caller sees an ordinary failed seek, with errno set and -1 returned, and the
            // wrapped machine never receives the request.
            errno = EPERM; // what /dev/mem answers for RAM under a strict policy
            return -1;
        }
        return ForwardingPlatform::lseek(fd, offset, whence);
    }
    std::vector<std::string> opened;
    int seeks = 0;
    // No seek to a real address has this offset, so nothing is refused until a test sets one.
    int64_t refused = -1;
};

constexpr uint32_t EfiEntryPoint = 0x7F51E000;
// Must name the same address as EfiEntryPoint; if the two differ, the systab points at memory
// where no entry point was placed.
const std::string efiEntryPoint = "0x7f51e000"; // as the systab writes it

class Sources : public support::MachineTest {
public:
    // The kernel's copy under sys/firmware/dmi/tables.
    void kernelCopy(const std::string& entryPoint, const std::string& table)
    {
        directory.write("sys/firmware/dmi/tables/smbios_entry_point", entryPoint);
        directory.write("sys/firmware/dmi/tables/DMI", table);
    }
    void kernelCopy(const std::vector<Structure>& structures)
    {
        const std::string bytes = support::table(structures);
        // Nothing is placed at 0x7F000000. The table comes from the DMI file, so the address in
        // the entry point is not needed to find it.
        kernelCopy(support::smEntryPoint(0x7F000000, uint16_t(bytes.size()), uint16_t(structures.size())), bytes);
    }
    // An entry point outside the BIOS area, named by the EFI systab.
    void efiTable(const std::vector<Structure>& structures)
    {
        const std::string bytes = support::table(structures);
        // The table sits 0x1000 bytes after its entry point, and both lie outside the BIOS area,
        // so a scan of that area cannot find them.
        place(EfiEntryPoint + 0x1000, bytes);
        place(EfiEntryPoint, support::smEntryPoint(EfiEntryPoint + 0x1000, uint16_t(bytes.size()),
                                                   uint16_t(structures.size())));
        // The ACPI line comes first so that the reader has to pass over a key it does not want.
        // Each call replaces the whole systab file.
        systab("ACPI20=0x7ffe6014\nSMBIOS=" + efiEntryPoint + "\n");
    }
    void systab(const std::string& text) { directory.write("sys/firmware/efi/systab", text); }
    // The legacy place: an entry point in 0xF0000-0xFFFFF.
    void biosArea(const std::vector<Structure>& structures) { directory.write("smbios.bin", support::smDump(structures)); }
    void place(uint32_t address, const std::string& bytes) { directory.write(support::memoryRegion(address), bytes); }

    // Goes through the public GetInfo, so it shows what a user of the library would see, with "no
    // table" standing for failure. The length is bounded because the field may have no terminator.
    std::string product()
    {
        SysInformation system = {};
        if (GetInfo(INFO_SYSTEM, &system) != 0)
            return "no table";
        return std::string(system.SysProductName, strnlen(system.SysProductName, sizeof system.SysProductName));
    }
    // The source that answers, by name, or "none"; what it read in `copy`.
    std::string answering(tamrin::platform::Platform& os, smbios::TableCopy& copy)
    {
        smbios::Failure failure;
        const smbios::TableSource* source = smbios::ReadTable(os, copy, failure);
        return source ? source->name : "none";
    }
    std::string answering(tamrin::platform::Platform& os)
    {
        smbios::TableCopy copy;
        return answering(os, copy);
    }
};

struct SourceCase {
    const char* name;
    void (*write)(Sources&, const std::vector<Structure>&);
};

// GoogleTest picks this up to print the case by name instead of as raw bytes.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class EachSource : public Sources, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(EachSource, AloneGivesItsTableQuietly)
{
    // The case's name is also used as the product name, so one string checks both the source
    // chosen by ReadTable and the table that GetInfo read.
    GetParam().write(*this, named(GetParam().name));
    boot();
    testing::internal::CaptureStderr();
    EXPECT_EQ(answering(*machine), GetParam().name);
    EXPECT_EQ(product(), GetParam().name);
    EXPECT_EQ(IsSmBiosSupport(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Checked after several reads, so a descriptor left open by any of them would show.
    EXPECT_EQ(machine->openDescriptors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sources, EachSource, ::testing::Values(
    SourceCase{"sysfs", [](Sources& s, const std::vector<Structure>& structures) { s.kernelCopy(structures); }},
    SourceCase{"EFI table", [](Sources& s, const std::vector<Structure>& structures) { s.efiTable(structures); }},
    SourceCase{"/dev/mem scan", [](Sources& s, const std::vector<Structure>& structures) { s.biosArea(structures); }}));

TEST_F(Sources, TheKernelsCopyWinsAndPhysicalMemoryIsNotTouched)
{
    kernelCopy(named("kernel"));
    efiTable(named("efi"));
    biosArea(named("scan"));
    // The wrapper forwards to the booted machine, and use() puts it in the library's path before
    // product() runs. Without that order the counts below would stay at zero and prove nothing.
    WatchingMemory watching(boot());
    use(watching);
    EXPECT_EQ(product(), "kernel");
    EXPECT_EQ(IsSmBiosSupport(), 1);
    EXPECT_EQ(std::count(watching.opened.begin(), watching.opened.end(), "/dev/mem"), 0);
    EXPECT_EQ(watching.seeks, 0);
}

TEST_F(Sources, TheEfiTableComesBeforeTheScan)
{
    efiTable(named("efi"));
    biosArea(named("scan"));
    boot();
    EXPECT_EQ(product(), "efi");
}

TEST_F(Sources, SixtyFourBitTableAboveFourGibibytes)
{
    // The dump places the table at its 64-bit address and the entry point at 0xF0000,
    // which the systab names too.
    const std::string bytes = support::table(named("high"));
    // The address needs 33 bits, so code that cuts it to 32 would look at 0x23450000 and miss the
    // table.
    const uint64_t address = 0x123450000ULL;
    directory.write("smbios.bin", support::dump(support::sm3EntryPoint(address, uint32_t(bytes.size())), bytes));
    // The order of the passes matters. The first runs before any systab exists, so the scan has to
    // answer; the second adds one that names the same entry point, and the EFI source takes over
    // with identical results.
    for (const char* source : {"/dev/mem scan", "EFI table"}) {
        SCOPED_TRACE(source);
        if (std::string(source) == "EFI table")
            systab("SMBIOS3=0xf0000\n");
        boot();
        smbios::TableCopy copy;
        EXPECT_EQ(answering(*machine, copy), source);
        EXPECT_EQ(copy.anchor, smbios::Anchor::Smbios3);
        EXPECT_EQ(copy.table, bytes);
        EXPECT_EQ(copy.entryPoint.size(), 24u);
        EXPECT_EQ(product(), "high");
        EXPECT_EQ(IsSmBiosSupport(), 1);
        SmBios reader;
        EXPECT_EQ(reader.MatchSMBIOS, 1);
        EXPECT_EQ(reader.MatchDMI, 0);
        EXPECT_EQ(int(reader.SmBiosEntry.MajorVersion), 3);
        // A 64-bit entry point states a maximum size and no structure count, so the 3 has to come
        // from walking the table.
        EXPECT_EQ(int(reader.SmBiosEntry.HowManyStructures), 3);
        EXPECT_EQ(reader.SmBiosEntry.StructureTableAddress, 0u); // beyond 32 bits
    }
}

// A 64-bit table is walked to its end-of-table structure, or to its maximum size.
TEST_F(Sources, SixtyFourBitWalkEndsAtTheEndOfTableOrTheMaximumSize)
{
    const std::vector<Structure> withoutEnd = {support::bios("Vendor", "1.0", "01/02/2003"),
                                               support::system("Maker", "last", "v1", "S1")};
    const std::string bare = support::table(withoutEnd);
    const std::string withEnd = support::table(named("ended"));
    // After the end-of-table structure: a system structure that is not part of the table.
    const std::string beyond = support::table({support::system("Maker", "beyond", "v1", "S1")});
    struct Case {
        std::string table;
        uint32_t maximum;
        int structures;
        const char* product;
    };
    // The first table has no end structure, and its stated size is exact, so the size ends the
    // walk after 2. In the second, the maximum also covers the extra system structure, but the
    // walk stops at the end structure, which is itself counted as the third.
    for (const Case& c : {Case{bare, uint32_t(bare.size()), 2, "last"},
                          Case{withEnd + beyond, uint32_t(withEnd.size() + beyond.size()), 3, "ended"}}) {
        SCOPED_TRACE(c.product);
        kernelCopy(support::sm3EntryPoint(0x7F000000, c.maximum), c.table);
        boot();
        EXPECT_EQ(product(), c.product);
        SmBios reader;
        EXPECT_EQ(int(reader.SmBiosEntry.HowManyStructures), c.structures);
        // Asks for a second system structure. In the second case one does lie in the bytes within
        // the maximum size, so null here shows that the end structure cuts it off.
        std::unique_ptr<BiosDataItem> second(reader.GetItem(SmBios::TYPE_SYSTEM_INFO, 2));
        EXPECT_EQ(second, nullptr);
    }
}

TEST_F(Sources, AKernelFileShorterThanTheMaximumSizeIsRead)
{
    const std::string bytes = support::table(named("short"));
    // The entry point allows 0x8000 bytes, far more than the file holds. The maximum is an upper
    // bound, and the data length must be the number of bytes really present.
    kernelCopy(support::sm3EntryPoint(0x7F000000, 0x8000), bytes);
    boot();
    EXPECT_EQ(product(), "short");
    SmBios reader;
    EXPECT_EQ(reader.BiosDataLength, bytes.size());
}

// A failing entry point is passed over: the next source answers.
TEST_F(Sources, AnEntryPointThatFailsItsChecksIsPassedOver)
{
    const std::string bytes = support::table(named("kernel"));
    const std::string good = support::sm3EntryPoint(0x7F000000, uint32_t(bytes.size()));
    std::string badSum = good;
    badSum[10] ^= 1;
    // The last argument is the major version: 2 in a 64-bit entry point is refused.
    std::string oldVersion = support::sm3EntryPoint(0x7F000000, uint32_t(bytes.size()), 2);
    std::string shortLength = good;
    shortLength[6] = 20;
    // Lowering the length from 24 to 20 takes 4 from the sum, and adding 4 to the checksum
    // restores it. The four bytes cut off are the zero upper half of the address, so the sum holds
    // over 20 bytes too, and only the length can be the reason for refusal.
    shortLength[5] = char(shortLength[5] + 4);
    std::string badSm = support::smEntryPoint(0x7F000000, uint16_t(bytes.size()), 3);
    badSm[0x1C] = char(badSm[0x1C] + 1); // the count, under the intermediate checksum
    badSm[4] = char(badSm[4] - 1);       // while the outer checksum still holds
    std::string badDmi = support::dmiEntryPoint(0x7F000000, uint16_t(bytes.size()), 3);
    // Byte 5 is the checksum of the DMI entry point, right after its five-character anchor.
    badDmi[5] ^= 1;
    for (const std::string& entry : {badSum, oldVersion, shortLength, badSm, badDmi}) {
        kernelCopy(entry, bytes);
        // The table files are good in each round, so the scan answers only because the entry point
        // was refused.
        biosArea(named("scan"));
        boot();
        EXPECT_EQ(answering(*machine), "/dev/mem scan");
        EXPECT_EQ(product(), "scan");
    }
    // The counter-check: with the same table and a sound entry point, sysfs wins again over the
    // BIOS area, which is still in place.
    kernelCopy(good, bytes);
    boot();
    EXPECT_EQ(answering(*machine), "sysfs");
}

// SMBIOS 2.1 firmware states 0x1E bytes for its entry point; the kernel keeps that many.
TEST_F(Sources, AKernelCopyOfAThirtyByteEntryPoint)
{
    const std::string bytes = support::table(named("thirty"));
    std::string entry = support::smEntryPoint(0x7F000000, uint16_t(bytes.size()), 3);
    entry.resize(30);
    entry[5] = 0x1E;
    // Sets the byte at `at` so that the range sums to 0 modulo 256: a sum of 0x1F5 gives 0x0B. The
    // byte is cleared first so that its old value does not count, and the loop stops at the end of
    // the string.
    const auto fix = [&](size_t at, size_t from, size_t count) {
        entry[at] = 0;
        unsigned sum = 0;
        for (size_t i = from; i < from + count && i < entry.size(); ++i)
            sum += uint8_t(entry[i]);
        entry[at] = char(-sum & 0xFF);
    };
    // Has to run before the outer fix, because byte 0x15 also lies in the outer range. The 15
    // bytes from 0x10 would end one byte past the shortened entry, so 14 are summed.
    fix(0x15, 0x10, 15); // the intermediate part, its last byte missing
    fix(0x04, 0, 30);
    kernelCopy(entry, bytes);
    boot();
    EXPECT_EQ(answering(*machine), "sysfs");
    EXPECT_EQ(product(), "thirty");
    EXPECT_EQ(IsSmBiosSupport(), 1);
}

TEST_F(Sources, TheKernelsLegacyEntryPointIsNoSmbiosOne)
{
    const std::string bytes = support::table(named("legacy"));
    // The table can still be read in full through a DMI entry point, but IsSmBiosSupport has to
    // answer 0.
    kernelCopy(support::dmiEntryPoint(0x7F000000, uint16_t(bytes.size()), 3), bytes);
    boot();
    EXPECT_EQ(product(), "legacy");
    EXPECT_EQ(IsSmBiosSupport(), 0);
}

TEST_F(Sources, InTheBiosAreaA2xEntryPointWinsOverA64BitOne)
{
    const std::string high = support::table(named("sm3"));
    const std::string low = support::table(named("sm"));
    place(0x00080000, high);
    place(0x00090000, low);
    // The 64-bit entry point comes first in memory, so the 2.x one wins by kind and not by
    // position. The 8 zero bytes bring 24 up to 32, which puts the second anchor on a 16-byte
    // boundary, where the scan looks.
    place(0xF0000, support::sm3EntryPoint(0x80000, uint32_t(high.size())) + std::string(8, '\0') +
                       support::smEntryPoint(0x90000, uint16_t(low.size()), 3));
    boot();
    EXPECT_EQ(product(), "sm");
    EXPECT_EQ(IsSmBiosSupport(), 1);
    SmBios reader;
    EXPECT_EQ(int(reader.SmBiosEntry.MajorVersion), 2);
}

TEST_F(Sources, ABiosArea64BitEntryPointWithABadChecksumIsNotTaken)
{
    const std::string bytes = support::table(named("sm3"));
    place(0x00080000, bytes);
    std::string entry = support::sm3EntryPoint(0x80000, uint32_t(bytes.size()));
    // Byte 5 is the checksum itself, so the rest of the entry point remains plausible. With no
    // other source present, the result is no table, and nothing is printed.
    entry[5] ^= 1;
    place(0xF0000, entry);
    boot();
    testing::internal::CaptureStderr();
    EXPECT_EQ(product(), "no table");
    EXPECT_EQ(IsSmBiosSupport(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// SMBIOS3= is taken before SMBIOS=, and an address that fails falls back to the other.
TEST_F(Sources, TheSystabsAddressesInTheKernelsOrder)
{
    efiTable(named("efi"));
    const std::string bytes = support::table(named("efi3"));
    place(0x7E000000, support::sm3EntryPoint(0x7E001000, uint32_t(bytes.size())));
    place(0x7E001000, bytes);
    // Replaces the systab that efiTable wrote, so it has to come after it. SMBIOS= stands first in
    // the text, which shows that the order of preference does not follow the order of the lines.
    systab("SMBIOS=" + efiEntryPoint + "\nSMBIOS3=0x7e000000\n");
    boot();
    EXPECT_EQ(product(), "efi3");
    systab("SMBIOS=" + efiEntryPoint + "\nSMBIOS3=0x7d000000\n"); // nothing there
    boot();
    EXPECT_EQ(product(), "efi");
}

TEST_F(Sources, ASystabAddressThatDevMemRefuses)
{
    efiTable(named("efi"));
    biosArea(named("scan"));
    WatchingMemory refusing(boot());
    // Only the seek to the EFI entry point fails. The scan still reaches the BIOS area through the
    // same device, and the failed attempt must leave neither a message nor an open descriptor.
    refusing.refused = EfiEntryPoint;
    use(refusing);
    testing::internal::CaptureStderr();
    EXPECT_EQ(product(), "scan");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(answering(refusing), "/dev/mem scan");
    EXPECT_EQ(machine->openDescriptors(), 0u);
}

// /dev/mem refused (lockdown): the kernel's copy answers without a word; without one,
// only the last source's failure is told, once.
TEST_F(Sources, WithDevMemRefusedOnlyTheKernelsCopyAnswers)
{
    const struct {
        bool kernel;
        const char* product;
        const char* message;
    } cases[] = {{false, "no table", "open /dev/mem\n: Permission denied\n"}, {true, "kernel", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        if (c.kernel)
            kernelCopy(named("kernel"));
        efiTable(named("efi"));
        biosArea(named("scan"));
        directory.write("machine.conf", "devmem = denied\niopl = denied\n");
        boot();
        testing::internal::CaptureStderr();
        EXPECT_EQ(product(), c.product);
        // The EFI source and the scan both need /dev/mem, yet the message is expected only once.
        // When sysfs answers, nothing at all may be printed.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        smbios::TableCopy copy;
        smbios::Failure failure;
        const smbios::TableSource* source = smbios::ReadTable(*machine, copy, failure);
        EXPECT_EQ(source, c.kernel ? &smbios::sysfsTables : nullptr);
        // A failure is reported only when no source answers. On success the step stays None and
        // the error 0, so callers can tell the two apart without looking at the copy.
        EXPECT_EQ(failure.step, c.kernel ? smbios::Step::None : smbios::Step::Open);
        EXPECT_EQ(failure.error, c.kernel ? 0 : EACCES);
        EXPECT_EQ(copy.table.empty(), !c.kernel);
    }
}

} // namespace
