#include "platform/machine/FruInventory.h"

#include "platform/machine/Text.h"

#include <cerrno>
#include <cstring>

namespace tamrin::platform::machine {

namespace {

constexpr uint8_t FruDevice = 0;
constexpr size_t MostBytesPerRead = 255;  // a count byte and 255 bytes fill one answer
constexpr size_t LargestImage = 0xFFFF;   // the area size is 16 bits

} // namespace

FruInventory::FruInventory(const std::string& path)
{
    std::string contents;
    if (!readFile(path, LargestImage, contents))
        return;
    image_.assign(contents.begin(), contents.end());
    present_ = true;
}

bool FruInventory::answer(const BmcRequest& request, BmcAnswer& answer)
{
    if (request.netFn != netfn::Storage ||
        (request.cmd != storage::GetFruInventoryAreaInfo && request.cmd != storage::ReadFruData))
        return false;
    const size_t needed = request.cmd == storage::GetFruInventoryAreaInfo ? 1 : 4;
    if (request.data.size() < needed)
        answer = {cc::RequestLengthInvalid, {}};
    else if (!present_ || request.data[0] != FruDevice)
        answer = {cc::NotPresent, {}};
    else if (request.cmd == storage::GetFruInventoryAreaInfo)
        answer = {cc::Ok, {uint8_t(image_.size() & 0xFF), uint8_t(image_.size() >> 8), 0x00}}; // by bytes
    else
        answer = read(request.data);
    return true;
}

// Device, offset (least significant byte first), count: the count read, then the bytes,
// up to the end of the image.
BmcAnswer FruInventory::read(const Bytes& data) const
{
    const size_t offset = size_t(data[1] | data[2] << 8);
    if (offset >= image_.size())
        return {cc::ParameterOutOfRange, {}};
    size_t count = data[3] < MostBytesPerRead ? data[3] : MostBytesPerRead;
    if (count > image_.size() - offset)
        count = image_.size() - offset;
    BmcAnswer answer{cc::Ok, {uint8_t(count)}};
    answer.data.insert(answer.data.end(), image_.begin() + long(offset), image_.begin() + long(offset + count));
    return answer;
}

} // namespace tamrin::platform::machine
