/*
 * zorset.h - public interface of ZORSet64.dll, the installer engine.
 *
 * A setup program loads ZORSet64.dll and calls these six functions. All
 * strings are NUL-terminated 8-bit strings in the system's ANSI code page.
 * The library keeps one process-wide state: call it from one thread at a
 * time and never start an operation while another one runs.
 */
#ifndef ZORSET_H
#define ZORSET_H

#include <stdint.h>

#ifdef _WIN32
#define ZORAPI __stdcall
#else
#define ZORAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Setup flags word (dwFlag) ------------------------------------------ */
#define ZORSETUP_EXECUTE_COPYFILES_OPERATIONS 0x00000001u
#define ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS 0x00000002u
#define ZORSETUP_EXECUTE_REGISTRY_OPERATIONS 0x00000004u
#define ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV 0x00000008u
#define ZORSETUP_DONTCREATE_LOG 0x00000010u
#define ZORSETUP_SHOWOUTPUTDEBUGSTRING 0x00000020u
#define ZORSETUP_IGNORE_IF_FILEDATAINCORRECT 0x00000040u
#define ZORSETUP_IGNORE_IF_CANTACCESSSRCFILE 0x00000080u
#define ZORSETUP_IGNORE_IF_CANTACCESSDESTPATH 0x00000100u
#define ZORSETUP_REPLACE_IF_CANTGETFILEVERSION 0x00000200u
#define ZORSETUP_IGNORE_IF_CANTGETFILEVERSION 0x00000400u
#define ZORSETUP_REPLACE_IF_DESTFILEVERSIONNEWER 0x00000800u
#define ZORSETUP_IGNORE_IF_DESTFILEVERSIONNEWER 0x00001000u
#define ZORSETUP_REPLACE_IF_SAMEVERSION 0x00002000u
#define ZORSETUP_IGNORE_IF_SAMEVERSION 0x00004000u
#define ZORSETUP_REPLACE_IF_CANTGETFILETIME 0x00008000u
#define ZORSETUP_IGNORE_IF_CANTGETFILETIME 0x00010000u
#define ZORSETUP_REPLACE_IF_DESTFILETIMENEWER 0x00020000u
#define ZORSETUP_IGNORE_IF_DESTFILETIMENEWER 0x00040000u
#define ZORSETUP_REPLACE_IF_SAMETIME 0x00080000u
#define ZORSETUP_IGNORE_IF_SAMETIME 0x00100000u
#define ZORSETUP_IGNORE_IF_CANTCOPYFILE 0x00200000u
#define ZORSETUP_IGNORE_IF_ERRORCHECKING 0x00400000u
#define ZORSETUP_CHECK_FILES_VERSION_AND_TIME 0x00800000u
#define ZORSETUP_DELETE_TEMP_FILESANDREGENTRIES 0x01000000u
#define ZORSETUP_DELETE_ALL_SRCFILES 0x02000000u
/* Bit 26: in an upgrade, run the UPGRADE_DELETE_ removals after the upgrade
 * steps instead of before them. */
#define ZORSETUP_ALTERNATE_OPERATIONS_AFTER_UPGRADE 0x04000000u

/* ---- Result word: warning bits (non-negative values) -------------------- */
enum ZORResultBits {
    NeedReboot = 0x1, /* a change takes effect only after the next restart */
    NoEntries = 0x2   /* the script yielded no records; nothing was done */
};

/* ---- Result word: error codes (negative values) ------------------------- */
#define ZOR_ERROR_ALLOC_MEMORY (-21)       /* "Couldn't alloc memory" */
#define ZOR_ERROR_ACCESS_NOT_ALLOWED (-20) /* wrong access key */
#define ZOR_ERROR_UNHANDLED_EXCEPTION (-19)
#define ZOR_ERROR_NOT_ADMINISTRATOR (-18) /* reserved, never produced */
#define ZOR_ERROR_OS_NOT_RECOGNIZED (-17)
#define ZOR_ERROR_CREATE_LOG_FILE (-16)
#define ZOR_ERROR_INCORRECT_PARAMS (-15)
#define ZOR_ERROR_CREATE_DEST_PATH (-14)
#define ZOR_ERROR_ACCESS_INI_FILE (-13)
#define ZOR_ERROR_ACCESS_DEST_PATH (-12) /* reserved, never produced */
#define ZOR_ERROR_ACCESS_SOURCE_PATH (-11)
#define ZOR_ERROR_READ_INI_FILE (-10) /* script syntax errors */
#define ZOR_ERROR_INSTALL_REGISTRY (-9)
#define ZOR_ERROR_INSTALL_SERVICES (-8)
#define ZOR_ERROR_INSTALL_FILES (-7)
#define ZOR_ERROR_UNINSTALL_REGISTRY (-6)
#define ZOR_ERROR_UNINSTALL_SERVICES (-5)
#define ZOR_ERROR_UNINSTALL_FILES (-4)

/* Size of the caller access key, in bytes. */
#define ZOR_ACCESS_KEY_SIZE 16

/* ---- Progress callback --------------------------------------------------- */
/* Called on the operation's thread after each processed record with the
 * total number of records, the number done, a text describing the step and
 * the context given at registration. It must not start another operation. */
typedef void(ZORAPI* ZOR_PROGRESS_CALLBACK)(int32_t total, int32_t done, const char* text,
                                            void* context);

/* ---- Operations ---------------------------------------------------------- */
/* Each returns non-zero on success and 0 on failure; *result receives either
 * a negative error code or the warning bits above. accessKey points to the
 * 16-byte caller key. */
int32_t ZORAPI ZOR_Install(const char* sourcePath, const char* destPath, const char* iniFilePath,
                           uint32_t dwFlag, int32_t* result, const void* accessKey);
int32_t ZORAPI ZOR_Uninstall(const char* iniFilePath, const char* destPath, uint32_t dwFlag,
                             int32_t* result, const void* accessKey);
/* destPath may be NULL: the destination is then read from the registry. */
int32_t ZORAPI ZOR_Upgrade(const char* sourcePath, const char* destPath, const char* iniFilePath,
                           uint32_t dwFlag, int32_t* result, const void* accessKey);

/* ---- Progress registration and setup variables --------------------------- */
/* Registers (or with NULL removes) the progress callback; always returns 1. */
int32_t ZORAPI ZOR_RegisterProgressCallback(ZOR_PROGRESS_CALLBACK callback, void* context);
/* Defines name=value for %name% references of the script; 1 on success. */
int32_t ZORAPI ZOR_DefineSetupVariable(const char* name, const char* value, int32_t overwrite);
/* Removes a variable defined with exactly that name; 1 on success. */
int32_t ZORAPI ZOR_DeleteSetupVariable(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* ZORSET_H */
