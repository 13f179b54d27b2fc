// Processors (type 4) and the caches (type 7) their handles name.
#include "SmBios/CacheInfo.h"
#include "SmBios/Fields.h"
#include "SmBios/ProcessorInfo.h"
#include "SmBios/SmBios.h"
#include "SmBios/Texts.h"

#include <cstddef>

using namespace tamrin::smbios;

namespace {

// Answers questions about processors and their caches from the table that the reader holds.
// Processor getters take the n-th processor structure, counted from 1, and write one of its fields
// into the caller's buffer. Cache getters take two steps: FollowCache reads the handle of the
// wanted level from the processor, then a private getter finds the cache structure with that
// handle. A processor that names no cache gets a text chosen by the SMBIOS version instead, and a
// structure that is not found gives -1.
constexpr int MaxProcessors = 16;  // processor structures looked at
// FindByHandle turns down a cache beyond this position before Find narrows the position to an
// unsigned char, where 256 would become 0.
constexpr int MaxCaches = 255;     // cache structures searched for a handle
constexpr uint16_t NoCache = 0xFFFF;
constexpr uint8_t SocketPopulated = 1 << 6;
constexpr uint8_t StateMask = 0x07;

Item Processor(SmBios& reader, int n) { return Find(reader, SmBios::TYPE_PROCESSOR_INFO, n); }

// A speed in MHz, "Unknown" when the firmware leaves it 0.
int WriteSpeed(uint16_t mhz, char* result)
{
    if (mhz == 0)
        return WriteText("Unknown", result, -1);
    WriteNumber(mhz, " MHZ", result);
    return 0;
}

// A cache size: bits 0-14 the amount, in 64 KB granules when bit 15 is set.
void WriteCacheSize(uint16_t coded, char* result)
{
    // 0x0200 is 512 KB as it stands; 0x8010 has bit 15 set, so its 16 granules make 1024 KB.
    const int amount = coded & 0x7FFF;
    WriteNumber(coded & 0x8000 ? amount * 64 : amount, " KB", result);
}

} // namespace

// Counts empty sockets too, as they have structures of their own; the n of the other getters runs
// over these, not over the populated ones.
int SmBios::GetProcessorVirtualQuantity() { return Count(*this, TYPE_PROCESSOR_INFO, MaxProcessors); }

int SmBios::GetProcessorQuantity()
{
    int populated = 0;
    for (int n = 1; n <= MaxProcessors; ++n) {
        const Item item = Processor(*this, n);
        if (!item)
            break;
        const uint8_t status = Byte(*item, offsetof(ProcessorInfo, status));
        // Both parts must be non-zero: 0x41 counts, but 0x40 (populated, state 0) and 0x01 (not
        // populated) do not. With only the first and third sockets counted the result is 2, yet
        // the second of those processors is still n = 3.
        if ((status & SocketPopulated) && (status & StateMask))
            ++populated;
    }
    return populated;
}

int SmBios::GetProcessorFamily(int n, char* result)
{
    const Item item = Processor(*this, n);
    return item ? WriteText(ProcessorFamilyText(Byte(*item, offsetof(ProcessorInfo, Family))), result) : -1;
}

int SmBios::GetProcessorManufacturer(int n, char* result, unsigned int length)
{
    const Item item = Processor(*this, n);
    return item ? CopyItemString(*item, offsetof(ProcessorInfo, manufacture), result, length) : -1;
}

int SmBios::GetProcessorVersion(int n, char* result, unsigned int length)
{
    const Item item = Processor(*this, n);
    return item ? CopyItemString(*item, offsetof(ProcessorInfo, version), result, length) : -1;
}

int SmBios::GetProcessorSerialNo(int n, char* result, unsigned int length)
{
    const Item item = Processor(*this, n);
    return item ? CopyItemString(*item, offsetof(ProcessorInfo, SerialNumber), result, length) : -1;
}

int SmBios::GetProcessorVoltage(int n, char* result)
{
    const Item item = Processor(*this, n);
    return item ? WriteText(ProcessorVoltageText(Byte(*item, offsetof(ProcessorInfo, voltage))), result) : -1;
}

int SmBios::GetProcessorExternalClock(int n, char* result)
{
    const Item item = Processor(*this, n);
    if (!item)
        return -1;
    // Does not go through WriteSpeed, so a clock of 0 is written as a number and returns 0.
    WriteNumber(Word(*item, offsetof(ProcessorInfo, ExteralClock)), " MHZ", result);
    return 0;
}

int SmBios::GetProcessorMaxSpeed(int n, char* result)
{
    const Item item = Processor(*this, n);
    return item ? WriteSpeed(Word(*item, offsetof(ProcessorInfo, MaxSpeed)), result) : -1;
}

int SmBios::GetProcessorCurrentSpeed(int n, char* result)
{
    const Item item = Processor(*this, n);
    return item ? WriteSpeed(Word(*item, offsetof(ProcessorInfo, CurrentSpeed)), result) : -1;
}

