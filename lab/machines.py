"""The lab's machines: the guests, the kinds of BMC they get, and what the firmware says."""
import bmc

# The strings the lab gives QEMU's SMBIOS tables, by `dmidecode -s` keyword. Each is
# distinctive, and some are longer than the library's field, which must then hold the
# text cut to the field less its terminator.
FIRMWARE = [
    # (SMBIOS type, QEMU option, dmidecode keyword, value)
    (0, "vendor", "bios-vendor", "Tamrin Lab Firmware"),
    (0, "version", "bios-version", "LAB-BIOS-2.7.1"),
    (0, "date", "bios-release-date", "11/27/2026"),
    (1, "manufacturer", "system-manufacturer", "Tamrin Lab Systems"),
    (1, "product", "system-product-name", "Lab Guest Server TL-100"),
    (1, "version", "system-version", "Rev 3.14 of the lab guest"),  # 16-byte field
    (2, "manufacturer", "baseboard-manufacturer", "Tamrin Lab Boards"),
    (2, "product", "baseboard-product-name", "TL-100 Lab Mainboard"),
    (2, "serial", "baseboard-serial-number", "TLB-0123456789ABCDEF"),  # 16-byte field
]


def smbios_options():
    options = []
    for kind in sorted({entry[0] for entry in FIRMWARE}):
        fields = ["type=%d" % kind]
        fields += ["%s=%s" % (option, value.replace(",", ",,"))
                   for t, option, _, value in FIRMWARE if t == kind]
        options += ["-smbios", ",".join(fields)]
    return options


def smbios_expect():
    return "".join("%s=%s\n" % (keyword, value) for _, _, keyword, value in FIRMWARE)


class Guest:
    def __init__(self, name, qemu, deb_arch, flavour, libraries):
        self.name = name
        self.qemu = qemu            # the QEMU system emulator
        self.deb_arch = deb_arch    # Debian's name of the guest's architecture
        self.flavour = flavour      # Debian's kernel flavour
        self.libraries = libraries  # the library builds the guest runs


GUESTS = [
    Guest("amd64", "qemu-system-x86_64", "amd64", "amd64", ["x86_64", "i386"]),
    # The library's own target: a 32-bit kernel, where only the i386 build runs.
    Guest("686", "qemu-system-i386", "i386", "686", ["i386"]),
]

# The kernel modules every guest loads: the standard IPMI driver and its character device,
# and the IDE disk as a SCSI disk through ata_piix.
MODULES = ["ipmi_msghandler", "ipmi_si", "ipmi_devintf", "ata_piix", "sd_mod"]

# The disks every guest has, which the guest waits for before its checks.
DISKS = ["sda"]

# The peer tools in each guest: (Debian package, files it brings to the guest). lspci
# runs with -n only, so pci.ids stays out. procps' free is the one the library runs.
# The shell is Debian's dash, as on a Debian server: busybox's shell runs its own applets
# (its lspci, its free) whatever PATH says, so it serves only as init.
PEERS = [
    ("dash", ["bin/dash"]),
    ("dmidecode", ["usr/sbin/dmidecode"]),
    ("ipmitool", ["usr/bin/ipmitool"]),
    ("pciutils", ["usr/bin/lspci"]),
    ("procps", ["usr/bin/free"]),
]


class FixedBmc:
    """A kind of BMC made by QEMU options alone."""

    def __init__(self, options):
        self.options = options

    def start(self, directory):
        return self

    def qemu_options(self):
        return self.options

    def stop(self):
        pass


class SimulatedBmc:
    """OpenIPMI's ipmi_sim on the host, with the lab's sensors, thresholds and FRU data."""

    def start(self, directory):
        return bmc.Simulator(directory)


# The kinds of BMC, by the name the guest's checks see. QEMU's own BMC behind a KCS
# interface serves the watchdog (ipmi_sim 2.0.33 answers Get Watchdog Timer with 6 data
# bytes instead of 8); ipmi_sim serves sensors, thresholds and FRU data.
BMCS = {
    "none": FixedBmc([]),
    "qemu-sim": FixedBmc(["-device", "ipmi-bmc-sim,id=bmc0", "-device", "isa-ipmi-kcs,bmc=bmc0"]),
    "ipmi_sim": SimulatedBmc(),
}

# Every guest with every kind of BMC, on one processor; and every guest without a BMC on
# 9 processors, one more than GetCpuUsageRate's record holds. (guest, BMC, processors)
SCENARIOS = ([(guest, kind, 1) for guest in GUESTS for kind in BMCS]
             + [(guest, "none", 9) for guest in GUESTS])


def scenario_name(guest, kind, processors):
    """amd64/none, or amd64/none/smp9 on more than one processor."""
    return "%s/%s" % (guest.name, kind) + ("/smp%d" % processors if processors > 1 else "")


def qemu_command(guest, kind, processors, bmc_options, disk_options, kernel, initrd,
                 poweroff_after):
    """QEMU for `guest` with the BMC `kind` and `processors`: software emulation in one
    host thread whatever the number of processors (the lab runs guests side by side, one
    to a host core), the serial console on standard output, and no reboot, so that the
    guest's power-off or panic ends QEMU."""
    append = ["console=ttyS0", "panic=-1", "quiet", "lab.bmc=%s" % kind,
              "lab.poweroff=%d" % poweroff_after, "lab.libraries=%s" % ",".join(guest.libraries),
              "lab.disks=%s" % ",".join(DISKS)]
    return ([guest.qemu, "-machine", "pc", "-accel", "tcg,thread=single", "-m", "256",
             "-smp", str(processors),
             "-display", "none", "-vga", "none", "-monitor", "none", "-serial", "stdio",
             "-no-reboot", "-nodefaults", "-kernel", kernel, "-initrd", initrd,
             "-append", " ".join(append)]
            + smbios_options() + disk_options + bmc_options)
