"""The lab's machines: the guests, the kinds of BMC they get, and what the firmware says."""
import os

import bmc
import disk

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


# The memory devices' bank locator (QEMU gives none by default), with which the library
# takes them for memory slots and lists them.
MEMORY_BANK = "Bank 0"


def smbios_options():
    options = ["-smbios", "type=17,bank=%s" % MEMORY_BANK]
    for kind in sorted({entry[0] for entry in FIRMWARE}):
        fields = ["type=%d" % kind]
        fields += ["%s=%s" % (option, value.replace(",", ",,"))
                   for t, option, _, value in FIRMWARE if t == kind]
        options += ["-smbios", ",".join(fields)]
    return options


def smbios_expect():
    return "".join("%s=%s\n" % (keyword, value) for _, _, keyword, value in FIRMWARE)


class Guest:
    def __init__(self, name, qemu, deb_arch, flavour, libraries, machine="pc", firmware=None,
                 append=(), current=False):
        self.name = name
        self.qemu = qemu            # the QEMU system emulator
        self.deb_arch = deb_arch    # Debian's name of the guest's architecture
        self.flavour = flavour      # Debian's kernel flavour
        self.libraries = libraries  # the library builds the guest runs
        self.machine = machine      # QEMU's -machine, with its SMBIOS entry point type
        self.firmware = firmware    # None for QEMU's SeaBIOS, or "uefi" (OVMF)
        self.append = list(append)  # more of the kernel's command line
        # A current machine (q35, PCI Express, SATA, NVMe and virtio disks): booted only
        # when the lab is asked for current machines (CURRENT_ON, CURRENT_SWITCH).
        self.current = current


GUESTS = [
    Guest("amd64", "qemu-system-x86_64", "amd64", "amd64", ["x86_64", "i386"]),
    # The library's own target: a 32-bit kernel, where only the i386 build runs.
    Guest("686", "qemu-system-i386", "i386", "686", ["i386"]),
    # Current machines: UEFI firmware with SMBIOS 2.8's 32-bit and SMBIOS 3's 64-bit entry
    # point, SeaBIOS with the 64-bit one on the 32-bit kernel, and a kernel locked down
    # (no /dev/mem, no port I/O: only sysfs and the IPMI device remain).
    Guest("uefi", "qemu-system-x86_64", "amd64", "amd64", ["x86_64", "i386"],
          "q35,smbios-entry-point-type=32", "uefi", current=True),
    Guest("uefi-sm3", "qemu-system-x86_64", "amd64", "amd64", ["x86_64", "i386"],
          "q35,smbios-entry-point-type=64", "uefi", current=True),
    Guest("sm3-686", "qemu-system-i386", "i386", "686", ["i386"],
          "q35,smbios-entry-point-type=64", current=True),
    Guest("lockdown", "qemu-system-x86_64", "amd64", "amd64", ["x86_64", "i386"],
          "q35,smbios-entry-point-type=64", "uefi", ["lockdown=integrity"], current=True),
]

# The switch for the current machines, by subject. "firmware": the lab boots the current
# machines too and holds every guest to what the library must do there (SMBIOS from
# sysfs and the EFI table, SMBIOS 3, PCI beyond bus 10, the BMC behind the kernel's
# driver); "disks": every guest's disks from /sys/block with their MBR and GPT
# partitions, against lsblk, sfdisk and fdisk, in place of the IDE inventory's "No ide
# devices.". The library reads both; TAMRIN_LAB_CURRENT overrides CURRENT_ON for one
# run: "1" for both, "0" for neither, or "firmware", "disks".
CURRENT_SUBJECTS = ("firmware", "disks")
CURRENT_ON = ("firmware", "disks")
CURRENT_SWITCH = "TAMRIN_LAB_CURRENT"

# Debian's OVMF, unpacked into the cache: the firmware's code, and the variable store
# that each UEFI boot gets a copy of.
OVMF = "ovmf:amd64"
OVMF_CODE = "usr/share/OVMF/OVMF_CODE_4M.fd"
OVMF_VARS = "usr/share/OVMF/OVMF_VARS_4M.fd"


