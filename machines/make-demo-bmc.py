#!/usr/bin/env python3
"""Build the BMC of the Tamrin demo server.

The TS-2200's BMC sits behind a KCS interface and offers, in machines/demo/bmc:

    sdr.bin     its SDR repository, as `ipmitool sdr dump` writes it: three
                temperature, three voltage and four fan sensors with
                thresholds, and the BMC's own device locator
    responses   canned answers: present readings, initial thresholds, Get
                Device ID (firmware 1.04), Get Channel Info (channel 1 is
                the 802.3 LAN channel, channel 2 a serial one)
    fru.bin     FRU device 0, as `ipmitool fru read 0` writes it: chassis,
                board and product areas naming the same board as the SMBIOS
                table (machines/make-demo-smbios.py)

Run with no arguments to regenerate the files; the output depends only on
this script.
"""

import os

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo", "bmc")

# ---------------------------------------------------------------------------
# Sensors
# ---------------------------------------------------------------------------

DEGREES_C, VOLTS, RPM = 1, 4, 18
TEMPERATURE, VOLTAGE, FAN = 0x01, 0x02, 0x04
PROCESSOR, SYSTEM_BOARD, COOLING = 0x03, 0x07, 0x1D

# number, name, entity, instance, type, unit, M, B, R exponent, reading,
# settable mask, thresholds (readable mask, LNC, LC, LNR, UNC, UC, UNR)
SENSORS = [
    (0x01, "CPU1 Temp", PROCESSOR, 1, TEMPERATURE, DEGREES_C, 1, 0, 0, 0x2D,
     0x38, (0x38, 0, 0, 0, 85, 90, 95)),
    (0x02, "CPU2 Temp", PROCESSOR, 2, TEMPERATURE, DEGREES_C, 1, 0, 0, 0x2F,
     0x38, (0x38, 0, 0, 0, 85, 90, 95)),
    (0x03, "Ambient Temp", SYSTEM_BOARD, 1, TEMPERATURE, DEGREES_C, 1, 0, 0, 0x17,
     0x3F, (0x3F, 5, 3, 0, 40, 45, 50)),
    (0x10, "Vcore", PROCESSOR, 1, VOLTAGE, VOLTS, 1, 0, -2, 0x7B,
     0x3F, (0x3F, 0x73, 0x6E, 0x69, 0x82, 0x87, 0x8C)),
    (0x11, "12V", SYSTEM_BOARD, 1, VOLTAGE, VOLTS, 6, 0, -2, 0xC8,
     0x3F, (0x3F, 0xB4, 0xB0, 0xAC, 0xDC, 0xE0, 0xE4)),
    (0x12, "3.3V", SYSTEM_BOARD, 2, VOLTAGE, VOLTS, 2, 0, -2, 0xA5,
     0x3F, (0x3F, 0x9C, 0x98, 0x94, 0xAE, 0xB2, 0xB6)),
    (0x20, "Fan1", COOLING, 1, FAN, RPM, 60, 0, 0, 0x50, 0x03, (0x07, 30, 25, 20, 0, 0, 0)),
    (0x21, "Fan2", COOLING, 2, FAN, RPM, 60, 0, 0, 0x4E, 0x03, (0x07, 30, 25, 20, 0, 0, 0)),
    (0x22, "Fan3", COOLING, 3, FAN, RPM, 60, 0, 0, 0x52, 0x03, (0x07, 30, 25, 20, 0, 0, 0)),
    (0x23, "Fan4", COOLING, 4, FAN, RPM, 60, 0, 0, 0x00, 0x03, (0x07, 30, 25, 20, 0, 0, 0)),
]


def record(record_id, record_type, body):
    """The 5-byte header (ID, SDR version 1.5, type, length), then the body."""
    return bytes([record_id & 0xFF, record_id >> 8, 0x51, record_type, len(body)]) + body


