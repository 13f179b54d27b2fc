// The FRU reader: its decoders, images built here (every encoding, broken areas), and
// an image that ipmitool wrote to OpenIPMI's ipmi_sim, decoded as ipmitool prints it.
#include "IPMI/FRU.h"
#include "IPMI/IPMIsupport.h"
#include "ipmi/IpmiTest.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

using Bytes = std::vector<unsigned char>;

// Every Read FRU Data request carries this pair, and reads() counts requests by it. The tests use
// that count to show how many reads an image costs.
constexpr unsigned char Storage = 0x0A, ReadFruData = 0x11;

// ---------------------------------------------------------------------------------------
// Building images

Bytes text(const std::string& s, unsigned char type = 3)
{
    // The first byte holds the type in its top two bits and the length in the low six, so 3 << 6 |
    // 6 gives 0xC6 for "Tamrin". A text longer than 63 characters would spill into the type bits.
    // One character of type 3 gives 0xC1, the same byte as the end marker in area(); the tests
    // with one-letter fields expect them to be read as fields all the same.
    Bytes field(1 + s.size());
    field[0] = static_cast<unsigned char>(type << 6 | s.size());
    std::copy(s.begin(), s.end(), field.begin() + 1);
    return field;
}

Bytes raw(unsigned char typeLength, const Bytes& bytes)
{
    // The type/length byte is taken as given and not derived from the bytes. That lets a test pack
    // other encodings, or claim a length that the bytes do not have.
    Bytes field(1 + bytes.size());
    field[0] = typeLength;
    std::copy(bytes.begin(), bytes.end(), field.begin() + 1);
    return field;
}

// An area: its leading bytes, the fields, the end marker, padding and checksum.
Bytes area(Bytes head, const std::vector<Bytes>& fields)
{
    // The head must already hold at least two bytes, because head[1] is overwritten below with the
    // length.
    for (const Bytes& field : fields)
        head.insert(head.end(), field.begin(), field.end());
    head.push_back(0xC1);
    // The length counts units of eight bytes, with one byte added for the checksum and rounded up.
    // A chassis area with "CH-7" and "CHS0001" has 3 + 5 + 8 bytes and the end marker, 17 in all,
    // so (17 + 8) / 8 gives 3 units, or 24 bytes.
    head[1] = static_cast<unsigned char>((head.size() + 1 + 7) / 8);
    // Padding stops one byte short of the full length to leave room for the checksum. The length
    // has to be stored before the sum is taken, since it is part of it.
    head.resize(size_t(head[1]) * 8 - 1, 0);
    unsigned sum = 0;
    for (unsigned char b : head)
        sum += b;
    // The two's complement makes all bytes of the area add up to zero modulo 256.
    head.push_back(static_cast<unsigned char>(-sum & 0xFF));
    return head;
}

// Version, a length that area() fills in, the language, and three date bytes left at zero. The
// fields therefore start at offset 6, against offset 3 in the other two areas.
Bytes board(const std::vector<Bytes>& fields, unsigned char language = 25) { return area({1, 0, language, 0, 0, 0}, fields); }
Bytes chassis(const std::vector<Bytes>& fields) { return area({1, 0, 0x17}, fields); }
Bytes product(const std::vector<Bytes>& fields, unsigned char language = 0) { return area({1, 0, language}, fields); }

// The common header and the areas that are not empty, in this order.
std::string image(const Bytes& chassisArea, const Bytes& boardArea, const Bytes& productArea)
{
    // Seven bytes without the checksum: the version, then one offset for each area. An offset that
    // stays zero marks an area as absent.
    Bytes header{1, 0, 0, 0, 0, 0, 0};
    Bytes body;
    const Bytes* areas[3] = {&chassisArea, &boardArea, &productArea};
    for (int i = 0; i < 3; ++i) {
        if (areas[i]->empty())
            continue;
        // Offsets count units of eight bytes from the start of the image and must be taken before
        // the area is appended. After a chassis area of 24 bytes the board gets (8 + 24) / 8 = 4.
        // The division is exact because area() returns whole units.
        header[2 + i] = static_cast<unsigned char>((8 + body.size()) / 8);
        body.insert(body.end(), areas[i]->begin(), areas[i]->end());
    }
    unsigned sum = 0;
    for (unsigned char b : header)
        sum += b;
    header.push_back(static_cast<unsigned char>(-sum & 0xFF));
    header.insert(header.end(), body.begin(), body.end());
    // Built from a range, the string keeps the zero bytes that a C string would end at.
    return std::string(header.begin(), header.end());
}

