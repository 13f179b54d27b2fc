/*
 * Reads a machine's FRU inventory from the BMC and keeps its board, chassis and product texts in
 * the object. GetFRUInfo runs the sequence: size and access mode, then the common header, then the
 * three areas at the offsets the header gave. Each area goes through ReadArea, which walks a list
 * of fields and has DecodeByte turn the encoded bytes into text. The text getters at the end copy
 * from these stored records and send no request, so the reading has to come first.
 */
#include "IPMI/FRU.h"

#include "IPMI/FruReading.h"

#include <cstring>

namespace fru = tamrin::ipmi::fru;

namespace {

constexpr int HeaderBytes = 8;
constexpr int DecodeCapacity = 256;       // what the readers offer each decoder
constexpr unsigned char AreaVersion = 1;  // the only area format there is
constexpr unsigned char English = 0;      // 0 and 25 both mean English
constexpr unsigned char EnglishToo = 25;

// BCD plus: one character per 4-bit code; 0xD to 0xF are reserved.
const char BcdPlus[16] = {
    /* 0x0 */ '0', '1', '2', '3', '4', '5', '6', '7',
    /* 0x8 */ '8', '9', ' ', '-', '.', '?', '?', '?',
};

int Smaller(int a, int b) { return a < b ? a : b; }

} // namespace

FRU::FRU() : FRUInfo(), CommomHeaderInfo(), BoardInfo(), ChassisInfo(), ProductInfo(), FieldStatus()
{
    InitIpmiBase();
}

FRU::~FRU() = default;

// Returns 0 once the size and the common header are read. The header is not requested when GetFRU
// fails, and no area is read without the header, since the area offsets come from it.
int FRU::GetFRUInfo()
{
    if (GetFRU() != 0 || GetCommonHeaderInfo() != 0)
        return -1;
    // The results of the three areas are not passed on, so one that is absent or unreadable does
    // not keep the others from being read. A caller that needs to know about one area calls its
    // method directly.
    GetBoardInfo();
    GetChassisInfo();
    GetProductInfo();
    return 0;
}

// The FRU model's way to the BMC, through the object's driver record and response
// buffer, for the FRU reading it shares with the command's capture. Each request leaves
// the record cleared.
class FruLink final : public fru::Link {
public:
    // Keeps only a reference, so the link must not outlive its FRU; the methods below create it as
    // a local for one reading.
    explicit FruLink(FRU& owner) : owner_(owner) {}
    int transact(uint8_t cmd, const unsigned char* data, int length, const unsigned char*& response,
                 int& responseLength) override
    {
        // Both outputs are set before the first return, so a call refused for want of a driver
        // still leaves a length of 0 and a valid pointer.
        responseLength = 0;
        response = owner_.ResponseBuffer;
        if (!owner_.IsInitOK())
            return -1;
        const int completionCode = owner_.Transact(FRU::STORAGE_CMD, cmd, tamrin::ipmi::DriverSlaveAddress,
                                                   data, length, responseLength);
        owner_.request = IMBPREQUESTDATA();
        return completionCode;
    }

private:
    FRU& owner_;
};

// On failure FRUInfo keeps its earlier contents, because it is written only after the reading
// succeeded.
int FRU::GetFRU()
{
    FruLink link(*this);
    fru::AreaInfo info;
    if (fru::ReadAreaInfo(link, info) != 0)
        return -1;
    FRUInfo.FRUInfoSize = info.size;
    FRUInfo.accessMode = info.byWords ? 1 : 0;
    return 0;
}

// The header gives each area's start in units of 8 bytes: a byte of 10 becomes offset 80. A byte
// of 0 stays 0, which ReadArea takes as an area that is not there.
int FRU::GetCommonHeaderInfo()
{
    FruLink link(*this);
    unsigned char header[HeaderBytes] = {};
    int returned = 0;
    if (fru::ReadData(link, 0, HeaderBytes, header, returned) != 0)
        return -1;
    CommomHeaderInfo.version = header[0];
    CommomHeaderInfo.internalUseAreaStartOffset = static_cast<unsigned short>(header[1] * 8);
    CommomHeaderInfo.chassisInfoAreaStartOffset = static_cast<unsigned short>(header[2] * 8);
    CommomHeaderInfo.boardAreaStartOffset = static_cast<unsigned short>(header[3] * 8);
    CommomHeaderInfo.productInfoAreaStartOffset = static_cast<unsigned short>(header[4] * 8);
    CommomHeaderInfo.multiRecordAreaStartOffset = static_cast<unsigned short>(header[5] * 8);
    return 0;
}

