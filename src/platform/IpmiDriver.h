// The record that the /dev/ipmi driver receives with each request, the request number,
// and the one way a request is sent with them. The driver fixes this layout; the library,
// the simulated BMC and the command's capture all use it.
#ifndef TAMRIN_PLATFORM_IPMI_DRIVER_H
#define TAMRIN_PLATFORM_IPMI_DRIVER_H

#include <cstddef>
#include <cstdint>

namespace tamrin::platform {
class Platform;
}

// One synchronous request: read-write, type 'S', number 1, a 4-byte argument.
constexpr unsigned long IPMI_SEND_MESSAGE_REQUEST = 0xC0045301;

// The driver's response area: every caller hands it 256 bytes.
constexpr unsigned int IPMI_RESPONSE_AREA_SIZE = 256;

struct ipmi_request_data {
    unsigned char cmd_type;
    unsigned char resp_slave_addr; // always 0xFF
    unsigned char bus_type;
    unsigned char net_func;
    unsigned char resp_lun;
    unsigned char* data;
    unsigned int data_length;
};

struct ipmi_send_message {
    ipmi_request_data req;          // in
    unsigned int timeout;           // in
    unsigned char* resp_data_ptr;   // in: the caller's response area
    unsigned int resp_data_len;     // out: response bytes stored (without the completion code)
    unsigned char completion_code;  // out
};

#if defined(__i386__)
// The driver's 32-bit layout, byte for byte.
static_assert(offsetof(ipmi_send_message, req.cmd_type) == 0, "cmd_type");
static_assert(offsetof(ipmi_send_message, req.resp_slave_addr) == 1, "resp_slave_addr");
static_assert(offsetof(ipmi_send_message, req.bus_type) == 2, "bus_type");
static_assert(offsetof(ipmi_send_message, req.net_func) == 3, "net_func");
static_assert(offsetof(ipmi_send_message, req.resp_lun) == 4, "resp_lun");
static_assert(offsetof(ipmi_send_message, req.data) == 8, "data");
static_assert(offsetof(ipmi_send_message, req.data_length) == 12, "data_length");
static_assert(offsetof(ipmi_send_message, timeout) == 16, "timeout");
static_assert(offsetof(ipmi_send_message, resp_data_ptr) == 20, "resp_data_ptr");
static_assert(offsetof(ipmi_send_message, resp_data_len) == 24, "resp_data_len");
static_assert(offsetof(ipmi_send_message, completion_code) == 28, "completion_code");
static_assert(sizeof(ipmi_send_message) == 32, "ipmi_send_message");
#elif defined(__x86_64__)
// The same fields in their natural 64-bit layout.
static_assert(offsetof(ipmi_send_message, req.data) == 8, "data");
static_assert(offsetof(ipmi_send_message, req.data_length) == 16, "data_length");
static_assert(offsetof(ipmi_send_message, timeout) == 24, "timeout");
static_assert(offsetof(ipmi_send_message, resp_data_ptr) == 32, "resp_data_ptr");
static_assert(offsetof(ipmi_send_message, resp_data_len) == 40, "resp_data_len");
static_assert(offsetof(ipmi_send_message, completion_code) == 44, "completion_code");
static_assert(sizeof(ipmi_send_message) == 48, "ipmi_send_message");
#endif

namespace tamrin::platform::ipmi {

// The time-out every request is sent with, in milliseconds.
constexpr unsigned int RequestTimeout = 3000;

// One request to the BMC behind the driver.
struct DriverRequest {
    uint8_t netFn;
    uint8_t cmd;
    uint8_t busType;
    uint8_t lun;
    unsigned char* data;
    unsigned int dataLength;
};

// Sends `request` on the driver's descriptor `fd` of `machine`, waiting up to `timeout`
// milliseconds, into `response` (IPMI_RESPONSE_AREA_SIZE bytes): 0 with the response
// length (never more than the area) and the completion code, or -1 when the driver call
// failed.
int sendRequest(Platform& machine, int fd, const DriverRequest& request, unsigned int timeout,
                unsigned char* response, int& responseLength, unsigned char& completionCode);

} // namespace tamrin::platform::ipmi

#endif