// Each character is its ASCII code less 0x20, packed from the low bits up: 0x29, 0x30, 0x2D, 0x29.
// The first byte is 0x29 with the two low bits of 0x30 on top, the second is 0x0C | 0xD0, and the
// third is 0x02 | 0xA4.
const Bytes Ipmi6Bit{0x29, 0xDC, 0xA6}; // "IPMI"

// Runs the IPMIsupport facade against a simulated BMC that holds a chosen FRU image. The image is
// written before the base class boots the machine, and the facade is created last, when the
// recorder is already in place to see its requests.
class Fru : public support::BmcExportTest {
protected:
    // The BMC serves `fru`; a facade on it.
    IPMIsupport& start(const std::string& fruImage, const std::string& rules = "")
    {
        directory.write("bmc/fru.bin", fruImage);
        BmcExportTest::start("", rules);
        ipmi = std::make_unique<IPMIsupport>();
        return *ipmi;
    }
    void TearDown() override
    {
        // The facade goes first, while the recorder it was created on still exists; the base class
        // destroys that recorder.
        ipmi.reset();
        BmcExportTest::TearDown();
    }
    // Refused reads count too, because the recorder notes a request before passing it on.
    size_t reads() const { return recorder->of(Storage, ReadFruData).size(); }

    std::unique_ptr<IPMIsupport> ipmi;
};

// Filling the buffer with 'x' exposes an accessor that writes nothing or leaves out the
// terminator: the result then carries the filler, and strnlen keeps the scan inside the buffer.
// Success is expected of the accessor, even where the text is empty.
std::string get(IPMIsupport& ipmi, int (IPMIsupport::*accessor)(char*))
{
    char result[64];
    std::memset(result, 'x', sizeof result);
    EXPECT_EQ((ipmi.*accessor)(result), 0);
    return std::string(result, strnlen(result, sizeof result));
}

// ---------------------------------------------------------------------------------------
// Decoders

TEST_F(Fru, SixBitPackedCodesComeInGroupsOfThreeBytes)
{
    boot();
    FRU fru;
    // The first three bytes are one full group. If the leftover 0x55 were decoded as well, more
    // than four characters would appear.
    unsigned char in[4] = {0x29, 0xDC, 0xA6, 0x55};
    unsigned char out[8] = {};
    EXPECT_EQ(fru.Decode6BitASC(in, 4, out, sizeof out), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "IPMI") << "the fourth byte is not a group";
    EXPECT_EQ(fru.Decode6BitASC(in, 3, out, 4), -1) << "four characters need room for five";
    EXPECT_EQ(fru.Decode6BitASC(nullptr, 3, out, 8), -1);
}

TEST_F(Fru, EightBitFieldsCopyWholeBytesInEnglishAndPairsOtherwise)
{
    boot();
    FRU fru;
    // The zeros inside the input show that the copy goes by length: finding 'C' at index 4 means
    // that it did not stop at the first zero.
    unsigned char in[5] = {'A', 0, 'B', 0, 'C'};
    for (unsigned char language : {0, 25}) {
        unsigned char out[8] = {};
        EXPECT_EQ(fru.DecodeByte(language, 3, in, 5, out, sizeof out), 0);
        EXPECT_EQ(out[4], 'C') << "language " << int(language);
    }
    unsigned char out[8] = {};
    // The filler tells a byte that was left alone from one that was written as zero.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(fru.DecodeByte(1, 3, in, 5, out, sizeof out), 0);
    EXPECT_EQ(Bytes(out, out + 5), (Bytes{'A', 0, 'B', 0, 'x'})) << "Unicode: whole pairs only";
    // Five bytes into room for three is no error here, unlike in Decode6BitASC, which fails when
    // the room is short.
    EXPECT_EQ(fru.DecodeByte(0, 3, in, 5, out, 3), 0);
    EXPECT_EQ(fru.DecodeByte(0, 7, in, 5, out, 8), 0) << "no such type: nothing decoded";
}

TEST_F(Fru, BcdPlusIsDigitsSpaceDashAndPeriod)
{
    boot();
    FRU fru;
    // The high half of each byte comes first. 0x12 gives "12", 0xAB a space and a dash, 0xC9 a
    // period and 9, and 0xD0 a question mark and 0.
    unsigned char in[4] = {0x12, 0xAB, 0xC9, 0xD0};
    unsigned char out[9] = {};
    // The capacity passed is one less than the array, so the ninth byte stays zero and ends the
    // string for the comparison.
    EXPECT_EQ(fru.DecodeBCDPLUS(in, 4, out, 8), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "12 -.9?0");
    unsigned char small[4] = {'x', 'x', 'x', 'x'};
    // Room for three characters ends the decoding in the middle of 0xAB: the space is written and
    // the dash is not. No terminator is added.
    EXPECT_EQ(fru.DecodeBCDPLUS(in, 4, small, 3), 0);
    EXPECT_EQ(Bytes(small, small + 4), (Bytes{'1', '2', ' ', 'x'})) << "never past the capacity";
}

