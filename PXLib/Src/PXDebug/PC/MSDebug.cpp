#include "MSDebug.h"

// Module symbols are not loaded yet: the answer is that of "EnableStack" 0.
int MSDebug_Init()
{
    return 0;
}

void MSDebug_Shutdown() {}