def current_subjects():
    """The subjects the lab holds the library to on current machines."""
    asked = os.environ.get(CURRENT_SWITCH, "")
    if not asked:
        return list(CURRENT_ON)
    if asked in ("0", "1"):
        return list(CURRENT_SUBJECTS) if asked == "1" else []
    subjects = asked.split(",")
    unknown = [s for s in subjects if s not in CURRENT_SUBJECTS]
    if unknown:
        raise ValueError("%s=%s: no subject %s (there are %s)" % (
            CURRENT_SWITCH, asked, ", ".join(unknown), ", ".join(CURRENT_SUBJECTS)))
    return [s for s in CURRENT_SUBJECTS if s in subjects]


def current_machines():
    """Whether the current machines boot: they are there for the firmware's subjects."""
    return "firmware" in current_subjects()


# The kernel modules every guest loads: the standard IPMI driver and its character device,
# and the IDE disk as a SCSI disk through ata_piix; a current machine's disks add AHCI,
# NVMe and virtio.
MODULES = ["ipmi_msghandler", "ipmi_si", "ipmi_devintf", "ata_piix", "sd_mod"]
CURRENT_MODULES = ["ahci", "nvme", "virtio_pci", "virtio_blk"]


def modules(guest):
    return MODULES + (CURRENT_MODULES if guest.current else [])

# The disk every legacy guest has (disk.py), which the guest waits for before its checks.
DISKS = ["sda"]


# The PCI Express hierarchy of a current machine: root ports on bus 0, the first one
# reserving buses below it so that the next ones begin at bus 12; a second root bus from
# bus 128 (pxb-pcie) with root ports of its own; and QEMU's edu device, eight functions
# to a slot, so that the machine has more than 64 functions, the last of them beyond the
# record on the second root bus. The current disks hang on the first three root ports.
def root_port(name, bus, address, chassis, reserve=None):
    return ["-device", "pcie-root-port,id=%s,bus=%s,addr=%s,chassis=%d%s%s" % (
        name, bus, address, chassis, ",multifunction=on" if address.endswith(".0") else "",
        ",bus-reserve=%d" % reserve if reserve else "")]


def edu_slot(bus, slot):
    options = []
    for function in range(8):
        options += ["-device", "edu,bus=%s,addr=%s.%d%s" % (
            bus, slot, function, ",multifunction=on" if function == 0 else "")]
    return options


def current_pci():
    options = root_port("rp1", "pcie.0", "0x1.0", 1, reserve=10)
    for function, chassis in ((1, 2), (2, 3), (3, 4)):
        options += root_port("rp%d" % chassis, "pcie.0", "0x1.%d" % function, chassis)
    options += ["-device", "pxb-pcie,id=pxb1,bus_nr=128,bus=pcie.0,addr=0x2"]
    options += edu_slot("pcie.0", "0x3")
    options += edu_slot("rp4", "0x0")
    for slot in range(5):
        options += root_port("rp%d" % (5 + slot), "pxb1", "0x%x.0" % slot, 5 + slot)
        options += edu_slot("rp%d" % (5 + slot), "0x0")
    return options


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
    # The disks: lsblk lists them, sfdisk and fdisk read their partition tables.
    ("util-linux", ["bin/lsblk"]),
    ("fdisk", ["sbin/sfdisk", "sbin/fdisk"]),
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
# On the current machines QEMU's BMC also sits behind a BT interface and behind a KCS
# interface that is a PCI function: the kernel's driver finds both (its ACPI tables, its
# PCI class), and the KCS ports 0xCA2/0xCA3 float.
BMCS = {
    "none": FixedBmc([]),
    "qemu-sim": FixedBmc(["-device", "ipmi-bmc-sim,id=bmc0", "-device", "isa-ipmi-kcs,bmc=bmc0"]),
    "ipmi_sim": SimulatedBmc(),
    "qemu-bt": FixedBmc(["-device", "ipmi-bmc-sim,id=bmc0", "-device", "isa-ipmi-bt,bmc=bmc0"]),
    "qemu-pci-kcs": FixedBmc(["-device", "ipmi-bmc-sim,id=bmc0",
                              "-device", "pci-ipmi-kcs,bmc=bmc0,bus=pcie.0,addr=0x4"]),
}
LEGACY_BMCS = ["none", "qemu-sim", "ipmi_sim"]