// ---------------------------------------------------------------------------------------
// Images

TEST_F(Fru, EveryAreaAndEncodingReadsInEightRequests)
{
    // The board mixes the encodings. 0x83 is type 2 with three bytes, 0x42 is type 1 with two
    // bytes whose BCD digits read "2026", and text() makes type 3.
    IPMIsupport& f = start(image(chassis({text("CH-7"), text("CHS0001")}),
                                 board({text("Tamrin Systems"), raw(0x83, Ipmi6Bit), raw(0x42, {0x20, 0x26}),
                                        text("BRD-0042")}),
                                 product({text("Tamrin"), text("TS-2200"), text("TS-2200-R"), text("1.2"),
                                          text("PS-99"), text("ASSET-7")})));
    ASSERT_EQ(f.GetFRUInfo(), 0);
    // One read for the header and two for each of three areas make 7. With the single 0x10 request
    // below, that is the eight of the test's name.
    EXPECT_EQ(reads(), 7u) << "header, then two reads per area";
    EXPECT_EQ(recorder->of(Storage, 0x10).size(), 1u);
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardManufacturer), "Tamrin Systems");
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardProductName), "IPMI");
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardSerialNumber), "2026");
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardPartNumber), "BRD-0042");
    EXPECT_EQ(get(f, &IPMIsupport::GetChassisPartNumber), "CH-7");
    EXPECT_EQ(get(f, &IPMIsupport::GetChassisSerialNumber), "CHS0001");
    EXPECT_EQ(get(f, &IPMIsupport::GetProductManufacturerName), "Tamrin");
    EXPECT_EQ(get(f, &IPMIsupport::GetProductPartName), "TS-2200-R");
    EXPECT_EQ(get(f, &IPMIsupport::GetProductVersion), "1.2") << "the fourth field";
    EXPECT_EQ(get(f, &IPMIsupport::GetProductSerialNumber), "PS-99") << "the fifth";
    EXPECT_EQ(get(f, &IPMIsupport::GetProductAssertTag), "ASSET-7") << "the sixth";
    char name[64];
    EXPECT_EQ(f.fru.GetProductName(name), 0);
    EXPECT_STREQ(name, "TS-2200");
    EXPECT_EQ(f.fru.ChassisInfo.chassisType, 0x17);
    // This holds only for a multiple of eight, as a length converted from units to bytes is.
    EXPECT_EQ(f.fru.BoardInfo.boardInfoAreaLength, int(f.fru.BoardInfo.boardInfoAreaLength / 8 * 8));
    EXPECT_EQ(f.fru.BoardInfo.ProductNameInfo.typeCode, 2);
    // The length counts packed bytes as stored, so it is 3 although the decoded text has four
    // characters.
    EXPECT_EQ(f.fru.BoardInfo.ProductNameInfo.productNameBytesLen, 3);
    EXPECT_EQ(f.GetBoardManufacturer(nullptr), -1);
}

TEST_F(Fru, AnAreaRefusedWholeIsReadInPieces)
{
    const Bytes boardArea = board({text("Tamrin Systems Incorporated"), text("TS-2200 Mainboard"),
                                   text("MB22A0317F05"), text("BRD-0042-REV-A")});
    // The whole board area (at offset 8) is refused, as ipmi_sim refuses reads beyond 34 bytes.
    char rule[64];
    // The rule matches device 0, offset 8 with its low byte first, and the exact count. This area
    // has 88 bytes, so the count is 58 in hex, and shorter reads at the same offset still pass.
    std::snprintf(rule, sizeof rule, "0a 11 00 08 00 %02x => c8\n", unsigned(boardArea.size() & 0xFF));
    IPMIsupport& f = start(image({}, boardArea, {}), rule);
    ASSERT_EQ(f.GetFRUInfo(), 0);
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardManufacturer), "Tamrin Systems Incorporated");
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardSerialNumber), "MB22A0317F05");
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardPartNumber), "BRD-0042-REV-A");
    // For 88 bytes, (88 + 15) / 16 gives 6 pieces, the last of them 8 bytes long, and 9 reads in
    // total.
    EXPECT_EQ(reads(), 3u + (boardArea.size() + 15) / 16) << "header, length, the refused read, the pieces";
}

