/*
 * Packs one BMC request into the vendor driver's record, makes a single ioctl through the given
 * platform, and hands the response length and completion code back to the caller.
 */
#include "platform/IpmiDriver.h"

#include "platform/IpmiNumbers.h"
#include "platform/Platform.h"

namespace tamrin::platform::ipmi {

int sendRequest(Platform& machine, int fd, const DriverRequest& request, unsigned int timeout,
                unsigned char* response, int& responseLength, unsigned char& completionCode)
{
    ipmi_send_message message = {};
    message.req.cmd_type = request.cmd;
    message.req.resp_slave_addr = tamrin::ipmi::DriverSlaveAddress;
    message.req.bus_type = request.busType;
    message.req.net_func = request.netFn;
    message.req.resp_lun = request.lun;
    message.req.data = request.data;
    message.req.data_length = request.dataLength;
    message.timeout = timeout;
    message.resp_data_ptr = response;
    message.resp_data_len = IPMI_RESPONSE_AREA_SIZE; // the capacity, for drivers that ask
    // -1 covers a failed driver call only, and both out values then stay as they were; a command
    // the BMC refuses still returns 0, with its non-zero completion code.
    if (machine.ioctl(fd, IPMI_SEND_MESSAGE_REQUEST, &message) < 0)
        return -1;
    // The length is the BMC's word; never more than the area the caller owns.
    responseLength = message.resp_data_len > IPMI_RESPONSE_AREA_SIZE ? int(IPMI_RESPONSE_AREA_SIZE)
                                                                     : int(message.resp_data_len);
    completionCode = message.completion_code;
    return 0;
}

} // namespace tamrin::platform::ipmi
