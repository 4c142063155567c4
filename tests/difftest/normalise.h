// Every place where the differential tester's answers are normalised,
// because the simulated machine and the real system (Wine) may rightly
// answer differently there. Nothing else is normalised: any other
// difference is a fault of the simulator, or a difference of Wine from
// Windows recorded here.
//
// 1. Directory listings ("list") are sorted: the order in which a directory
//    hands out its entries is the file system's (NTFS sorts, FAT and Wine's
//    host folders do not), and no caller may rely on it.
// 2. Generated short names: a path component of a GetShortPathNameA answer
//    that holds "~" is printed as "<8.3>", and the answer's length is
//    printed relative to the length of the whole short path ("L", "L+1").
//    Windows makes "NAME~N" names, Wine hashes the long name ("PROB~QYK");
//    the documentation promises only a valid 8.3 name that opens the file.
// 3. Timestamps are never printed. Last-write times are compared between
//    two files of the same machine instead ("samewrite"), which is what
//    callers rely on (a copy keeps its source's time); the simulator's
//    clock moves a second per operation so that files written apart have
//    different times, as on the real system. Folders' times are not
//    compared (the real system moves them with every entry made or removed
//    in them; the simulator keeps no time for a folder).
// 4. The Windows directory is printed as "%windir%": "C:\Windows" on the
//    simulated machine, "C:\windows" in Wine's prefix; names are matched
//    without regard to case on both.
// 5. Outputs a failed call leaves undefined are not printed: the type and
//    size of RegQueryValueExA other than on success or 234 (Wine sets the
//    type to 0 when access is refused, the simulator leaves it), the data
//    of any failed read.
// 6. Profile calls on a file whose full name is 260 characters or more are
//    not made. Wine's profile code makes the full name in a MAX_PATH buffer
//    and goes on with whatever that buffer then holds, so its answers
//    change with earlier calls (measured: the same read answered 123, 3 or
//    2, the same write 3 or success). The documentation of
//    GetPrivateProfileSectionA says nothing of such names; the simulator
//    opens them as any other path.
// 7. No section name with blanks around it is written (the generator makes
//    none; they are read). Wine's WritePrivateProfileSectionA drops the
//    leading blanks of such a name and then fails to find the section it
//    has just made, so every further line starts one more section of the
//    same name (measured: " Sec " with a=1, a=2 gives "[Sec ]" twice). The
//    documentation knows one section per name; the simulator writes the
//    name as given, once.
// 8. RegCreateKeyExA with an empty subkey prints no disposition. The call
//    hands out a new handle to the key itself (so the documentation); Wine
//    reports it as created (1) even when it has existed all along, the
//    simulator as opened (2).
// 9. No operation that would write into an existing read-only file is made
//    (put, mkpe, mkmod, append, open for writing or to truncate, copy onto
//    it, a replacing move onto it, a profile write): these tests run as root, and
//    Wine, which keeps the read-only attribute in the host's permission
//    bits, then writes the file. Windows refuses with 5 (CreateFileA and
//    CopyFileA: access denied for a read-only file opened for writing); so
//    does the simulator.
// 10. GetLongPathNameA answers are compared with their names lower-cased
//    and without trailing periods and blanks. Wine looks up only the names
//    that are valid 8.3 names and copies every other one as written
//    ("LONG FILE NAME.TXT", "f.txt." stay so); Windows gives each name as
//    the directory holds it (the documentation: the long form of every
//    name), and so does the simulator.
// 11. No replacing move (MoveFileExA with MOVEFILE_REPLACE_EXISTING) of a
//    folder onto an existing entry is made. Wine replaces a file by the
//    folder; the documentation of MoveFileExA says the flag cannot be used
//    when either name is a directory, and the simulator refuses with 5.
// 12. No service name over 256 characters is generated. The documentation of
//    CreateServiceA and OpenServiceA gives 256 characters at most and
//    ERROR_INVALID_NAME (123) for an invalid name, which the simulator
//    answers; Wine opens such a name as missing (1060) and fails to create
//    it with 31.
// 13. No service is made to start automatically. Wine's manager starts such
//    services whenever a Wine session starts and holds the database lock
//    meanwhile, so a start elsewhere answers 1055 at random; Windows starts
//    them once, at boot.
// 14. StartServiceA is not generated (the driver has it: "svcstart"). Wine's
//    manager answers 1055 at random while it is still busy with an earlier
//    start, and starts a service marked for deletion (Windows: 1072, as the
//    simulator answers); the starts are tested case by case in the suite.
// 15. Under Wine, CreateDirectoryA of a path whose full form is over 247
//    characters (248 with its terminator) is not made: the driver answers
//    206, as Windows does. The documentation of CreateDirectoryA gives
//    248 characters as the limit for a folder's path (MAX_PATH less room
//    for an 8.3 name below it), without saying whether the terminator
//    counts; the simulator counts it, as MAX_PATH counts its own. Wine
//    makes folders up to 260 characters.
// 16. The test module's bytes are each build's own (a shared object of the
//    host on the simulated machine, a DLL under Wine): the size of a file
//    that starts with them is printed as "module" ("module+N" with N bytes
//    after them), and a read of it as "ok module".
// 17. A file in the PE format other than the test module is not loaded as
//    a module. The system loads a DLL without code (the version fixtures);
//    the simulated machine's modules are the host's shared objects, and it
//    answers 193 for such a file.
#pragma once

#include <string>

namespace zor::difftest {

// (2): the components of a short path that were made up by the system.
std::string NormaliseShortPath(const std::string& shortPath);

// (10): a long path with its names lower-cased, without trailing periods
// and blanks.
std::string NormaliseLongPath(const std::string& longPath);

// (4): the Windows directory in a text.
std::string NormaliseWindowsDirectory(const std::string& text, const std::string& windowsDir);

}  // namespace zor::difftest