TEST_F(Fru, ANonEnglishAreaKeepsItsSerialNumberInEnglish)
{
    const Bytes unicode{'A', 0, 'B', 0, 'C'};
    // The same five bytes serve as manufacturer and as serial number under language 1, so any
    // difference in the results comes from how each field is decoded.
    IPMIsupport& f = start(image({}, {}, product({raw(0xC5, unicode), text("n"), text("p"), text("v"),
                                                   raw(0xC5, unicode), text("t")}, 1)));
    ASSERT_EQ(f.GetFRUInfo(), 0);
    // The members are compared byte by byte, since get() would stop at the zero after 'A'. The
    // manufacturer loses its unpaired fifth byte, while the serial number below keeps it.
    EXPECT_EQ(Bytes(f.fru.ProductInfo.ManufacturerNameInfo.manufacturerName,
                    f.fru.ProductInfo.ManufacturerNameInfo.manufacturerName + 6),
              (Bytes{'A', 0, 'B', 0, 0, 0}));
    EXPECT_EQ(Bytes(f.fru.ProductInfo.SerialNumberInfo.serialNumber, f.fru.ProductInfo.SerialNumberInfo.serialNumber + 6),
              (Bytes{'A', 0, 'B', 0, 'C', 0}));
    EXPECT_EQ(f.fru.ProductInfo.languageCode, 1);
}

TEST_F(Fru, AbsentAreasAreNotReadAndABadVersionKeepsTheOthers)
{
    Bytes badBoard = board({text("wrong")});
    // The version is changed after area() computed the checksum, so the bytes no longer add up to
    // zero either.
    badBoard[0] = 2;
    IPMIsupport& f = start(image({}, badBoard, product({text("m"), text("n"), text("p"), text("v"), text("s"),
                                                         text("t")})));
    ASSERT_EQ(f.GetFRUInfo(), 0);
    // The board costs its two reads even though it is then refused: 1 + 2 + 2.
    EXPECT_EQ(reads(), 5u) << "no chassis area: header, board, product";
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardManufacturer), "");
    // The version that caused the refusal is still stored, while the texts stay empty.
    EXPECT_EQ(f.fru.BoardInfo.version, 2);
    EXPECT_EQ(get(f, &IPMIsupport::GetProductAssertTag), "t");
    EXPECT_EQ(f.fru.GetBoardInfo(), -1);
    EXPECT_EQ(f.fru.GetChassisInfo(), 0) << "absent, not failed";
}

TEST_F(Fru, ADamagedLengthEndsTheAreaWithinWhatWasRead)
{
    // The second field claims 63 bytes: far past the area.
    Bytes damaged = board({text("Tamrin"), raw(0xFF, {'a', 'b'}), text("s"), text("p")});
    // The Z bytes give the BMC something to return past the area. A decoder that trusted the
    // claimed 63 bytes would bring them into the product name.
    IPMIsupport& f = start(image({}, damaged, {}) + std::string(300, 'Z'));
    ASSERT_EQ(f.GetFRUInfo(), 0);
    EXPECT_EQ(f.fru.GetBoardInfo(), -1);
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardManufacturer), "Tamrin") << "the field before it stays";
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardProductName), "") << "no byte beyond the area read";
    // The claimed length is kept as it was read, though no text was decoded for it.
    EXPECT_EQ(f.fru.BoardInfo.ProductNameInfo.productNameBytesLen, 63);
}

TEST_F(Fru, TextsAreBoundedByTheirMembersAndReplacedWhole)
{
    // 63 is the longest text that the six length bits can express, and with its terminator it
    // fills the 64 bytes that get() offers.
    const std::string long8(63, 'L');
    Bytes sixBit;
    for (int i = 0; i < 16; ++i) // 48 bytes: 64 characters
        sixBit.insert(sixBit.end(), Ipmi6Bit.begin(), Ipmi6Bit.end());
    // 0xB0 is type 2 with 48 bytes. They unpack to 64 characters, of which the member keeps 63 and
    // a terminator.
    const Bytes first = board({text(long8), raw(0xB0, sixBit), text("s"), text("p")});
    const Bytes second = board({text("short"), text("n"), text("s"), text("p")});
    std::string both = image({}, first, {});
    // The header does not point to this second board, so the first GetFRUInfo cannot pick it up.
    both += std::string(second.begin(), second.end());
    IPMIsupport& f = start(both);
    ASSERT_EQ(f.GetFRUInfo(), 0);
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardManufacturer), long8);
    std::string decoded;
    for (int i = 0; i < 16; ++i)
        decoded += "IPMI";
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardProductName), decoded.substr(0, 63));
    // The same board read again from where the second copy lies.
    f.fru.CommomHeaderInfo.boardAreaStartOffset = static_cast<unsigned short>(8 + first.size());
    ASSERT_EQ(f.fru.GetBoardInfo(), 0);
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardManufacturer), "short") << "no tail of the longer text";
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardProductName), "n");
}

