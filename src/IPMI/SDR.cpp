/*
 * Copies the first 64 bytes of a raw sensor record into three packed structs and decodes fields
 * whose bits are split or signed. Assignment from a byte pointer fills the structs and sets
 * InitOK, which the byte getters consult through Field. The signed decoders build on those
 * getters.
 */
#include "IPMI/SDR.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr int IdStringOffset = 48;  // where the ID string begins in a full sensor record
constexpr int HeaderBytes = 5;      // the length byte counts what follows these
constexpr int IdStringMax = 15;     // characters kept of an ID string

// A two's-complement number of `bits` bits.
int Signed(unsigned value, unsigned bits)
{
    // The value must already fit in the given bits. For 10 bits the sign is 512, so 511 stays 511,
    // 512 becomes -512 and 1023 becomes -1.
    const unsigned sign = 1u << (bits - 1);
    return value < sign ? int(value) : int(value) - int(sign << 1);
}

} // namespace

SDR::SDR() : header(), key(), body(), InitOK(0) {}

// Hands over to the assignment below, so a null record gives an empty object.
SDR::SDR(unsigned char* record) : header(), key(), body(), InitOK(0) { *this = record; }

SDR::~SDR() = default;

void SDR::operator=(unsigned char* target)
{
    if (!target) {
        InitOK = 0;
        return;
    }
    // The source must have 64 readable bytes, whatever its length byte says. The structs are
    // packed, so their bytes match the record's: the key starts at 5 and the body at 8.
    std::memcpy(&header, target, sizeof header);
    std::memcpy(&key, target + sizeof header, sizeof key);
    std::memcpy(&body, target + sizeof header + sizeof key, sizeof body);
    InitOK = 1;
}

unsigned char SDR::GetSensorRecordType() { return Field(header.type); }
unsigned char SDR::GetSensorNumber() { return Field(key.SensorNumber); }
unsigned char SDR::GetSensorType() { return Field(body.SensorType); }
unsigned char SDR::GetEventType() { return Field(body.EventType); }
unsigned char SDR::GetEntityID() { return Field(body.EntityID); }
unsigned char SDR::GetEntityInstance() { return Field(body.EntityInstance); }
unsigned char SDR::GetUnit1() { return Field(body.unit1); }
unsigned char SDR::GetBaseUnit() { return Field(body.BaseUnit); }
unsigned char SDR::GetModifierUnit() { return Field(body.ModifierUnit); }
unsigned char SDR::GetLinearization() { return Field(body.linearization); }
unsigned char SDR::GetM() { return Field(body.M); }
unsigned char SDR::Gettolerance() { return Field(body.tolerance); }
unsigned char SDR::GetB() { return Field(body.B); }
unsigned char SDR::Getaccuracy() { return Field(body.accuracy); }
unsigned char SDR::GetRExp() { return Field(body.RExp); }
unsigned char SDR::GetSensorReadingMax() { return Field(body.SensorMaximumReading); }
unsigned char SDR::GetSensorReadingMin() { return Field(body.SensorMinimumReading); }
unsigned short SDR::GetThresholdInfo() { return InitOK ? body.DiscreteReadingMask : 0xFFFF; }
unsigned char SDR::IsInitOK() { return InitOK; }

char SDR::IsAnalog() { return (body.unit1 & 0xC0) != 0xC0 ? 1 : 0; }

// The top two bits of M sit in the tolerance byte: M 0xF6 with tolerance 0xC0 gives 246 + 768 =
// 1014, which is -10.
short SDR::GetValueM() { return short(Signed(GetM() + 256u * (Gettolerance() >> 6), 10)); }
short SDR::GetValueB() { return short(Signed(GetB() + 256u * (Getaccuracy() >> 6), 10)); }
// One byte holds both exponents: 0xD2 gives 2 here and -3 in GetRExpValue.
char SDR::GetBExpValue() { return char(Signed(GetRExp() & 0x0Fu, 4)); }
char SDR::GetRExpValue() { return char(Signed(unsigned(GetRExp()) >> 4, 4)); }

int SDR::GetIDstring(char* IDstring)
{
    if (!IDstring)
        return -1;
    int count = body.IDStringTypeLength & 0x1F;
    if (count > IdStringMax)
        count = IdStringMax;
    // The length code is the BMC's word; the record's own length bounds it.
    const int inRecord = HeaderBytes + header.length - IdStringOffset;
    // With a length byte of 51 the record ends at 56, leaving 8 characters. A record ending before
    // offset 48 gives a negative number, which becomes 0 so that the size_t cast cannot turn it
    // into a huge count.
    if (count > inRecord)
        count = inRecord < 0 ? 0 : inRecord;
    std::memcpy(IDstring, body.IDString, size_t(count));
    // The caller's buffer needs at least 16 bytes, however short the string is.
    IDstring[IdStringMax] = '\0';
    return 0;
}
