// Configuration headers written as pci.txt, in the format `lspci -x` prints.
#ifndef TAMRIN_TEST_PCI_TEXT_H
#define TAMRIN_TEST_PCI_TEXT_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace support {

// Turns the field values of one PCI function into the 64 bytes of its configuration header and
// into the text block of a dump. The text is printed from those same bytes, so a test can write it
// to a file and compare what is read back with header(). The defaults make a complete function at
// 00:00.0, and a test sets only the fields it is about.
struct Function {
    int domain = 0, bus = 0, device = 0, function = 0;
    uint16_t vendor = 0x8086, deviceId = 0x1234, status = 0x0290;
    uint8_t revision = 0x01, progIf = 0, subClass = 0, classCode = 0x02;
    uint32_t bar0 = 0;
    uint8_t intLine = 0x0B, intPin = 1;

    std::array<uint8_t, 64> header() const
    {
        // Zeroed, so each offset not put below reads 0.
        std::array<uint8_t, 64> bytes{};
        auto put = [&](size_t at, uint32_t value, size_t width) {
            // Low byte first: vendor 0x8086 is stored as 86 80.
            for (size_t i = 0; i < width; ++i)
                bytes[at + i] = uint8_t(value >> (8 * i));
        };
        put(0x00, vendor, 2);
        put(0x02, deviceId, 2);
        put(0x06, status, 2);
        put(0x08, revision, 1);
        put(0x09, progIf, 1);
        put(0x0A, subClass, 1);
        put(0x0B, classCode, 1);
        put(0x10, bar0, 4);
        put(0x3C, intLine, 1);
        put(0x3D, intPin, 1);
        return bytes;
    }

    // "[DDDD:]BB:DD.F description" and four lines of sixteen bytes.
    std::string text() const
    {
        char line[80];
        std::string out;
        if (domain) {
            std::snprintf(line, sizeof line, "%04x:", domain);
            out = line;
        }
        std::snprintf(line, sizeof line, "%02x:%02x.%d Device %04x:%04x\n", bus, device, function,
                      vendor, deviceId);
        out += line;
        const std::array<uint8_t, 64> bytes = header();
        for (size_t row = 0; row < 4; ++row) {
            std::snprintf(line, sizeof line, "%02zx:", row * 16);
            out += line;
            for (size_t i = 0; i < 16; ++i) {
                std::snprintf(line, sizeof line, " %02x", bytes[row * 16 + i]);
                out += line;
            }
            out += "\n";
        }
        // The blank line closes the block, so several texts can be concatenated.
        return out + "\n";
    }
};

} // namespace support

#endif
