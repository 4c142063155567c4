/*
 * Wraps a file step in its log lines, argument checks and exception barrier, and hands the body's
 * result back to the caller.
 */
#include "files/file_steps.h"

#include "base/log.h"

namespace zor {

int32_t RunOverFiles(const char* function, const char* nothingText, int32_t count,
                     const FileData* records, const int32_t* resultWord, const FileRunBody& body) {
    try {
        LogF(1, 2, "<%s> Inicio Funci\xF3n", function);
        // An empty run is settled before the pointers are checked, so null records with a count of
        // 0 are a success.
        if (count == 0) {
            LogF(1, 3, "[%s]", nothingText);
            return 1;
        }
        if (resultWord == nullptr || records == nullptr || count < 0) {
            LogF(1, 3, "[%s: %s]", "ERROR", "Incorrect parameters");
            return 0;
        }
        int32_t result = 0;
        if (!body(&result)) {
            return result;
        }
        LogF(1, 2, "<%s> Fin Funci\xF3n", function);
        return result;
    } catch (...) {
        LogF(1, 3, "[<%s>%s: %s]", function, "ERROR", "Unhandled exception");
        return 0;
    }
}

}  // namespace zor
