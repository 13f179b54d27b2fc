// Every export the command reaches, by the name it is resolved with and its type. The
// flat interface of Tamrin.h, and the exports that later versions of the library add;
// a library without one of them is told apart by dlsym returning null. Once Tamrin.h
// declares an export, its type here is taken from the declaration.
#ifndef TAMRIN_TOOL_EXPORTS_H
#define TAMRIN_TOOL_EXPORTS_H

#include "Tamrin.h"

namespace exports {

using IsSmBiosSupport = decltype(&::IsSmBiosSupport);
using GetInfo = decltype(&::GetInfo);
using release = decltype(&::release);
using IsIpmiSupport = decltype(&::IsIpmiSupport);
using GetIpmiInfo = decltype(&::GetIpmiInfo);
using GetAllThresholdInfo = decltype(&::GetAllThresholdInfo);
using GetThresholdInfo = decltype(&::GetThresholdInfo);
using SetThresholdInfo = decltype(&::SetThresholdInfo);
using SetWatchDogTimer = decltype(&::SetWatchDogTimer);
using ResetWatchDogTimer = decltype(&::ResetWatchDogTimer);
using StopWatchDogTimer = decltype(&::StopWatchDogTimer);
using GetWatchDogTimer = decltype(&::GetWatchDogTimer);
using GetBMCVersion = decltype(&::GetBMCVersion);
using GetCpuUsageRate = decltype(&::GetCpuUsageRate);
using GetMemUsageRate = decltype(&::GetMemUsageRate);
// Exported under its decorated name.
using GetCpuQuantity = decltype(&::GetCpuQuantity);
constexpr const char* GetCpuQuantityName = "_Z14GetCpuQuantityv";

} // namespace exports

#endif
