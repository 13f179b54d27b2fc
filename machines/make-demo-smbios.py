#!/usr/bin/env python3
"""Build the SMBIOS table of the Tamrin demo server.

The demo machine is a two-socket 2U rack server ("Tamrin Systems TS-2200")
with twelve DIMM slots, eight of them populated, two redundant power
supplies and a BMC reachable over KCS.

The output, machines/demo/smbios.bin, uses the same layout as
`dmidecode --dump-bin`:

    offset  0  31-byte "_SM_" entry point (SMBIOS 2.7)
    offset 31  zero padding
    offset 32  the structure table

The entry point's table address field holds 32, the file offset of the
table, so `dmidecode --from-dump machines/demo/smbios.bin` decodes it.

Run with no arguments to regenerate the file.  The output depends only on
this script: no clock, no randomness.
"""

import os
import struct
import sys
import uuid

SMBIOS_MAJOR = 2
SMBIOS_MINOR = 7
TABLE_OFFSET = 32  # where the structure table starts in the dump file

OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                      "demo", "smbios.bin")


# ---------------------------------------------------------------------------
# Generic helpers
# ---------------------------------------------------------------------------

def handle_for(kind, index=0):
    """Handles are (structure type << 8) | index, which keeps them unique
    and in increasing order as long as structures are emitted by type."""
    return (kind << 8) | index


class Strings:
    """Collects the strings of one structure and hands out their numbers.

    Numbers start at 1; None or "" give 0 ("no string").  A string that is
    already in the set reuses its number.
    """

    def __init__(self):
        self.items = []

    def __call__(self, text):
        if not text:
            return 0
        if text not in self.items:
            self.items.append(text)
        return self.items.index(text) + 1


def make_structure(kind, handle, body, strings):
    """Return one complete structure: the 4-byte header (type, length,
    handle), the formatted bytes after it, and the string set.

    Each string is NUL-terminated and the set ends with one more NUL; an
    empty set is written as two NULs.
    """
    length = 4 + len(body)
    if length > 0xFF:
        raise ValueError("type %d: formatted area too long" % kind)
    header = struct.pack("<BBH", kind, length, handle)
    if strings:
        tail = b"".join(s.encode("ascii") + b"\0" for s in strings) + b"\0"
    else:
        tail = b"\0\0"
    return header + body + tail


def qword(value):
    return struct.pack("<Q", value)


def byte_sum(data):
    return sum(data) & 0xFF


def checksum_byte(data):
    """The byte that makes `data` plus itself sum to zero modulo 256."""
    return (-byte_sum(data)) & 0xFF


# Status values shared by probes, fans and power supplies (3 bits).
STATUS_OK = 0x03

# Probe locations (5 bits) for types 26, 28 and 29.
LOC_PROCESSOR = 0x03
LOC_MOTHERBOARD = 0x07
LOC_POWER_UNIT = 0x0A


def probe_location(location, status=STATUS_OK):
    return (status << 5) | location


# ---------------------------------------------------------------------------
# One function per structure kind
# ---------------------------------------------------------------------------

