#include "Commands.h"

// A new subcommand is a file of commands/ and a line here.
const Command* const commands[] = {
    &reportCommand,       &inventoryCommand, &sensorsCommand, &thresholdsCommand,
    &setThresholdCommand, &watchdogCommand,  &bmcCommand,     &loadCommand,
    &captureCommand,      &metricsCommand,
};
const size_t commandCount = sizeof commands / sizeof commands[0];