int SmBios::GetProcessorStatus(int n, char* result)
{
    const Item item = Processor(*this, n);
    if (!item)
        return -1;
    // The raw status byte, not text, and no NUL follows it; the caller takes the bits apart.
    result[0] = static_cast<char>(Byte(*item, offsetof(ProcessorInfo, status)));
    return 0;
}

// The four public cache accessors follow the processor's handle of the cache level.
namespace {

Item Cache(SmBios& reader, int handle) { return FindByHandle(reader, SmBios::TYPE_CACHE_INFO, handle, MaxCaches); }

// What a processor without a cache of that level (handle 0xFFFF) gets: SMBIOS 2.3 and
// later tables list every cache, so there the BIOS left it out; before, there is none.
const char* AbsentCacheText(const SmBios& reader)
{
    // Covers 3.x tables and also legacy ones, whose SMBIOS record stays zero. For 2.x, version 2.3
    // gives "Bios Not Provide" and 2.2 gives "None".
    if (reader.SmBiosEntry.MajorVersion != 2)
        return nullptr;
    return reader.SmBiosEntry.MinorVersion > 2 ? "Bios Not Provide" : "None";
}

// The texts of the accessors without a length are written whole.
constexpr unsigned int Whole = ~0u;

// Calls `ofHandle` only with a real handle and passes its result on, so a -1 may come from either
// step. `length` bounds just the text for an absent cache; the callback does its own writing.
template <typename Accessor>
int FollowCache(SmBios& reader, int CpuIndex, int Cacheindex, char* result, unsigned int length,
                Accessor ofHandle)
{
    // Indexes 0 to 2 stand for levels 1 to 3. The handles start at offset 26, so index 1 reads
    // offset 28, while index 3 would read offset 32, the serial number and asset tag.
    if (Cacheindex < 0 || Cacheindex > 2)
        return -1;
    const Item item = Processor(reader, CpuIndex);
    if (!item)
        return -1;
    const uint16_t handle = Word(*item, offsetof(ProcessorInfo, LxCacheHandle) + 2 * size_t(Cacheindex));
    if (handle != NoCache)
        return ofHandle(handle);
    // Without a text the buffer stays as the caller left it and the result is still 0, so a caller
    // that prints it must fill it first.
    if (const char* text = AbsentCacheText(reader))
        WriteBounded(text, result, length);
    return 0;
}

} // namespace

int SmBios::GetCacheDesignation(int CpuIndex, int Cacheindex, char* result, unsigned int length)
{
    return FollowCache(*this, CpuIndex, Cacheindex, result, length,
                       [&](int handle) { return GetCacheDesignationPrivate(handle, result, length); });
}

int SmBios::GetCacheMaxSize(int CpuIndex, int Cacheindex, char* result)
{
    return FollowCache(*this, CpuIndex, Cacheindex, result, Whole,
                       [&](int handle) { return GetCacheMaxSizePrivate(handle, result); });
}

int SmBios::GetCacheInstalledSize(int CpuIndex, int Cacheindex, char* result)
{
    return FollowCache(*this, CpuIndex, Cacheindex, result, Whole,
                       [&](int handle) { return GetCacheInstalledSizePrivate(handle, result); });
}

int SmBios::GetCacheSpeed(int CpuIndex, int Cacheindex, char* result)
{
    return FollowCache(*this, CpuIndex, Cacheindex, result, Whole,
                       [&](int handle) { return GetCacheSpeedPrivate(handle, result); });
}

// The private getters take a handle from the table, not a cache index, and search the cache
// structures for it.
int SmBios::GetCacheDesignationPrivate(int handle, char* result, unsigned int length)
{
    const Item item = Cache(*this, handle);
    return item ? CopyItemString(*item, offsetof(CacheInfo, designation), result, length) : -1;
}

int SmBios::GetCacheMaxSizePrivate(int handle, char* result)
{
    const Item item = Cache(*this, handle);
    if (!item)
        return -1;
    WriteCacheSize(Word(*item, offsetof(CacheInfo, MaxSize)), result);
    return 0;
}

int SmBios::GetCacheInstalledSizePrivate(int handle, char* result)
{
    const Item item = Cache(*this, handle);
    if (!item)
        return -1;
    // A size of 0 is written as a number and returns 0, unlike a speed of 0.
    WriteCacheSize(Word(*item, offsetof(CacheInfo, InstalledSize)), result);
    return 0;
}

int SmBios::GetCacheSpeedPrivate(int handle, char* result)
{
    const Item item = Cache(*this, handle);
    if (!item)
        return -1;
    const uint8_t speed = Byte(*item, offsetof(CacheInfo, CacheSpeed));
    // GetCacheSpeed passes this -1 on, the same value as for a cache that is not found; only the
    // text in the buffer tells them apart.
    if (speed == 0)
        return WriteText("Unknown", result, -1);
    WriteNumber(speed, "ns", result);
    return 0;
}