def bios(handle, vendor, version, release_date, rom_size_kb,
         characteristics, ext1, ext2, release, ec_release):
    """Type 0.  rom_size_kb must be a multiple of 64 KB, at most 8 MB here."""
    s = Strings()
    body = struct.pack(
        "<BBHBB", s(vendor), s(version), 0xF000, s(release_date),
        rom_size_kb // 64 - 1)
    body += qword(characteristics)
    body += struct.pack("<BBBBBB", ext1, ext2, release[0], release[1],
                        ec_release[0], ec_release[1])
    return make_structure(0, handle, body, s.items)


def system(handle, manufacturer, product, version, serial, system_uuid,
           wake_up_type, sku, family):
    """Type 1.  The UUID's first three fields are stored little-endian."""
    s = Strings()
    body = struct.pack("<BBBB", s(manufacturer), s(product), s(version),
                       s(serial))
    body += uuid.UUID(system_uuid).bytes_le
    body += struct.pack("<BBB", wake_up_type, s(sku), s(family))
    return make_structure(1, handle, body, s.items)


def baseboard(handle, manufacturer, product, version, serial, asset_tag,
              features, location, chassis_handle, board_type):
    """Type 2, without contained object handles."""
    s = Strings()
    body = struct.pack("<BBBBBBBHBB", s(manufacturer), s(product),
                       s(version), s(serial), s(asset_tag), features,
                       s(location), chassis_handle, board_type, 0)
    return make_structure(2, handle, body, s.items)


def chassis(handle, manufacturer, chassis_type, version, serial, asset_tag,
            height_u, power_cords, sku):
    """Type 3, with no contained elements and states all "safe"."""
    s = Strings()
    safe, no_security = 0x03, 0x03
    body = struct.pack("<BBBBBBBBBIBBBB", s(manufacturer), chassis_type,
                       s(version), s(serial), s(asset_tag),
                       safe, safe, safe, no_security, 0,
                       height_u, power_cords, 0, 0)
    body += struct.pack("<B", s(sku))
    return make_structure(3, handle, body, s.items)


def processor(handle, socket, family, manufacturer, cpuid_eax, cpuid_edx,
              version, voltage_tenths, external_clock, max_speed,
              current_speed, status, upgrade, caches, serial, asset_tag,
              part, cores, threads, characteristics):
    """Type 4.  caches is (L1 handle, L2 handle, L3 handle)."""
    s = Strings()
    central_processor = 0x03
    family_byte = family if family < 0xFE else 0xFE
    body = struct.pack("<BBBB", s(socket), central_processor, family_byte,
                       s(manufacturer))
    body += struct.pack("<II", cpuid_eax, cpuid_edx)
    body += struct.pack("<BBHHHBB", s(version), 0x80 | voltage_tenths,
                        external_clock, max_speed, current_speed, status,
                        upgrade)
    body += struct.pack("<HHH", *caches)
    body += struct.pack("<BBBBBBHH", s(serial), s(asset_tag), s(part),
                        cores, cores, threads, characteristics, family)
    return make_structure(4, handle, body, s.items)


def cache_size(size_kb, granule_64k):
    """The 16-bit size field: 1 KB granules, or 64 KB granules with bit 15
    set (needed from 32 MB on)."""
    if size_kb < 0x8000 and not granule_64k:
        return size_kb
    if size_kb % 64 or size_kb // 64 >= 0x8000:
        raise ValueError("cache size does not fit 64 KB granularity")
    return 0x8000 | (size_kb // 64)


def cache(handle, designation, level, size_kb, ecc, system_type,
          associativity, granule_64k=False):
    """Type 7 for an internal, enabled, write-back cache.  granule_64k
    stores the size in 64 KB granules, as firmware does for large caches."""
    s = Strings()
    size = cache_size(size_kb, granule_64k)
    enabled = 1 << 7
    write_back = 1 << 8
    configuration = write_back | enabled | (level - 1)
    synchronous = 1 << 5
    body = struct.pack("<BHHHHHBBBB", s(designation), configuration,
                       size, size, synchronous, synchronous, 0,
                       ecc, system_type, associativity)
    return make_structure(7, handle, body, s.items)


def port_connector(handle, internal_ref, internal_type, external_ref,
                   external_type, port_type):
    """Type 8."""
    s = Strings()
    body = struct.pack("<BBBBB", s(internal_ref), internal_type,
                       s(external_ref), external_type, port_type)
    return make_structure(8, handle, body, s.items)


def system_slot(handle, designation, slot_type, bus_width, in_use, length,
                slot_id, char1, char2, segment, bus, device, function):
    """Type 9, including the segment/bus/device/function address."""
    s = Strings()
    usage = 0x04 if in_use else 0x03  # in use / available
    body = struct.pack("<BBBBBHBBHBB", s(designation), slot_type, bus_width,
                       usage, length, slot_id, char1, char2, segment, bus,
                       (device << 3) | function)
    return make_structure(9, handle, body, s.items)


def onboard_devices(handle, devices):
    """Type 10.  devices is a list of (device type, enabled, description)."""
    s = Strings()
    body = b""
    for device_type, enabled, description in devices:
        body += struct.pack("<BB", (0x80 if enabled else 0) | device_type,
                            s(description))
    return make_structure(10, handle, body, s.items)


def string_list(kind, handle, lines):
    """Types 11 and 12: a count followed by that many strings."""
    return make_structure(kind, handle, struct.pack("<B", len(lines)),
                          list(lines))


def memory_array(handle, location, use, ecc, max_capacity_kb, devices):
    """Type 16.  Capacity fits the 32-bit KB field, so the 64-bit extended
    field stays 0."""
    no_error_info = 0xFFFE
    body = struct.pack("<BBBIHH", location, use, ecc, max_capacity_kb,
                       no_error_info, devices)
    body += qword(0)
    return make_structure(16, handle, body, [])


def memory_device(handle, array_handle, locator, bank, size_mb, mem_type,
                  type_detail, speed, manufacturer, serial, asset_tag, part,
                  rank, configured_speed, voltage_mv, width=(72, 64)):
    """Type 17 for a DIMM.  size_mb 0 means an empty slot."""
    s = Strings()
    no_error_info = 0xFFFE
    dimm = 0x09
    body = struct.pack("<HHHHHBBBBBH", array_handle, no_error_info,
                       width[0], width[1], size_mb, dimm, 0,
                       s(locator), s(bank), mem_type, type_detail)
    body += struct.pack("<HBBBBBIHHHH", speed, s(manufacturer), s(serial),
                        s(asset_tag), s(part), rank, 0, configured_speed,
                        voltage_mv, voltage_mv, voltage_mv)
    return make_structure(17, handle, body, s.items)


def array_mapped_address(handle, start_kb, end_kb, array_handle, width):
    """Type 19, addresses in KB, extended address fields unused."""
    body = struct.pack("<IIHB", start_kb, end_kb, array_handle, width)
    body += qword(0) + qword(0)
    return make_structure(19, handle, body, [])


def device_mapped_address(handle, start_kb, end_kb, device_handle,
                          array_mapped_handle, row):
    """Type 20, one non-interleaved range per DIMM."""
    body = struct.pack("<IIHHBBB", start_kb, end_kb, device_handle,
                       array_mapped_handle, row, 0, 0)
    body += qword(0) + qword(0)
    return make_structure(20, handle, body, [])


def probe(kind, handle, description, location, maximum, minimum,
          resolution, tolerance, accuracy, nominal):
    """Types 26 (mV), 28 (1/10 degree C) and 29 (mA) share one layout."""
    s = Strings()
    body = struct.pack("<BBHHHHHIH", s(description), location, maximum,
                       minimum, resolution, tolerance, accuracy, 0, nominal)
    return make_structure(kind, handle, body, s.items)


def cooling_device(handle, temperature_probe, device_type, group,
                   nominal_rpm, description):
    """Type 27."""
    s = Strings()
    body = struct.pack("<HBBIHB", temperature_probe,
                       (STATUS_OK << 5) | device_type, group, 0,
                       nominal_rpm, s(description))
    return make_structure(27, handle, body, s.items)


def boot_information(handle, status=0):
    """Type 32: six reserved bytes, then the boot status (0: no errors)."""
    return make_structure(32, handle, bytes(6) + struct.pack("<B", status),
                          [])


def ipmi_device(handle, interface, revision, i2c_address, io_base):
    """Type 38 for a BMC in I/O space without an interrupt."""
    in_io_space = 1
    body = struct.pack("<BBBB", interface, revision, i2c_address, 0xFF)
    body += qword(io_base | in_io_space)
    body += struct.pack("<BB", 0, 0)  # base address modifier, interrupt
    return make_structure(38, handle, body, [])


def power_supply(handle, group, location, name, manufacturer, serial,
                 asset_tag, model, revision, max_watts, characteristics,
                 voltage_probe=0xFFFF, cooling=0xFFFF, current_probe=0xFFFF):
    """Type 39."""
    s = Strings()
    body = struct.pack("<BBBBBBBBHHHHH", group, s(location), s(name),
                       s(manufacturer), s(serial), s(asset_tag), s(model),
                       s(revision), max_watts, characteristics,
                       voltage_probe, cooling, current_probe)
    return make_structure(39, handle, body, s.items)


def end_of_table(handle):
    """Type 127."""
    return make_structure(127, handle, b"", [])


def power_supply_characteristics(hot_replaceable, present, unplugged,
                                 input_range, status, supply_type):
    return (supply_type << 10) | (status << 7) | (input_range << 3) | \
        (int(unplugged) << 2) | (int(present) << 1) | int(hot_replaceable)


# ---------------------------------------------------------------------------
# The demo server
# ---------------------------------------------------------------------------

VENDOR = "Tamrin Systems"

CHASSIS_HANDLE = handle_for(3)
MEMORY_ARRAY_HANDLE = handle_for(16)
ARRAY_MAPPED_HANDLE = handle_for(19)

CPU_VERSION = "Intel(R) Xeon(R) Silver 4214R CPU @ 2.40GHz"
CPU_CORES = 12
CPU_THREADS = 24

# (designation, level, size in KB per socket, ECC, system type, associativity,
# size in 64 KB granules)
CACHES = [
    ("L1-Cache", 1, 768, 0x04, 0x04, 0x07, False),    # parity, data, 8-way
    ("L2-Cache", 2, 12288, 0x05, 0x05, 0x08, False),  # single-bit, unified, 16-way
    ("L3-Cache", 3, 16896, 0x06, 0x05, 0x09, True),   # multi-bit, unified, 11-way
]

DIMM_SIZE_MB = 16384
DIMM_SLOTS_PER_NODE = 6
DIMMS_PER_NODE = 4  # 1A-4A and 1B-4B populated


def dimm_slots():
    """Yield (locator, bank, populated) for all twelve slots."""
    for node, letter in ((1, "A"), (2, "B")):
        for n in range(1, DIMM_SLOTS_PER_NODE + 1):
            yield ("DIMM_%d%s" % (n, letter), "NODE %d" % node,
                   n <= DIMMS_PER_NODE)


def build_structures():
    out = []

    # BIOS: PCI, PnP, flash upgradeable, shadowing, CD boot, selectable
    # boot, EDD, int 5h/9h/14h/10h services; ACPI and USB legacy;
    # BIOS boot specification, network boot key, targeted content, UEFI.
    characteristics = sum(1 << bit for bit in
                          (7, 9, 11, 12, 15, 16, 19, 26, 27, 28, 30))
    out.append(bios(handle_for(0), "Tamrin Systems", "2.14.1", "03/14/2022",
                    8192, characteristics, 0x03, 0x0F, (2, 14), (0xFF, 0xFF)))

    out.append(system(handle_for(1), VENDOR, "TS-2200", "Rev 1.2",
                      "TS22-0A4817", "7a3e1c52-9d4b-4f60-8a21-3c5d2e1f0b94",
                      0x06, "TS2200-2S-R2", "TS-2000 Rack Servers"))

    # Hosting board (bit 0), replaceable (bit 3); 0x0A = motherboard.
    out.append(baseboard(handle_for(2), VENDOR, "TS-2200 Mainboard", "A03",
                         "MB22A0317F05", "TS-MB-0042", 0x09, "System Board",
                         CHASSIS_HANDLE, 0x0A))

    out.append(chassis(CHASSIS_HANDLE, VENDOR, 0x17, "2U Chassis R1",
                       "CH22B1190044", "TAMRIN-0001", 2, 2, "TS-CH2U-12"))

    # Processors first (handles 0x04xx), then their caches (0x07xx).
    # 64-bit, multi-core, hardware threads, NX, VT, power/perf control.
    cpu_characteristics = 0x00FC
    for socket in range(2):
        caches = tuple(handle_for(7, socket * 3 + i) for i in range(3))
        out.append(processor(
            handle_for(4, socket), "CPU%d" % (socket + 1), 0xB3, "Intel",
            0x00050657, 0xBFEBFBFF, CPU_VERSION, 18, 100, 4000, 2400,
            0x41, 0x36, caches, "Not Specified",
            "CPU%d AssetTag" % (socket + 1), "Not Specified",
            CPU_CORES, CPU_THREADS, cpu_characteristics))
    for socket in range(2):
        for i, (name, level, size, ecc, kind, ways, granule_64k) in \
                enumerate(CACHES):
            out.append(cache(handle_for(7, socket * 3 + i), name, level,
                             size, ecc, kind, ways, granule_64k))

    # Port connectors: (internal ref, internal type, external ref,
    # external type, port type).
    ports = [
        ("J3A1", 0x00, "COM 1", 0x08, 0x09),        # DB-9 male, 16550A
        ("J5A1", 0x00, "USB 1", 0x12, 0x10),        # rear USB
        ("J5A1", 0x00, "USB 2", 0x12, 0x10),
        ("J9C1", 0x00, "Front USB", 0x12, 0x10),
        ("USB_INT", 0x12, "", 0x00, 0x10),          # internal USB header
        ("J4A1", 0x00, "VGA", 0x07, 0x1C),          # DB-15 female, video
        ("J6A1", 0x00, "LAN 1", 0x0B, 0x1F),        # RJ-45, network
        ("J6A2", 0x00, "LAN 2", 0x0B, 0x1F),
        ("J7A1", 0x00, "BMC LAN", 0x0B, 0x1F),
        ("SATA_0", 0x22, "", 0x00, 0x20),           # SAS/SATA plug, SATA
        ("SATA_1", 0x22, "", 0x00, 0x20),
    ]
    for i, port in enumerate(ports):
        out.append(port_connector(handle_for(8, i), *port))

    # Slots: PCI Express Gen 3; 3.3 V; PME, SMBus.
    slots = [
        ("PCIe Slot 1", 0xB6, 0x0D, True, 0x04, 1, 0x17, 0x00),
        ("PCIe Slot 2", 0xB5, 0x0B, False, 0x03, 2, 0x5D, 0x00),
        ("PCIe Slot 3", 0xB5, 0x0B, False, 0x03, 3, 0xAE, 0x00),
    ]
    for i, (name, kind, width, used, length, sid, bus, dev) in \
            enumerate(slots):
        out.append(system_slot(handle_for(9, i), name, kind, width, used,
                               length, sid, 0x04, 0x05, 0, bus, dev, 0))

    # On-board devices: 0x03 video, 0x05 Ethernet, 0x09 SATA, 0x0A SAS.
    out.append(onboard_devices(handle_for(10, 0), [
        (0x03, True, "Onboard VGA"),
        (0x05, True, "Onboard LAN 1"),
        (0x05, True, "Onboard LAN 2"),
    ]))
    out.append(onboard_devices(handle_for(10, 1), [
        (0x09, True, "Onboard SATA Controller"),
        (0x0A, False, "Onboard SAS Controller"),
    ]))

    out.append(string_list(11, handle_for(11), [
        "Tamrin Systems",
        "TS-2200 platform build 2207",
        "BMC firmware 1.42",
    ]))
    out.append(string_list(12, handle_for(12), [
        "JP1: 1-2 Normal, 2-3 Clear CMOS",
        "JP2: 1-2 BMC Enabled, 2-3 BMC Disabled",
    ]))

    # Memory: system board (0x03), system memory (0x03), multi-bit ECC
    # (0x06); 12 slots of up to 64 GB each.
    out.append(memory_array(MEMORY_ARRAY_HANDLE, 0x03, 0x03, 0x06,
                            12 * 64 * 1024 * 1024, 12))

    populated = []
    for i, (locator, bank, present) in enumerate(dimm_slots()):
        handle = handle_for(17, i)
        if present:
            # 0x1A DDR4; 0x2080 synchronous, registered.
            populated.append(handle)
            out.append(memory_device(
                handle, MEMORY_ARRAY_HANDLE, locator, bank, DIMM_SIZE_MB,
                0x1A, 0x2080, 2400, "Samsung", "3A1F%04X" % (0x52C0 + i),
                "%s_AssetTag" % locator, "M393A2K40BB1-CRC", 2, 2400,
                1200))
        else:
            # Empty slot: type and detail "unknown", widths unknown.
            out.append(memory_device(
                handle, MEMORY_ARRAY_HANDLE, locator, bank, 0, 0x02,
                0x0004, 0, "NO DIMM", "NO DIMM", "NO DIMM", "NO DIMM",
                0, 0, 0, width=(0xFFFF, 0xFFFF)))

    dimm_kb = DIMM_SIZE_MB * 1024
    total_kb = dimm_kb * len(populated)
    out.append(array_mapped_address(ARRAY_MAPPED_HANDLE, 0, total_kb - 1,
                                    MEMORY_ARRAY_HANDLE, len(populated)))
    for i, device in enumerate(populated):
        start = i * dimm_kb
        out.append(device_mapped_address(handle_for(20, i), start,
                                         start + dimm_kb - 1, device,
                                         ARRAY_MAPPED_HANDLE, 1))

    # Voltage probes, values in mV; resolution in 1/10 mV; accuracy in
    # 1/100 %.
    voltages = [
        ("CPU1 VCCIN", LOC_PROCESSOR, 2000, 1500, 1800),
        ("P12V", LOC_MOTHERBOARD, 13200, 10800, 12000),
        ("P3V3", LOC_MOTHERBOARD, 3630, 2970, 3300),
    ]
    for i, (name, where, hi, lo, nominal) in enumerate(voltages):
        out.append(probe(26, handle_for(26, i), name, probe_location(where),
                         hi, lo, 10, 50, 100, nominal))

    # Cooling: four redundant system fans (device type 0x03), each tied to a
    # temperature probe, and the fans of the two power supplies (0x07),
    # whose speed the firmware does not know (0x8000).
    system_fans = [("Fan 1", 0, 9000), ("Fan 2", 1, 9000),
                   ("Fan 3", 2, 8400), ("Fan 4", 2, 8400)]
    for i, (name, probe_index, rpm) in enumerate(system_fans):
        out.append(cooling_device(handle_for(27, i),
                                  handle_for(28, probe_index), 0x03, 1,
                                  rpm, name))
    for i in range(2):
        out.append(cooling_device(handle_for(27, len(system_fans) + i),
                                  0xFFFF, 0x07, 2, 0x8000,
                                  "PSU%d Fan" % (i + 1)))

    # Temperature probes in 1/10 degree C; resolution in 1/1000 degree C.
    temperatures = [
        ("CPU1 Temp", LOC_PROCESSOR, 1000, 0, 450),
        ("CPU2 Temp", LOC_PROCESSOR, 1000, 0, 450),
        ("System Board Inlet Temp", LOC_MOTHERBOARD, 850, 0, 250),
    ]
    for i, (name, where, hi, lo, nominal) in enumerate(temperatures):
        out.append(probe(28, handle_for(28, i), name, probe_location(where),
                         hi, lo, 1000, 20, 200, nominal))

    # Current probe on the PSU1 AC input, values in mA (signed 16 bits);
    # resolution in 1/10 mA.  750 W at 200-240 V draws under 4 A.
    current_probe = handle_for(29)
    out.append(probe(29, current_probe, "PSU1 Input Current",
                     probe_location(LOC_POWER_UNIT), 10000, 0, 1000, 250,
                     200, 3000))

    out.append(boot_information(handle_for(32)))

    # IPMI: KCS (0x01), IPMI 2.0, BMC at I2C target address 0x20.
    out.append(ipmi_device(handle_for(38), 0x01, 0x20, 0x20, 0xCA2))

    # Power supplies: hot-replaceable, present, plugged in, auto-switch
    # input (0x04), status OK, switching supply (0x04).
    psu_flags = power_supply_characteristics(True, True, False, 0x04,
                                             STATUS_OK, 0x04)
    out.append(power_supply(handle_for(39, 0), 1, "PSU Bay 1",
                            "PWR SPLY,750W,RDNT", VENDOR, "PS750A1N0234",
                            "PSU1_AssetTag", "TS-PS750-A", "A01", 750,
                            psu_flags, current_probe=current_probe))
    out.append(power_supply(handle_for(39, 1), 1, "PSU Bay 2",
                            "PWR SPLY,750W,RDNT", VENDOR, "PS750A1N0235",
                            "PSU2_AssetTag", "TS-PS750-A", "A01", 750,
                            psu_flags))

    out.append(end_of_table(handle_for(127)))
    return out


def entry_point(structures):
    """The 31-byte SMBIOS 2.x entry point for a table at TABLE_OFFSET."""
    table_length = sum(len(s) for s in structures)
    largest = max(len(s) for s in structures)

    dmi = bytearray(b"_DMI_")
    dmi += b"\0"  # intermediate checksum, filled in below
    dmi += struct.pack("<HIHB", table_length, TABLE_OFFSET,
                       len(structures), (SMBIOS_MAJOR << 4) | SMBIOS_MINOR)
    dmi[5] = checksum_byte(dmi)

    ep = bytearray(b"_SM_")
    ep += b"\0"  # entry point checksum, filled in below
    ep += struct.pack("<BBBHB", 0x1F, SMBIOS_MAJOR, SMBIOS_MINOR, largest, 0)
    ep += bytes(5)  # formatted area
    ep += dmi
    assert len(ep) == 0x1F
    ep[4] = checksum_byte(ep)
    return bytes(ep)


def check_table(structures):
    """Catch mistakes in this script before they reach the file."""
    handles = [struct.unpack_from("<H", s, 2)[0] for s in structures]
    if handles != sorted(set(handles)):
        raise SystemExit("handles are not unique and increasing")
    if structures[0][0] != 0 or structures[-1][0] != 127:
        raise SystemExit("table must start with type 0 and end with 127")


def main():
    if len(sys.argv) > 1:
        print("usage: %s  (no arguments)" % sys.argv[0], file=sys.stderr)
        return 2
    structures = build_structures()
    check_table(structures)
    ep = entry_point(structures)
    data = ep + bytes(TABLE_OFFSET - len(ep)) + b"".join(structures)
    os.makedirs(os.path.dirname(OUTPUT), exist_ok=True)
    with open(OUTPUT, "wb") as f:
        f.write(data)
    print("wrote %s: %d structures, %d bytes"
          % (OUTPUT, len(structures), len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
