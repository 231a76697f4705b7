#pragma once
// Processor detection: the CPUID leaves and the measured clock of each
// processor the process may run on. Detection runs once, on first use.

#include <cstdint>

bool MSSysCPUDetect_GetSpeed(uint32_t processor, float* megahertz);
bool MSSysCPUDetect_GetModelCode(uint32_t processor, int32_t* code);
// 0 "GenuineIntel", 1 "AuthenticAMD", 2 "CyrixInstead", 3 "CentaurHauls", -1 other.
bool MSSysCPUDetect_GetVendor(uint32_t processor, int32_t* vendor);
bool MSSysCPUDetect_GetSignature(uint32_t processor, uint32_t* family, uint32_t* model, uint32_t* stepping,
                                 uint32_t* type);
bool MSSysCPUDetect_GetSerialText(uint32_t processor, char* out, uint32_t size);
bool MSSysCPUDetect_Describe(uint32_t processor, char* out, uint32_t size);
uint32_t MSSysCPUDetect_GetCount();
// The clock from three samples: the sum / 3, the sum raised by one first
// when that changes the quotient.
float MSSysCPUDetect_SpeedFromSamples(uint32_t a, uint32_t b, uint32_t c);
