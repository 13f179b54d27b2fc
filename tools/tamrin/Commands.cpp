#include "Commands.h"

// A new subcommand is a file of commands/ (listed in tools/CMakeLists.txt), its
// declaration in Commands.h and a line here.
const Command* const commands[] = {
    &reportCommand,       &inventoryCommand, &sensorsCommand, &thresholdsCommand,
    &setThresholdCommand, &watchdogCommand,  &bmcCommand,     &loadCommand,
    &captureCommand,      &metricsCommand,
};
const size_t commandCount = sizeof commands / sizeof commands[0];
