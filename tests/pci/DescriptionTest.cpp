// PCI functions in words: class and subclass texts, status texts, position, interrupt
// line, base address and revision, as GetInfo writes them into DeviceInformation.
#include "Tamrin.h"
#include "pci/PciText.h"
#include "support/MachineDirectory.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The three class bytes given to a simulated function and the texts expected for them. Since the
// record is zeroed first, "" in `type` means that nothing was written there.
struct ClassCase {
    uint8_t classCode, subClass, progIf;
    const char* model;
    const char* type; // "" for no text
};

// The interface byte matters for some subclasses alone: USB with 0x20 has a text of its own and
// 0x30 has none, while the ATA controller is told apart by 0x20 and 0x30. Subclass 0x80 falls back
// to "other" where the class has no text for it, even in unknown class 0xFF. The long text of
// class 0x11, subclass 0x10 is cut to 63 characters by the field's size.
const ClassCase classCases[] = {
    {0x02, 0x00, 0x00, "Network controller", "Ethernet controller"},
    {0x02, 0x80, 0x00, "Network controller", "Other network controller"},
    {0x00, 0x01, 0x00, "Old devices", "Old VGA-compatible device"},
    {0x00, 0x80, 0x00, "Old devices", "other"},
    {0x01, 0x05, 0x20, "Mass storage controller", "ATA controller with single DMA"},
    {0x01, 0x05, 0x30, "Mass storage controller", "ATA controller with chained DMA"},
    {0x01, 0x05, 0x40, "Mass storage controller", ""},
    {0x01, 0x80, 0x00, "Mass storage controller", "Other mass storage controller"},
    {0x03, 0x00, 0x00, "Display controller", "VGA-compatible controller"},
    {0x03, 0x00, 0x01, "Display controller", "8514-compatible controller"},
    {0x03, 0x00, 0x02, "Display controller", ""},
    {0x06, 0x04, 0x00, "Bridge device", "PCI-to-PCI bridge"},
    {0x06, 0x04, 0x01, "Bridge device", "Subtractive Decode PCI-to-PCI bridge"},
    {0x06, 0x09, 0x40, "Bridge device", "PCI-to-PCI bridge"},
    {0x06, 0x0A, 0x00, "Bridge device", "InfniBand-to-PCI host bridge"},
    {0x07, 0x01, 0xFE, "Simple communication controllers", "IEEE1284 target device (not a controller)"},
    {0x07, 0x03, 0x04, "Simple communication controllers", "Hayes compatible modem, 16750-compatible interface"},
    {0x08, 0x00, 0x10, "Base system peripherals", "I/O APIC interrupt controller"},
    {0x08, 0x02, 0x02, "Base system peripherals", "EISA system timers (two timers)"},
    {0x0B, 0x40, 0x00, "Processors", "Co-processor"},
    {0x0B, 0x80, 0x00, "Processors", "other"},
    {0x0C, 0x03, 0x00, "Serial bus controllers", "Universal Serial Bus"},
    {0x0C, 0x03, 0x10, "Serial bus controllers", "Universal Serial Bus"},
    {0x0C, 0x03, 0x20, "Serial bus controllers", "USB2 host controller"},
    {0x0C, 0x03, 0x30, "Serial bus controllers", ""},
    {0x0C, 0x03, 0x80, "Serial bus controllers", "Universal Serial Bus with no specific programming interface"},
    {0x0C, 0x07, 0x01, "Serial bus controllers", "IPMI Kybd Controller Style Interface"},
    {0x0C, 0x80, 0x00, "Serial bus controllers", "other"},
    {0x0D, 0x01, 0x00, "Wireless controller", "Consumer IR controller"},
    {0x0E, 0x01, 0x00, "Intelligent I/O controllers", ""},
    {0x0E, 0x80, 0x00, "Intelligent I/O controllers", "other"},
    {0x0F, 0x01, 0x00, "Satellite communication controllers", "TV"},
    {0x0F, 0x80, 0x00, "Satellite communication controllers", "other"},
    {0x10, 0x80, 0x00, "Encryption/Decryption controllers", "Other en/decryption"},
    {0x11, 0x10, 0x00, "Data acquisition and signal processing controllers",
     "Communications synchronization plus time and frequency test/mea"},
    {0x11, 0x80, 0x00, "Data acquisition and signal processing controllers",
     "Other data acquisition/signal processing controllers"},
    {0x12, 0x00, 0x00, "Unknown", ""},
    {0x13, 0x01, 0x00, "Unknown", ""},
    {0xFF, 0x00, 0x00, "Unknown", ""},
    {0xFF, 0x80, 0x00, "Unknown", "other"},
};

