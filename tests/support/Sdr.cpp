/*
 * Builds sensor data records as raw bytes and sends single requests to a platform's IPMI device.
 * FullSensor::bytes() lays out the body and passes it to record(), which puts the header in front;
 * repository() joins such records into one string. send() is independent of these: it opens the
 * device, issues one ioctl and closes it again.
 */
#include "support/Sdr.h"

#include "platform/IpmiDriver.h"

#include <fcntl.h>

namespace support {

std::string FullSensor::bytes(uint16_t id) const
{
    std::string body(43, '\0'); // record bytes 5..47
    // Offsets count from 0 at the start of the whole record, so the 5 header bytes that record()
    // adds later are subtracted: at(7) is body[2].
    auto at = [&](int offset) -> char& { return body[size_t(offset - 5)]; };
    at(5) = 0x20;
    at(7) = char(number);
    at(8) = char(entity);
    at(9) = char(instance);
    at(12) = char(type);
    at(13) = char(eventType);
    at(19) = char(settable & 0x3F);
    at(20) = char(unit1);
    at(21) = char(baseUnit);
    at(22) = char(modifierUnit);
    at(23) = char(linearization);
    // Masking keeps the low 10 bits in two's complement. For m = -2 that is 0x3FE: byte 24 gets
    // 0xFE, and the top two bits go to the high end of byte 25, giving 0xC0.
    const unsigned m10 = unsigned(m) & 0x3FF, b10 = unsigned(b) & 0x3FF;
    at(24) = char(m10 & 0xFF);
    at(25) = char((m10 >> 8) << 6);
    at(26) = char(b10 & 0xFF);
    at(27) = char((b10 >> 8) << 6);
    at(29) = char(((unsigned(rExp) & 0xF) << 4) | (unsigned(bExp) & 0xF));
    at(34) = char(maximum);
    at(35) = char(minimum);
    const int length = idLengthCode >= 0 ? idLengthCode : int(name.size());
    // Five bits hold the length, so the code matches names of up to 31 characters; idLengthCode
    // can make it disagree with the name.
    at(47) = char(0xC0 | (length & 0x1F));
    body += name;
    return record(id, uint8_t(recordType), body);
}

FullSensor fanSensor(uint8_t number, const char* name)
{
    FullSensor s;
    s.number = number;
    s.type = 4;
    s.entity = 29;
    s.baseUnit = 18; // RPM
    s.m = 50;
    s.name = name;
    return s;
}

std::string record(uint16_t id, uint8_t type, const std::string& body)
{
    std::string bytes;
    bytes += char(id & 0xFF);
    bytes += char(id >> 8);
    bytes += char(0x51);
    bytes += char(type);
    bytes += char(body.size());
    return bytes + body;
}

std::string repository(const std::vector<FullSensor>& sensors)
{
    std::string bytes;
    for (size_t i = 0; i < sensors.size(); ++i)
        bytes += sensors[i].bytes(uint16_t(i + 1));
    return bytes;
}

Answer send(tamrin::platform::Platform& platform, uint8_t netFn, uint8_t cmd,
            const std::vector<uint8_t>& data)
{
    // A result of -1 with no data is also what the caller gets when the device can't be opened.
    Answer answer{-1, 0, {}};
    const int fd = platform.open("/dev/ipmi", O_RDONLY);
    if (fd < 0)
        return answer;
    std::vector<uint8_t> request = data;
    unsigned char area[IPMI_RESPONSE_AREA_SIZE] = {};
    ipmi_send_message message = {};
    message.req.cmd_type = cmd;
    message.req.resp_slave_addr = 0xFF;
    message.req.net_func = netFn;
    message.req.data = request.empty() ? nullptr : request.data();
    message.req.data_length = unsigned(request.size());
    message.timeout = 3000;
    message.resp_data_ptr = area;
    message.resp_data_len = sizeof area;
    answer.result = platform.ioctl(fd, IPMI_SEND_MESSAGE_REQUEST, &message);
    platform.close(fd);
    answer.completionCode = message.completion_code;
    // The length is read back from the message after the ioctl, so it is capped at the buffer's
    // size before copying.
    answer.data.assign(area, area + (message.resp_data_len < sizeof area ? message.resp_data_len : sizeof area));
    return answer;
}

} // namespace support
