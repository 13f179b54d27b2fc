#include "IPMI/IPMIbase.h"

#include "platform/IpmiDriver.h"
#include "platform/Platform.h"

#include <cstring>
#include <memory>
#include <string>
#include <fcntl.h>

namespace {

constexpr unsigned char NoInterface = 0xFF; // what an I/O port reads with nothing behind it

} // namespace

// Shared by every IPMIbase of the process.
int InitOK = 0;
int hDevice = -1;

namespace {

// Whether the descriptor reaches the kernel's standard IPMI device rather than the
// vendor driver's.
bool OnStandardDevice(tamrin::platform::Platform& os)
{
    std::string device;
    bool standard = false;
    return os.ipmiDevice(hDevice, device, standard) == 0 && standard;
}

// Gives up the descriptor of an initialisation that did not find a usable interface.
void CloseDevice()
{
    if (hDevice >= 0)
        tamrin::platform::current().close(hDevice);
    hDevice = -1;
}

} // namespace

IPMIbase::IPMIbase()
    : IsSupportKCS(0), IsSupportSMIC(0), request(),
      ResponseBuffer(new unsigned char[IPMI_RESPONSE_AREA_SIZE]()), command(), BusTypeCode(),
      LUNs(), NetFunCode(), DeviceStatus(), ChannelProtocolType(), channelMediaType()
{
}

IPMIbase::~IPMIbase()
{
    if (hDevice >= 0) {
        CloseDevice();
        InitOK = 0;
    }
    delete[] ResponseBuffer;
}

int IPMIbase::IsInitOK() { return InitOK; }

int IPMIbase::InitIpmiBase()
{
    if (InitOK == 1)
        return 0;
    tamrin::platform::Platform& os = tamrin::platform::current();
    CloseDevice(); // never two descriptors for one device
    hDevice = os.open("/dev/ipmi", O_RDONLY);
    if (hDevice < 0)
        return -1;
    if (OnStandardDevice(os)) {
        // The kernel's driver has found the BMC itself, on whichever interface (BT, SSIF
        // and PCI-attached KCS included), and the ports may be refused (lockdown): the
        // BMC's answer is the presence, and no port is probed.
        InitOK = 1; // requests go out only on an initialised device
        int length = 0;
        InitOK = Transact(APP_CMD, get_device_id, tamrin::ipmi::BmcAddress, nullptr, 0, length) == 0 ? 1 : 0;
        if (!InitOK)
            CloseDevice();
        return 0;
    }
    if (os.iopl(3) != 0) {
        CloseDevice();
        return -1;
    }
    IsSupportKCS = os.inb(tamrin::ipmi::KcsStatusPort) != NoInterface ? 1 : 0;
    IsSupportSMIC = os.inb(tamrin::ipmi::SmicStatusPort) != NoInterface ? 1 : 0;
    os.iopl(0);
    InitOK = IsSupportKCS || IsSupportSMIC ? 1 : 0;
    if (!InitOK)
        CloseDevice();
    return 0;
}

int IPMIbase::SendTimedImbpRequest(IMBPREQUESTDATA* requestData, int MAX_WAIT_TIME,
                                   unsigned char* responseArea, int* ResponseDataLength,
                                   unsigned char* CompleteCode)
{
    if (InitOK == 0)
        return -1;
    const tamrin::platform::ipmi::DriverRequest sent = {
        requestData->netFn, requestData->cmdType, requestData->busType, requestData->rsLun,
        requestData->data, static_cast<unsigned int>(requestData->dataLength)};
    if (tamrin::platform::ipmi::sendRequest(tamrin::platform::current(), hDevice, sent,
                                            static_cast<unsigned int>(MAX_WAIT_TIME), responseArea,
                                            *ResponseDataLength, *CompleteCode) != 0)
        return -1;
    return 0;
}

unsigned char IPMIbase::Transact(unsigned char netFn, unsigned char cmd, unsigned char rsSa,
                                 const unsigned char* data, int dataLength, int& responseLength)
{
    request.cmdType = cmd;
    request.rsSa = rsSa;
    request.busType = PUBLIC_BUS;
    request.netFn = netFn;
    request.rsLun = BMC_LUN;
    // The bytes are this exchange's own, whatever else uses the record meanwhile.
    std::unique_ptr<unsigned char[]> held(dataLength > 0 ? new unsigned char[dataLength] : nullptr);
    unsigned char* bytes = held.get();
    if (bytes)
        std::memcpy(bytes, data, size_t(dataLength));
    request.data = bytes;
    request.dataLength = dataLength;
    unsigned char completionCode = 0;
    responseLength = 0;
    std::memset(ResponseBuffer, 0, IPMI_RESPONSE_AREA_SIZE);
    const int sent = SendTimedImbpRequest(&request, int(tamrin::platform::ipmi::RequestTimeout), ResponseBuffer, &responseLength, &completionCode);
    if (sent != 0)
        completionCode = NoAnswer;
    if (bytes)
        Wipe(bytes, dataLength);
    request.data = nullptr;
    request.dataLength = 0;
    return completionCode;
}

void IPMIbase::Wipe(unsigned char* bytes, int length)
{
    volatile unsigned char* byte = bytes; // volatile: the stores are not dropped
    for (int i = 0; i < length; ++i)
        byte[i] = 0;
}

int IPMIbase::IpmiSrtringCopy(char* des, char* source, int desLen, int sourceLen)
{
    if (!des || !source)
        return -1;
    const int copyLen = desLen < sourceLen ? desLen : sourceLen;
    if (desLen <= 0 || sourceLen < 0) // no room, or no text: nothing to write
        return 0;
    const int end = copyLen == desLen ? desLen - 1 : sourceLen;
    std::strncpy(des, source, size_t(end));
    des[end] = '\0';
    return 0;
}