// A value of the PCI status register and its text: one phrase for each known bit that is set, in
// rising bit order, each ended by a semicolon.
struct StatusCase {
    uint16_t status;
    const char* text;
};

// Bits 10 and 9 together give the speed, 0 fast, 1 medium, 2 slow; 3 has no text, which is why
// 0x0600 gives an empty string and 0x0000 does not. In 0x0290 bits 4, 7 and 9 are set:
// capabilities list, fast back-to-back and medium speed. 0xF9FF sets all bits except those two.
const StatusCase statusCases[] = {
    {0x0290, "Capabilities List;Fast Back-to-Back Capable;Speed=Medium;"},
    {0x0600, ""},
    {0x0000, "Speed=Fast;"},
    {0x0447, "Speed=Slow;"}, // bits 0 to 2 and 6 have no text
    {0xF9FF, "Interrupt Status;Capabilities List;66 MHz Capable;Fast Back-to-Back Capable;"
             "Master Data Parity Error;Speed=Fast;Signaled Target Abort;Received Target Abort;"
             "Received Master Abort;Signaled system Error;Detected Parity Error;"},
};

class PciDescription : public support::MachineTest {
protected:
    // Boots a machine with `functions` and returns what GetInfo wrote.
    DeviceInformation describe(const std::vector<support::Function>& functions, int* result = nullptr)
    {
        // The functions' texts are joined into one pci.txt, which has to be written before boot().
        std::string text;
        for (const support::Function& function : functions)
            text += function.text();
        directory.write("pci.txt", text);
        boot();
        DeviceInformation record;
        // Needed for the comparisons with "", since GetInfo leaves a type without text as it finds
        // it.
        std::memset(&record, 0, sizeof record);
        const int got = GetInfo(INFO_PCI_DEVICE, &record);
        // The result is handed out on request; the callers here check the quantity instead.
        if (result)
            *result = got;
        return record;
    }
};

TEST_F(PciDescription, ClassAndSubclassInWords)
{
    std::vector<support::Function> functions;
    for (size_t i = 0; i < std::size(classCases); ++i) {
        support::Function f;
        // A bus holds 32 devices, so the cases run on to a second one: case 33 becomes bus 1,
        // device 1. The functions are listed by bus and then device, which keeps record.dev[i] in
        // step with classCases[i].
        f.bus = int(i / 32);
        f.device = int(i % 32);
        f.classCode = classCases[i].classCode;
        f.subClass = classCases[i].subClass;
        f.progIf = classCases[i].progIf;
        functions.push_back(f);
    }
    const DeviceInformation record = describe(functions);
    // Must stop the test on a mismatch, as the loop below would otherwise compare entries that
    // were not filled.
    ASSERT_EQ(record.quantity, int(std::size(classCases)));
    for (size_t i = 0; i < std::size(classCases); ++i) {
        const ClassCase& c = classCases[i];
        // Names the class bytes in hexadecimal on failure, since the index alone would not tell
        // which row it was.
        SCOPED_TRACE(testing::Message() << std::hex << "class " << int(c.classCode) << " subclass "
                                        << int(c.subClass) << " interface " << int(c.progIf));
        EXPECT_STREQ(record.dev[i].model, c.model);
        EXPECT_STREQ(record.dev[i].type, c.type);
    }
}

TEST_F(PciDescription, StatusRegisterInWords)
{
    std::vector<support::Function> functions;
    for (size_t i = 0; i < std::size(statusCases); ++i) {
        support::Function f;
        // One device number per case on bus 0, which is enough for up to 32 cases and keeps the
        // order of the table.
        f.device = int(i);
        f.status = statusCases[i].status;
        functions.push_back(f);
    }
    const DeviceInformation record = describe(functions);
    ASSERT_EQ(record.quantity, int(std::size(statusCases)));
    for (size_t i = 0; i < std::size(statusCases); ++i)
        EXPECT_STREQ(record.dev[i].status, statusCases[i].text) << std::hex << statusCases[i].status;
}