TEST_F(Fru, WithoutTheInventoryNothingIsRead)
{
    // The rule refuses command 0x10, which comes before any read; the failure has to stop
    // GetFRUInfo there.
    IPMIsupport& f = start(image({}, board({text("m"), text("n"), text("s"), text("p")}), {}), "0a 10 => cb\n");
    EXPECT_EQ(f.GetFRUInfo(), -1);
    EXPECT_EQ(reads(), 0u);
    EXPECT_EQ(get(f, &IPMIsupport::GetBoardManufacturer), "") << "empty before any read";
}

// ---------------------------------------------------------------------------------------
// The image ipmitool wrote to ipmi_sim (tests/fixtures/capture-ipmi-sim.sh)

const std::string Fixture = std::string(TAMRIN_SOURCE_DIR) + "/tests/fixtures/machines/ipmi-sim";

// The lines "name : value" of `ipmitool fru print`.
std::map<std::string, std::string> printed()
{
    // If the file is missing, the loop does not run and the map stays empty, which the test takes
    // as a reason to skip.
    std::map<std::string, std::string> fields;
    std::ifstream file(Fixture + "/ipmitool-fru-print.txt");
    std::string line;
    while (std::getline(file, line)) {
        // Searching for the colon with its spaces skips lines without a value, and taking the
        // first match leaves later colons in the value.
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos)
            continue;
        // Names are indented and padded up to the colon, so both ends are trimmed: "  Board Mfg
        // : X" is stored under "Board Mfg".
        const size_t first = line.find_first_not_of(' ');
        std::string name = line.substr(first, colon - first);
        name = name.substr(0, name.find_last_not_of(' ') + 1);
        fields[name] = line.substr(colon + 3);
    }
    return fields;
}

TEST(FruOfIpmiSim, DecodesAsIpmitoolPrintsIt)
{
    const auto tool = printed();
    if (tool.empty())
        GTEST_SKIP() << "no fixture at " << Fixture;
    // This test has no fixture class, so it installs the platform itself. The inner block destroys
    // the facade before the platform is taken away.
    tamrin::platform::machine::Machine machine(Fixture);
    tamrin::platform::install(&machine);
    {
        IPMIsupport ipmi;
        ASSERT_EQ(ipmi.GetFRUInfo(), 0);
        const struct {
            const char* name;
            int (IPMIsupport::*accessor)(char*);
        } fields[] = {
            {"Chassis Part Number", &IPMIsupport::GetChassisPartNumber},
            {"Chassis Serial", &IPMIsupport::GetChassisSerialNumber},
            {"Board Mfg", &IPMIsupport::GetBoardManufacturer},
            {"Board Product", &IPMIsupport::GetBoardProductName},      // 6-bit packed
            {"Board Serial", &IPMIsupport::GetBoardSerialNumber},      // BCD plus
            {"Board Part Number", &IPMIsupport::GetBoardPartNumber},
            {"Product Manufacturer", &IPMIsupport::GetProductManufacturerName},
            {"Product Part Number", &IPMIsupport::GetProductPartName},
            {"Product Version", &IPMIsupport::GetProductVersion},
            {"Product Serial", &IPMIsupport::GetProductSerialNumber},
            {"Product Asset Tag", &IPMIsupport::GetProductAssertTag},  // written by ipmitool
        };
        int compared = 0;
        for (const auto& field : fields) {
            const auto found = tool.find(field.name);
            ASSERT_NE(found, tool.end()) << field.name;
            EXPECT_EQ(get(ipmi, field.accessor), found->second) << field.name;
            ++compared;
        }
        // Guards against an entry dropped from the table: two chassis, four board and five product
        // fields.
        EXPECT_EQ(compared, 11);
        char name[64] = {};
        ipmi.fru.GetProductName(name);
        EXPECT_EQ(name, tool.at("Product Name"));
        EXPECT_EQ(ipmi.fru.ChassisInfo.chassisType, 0x17) << tool.at("Chassis Type");
    }
    tamrin::platform::install(nullptr);
}

} // namespace
