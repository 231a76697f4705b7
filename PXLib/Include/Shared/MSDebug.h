#pragma once
// The platform half of the engine's debug support: stack walking and module
// symbols, wanted when the key "EnableStack" is non-zero.

// 0 when symbols are not wanted, else the set-up's result.
int MSDebug_Init();
void MSDebug_Shutdown();