// The procedure every area shares: its first two bytes give its length, then the whole
// area is read (in one request where the BMC answers it whole) and its fields are walked
// in order. Offset 0 names no area. The walk stays within the bytes the BMC returned: a
// field that would run past them (a damaged length) ends the area with -1.
int FRU::ReadArea(unsigned short offset, int fieldsStart, unsigned char& version, int& areaLength,
                  unsigned char& languageOrType, const Field* fields, int fieldCount)
{
    // An absent area counts as success, and its record is left as it was.
    if (offset == 0)
        return 0;
    FruLink link(*this);
    unsigned char start[2] = {};
    int returned = 0;
    // Two bytes are enough to learn the length. The second read begins at the same offset again,
    // so the indices into area count from the start of the area and include these two bytes.
    if (fru::ReadData(link, offset, 2, start, returned) != 0)
        return -1;
    // A length byte of 12 gives 96 bytes. The mask keeps the count at 248 or less, within the 256
    // bytes of area.
    const int count = (start[1] * 8) & 0xFF;
    unsigned char area[256] = {};
    if (fru::ReadBytes(link, offset, count, area, returned) != 0)
        return -1;
    // Stays -1 for an area that is too short or has another format version.
    int result = -1;
    // The version is stored even when the area is then rejected, so the record shows which one was
    // found.
    if (returned >= 1)
        version = area[0];
    // The callers pass a fieldsStart of 3 or 6, so passing this test also means that area[1] and
    // area[2] were returned.
    if (returned >= fieldsStart && version == AreaVersion) {
        areaLength = area[1] * 8;
        languageOrType = area[2];
        int at = fieldsStart;
        int i = 0;
        for (; i < fieldCount && at < returned; ++i) {
            // The entry is const, but its members refer to those of the FRU's own records, so the
            // assignments below fill these directly.
            const Field& field = fields[i];
            // The byte before each field holds the type in its upper two bits and the length in
            // the lower six: 0xC5 is type 3 with 5 bytes.
            field.typeCode = area[at] >> 6;
            field.length = area[at] & 0x3F;
            // This test must come before the decoding, which trusts the length. A field may end
            // exactly at the last returned byte.
            if (at + 1 + field.length > returned)
                break;
            unsigned char decoded[DecodeCapacity] = {};
            // Fields marked english ignore the area's third byte and are always copied as 8-bit
            // text.
            const unsigned char language = field.english ? English : languageOrType;
            if (DecodeByte(language, field.typeCode, area + at + 1, field.length,
                           decoded, DecodeCapacity) != 0)
                break;
            // A text fills its member from the start: no tail of an earlier text stays.
            std::memset(field.text, 0, FRUTextSize);
            // The last byte of the member is left out of the copy and stays zero from the memset,
            // so the text is terminated even when it is cut.
            std::memcpy(field.text, decoded, FRUTextSize - 1);
            at += 1 + field.length;
        }
        // Success needs every listed field. When the walk stops early, the fields decoded before
        // that point keep their new texts.
        result = i == fieldCount ? 0 : -1;
    }
    std::memset(ResponseBuffer, 0, 256);
    return result;
}

int FRU::GetBoardInfo()
{
    _BoardInfo& b = BoardInfo;
    // The walk goes by position alone, so the entries must stand in the order in which the area
    // stores its fields.
    const Field fields[] = {
        {b.ManufacturerInfo.typeCode, b.ManufacturerInfo.manufacturerBytesLen, b.ManufacturerInfo.manufacturer, false},
        {b.ProductNameInfo.typeCode, b.ProductNameInfo.productNameBytesLen, b.ProductNameInfo.productName, false},
        {b.SerialNumberInfo.typeCode, b.SerialNumberInfo.serialNumberBytesLen, b.SerialNumberInfo.serialNumber, true},
        {b.PartNumberInfo.typeCode, b.PartNumberInfo.PartNumberBytesLen, b.PartNumberInfo.PartNumber, false},
    };
    // Version, length, language, three bytes of manufacturing date and time.
    return ReadArea(CommomHeaderInfo.boardAreaStartOffset, 6, b.version, b.boardInfoAreaLength, b.languageCode,
                    fields, 4);
}

