"""OpenIPMI's ipmi_sim as the guests' BMC: the lab's sensors, thresholds and FRU data, and
the simulator itself, listening on 127.0.0.1 only, for QEMU's ipmi-bmc-extern to reach."""
import os
import shutil
import socket
import subprocess
import time

from debian import LabError

BMC = 0x20  # the BMC's IPMB address

# IPMI sensor types, entity IDs and unit codes the lab uses.
TEMPERATURE, VOLTAGE, FAN = 0x01, 0x02, 0x04
SYSTEM_BOARD, POWER_SUPPLY, COOLING_UNIT = 0x07, 0x0A, 0x1D
UNITS = {1: "degrees C", 4: "Volts", 18: "RPM"}

# The lab's sensors. A reading is M * raw + B * 10^Bexp, times 10^Rexp. Thresholds are raw
# bytes, in the order LNR, LC, LNC, UNC, UC, UNR. Every name has a lower-case letter: ipmi_sim
# packs an all-upper-case name as 6-bit ASCII.
SENSORS = [
    # number, name, type, entity, unit, M, B, Bexp, Rexp, raw, thresholds
    (1, "Lab inlet temp", TEMPERATURE, SYSTEM_BOARD, 1, 1, 0, 0, 0, 40, (0, 5, 10, 60, 70, 80)),
    (2, "Lab 12V rail", VOLTAGE, POWER_SUPPLY, 4, 6, 0, 0, -2, 201, (150, 160, 170, 230, 240, 250)),
    (3, "Lab fan 1", FAN, COOLING_UNIT, 18, 50, 0, 0, 0, 90, (10, 20, 30, 200, 220, 240)),
]

# The FRU data of the BMC (device 0): board and product areas, each distinct text, so that
# a field taken for another shows. Both areas are longer than the 34 bytes ipmi_sim answers
# a Read FRU Data with at most, so the library must read them in pieces.
FRU_BOARD = [("Board Mfg", "Tamrin FRU Boards"), ("Board Product", "TL-100 FRU Board"),
             ("Board Serial", "FRU-B-0042"), ("Board Part Number", "MB-TL100-01")]
FRU_PRODUCT = [("Product Manufacturer", "Tamrin FRU Systems"),
               ("Product Name", "Lab FRU Server"), ("Product Part Number", "P-TL100-2"),
               ("Product Version", "v3.1"), ("Product Serial", "FRU-S-0004"),
               ("Product Asset Tag", "FRU-A-0005")]
ANSWER_LIMIT = 34


def value(sensor, raw):
    _, _, _, _, _, m, b, b_exp, r_exp, _, _ = sensor
    return (m * raw + b * 10 ** b_exp) * 10.0 ** r_exp


def full_sensor_record(record_id, sensor):
    """The SDR of type 01h (full sensor record) of a threshold sensor."""
    number, name, kind, entity, unit, m, b, b_exp, r_exp, _, thresholds = sensor
    name = name.encode("ascii")
    body = [
        BMC, 0x00, number,           # owner, LUN, number
        entity, 0x01,                # entity ID and instance
        0x7F,                        # initialise scanning, events, thresholds, hysteresis, type
        0x68,                        # auto re-arm, hysteresis and thresholds readable and settable
        kind, 0x01,                  # sensor type, threshold event/reading type
        0x00, 0x00, 0x00, 0x00,      # assertion and deassertion event masks
        0x3F, 0x3F,                  # every threshold readable and settable
        0x00, unit, 0x00,            # unsigned analog data, base unit, no modifier unit
        0x00,                        # linear
        m & 0xFF, (m >> 2) & 0xC0,   # M, tolerance 0
        b & 0xFF, (b >> 2) & 0xC0,   # B, accuracy 0
        0x00,                        # accuracy, direction
        ((r_exp & 0x0F) << 4) | (b_exp & 0x0F),
        0x00, 0x00, 0x00, 0x00,      # no nominal, normal maximum or minimum
        0xFF, 0x00,                  # sensor maximum and minimum reading
        thresholds[5], thresholds[4], thresholds[3],   # UNR, UC, UNC
        thresholds[0], thresholds[1], thresholds[2],   # LNR, LC, LNC
        0x00, 0x00,                  # hysteresis
        0x00, 0x00, 0x00,            # reserved, OEM
        0xC0 | len(name),            # 8-bit ASCII identification
    ] + list(name)
    return [record_id & 0xFF, record_id >> 8, 0x51, 0x01, len(body)] + body


def fru_area(fields, header):
    """A board or product FRU area: its header bytes, the typed fields, the end marker, padded to
    8 bytes and closed by the zero-sum checksum."""
    area = list(header)
    for _, text in fields:
        data = text.encode("ascii")
        area += [0xC0 | len(data)] + list(data)
    area += [0xC1]
    while (len(area) + 1) % 8:
        area.append(0)
    area[1] = (len(area) + 1) // 8
    if len(area) + 1 <= ANSWER_LIMIT:
        raise LabError("a FRU area of %d bytes fits one answer of ipmi_sim" % (len(area) + 1))
    return area + [(-sum(area)) & 0xFF]