def full_sensor(number, name, entity, instance, sensor_type, unit, m, b, r_exp,
                settable, readable):
    """A full sensor record (type 1); byte offsets as in the IPMI standard."""
    body = bytearray(43)  # record bytes 5..47

    def at(offset, value):
        body[offset - 5] = value & 0xFF

    at(5, 0x20)                      # owned by the BMC
    at(7, number)
    at(8, entity)
    at(9, instance)
    at(10, 0x7F)                     # initialisation: scanning and events on
    at(11, 0x68)                     # capabilities: thresholds readable and settable
    at(12, sensor_type)
    at(13, 0x01)                     # threshold event/reading type
    at(18, readable)                 # readable thresholds
    at(19, settable)                 # settable thresholds
    at(20, 0x00)                     # unsigned, no rate, no modifier
    at(21, unit)
    at(24, m & 0xFF)
    at(25, (m >> 8 & 3) << 6)
    at(26, b & 0xFF)
    at(27, (b >> 8 & 3) << 6)
    at(29, (r_exp & 0xF) << 4)
    at(34, 0xFF)                     # sensor maximum reading
    at(35, 0x00)                     # sensor minimum reading
    at(47, 0xC0 | len(name))         # 8-bit ID string
    return bytes(body) + name.encode()


def device_locator():
    """The BMC's management controller device locator (type 0x12)."""
    name = b"TS-2200 BMC"
    return bytes([0x20, 0x00, 0x00, 0x00, 0x9F, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0xC0 | len(name)]) + name


def repository():
    records = [record(1, 0x12, device_locator())]
    for i, s in enumerate(SENSORS):
        number, name, entity, instance, stype, unit, m, b, r_exp, _, settable, thresholds = s
        records.append(record(2 + i, 0x01, full_sensor(number, name, entity, instance, stype, unit,
                                                       m, b, r_exp, settable, thresholds[0])))
    return b"".join(records)


def responses():
    lines = ["# The demo server's BMC: answers of machines/make-demo-bmc.py",
             "06 01 => 00 20 01 01 04 02 bf 63 1b 00 00 22 00 00 00 00  # Get Device ID: firmware 1.04",
             "06 42 01 => 00 01 04 01 80 63 1b 00 00 00  # channel 1: 802.3 LAN",
             "06 42 02 => 00 02 05 01 00 63 1b 00 00 00  # channel 2: serial"]
    for number, name, *_, reading, _settable, thresholds in SENSORS:
        lines.append("04 2d %02x => 00 %02x c0 00 00  # %s" % (number, reading, name))
        lines.append("04 27 %02x => 00 %s" % (number, " ".join("%02x" % t for t in thresholds)))
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------
# FRU
# ---------------------------------------------------------------------------

def text(s):
    return bytes([0xC0 | len(s)]) + s.encode()


def area(head, fields):
    """Leading bytes, fields, end marker, padding to 8 bytes and checksum."""
    body = bytearray(head) + b"".join(text(f) for f in fields) + b"\xc1"
    body[1] = (len(body) + 1 + 7) // 8
    body += bytes(body[1] * 8 - len(body) - 1)
    return bytes(body) + bytes([-sum(body) & 0xFF])


def fru():
    chassis = area([1, 0, 0x17], ["TS-2200-CH", "CH22A0317"])
    board = area([1, 0, 25, 0x00, 0x8C, 0xC6],
                 ["Tamrin Systems", "TS-2200 Mainboard", "MB22A0317F05", "TS-2200-MB", ""])
    product = area([1, 0, 25], ["Tamrin Systems", "TS-2200", "TS2200-R2", "Rev 1.2", "TS22A0317",
                                "ASSET-0042", ""])
    header = bytes([1, 0, 1, 1 + len(chassis) // 8, 1 + (len(chassis) + len(board)) // 8, 0, 0])
    header += bytes([-sum(header) & 0xFF])
    image = header + chassis + board + product
    return image + bytes(256 - len(image))


def main():
    os.makedirs(DEMO, exist_ok=True)
    with open(os.path.join(DEMO, "sdr.bin"), "wb") as out:
        out.write(repository())
    with open(os.path.join(DEMO, "responses"), "w") as out:
        out.write(responses())
    with open(os.path.join(DEMO, "fru.bin"), "wb") as out:
        out.write(fru())


if __name__ == "__main__":
    main()