TEST_F(PciDescription, PositionInterruptBaseAndRevision)
{
    support::Function ethernet;
    ethernet.device = 3;
    // The low bits of a memory base address are flags, not address. The value is expected back
    // unchanged, so the library does not mask them.
    ethernet.bar0 = 0xFEBF0004;
    ethernet.revision = 0xC1;
    ethernet.intLine = 0xFF; // no interrupt line
    support::Function bridge;
    // The highest device and function numbers, 31 and 7, with a bus of two digits, to show that
    // the position is written in decimal.
    bridge.bus = 10;
    bridge.device = 31;
    bridge.function = 7;
    bridge.classCode = 0x06;
    bridge.bar0 = 0x0000E001; // I/O space, flag bit kept
    bridge.intLine = 11;
    const DeviceInformation record = describe({ethernet, bridge});
    ASSERT_EQ(record.quantity, 2);
    EXPECT_STREQ(record.dev[0].desc, "bus:0, dev:3, func:0");
    EXPECT_STREQ(record.dev[0].model, "Network controller");
    EXPECT_STREQ(record.dev[0].type, "Ethernet controller");
    EXPECT_EQ(record.dev[0].IRQ, 0);
    // The top bit of this address is set, so the field is compared as an unsigned 32-bit number to
    // avoid a negative value.
    EXPECT_EQ(uint32_t(record.dev[0].IOBase), 0xFEBF0004u);
    EXPECT_EQ(record.dev[0].revision, 0xC1);
    EXPECT_STREQ(record.dev[1].desc, "bus:10, dev:31, func:7");
    EXPECT_EQ(record.dev[1].IRQ, 11);
    EXPECT_EQ(record.dev[1].IOBase, 0xE001);
    // Goes through the whole array, including the entries beyond the two found, and relies on
    // describe() having zeroed it.
    for (const DEV& entry : record.dev) // fields that no filler writes
        EXPECT_TRUE(entry.BiosEnable == 0 && entry.MemBase == 0 && entry.DMAChannel == 0 &&
                    entry.Duplex == 0);
}

TEST_F(PciDescription, StatusIsClearedTypeWithoutTextKeepsWhatWasThere)
{
    support::Function io;
    io.classCode = 0x0E;
    io.subClass = 0x01; // no text
    io.status = 0x0600; // no text either
    directory.write("pci.txt", io.text());
    // Does by hand what describe() does, because this test needs a record with old contents
    // instead of a zeroed one.
    boot();
    DeviceInformation record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.dev[0].type, "caller's");
    // Fills the field to its last byte with no terminator, so the empty string expected below can
    // come from GetInfo alone.
    std::memset(record.dev[0].status, 'x', sizeof record.dev[0].status);
    // Marks an entry after the single function, to show that GetInfo does not clear the rest of
    // the array.
    std::strcpy(record.dev[1].model, "beyond the quantity");
    ASSERT_EQ(GetInfo(INFO_PCI_DEVICE, &record), 0);
    EXPECT_EQ(record.quantity, 1);
    // Callers that reuse a record must zero it first, or a function without a subclass text shows
    // the type of an earlier one.
    EXPECT_STREQ(record.dev[0].type, "caller's");
    EXPECT_STREQ(record.dev[0].status, "");
    EXPECT_STREQ(record.dev[1].model, "beyond the quantity");
}

TEST(CopyString, CopiesAtMostOneLessThanTheFieldWithoutTerminator)
{
    char field[8];
    // A visible filler instead of zeros, so each byte that CopyString leaves alone can be seen.
    std::memset(field, '#', sizeof field);
    CopyString(field, "abc", sizeof field);
    // Three characters are copied and no zero follows them, so the field is a proper string only
    // if the caller cleared it before.
    EXPECT_EQ(std::string(field, sizeof field), "abc#####");
    CopyString(field, "0123456789", sizeof field);
    // With a size of 8 at most 7 characters are taken, and the last byte is kept. In a zeroed
    // field that byte is the terminator.
    EXPECT_EQ(std::string(field, sizeof field), "0123456#");
    // A size of 1 leaves room for no character, so the '0' from the copy before is still there.
    CopyString(field, "zz", 1);
    EXPECT_EQ(field[0], '0');
}

} // namespace