int FRU::GetChassisInfo()
{
    _ChassisInfo& c = ChassisInfo;
    // Both fields are marked english because the third byte of this area is the chassis type.
    // Taken as a language, a type of 17 would make DecodeASCLatin drop the last byte of a text
    // with an odd length.
    const Field fields[] = {
        {c.PartNumberInfo.typeCode, c.PartNumberInfo.PartNumberBytesLen, c.PartNumberInfo.PartNumber, true},
        {c.SerialNumberInfo.typeCode, c.SerialNumberInfo.serialNumberBytesLen, c.SerialNumberInfo.serialNumber, true},
    };
    return ReadArea(CommomHeaderInfo.chassisInfoAreaStartOffset, 3, c.version, c.chassisInfoAreaLength,
                    c.chassisType, fields, 2);
}

int FRU::GetProductInfo()
{
    _ProductInfo& p = ProductInfo;
    // The order is again that of the area; only the serial number is independent of the area's
    // language.
    const Field fields[] = {
        {p.ManufacturerNameInfo.typeCode, p.ManufacturerNameInfo.manufacturerNameBytesLen,
         p.ManufacturerNameInfo.manufacturerName, false},
        {p.ProductNameInfo.typeCode, p.ProductNameInfo.productNameBytesLen, p.ProductNameInfo.productName, false},
        {p.PartModuleInfo.typeCode, p.PartModuleInfo.PartModuleBytesLen, p.PartModuleInfo.PartModule, false},
        {p.ProductVersionInfo.typeCode, p.ProductVersionInfo.ProductVersionBytesLen,
         p.ProductVersionInfo.ProductVersion, false},
        {p.SerialNumberInfo.typeCode, p.SerialNumberInfo.serialNumberBytesLen, p.SerialNumberInfo.serialNumber, true},
        {p.AssetTagInfo.typeCode, p.AssetTagInfo.AssetTagInfoBytesLen, p.AssetTagInfo.AssetTag, false},
    };
    return ReadArea(CommomHeaderInfo.productInfoAreaStartOffset, 3, p.version, p.productInfoAreaLength,
                    p.languageCode, fields, 6);
}

// ---------------------------------------------------------------------------------------
// Decoders

int FRU::DecodeByte(unsigned char language, unsigned char type, unsigned char* encodedBytes, int encodedBytesLen,
                    unsigned char* decodedBytes, int decodedBytesLen)
{
    int result = 0;
    // ReadArea passes a two-bit type, so one of the four cases applies. Another value from a
    // different caller would return 0 and leave the output untouched.
    switch (type) {
    case 0: result = CopyBinaryByte(encodedBytes, encodedBytesLen, decodedBytes, decodedBytesLen); break;
    case 1: result = DecodeBCDPLUS(encodedBytes, encodedBytesLen, decodedBytes, decodedBytesLen); break;
    case 2: result = Decode6BitASC(encodedBytes, encodedBytesLen, decodedBytes, decodedBytesLen); break;
    case 3: result = DecodeASCLatin(language, encodedBytes, encodedBytesLen, decodedBytes, decodedBytesLen); break;
    default: break;
    }
    return result != 0 ? -1 : 0;
}

int FRU::CopyBinaryByte(unsigned char* encodedBytes, int encodedBytesLen, unsigned char* decodedBytes,
                        int decodedBytesLen)
{
    if (!encodedBytes || !decodedBytes)
        return -1;
    // Input longer than the output is cut, not refused, and no terminator is added; ReadArea
    // relies on its zeroed buffer for that.
    const int count = Smaller(encodedBytesLen, decodedBytesLen);
    // A negative length must not reach memcpy, where it would become a huge size_t.
    if (count > 0)
        std::memcpy(decodedBytes, encodedBytes, size_t(count));
    return 0;
}

// Two characters a byte, the high code first, as far as the capacity goes.
int FRU::DecodeBCDPLUS(unsigned char* encodedBytes, int encodedBytesLen, unsigned char* decodedBytes,
                       int decodedBytesLen)
{
    if (!encodedBytes || !decodedBytes)
        return -1;
    int written = 0;
    for (int i = 0; i < encodedBytesLen && written < decodedBytesLen; ++i) {
        // The bytes 0x12 0x4B become "124-".
        decodedBytes[written++] = static_cast<unsigned char>(BcdPlus[encodedBytes[i] >> 4]);
        // An odd capacity can run out between the two halves of a byte, hence the second test.
        if (written < decodedBytesLen)
            decodedBytes[written++] = static_cast<unsigned char>(BcdPlus[encodedBytes[i] & 0x0F]);
    }
    return 0;
}

