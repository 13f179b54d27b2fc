// The facade's FRU texts, each asked of every FRU image a fuzz target reads.
#ifndef TAMRIN_FUZZ_FRU_TEXTS_H
#define TAMRIN_FUZZ_FRU_TEXTS_H

#include "IPMI/IPMIsupport.h"

namespace fuzz {

inline int (IPMIsupport::*const FruTexts[])(char*) = {
    &IPMIsupport::GetBoardManufacturer,       &IPMIsupport::GetBoardProductName,
    &IPMIsupport::GetBoardSerialNumber,       &IPMIsupport::GetBoardPartNumber,
    &IPMIsupport::GetChassisPartNumber,       &IPMIsupport::GetChassisSerialNumber,
    &IPMIsupport::GetProductManufacturerName, &IPMIsupport::GetProductPartName,
    &IPMIsupport::GetProductSerialNumber,     &IPMIsupport::GetProductVersion,
    &IPMIsupport::GetProductAssertTag,
};

} // namespace fuzz

#endif
