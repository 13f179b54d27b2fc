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
using IsIpmiSupport = int (*)(void);
using GetIpmiInfo = int (*)(unsigned long, void*);
using GetAllThresholdInfo = int (*)(void*);
using GetThresholdInfo = int (*)(int, int, void*);
using SetThresholdInfo = int (*)(int, int, int, double);
using SetWatchDogTimer = int (*)(unsigned char, int);
using ResetWatchDogTimer = int (*)(void);
using StopWatchDogTimer = int (*)(void);
using GetWatchDogTimer = int (*)(unsigned char*, int*, int*);
using GetBMCVersion = int (*)(unsigned char*, unsigned char*);
using GetCpuUsageRate = int (*)(int, void*);
using GetMemUsageRate = int (*)(void);
// Exported under its decorated name.
using GetCpuQuantity = int (*)(void);
constexpr const char* GetCpuQuantityName = "_Z14GetCpuQuantityv";

// The BMC's FRU, channel, LAN and user settings are reached through the exported
// class IPMIsupport, by these members.
constexpr const char* FruInfoName = "_ZN11IPMIsupport10GetFRUInfoEv";
constexpr const char* ChannelInfoName = "_ZN11IPMIsupport14GetChannelInfoEhP11ChannelInfo";
constexpr const char* LanParameterName = "_ZN11IPMIsupport15SetLANParameterE12LANParameter";
constexpr const char* UserInfoName = "_ZN11IPMIsupport11SetUserInfoEhPKcS1_";

} // namespace exports

#endif
