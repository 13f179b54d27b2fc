// The BMC's FRU inventory (FRU device 0, in the layout of the Platform Management FRU
// Information Storage Definition): the common header, then the board, chassis and
// product areas and the identification texts they hold.
#ifndef TAMRIN_IPMI_FRU_H
#define TAMRIN_IPMI_FRU_H

#include "IPMI/IPMIbase.h"
#include "export.h"

constexpr int FRUTextSize = 64; // every decoded text: at most 63 characters and a NUL

struct _FRUInfo {
    unsigned short FRUInfoSize; // bytes of the inventory area
    int accessMode;             // 0 by bytes, 1 by words
};

// Area offsets in bytes (the header gives multiples of 8).
struct _CommomHeaderInfo {
    unsigned char version;
    unsigned short internalUseAreaStartOffset;
    unsigned short chassisInfoAreaStartOffset;
    unsigned short boardAreaStartOffset;
    unsigned short productInfoAreaStartOffset;
    unsigned short multiRecordAreaStartOffset;
};

// One field: its type (0 binary, 1 BCD plus, 2 6-bit packed, 3 8-bit or Unicode), its
// encoded length in bytes and its decoded text.
struct _ManufacturerInfo {
    unsigned char typeCode;
    int manufacturerBytesLen;
    unsigned char manufacturer[FRUTextSize];
};
struct _ProductNameInfo {
    unsigned char typeCode;
    int productNameBytesLen;
    unsigned char productName[FRUTextSize];
};
struct _SerialNumberInfo {
    unsigned char typeCode;
    int serialNumberBytesLen;
    unsigned char serialNumber[FRUTextSize];
};
struct _PartNumberInfo {
    unsigned char typeCode;
    int PartNumberBytesLen;
    unsigned char PartNumber[FRUTextSize];
};
struct _ManufacturerNameInfo {
    unsigned char typeCode;
    int manufacturerNameBytesLen;
    unsigned char manufacturerName[FRUTextSize];
};
struct _PartModuleInfo {
    unsigned char typeCode;
    int PartModuleBytesLen;
    unsigned char PartModule[FRUTextSize];
};
struct _ProductVersionInfo {
    unsigned char typeCode;
    int ProductVersionBytesLen;
    unsigned char ProductVersion[FRUTextSize];
};
struct _AssetTagInfo {
    unsigned char typeCode;
    int AssetTagInfoBytesLen;
    unsigned char AssetTag[FRUTextSize];
};

struct _BoardInfo {
    unsigned char version;
    int boardInfoAreaLength; // bytes
    unsigned char languageCode;
    _ManufacturerInfo ManufacturerInfo;
    _ProductNameInfo ProductNameInfo;
    _SerialNumberInfo SerialNumberInfo;
    _PartNumberInfo PartNumberInfo;
};

struct _ChassisInfo {
    unsigned char version;
    int chassisInfoAreaLength;
    unsigned char chassisType;
    _PartNumberInfo PartNumberInfo;
    _SerialNumberInfo SerialNumberInfo;
};

struct _ProductInfo {
    unsigned char version;
    int productInfoAreaLength;
    unsigned char languageCode;
    _ManufacturerNameInfo ManufacturerNameInfo;
    _ProductNameInfo ProductNameInfo;
    _PartModuleInfo PartModuleInfo;
    _ProductVersionInfo ProductVersionInfo;
    _SerialNumberInfo SerialNumberInfo;
    _AssetTagInfo AssetTagInfo;
};

class TAMRIN_API FRU : public IPMIbase {
public:
    FRU();
    ~FRU();

    // Reads the area information, the header and the three areas: 0, or -1 when the
    // information or the header cannot be read (an area that fails keeps what it had).
    int GetFRUInfo();
    int GetFRU();
    int GetCommonHeaderInfo();
    int GetBoardInfo();
    int GetChassisInfo();
    int GetProductInfo();

    // Field decoding; the decoders write no terminating NUL.
    int DecodeByte(unsigned char language, unsigned char type, unsigned char* encodedBytes,
                   int encodedBytesLen, unsigned char* decodedBytes, int decodedBytesLen);
    int CopyBinaryByte(unsigned char* encodedBytes, int encodedBytesLen, unsigned char* decodedBytes,
                       int decodedBytesLen);
    int DecodeBCDPLUS(unsigned char* encodedBytes, int encodedBytesLen, unsigned char* decodedBytes,
                      int decodedBytesLen);
    int Decode6BitASC(unsigned char* encodedBytes, int encodedBytesLen, unsigned char* decodedBytes,
                      int decodedBytesLen);
    int DecodeASCLatin(unsigned char language, unsigned char* encodedBytes, int encodedBytesLen,
                       unsigned char* decodedBytes, int decodedBytesLen);

    // The texts; `result` holds 64 bytes. -1 when it is null.
    int GetBoardManufacturer(char* result);
    int GetBoardProductName(char* result);
    int GetBoardSerialNumber(char* result);
    int GetBoardPartNumber(char* result);
    int GetChassisPartNumber(char* result);
    int GetChassisSerialNumber(char* result);
    int GetProductManufacturerName(char* result);
    int GetProductName(char* result);
    int GetProductPartName(char* result); // the part/model number
    int GetProductVersion(char* result);
    int GetProductSerialNumber(char* result);
    int GetProductAssetTag(char* result);

    _FRUInfo FRUInfo;
    _CommomHeaderInfo CommomHeaderInfo;
    _BoardInfo BoardInfo;
    _ChassisInfo ChassisInfo;
    _ProductInfo ProductInfo;

    enum { FIELD_EMPTY = 0, FIELD_END = 1 } FieldStatus; // not used

private:
    // The FRU reading's way to the BMC through Transact (FRU.cpp).
    friend class FruLink;

    // One field of an area: where its type, length and text go, and the language its
    // decoding uses.
    struct Field {
        unsigned char& typeCode;
        int& length;
        unsigned char* text;
        bool english; // decoded with language 0 whatever the area says
    };

    int ReadArea(unsigned short offset, int fieldsStart, unsigned char& version, int& areaLength,
                 unsigned char& languageOrType, const Field* fields, int fieldCount);
    int CopyText(const unsigned char* text, char* result);
};

#endif
