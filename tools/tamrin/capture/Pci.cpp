// PCI configuration space as pci.txt, in the form `lspci -x` prints, from sysfs.
#include "Capture.h"

#include <algorithm>
#include <cstdio>

namespace {

// One function in `lspci -x` form: its address line, then 16 bytes a line.
std::string lspciFunction(const std::string& address, const Bytes& config)
{
    char line[96];
    std::snprintf(line, sizeof line, "%s Class %02x%02x: Device %04x:%04x\n", address.c_str(),
                  config[11], config[10], word(config, 0), word(config, 2));
    std::string text = line;
    for (size_t offset = 0; offset + 16 <= config.size(); offset += 16) {
        std::snprintf(line, sizeof line, "%02zx:", offset);
        text += line;
        for (size_t i = 0; i < 16; ++i) {
            std::snprintf(line, sizeof line, " %02x", config[offset + i]);
            text += line;
        }
        text += "\n";
    }
    return text + "\n";
}

} // namespace

void capturePci(Capturer& capturer)
{
    const std::string devices = capturer.path("/sys/bus/pci/devices");
    std::string text;
    size_t functions = 0;
    for (const std::string& name : entries(devices)) {
        Bytes config;
        int error = 0;
        readWhole(devices + "/" + name + "/config", config, error);
        if (config.size() < 64)
            continue;
        // Mechanism #1 reaches the first 256 bytes; unprivileged reads give 64.
        config.resize(std::min<size_t>(config.size() / 16 * 16, 256));
        text += lspciFunction(name.compare(0, 5, "0000:") == 0 ? name.substr(5) : name, config);
        ++functions;
    }
    if (!functions) {
        capturer.note("/sys/bus/pci/devices", "no PCI function listed", "");
        return;
    }
    store(capturer, "pci.txt", Bytes(text.begin(), text.end()),
          std::to_string(functions) + " PCI functions, from sysfs");
}
