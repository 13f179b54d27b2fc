// The words for the coded fields of SMBIOS structures.
#ifndef TAMRIN_SMBIOS_TEXTS_H
#define TAMRIN_SMBIOS_TEXTS_H

namespace tamrin::smbios {

const char* ProcessorFamilyText(unsigned code);
const char* ProcessorVoltageText(unsigned code); // the low four bits
const char* PortTypeText(unsigned code);
const char* ModuleTypeText(unsigned bits);   // the highest known bit that is set; null for none
const char* DeviceTypeText(unsigned code);
void AppendTypeDetailText(unsigned bits, char* result); // every set bit appends its word
const char* CoolingTypeText(unsigned code);  // bits 4-0
const char* StatusText(unsigned code);       // bits 7-5 of probes and cooling devices
const char* OnBoardTypeText(unsigned code);  // bits 6-0
const char* SupplyStatusText(unsigned code); // bits 2-0

} // namespace tamrin::smbios

#endif