int FRU::Decode6BitASC(unsigned char* encodedBytes, int encodedBytesLen, unsigned char* decodedBytes,
                       int decodedBytesLen)
{
    if (!encodedBytes || !decodedBytes)
        return -1;
    const int groups = encodedBytesLen > 0 ? encodedBytesLen / 3 : 0;
    // Unlike the other decoders, this one refuses a small output instead of cutting the text. It
    // asks for one byte beyond the characters: 63 encoded bytes make 21 groups and 84 characters,
    // so 85 bytes are needed. The extra byte is not written here.
    if (decodedBytesLen < groups * 4 + 1)
        return -1;
    for (int g = 0; g < groups; ++g) {
        // Three bytes carry four 6-bit codes, lowest bits first, and each code is offset by 0x20.
        // The bytes 0xA6 0x5C 0x47 hold 0x26, 0x32, 0x35 and 0x11, which gives "FRU1".
        const unsigned char* in = encodedBytes + 3 * g;
        unsigned char* out = decodedBytes + 4 * g;
        out[0] = static_cast<unsigned char>((in[0] & 0x3F) + 0x20);
        out[1] = static_cast<unsigned char>(((in[0] >> 6) | ((in[1] & 0x0F) << 2)) + 0x20);
        out[2] = static_cast<unsigned char>(((in[1] >> 4) | ((in[2] & 0x03) << 4)) + 0x20);
        out[3] = static_cast<unsigned char>((in[2] >> 2) + 0x20);
    }
    return 0;
}

// 8-bit ASCII and Latin-1 in English; otherwise 16-bit Unicode, copied as byte pairs.
int FRU::DecodeASCLatin(unsigned char language, unsigned char* encodedBytes, int encodedBytesLen,
                        unsigned char* decodedBytes, int decodedBytesLen)
{
    if (!encodedBytes || !decodedBytes)
        return -1;
    int count = Smaller(encodedBytesLen, decodedBytesLen);
    // Outside English a character takes two bytes, so a count of 7 becomes 6 and no half character
    // is copied.
    if (language != English && language != EnglishToo)
        count &= ~1;
    if (count > 0)
        std::memcpy(decodedBytes, encodedBytes, size_t(count));
    return 0;
}

// ---------------------------------------------------------------------------------------
// The texts

int FRU::CopyText(const unsigned char* text, char* result)
{
    if (!result)
        return -1;
    // The length is searched for within FRUTextSize only, so the scan cannot leave the member. The
    // copy is given FRUTextSize as the size of the result, so callers of the getters must provide
    // that many bytes.
    char* source = reinterpret_cast<char*>(const_cast<unsigned char*>(text));
    return IpmiSrtringCopy(result, source, FRUTextSize, int(strnlen(source, FRUTextSize)));
}

// Each getter passes on CopyText's result, -1 for a null buffer included. It says nothing about
// whether the area was read.
int FRU::GetBoardManufacturer(char* result) { return CopyText(BoardInfo.ManufacturerInfo.manufacturer, result); }
int FRU::GetBoardProductName(char* result) { return CopyText(BoardInfo.ProductNameInfo.productName, result); }
int FRU::GetBoardSerialNumber(char* result) { return CopyText(BoardInfo.SerialNumberInfo.serialNumber, result); }
int FRU::GetBoardPartNumber(char* result) { return CopyText(BoardInfo.PartNumberInfo.PartNumber, result); }
int FRU::GetChassisPartNumber(char* result) { return CopyText(ChassisInfo.PartNumberInfo.PartNumber, result); }
int FRU::GetChassisSerialNumber(char* result) { return CopyText(ChassisInfo.SerialNumberInfo.serialNumber, result); }
int FRU::GetProductManufacturerName(char* result)
{
    return CopyText(ProductInfo.ManufacturerNameInfo.manufacturerName, result);
}
int FRU::GetProductName(char* result) { return CopyText(ProductInfo.ProductNameInfo.productName, result); }
// The part name is the third field of the product area, stored as PartModule.
int FRU::GetProductPartName(char* result) { return CopyText(ProductInfo.PartModuleInfo.PartModule, result); }
int FRU::GetProductVersion(char* result) { return CopyText(ProductInfo.ProductVersionInfo.ProductVersion, result); }
int FRU::GetProductSerialNumber(char* result) { return CopyText(ProductInfo.SerialNumberInfo.serialNumber, result); }
int FRU::GetProductAssetTag(char* result) { return CopyText(ProductInfo.AssetTagInfo.AssetTag, result); }