# Every guest with every kind of BMC, on one processor; and every guest without a BMC on
# 9 processors, one more than GetCpuUsageRate's record holds. (guest, BMC, processors)
LEGACY = [guest for guest in GUESTS if not guest.current]
SCENARIOS = ([(guest, kind, 1) for guest in LEGACY for kind in LEGACY_BMCS]
             + [(guest, "none", 9) for guest in LEGACY])


def guest(name):
    return next(g for g in GUESTS if g.name == name)


# The current machines, each with the BMC it shows: the UEFI machines with BT and with a
# PCI KCS BMC, the 32-bit kernel on SeaBIOS's 64-bit entry point with ISA KCS, the locked
# down kernel with ISA KCS and, on two processors, without a BMC.
CURRENT_SCENARIOS = [
    (guest("uefi"), "qemu-bt", 1),
    (guest("uefi-sm3"), "qemu-pci-kcs", 1),
    (guest("sm3-686"), "qemu-sim", 1),
    (guest("lockdown"), "qemu-sim", 1),
    (guest("lockdown"), "none", 2),
]


def scenarios():
    return SCENARIOS + (CURRENT_SCENARIOS if current_machines() else [])


def scenario_name(guest, kind, processors):
    """amd64/none, or amd64/none/smp9 on more than one processor."""
    return "%s/%s" % (guest.name, kind) + ("/smp%d" % processors if processors > 1 else "")


def disks(guest):
    """The disks the guest waits for before its checks."""
    return [d.name for d in disk.CURRENT] if guest.current else DISKS


def memory(guest):
    """The guest's memory in MiB: OVMF keeps more of it than SeaBIOS, and the kernel
    unpacks the initramfs into memory beside its archive."""
    return 512 if guest.current else 256


def firmware_options(guest, ovmf, variables):
    """UEFI: OVMF's code (from the unpacked package `ovmf`) read-only, and `variables`, a
    copy of its variable store for this boot."""
    if guest.firmware != "uefi":
        return []
    return ["-drive", "if=pflash,format=raw,unit=0,readonly=on,file=%s" % os.path.join(
                ovmf, OVMF_CODE),
            "-drive", "if=pflash,format=raw,unit=1,file=%s" % variables]


def qemu_command(guest, kind, processors, bmc_options, disk_options, kernel, initrd,
                 poweroff_after, firmware):
    """QEMU for `guest` with the BMC `kind` and `processors`: software emulation in one
    host thread whatever the number of processors (the lab runs guests side by side, one
    to a host core), the serial console on standard output, and no reboot, so that the
    guest's power-off or panic ends QEMU."""
    append = ["console=ttyS0", "panic=-1", "quiet", "lab.bmc=%s" % kind,
              "lab.poweroff=%d" % poweroff_after, "lab.libraries=%s" % ",".join(guest.libraries),
              "lab.disks=%s" % ",".join(disks(guest))] + guest.append
    if current_subjects():
        append.append("lab.current=%s" % ",".join(current_subjects()))
    return ([guest.qemu, "-machine", guest.machine, "-accel", "tcg,thread=single",
             "-m", str(memory(guest)), "-smp", str(processors),
             "-display", "none", "-vga", "none", "-monitor", "none", "-serial", "stdio",
             "-no-reboot", "-nodefaults", "-kernel", kernel, "-initrd", initrd,
             "-append", " ".join(append)]
            + firmware + smbios_options()
            + (current_pci() if guest.current else []) + disk_options + bmc_options)
