/* Calls the engine through its import library: a variable is defined and
 * an install with a wrong key is refused with -20. */
#include <stdio.h>

#include "zorset.h"

int main(void) {
    unsigned char key[ZOR_ACCESS_KEY_SIZE] = {0};
    int32_t result = 0;
    int32_t ok;
    if (!ZOR_DefineSetupVariable("Caller", "C:\\Caller", 1)) {
        printf("define failed\n");
        return 1;
    }
    ok = ZOR_Install("C:\\", "C:\\Caller", "C:\\none.ini", 0, &result, key);
    printf("caller: install=%d result=%d key=%s\n", ok, result, CALLER_KEY);
    return ok == 0 && result == ZOR_ERROR_ACCESS_NOT_ALLOWED ? 0 : 1;
}