def fru_data():
    # Board area: version, length, language, manufacturing time (3 bytes), then the fields;
    # product area: version, length, language, then the fields. FRU file IDs stay empty.
    board = fru_area(FRU_BOARD + [("", "")], [0x01, 0, 0x00, 0x00, 0x00, 0x00])
    product = fru_area(FRU_PRODUCT + [("", "")], [0x01, 0, 0x00])
    header = [0x01, 0x00, 0x00, 1, 1 + len(board) // 8, 0x00, 0x00]
    header.append((-sum(header)) & 0xFF)
    return header + board + product


def commands():
    """The ipmi_sim command file that builds the BMC."""
    lines = ["mc_setbmc 0x20",
             # address, device ID, no device SDRs, revision 3, firmware 9.25 (its minor BCD digits
             # differ from the byte read as binary), IPMI 2.0
             # support (sensor, SDR repository, SEL, FRU, IPMB event receiver and generator,
             # chassis), manufacturer and product IDs
             "mc_add 0x20 0x00 no-device-sdrs 0x23 0x09 0x25 0x9f 0x1291 0x0f02",
             "sel_enable 0x20 1000 0x0a"]
    for index, sensor in enumerate(SENSORS):
        number, _, kind, _, _, _, _, _, _, raw, thresholds = sensor
        record = full_sensor_record(index + 1, sensor)
        lines.append("main_sdr_add 0x20 " + " ".join("0x%02x" % byte for byte in record))
        lines.append("sensor_add 0x20 0 %d 0x%02x 0x01" % (number, kind))
        # ipmi_sim takes the values by threshold bit, from 5 down: UNR, UC, UNC, LNR, LC, LNC.
        lines.append("sensor_set_threshold 0x20 0 %d settable 111111 %s" % (
            number, " ".join("0x%02x" % thresholds[i] for i in (5, 4, 3, 0, 1, 2))))
        lines.append("sensor_set_value 0x20 0 %d 0x%02x 0" % (number, raw))
    data = fru_data()
    lines.append("mc_add_fru_data 0x20 0 %d data %s" % (len(data), " ".join(
        "0x%02x" % byte for byte in data)))
    lines.append("mc_enable 0x20")
    return "".join(line + "\n" for line in lines)


def expected():
    """What ipmitool must show of this BMC, for the guest's checks: per sensor its name,
    reading, unit and thresholds as `ipmitool sensor` prints them (LNR, LC, LNC, UNC, UC,
    UNR), and per FRU field its name and text as `ipmitool fru print` does; and per sensor
    record its name, sensor number, sensor type and entity ID, for the repository walk."""
    lines = []
    for sensor in SENSORS:
        _, name, _, _, unit, _, _, _, _, raw, thresholds = sensor
        fields = [name, "%.3f" % value(sensor, raw), UNITS[unit]]
        fields += ["%.3f" % value(sensor, t) for t in thresholds]
        lines.append("sensor=" + "|".join(fields))
    for number, name, kind, entity, *_ in SENSORS:
        lines.append("sdr=%s|%d|%d|%d" % (name, number, kind, entity))
    for name, text in FRU_BOARD + FRU_PRODUCT:
        lines.append("fru=%s|%s" % (name, text))
    return "".join(line + "\n" for line in lines)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Simulator:
    """One ipmi_sim for one guest, on a port of 127.0.0.1 of its own."""

    def __init__(self, directory):
        # A fresh state directory each time: nothing a guest changed carries over.
        state = os.path.join(directory, "state")
        shutil.rmtree(state, ignore_errors=True)
        os.makedirs(state)
        self.port = free_port()
        config = os.path.join(directory, "lab.conf")
        with open(config, "w") as f:
            f.write('name "tamrin-lab"\nset_working_mc 0x20\n'
                    "serial 15 127.0.0.1 %d codec VM\n" % self.port)
        emu = os.path.join(directory, "lab.emu")
        with open(emu, "w") as f:
            f.write(commands())
        self.log = open(os.path.join(directory, "ipmi_sim.log"), "wb")
        self.process = subprocess.Popen(
            ["ipmi_sim", "-c", config, "-f", emu, "-s", state, "-n"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.wait_for_listener()

    def listening(self):
        """Whether the port is in the kernel's table of listening sockets; connecting to it
        would take the place of the guest."""
        wanted = "0100007F:%04X" % self.port
        with open("/proc/net/tcp") as table:
            return any(line.split()[1] == wanted and line.split()[3] == "0A"
                       for line in list(table)[1:])

    def wait_for_listener(self):
        for _ in range(100):
            if self.process.poll() is not None:
                raise LabError("ipmi_sim stopped at once (exit %d)" % self.process.returncode)
            if self.listening():
                return
            time.sleep(0.1)
        self.stop()
        raise LabError("ipmi_sim does not listen on 127.0.0.1:%d" % self.port)

    def qemu_options(self):
        return ["-chardev", "socket,id=ipmi0,host=127.0.0.1,port=%d,reconnect=10" % self.port,
                "-device", "ipmi-bmc-extern,chardev=ipmi0,id=bmc0",
                "-device", "isa-ipmi-kcs,bmc=bmc0"]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
