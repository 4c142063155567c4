/* A custom installer module for the tests. It exports the twelve entry
 * points "_0001_" to "_0012_" (the build without ZORCIM_ALL_EXPORTS lacks
 * "_0007_"), records every call and steers its results through two files
 * beside the module itself:
 *   <module path without extension>.calls    one line per event, appended:
 *       "load", "unload", "_00NN_", "_00NN_ <service name>" or
 *       "_00NN_ <the 794 record bytes in hex>"
 *   <module path without extension>.results  lines "_00NN_=<value>"
 *       (decimal or 0x hex), read at every call; an entry not listed
 *       returns 1 ("_0005_" returns 0). */
#if !defined(_WIN32) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE /* dladdr */
#endif
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#define ZORCIM_EXPORT __declspec(dllexport)
#else
#include <dlfcn.h>
#define ZORCIM_EXPORT __attribute__((visibility("default")))
#endif

/* RecordBytes reads exactly this many bytes, so a caller's record must be at least this long. */
#define RECORD_SIZE 794

/* The module's path without its extension. Empty means not found yet, and OpenBeside then tries
   again. */
static char g_stem[1024];

/* Asks the system which module holds this function's own address, so the files land beside the
   module wherever it was copied. */
static void FindStem(void) {
#if defined(_WIN32)
    HMODULE self = NULL;
    DWORD n;
    /* Without the unchanged-refcount flag this lookup would add a reference, and the caller's last
       free would no longer unload the module. */
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            (LPCSTR)&FindStem, &self)) {
        return;
    }
    n = GetModuleFileNameA(self, g_stem, sizeof(g_stem));
    /* A length that fills the buffer means a cut path, which would name some other file, so it is
       dropped. */
    if (n == 0 || n >= sizeof(g_stem)) {
        g_stem[0] = '\0';
        return;
    }
#else
    Dl_info info;
    if (!dladdr((void*)&FindStem, &info) || !info.dli_fname ||
        strlen(info.dli_fname) >= sizeof(g_stem)) {
        return;
    }
    strcpy(g_stem, info.dli_fname);
#endif
    {
        char* dot = strrchr(g_stem, '.');
        char* slash = strrchr(g_stem, '/');
        char* backslash = strrchr(g_stem, '\\');
        /* Only a dot in the file name counts: "/t/a.b/probe" stays whole, while "/t/a.b/probe.so"
           loses ".so". */
        if (dot && (!slash || dot > slash) && (!backslash || dot > backslash)) {
            *dot = '\0';
        }
    }
}

static FILE* OpenBeside(const char* extension, const char* mode) {
    /* Holds the longest stem, 1023 characters, plus ".results" and the NUL. */
    char path[1100];
    if (!g_stem[0]) {
        FindStem();
    }
    if (!g_stem[0]) {
        return NULL;
    }
    snprintf(path, sizeof(path), "%s%s", g_stem, extension);
    return fopen(path, mode);
}

/* Opens and closes the file for each event, so a test can read the lines while the module is still
   loaded. If the file cannot be opened, the event is dropped and the entry carries on. */
static void Record(const char* entry, const char* text) {
    FILE* f = OpenBeside(".calls", "ab");
    if (!f) {
        return;
    }
    if (text) {
        fprintf(f, "%s %s\n", entry, text);
    } else {
        fprintf(f, "%s\n", entry);
    }
    fclose(f);
}

static void RecordBytes(const char* entry, const void* record) {
    static const char digits[] = "0123456789ABCDEF";
    char hex[RECORD_SIZE * 2 + 1];
    int i;
    if (!record) {
        Record(entry, "(null)");
        return;
    }
    for (i = 0; i < RECORD_SIZE; ++i) {
        /* Unsigned, so that bytes above 0x7F do not give a negative index; 0x3F becomes "3" and
           "F". */
        unsigned char b = ((const unsigned char*)record)[i];
        hex[2 * i] = digits[b >> 4];
        hex[2 * i + 1] = digits[b & 15];
    }
    hex[RECORD_SIZE * 2] = '\0';
    Record(entry, hex);
}

/* Reads the file afresh, so a test can change a result between two calls. If an entry is listed
   twice, the last line wins. */
static uint32_t Result(const char* entry, uint32_t otherwise) {
    char line[256];
    size_t n = strlen(entry);
    uint32_t value = otherwise;
    FILE* f = OpenBeside(".results", "rb");
    if (!f) {
        return otherwise;
    }
    while (fgets(line, sizeof(line), f)) {
        /* The "=" must follow directly, so a longer name that merely starts with this one does not
           match. */
        if (strncmp(line, entry, n) == 0 && line[n] == '=') {
            /* Base 0 takes "10" as 10 and "0x10" as 16, but a leading zero means octal: "010" is
               8. */
            value = (uint32_t)strtoul(line + n + 1, NULL, 0);
        }
    }
    fclose(f);
    return value;
}

/* #NAME turns the export's own name into the text used in both files, so the two cannot drift
   apart. */
#define PLAIN_ENTRY(NAME)                 \
    ZORCIM_EXPORT int32_t NAME(void) {    \
        Record(#NAME, NULL);              \
        return (int32_t)Result(#NAME, 1); \
    }
/* A null name is written as "(null)", because Record takes null text to mean an entry without an
   argument. */
#define NAME_ENTRY(NAME)                              \
    ZORCIM_EXPORT int32_t NAME(const char* srvName) { \
        Record(#NAME, srvName ? srvName : "(null)");  \
        return (int32_t)Result(#NAME, 1);             \
    }
#define RECORD_ENTRY(NAME)                           \
    ZORCIM_EXPORT int32_t NAME(const void* record) { \
        RecordBytes(#NAME, record);                  \
        return (int32_t)Result(#NAME, 1);            \
    }

PLAIN_ENTRY(_0001_)
RECORD_ENTRY(_0002_)
PLAIN_ENTRY(_0003_)
NAME_ENTRY(_0004_)
RECORD_ENTRY(_0006_)
#if defined(ZORCIM_ALL_EXPORTS)
PLAIN_ENTRY(_0007_)
#endif
NAME_ENTRY(_0008_)
NAME_ENTRY(_0009_)
PLAIN_ENTRY(_0010_)
PLAIN_ENTRY(_0011_)
PLAIN_ENTRY(_0012_)

ZORCIM_EXPORT uint32_t _0005_(void) {
    /* Written out because it differs from the macros in both its unsigned result and its default
       of 0. */
    Record("_0005_", NULL);
    return Result("_0005_", 0);
}

#if defined(_WIN32)
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    /* Thread notifications are ignored, so each load and unload of the module gives one line. */
    if (reason == DLL_PROCESS_ATTACH) {
        Record("load", NULL);
    } else if (reason == DLL_PROCESS_DETACH) {
        Record("unload", NULL);
    }
    return TRUE;
}
#else
/* Runs while the library is being loaded, before the loader hands back its handle; the destructor
   below runs when it is unloaded or the process exits. */
__attribute__((constructor)) static void Loaded(void) {
    Record("load", NULL);
}
__attribute__((destructor)) static void Unloaded(void) {
    Record("unload", NULL);
}
#endif
