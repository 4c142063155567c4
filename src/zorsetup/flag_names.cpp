/*
 * Translates between the 32-bit flags word and text, with kFlagWords as the one table behind both
 * directions. The parsers split a list with ListItems, look each name up with BitOf and combine
 * the bits; FlagNamesOf and FlagHelp walk the same table to print them. DefaultFlags and
 * RepairFlags supply ready words, which the help shows by name. Each parser writes *flags only
 * when the whole text was good, so a caller's word survives a refusal.
 */
#include "zorsetup/flag_names.h"

#include <cstdio>
#include <vector>

#include "platform/text_case.h"
#include "zorset.h"

namespace zor::setup {

// The size is repeated in the header, so a new flag changes both. A size larger than the list
// would leave rows of null pointers, which BitOf and FlagHelp would go on to use. The row order is
// also the order of names in FlagNamesOf and of lines in the help. No row may have bit 0, because
// BitOf returns 0 for an unknown name.
const FlagWord kFlagWords[27] = {
    {ZORSETUP_EXECUTE_COPYFILES_OPERATIONS, "copy", "ZORSETUP_EXECUTE_COPYFILES_OPERATIONS",
     "copy, delete or upgrade the files"},
    {ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS, "services",
     "ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS", "create, delete or upgrade the services"},
    {ZORSETUP_EXECUTE_REGISTRY_OPERATIONS, "registry", "ZORSETUP_EXECUTE_REGISTRY_OPERATIONS",
     "write or remove the registry keys"},
    {ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV, "ignore-service-errors",
     "ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV", "a service that cannot be set up does not fail"},
    {ZORSETUP_DONTCREATE_LOG, "no-log", "ZORSETUP_DONTCREATE_LOG", "write no ZORSetup.log"},
    {ZORSETUP_SHOWOUTPUTDEBUGSTRING, "debug-output", "ZORSETUP_SHOWOUTPUTDEBUGSTRING",
     "log texts also to the debugger"},
    {ZORSETUP_IGNORE_IF_FILEDATAINCORRECT, "ignore-bad-file-data",
     "ZORSETUP_IGNORE_IF_FILEDATAINCORRECT", "skip a file line with incomplete paths"},
    {ZORSETUP_IGNORE_IF_CANTACCESSSRCFILE, "ignore-missing-source",
     "ZORSETUP_IGNORE_IF_CANTACCESSSRCFILE", "skip a missing source file"},
    {ZORSETUP_IGNORE_IF_CANTACCESSDESTPATH, "ignore-bad-dest-dir",
     "ZORSETUP_IGNORE_IF_CANTACCESSDESTPATH", "skip a file whose folder cannot be made"},
    {ZORSETUP_REPLACE_IF_CANTGETFILEVERSION, "replace-if-no-version",
     "ZORSETUP_REPLACE_IF_CANTGETFILEVERSION", "no version to compare (or no file): copy"},
    {ZORSETUP_IGNORE_IF_CANTGETFILEVERSION, "keep-if-no-version",
     "ZORSETUP_IGNORE_IF_CANTGETFILEVERSION", "no version to compare: skip"},
    {ZORSETUP_REPLACE_IF_DESTFILEVERSIONNEWER, "replace-if-installed-version-newer",
     "ZORSETUP_REPLACE_IF_DESTFILEVERSIONNEWER", "installed version newer: copy"},
    {ZORSETUP_IGNORE_IF_DESTFILEVERSIONNEWER, "keep-if-installed-version-newer",
     "ZORSETUP_IGNORE_IF_DESTFILEVERSIONNEWER", "installed version newer: skip"},
    {ZORSETUP_REPLACE_IF_SAMEVERSION, "replace-if-same-version", "ZORSETUP_REPLACE_IF_SAMEVERSION",
     "same version: copy"},
    {ZORSETUP_IGNORE_IF_SAMEVERSION, "keep-if-same-version", "ZORSETUP_IGNORE_IF_SAMEVERSION",
     "same version: skip"},
    {ZORSETUP_REPLACE_IF_CANTGETFILETIME, "replace-if-no-time",
     "ZORSETUP_REPLACE_IF_CANTGETFILETIME", "no time to compare (or no file): copy"},
    {ZORSETUP_IGNORE_IF_CANTGETFILETIME, "keep-if-no-time", "ZORSETUP_IGNORE_IF_CANTGETFILETIME",
     "no time to compare: skip"},
    {ZORSETUP_REPLACE_IF_DESTFILETIMENEWER, "replace-if-installed-time-newer",
     "ZORSETUP_REPLACE_IF_DESTFILETIMENEWER", "installed file written later: copy"},
    {ZORSETUP_IGNORE_IF_DESTFILETIMENEWER, "keep-if-installed-time-newer",
     "ZORSETUP_IGNORE_IF_DESTFILETIMENEWER", "installed file written later: skip"},
    {ZORSETUP_REPLACE_IF_SAMETIME, "replace-if-same-time", "ZORSETUP_REPLACE_IF_SAMETIME",
     "same time: copy"},
    {ZORSETUP_IGNORE_IF_SAMETIME, "keep-if-same-time", "ZORSETUP_IGNORE_IF_SAMETIME",
     "same time: skip"},
    {ZORSETUP_IGNORE_IF_CANTCOPYFILE, "ignore-copy-errors", "ZORSETUP_IGNORE_IF_CANTCOPYFILE",
     "a failed copy does not stop the file step"},
    {ZORSETUP_IGNORE_IF_ERRORCHECKING, "ignore-check-errors", "ZORSETUP_IGNORE_IF_ERRORCHECKING",
     "a file whose check fails is skipped"},
    {ZORSETUP_CHECK_FILES_VERSION_AND_TIME, "check-version-and-time",
     "ZORSETUP_CHECK_FILES_VERSION_AND_TIME", "compare versions and times before copying"},
    {ZORSETUP_DELETE_TEMP_FILESANDREGENTRIES, "uninstall-extra-entries",
     "ZORSETUP_DELETE_TEMP_FILESANDREGENTRIES", "uninstall also removes the UNINSTALL_ sections"},
    {ZORSETUP_DELETE_ALL_SRCFILES, "delete-sources", "ZORSETUP_DELETE_ALL_SRCFILES",
     "delete the source files after installing them"},
    {ZORSETUP_ALTERNATE_OPERATIONS_AFTER_UPGRADE, "upgrade-deletes-last",
     "ZORSETUP_ALTERNATE_OPERATIONS_AFTER_UPGRADE",
     "an upgrade runs UPGRADE_DELETE_ sections last"},
};

// Version and time each have three cases: nothing to compare, installed newer, and equal. For each
// of the six exactly one bit of the replace/keep pair is set here; a change should swap the bit
// for its partner rather than add the partner.
uint32_t DefaultFlags() {
    return ZORSETUP_EXECUTE_COPYFILES_OPERATIONS | ZORSETUP_EXECUTE_INSTALL_SERVICES_OPERATIONS |
           ZORSETUP_EXECUTE_REGISTRY_OPERATIONS | ZORSETUP_CHECK_FILES_VERSION_AND_TIME |
           ZORSETUP_REPLACE_IF_CANTGETFILEVERSION | ZORSETUP_REPLACE_IF_CANTGETFILETIME |
           ZORSETUP_IGNORE_IF_DESTFILEVERSIONNEWER | ZORSETUP_IGNORE_IF_SAMEVERSION |
           ZORSETUP_IGNORE_IF_DESTFILETIMENEWER | ZORSETUP_IGNORE_IF_SAMETIME |
           ZORSETUP_DELETE_TEMP_FILESANDREGENTRIES;
}

// Built on DefaultFlags so that a change there reaches repair too. Bits are only added: FlagHelp
// prints the difference as what repair adds, and a bit cleared here would not show in it.
uint32_t RepairFlags() {
    return DefaultFlags() | ZORSETUP_IGNORE_IF_ERRORINSTALLINGSRV |
           ZORSETUP_REPLACE_IF_SAMEVERSION | ZORSETUP_REPLACE_IF_SAMETIME;
}

namespace {

// The bit of a flag name, 0 when it names none.
uint32_t BitOf(const std::string& name) {
    // The readable name and the constant are both tried, so "copy" and
    // "ZORSETUP_EXECUTE_COPYFILES_OPERATIONS" give the same bit.
    for (const FlagWord& f : kFlagWords) {
        if (EqualsNoCase(name, f.name) || EqualsNoCase(name, f.constant)) {
            return f.bit;
        }
    }
    return 0;
}

// The names of a comma-separated list, blanks around each trimmed, empty
// ones left out.
std::vector<std::string> ListItems(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    // The text after the last comma is an item too, hence comma is set to the size and the next
    // start lies one past it, which ends the loop. "copy, registry,," gives "copy" and "registry";
    // an empty list gives no items.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) {
            comma = list.size();
        }
        const std::string item = list.substr(start, comma - start);
        const size_t a = item.find_first_not_of(" \t");
        if (a != std::string::npos) {
            items.push_back(item.substr(a, item.find_last_not_of(" \t") - a + 1));
        }
        start = comma + 1;
    }
    return items;
}

}  // namespace

// Unlike ParseFlagNames, this refuses a list without names and puts a full sentence in *error. The
// base counts only for a signed list; a plain one starts from 0 and so replaces the default
// altogether.
bool ParseFlagList(const std::string& list, uint32_t base, uint32_t* flags, std::string* error) {
    const std::vector<std::string> items = ListItems(list);
    if (items.empty()) {
        *error = "--flags needs flag names";
        return false;
    }
    // The first name decides for the whole list, and the loop holds the others to it. Reading
    // character 0 needs no length check, since ListItems drops empty items.
    const bool relative = items.front()[0] == '+' || items.front()[0] == '-';
    uint32_t word = relative ? base : 0;
    for (const std::string& item : items) {
        const bool signed_ = item[0] == '+' || item[0] == '-';
        if (signed_ != relative) {
            *error = "--flags " + list +
                     " mixes names with and without a sign: give every name as +name or -name "
                     "(relative to the default), or none";
            return false;
        }
        // Only one leading sign is taken off; hyphens inside a name belong to it. A lone "+"
        // leaves an empty name, which is refused as unknown.
        const std::string name = signed_ ? item.substr(1) : item;
        const uint32_t bit = BitOf(name);
        if (bit == 0) {
            *error = "unknown flag name \"" + name + "\"";
            return false;
        }
        // Names apply from left to right, so the last mention wins: "+copy,-copy" ends with the
        // bit cleared, whatever base held.
        word = (signed_ && item[0] == '-') ? (word & ~bit) : (word | bit);
    }
    *flags = word;
    return true;
}

// Signs are not understood here: "+copy" is an unknown name. An empty list succeeds with the word
// 0, and naming a flag twice changes nothing. On failure *error is the bare name, for the caller
// to build a message from.
bool ParseFlagNames(const std::string& list, uint32_t* flags, std::string* error) {
    uint32_t word = 0;
    for (const std::string& name : ListItems(list)) {
        const uint32_t bit = BitOf(name);
        if (bit == 0) {
            *error = name;
            return false;
        }
        word |= bit;
    }
    *flags = word;
    return true;
}

// Takes one to eight digits and does not ask whether the bits belong to known flags.
bool ParseFlagsHex(const std::string& text, uint32_t* flags) {
    // The prefix is skipped only when something follows it; a bare "0x" is read as digits and
    // fails at the "x".
    size_t i = (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 2 : 0;
    // Eight digits fill the 32 bits; a ninth would push the first out of the word. Leading zeros
    // count, so "000000001" is refused as well.
    if (i == text.size() || text.size() - i > 8) {
        return false;
    }
    uint32_t word = 0;
    for (; i < text.size(); ++i) {
        const char c = AsciiLower(text[i]);
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        }
        if (digit < 0) {
            return false;
        }
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 + 15 = 31.
        word = word << 4 | static_cast<uint32_t>(digit);
    }
    *flags = word;
    return true;
}

// Bits without a row in the table are left out silently, so a word from ParseFlagsHex may not come
// back whole from its names. The word 0 gives an empty string.
std::string FlagNamesOf(uint32_t flags) {
    std::string out;
    for (const FlagWord& f : kFlagWords) {
        if (flags & f.bit) {
            out += out.empty() ? "" : ",";
            out += f.name;
        }
    }
    return out;
}

std::string FlagHelp() {
    std::string out = "Flag names (--flags, comma-separated; the ZORSETUP_ constants work too):\n";
    char line[200];
    for (const FlagWord& f : kFlagWords) {
        // The longest readable name has 34 characters, so a width of 35 keeps the hex column
        // straight. snprintf cuts a line at 199 characters, its line break included, which a much
        // longer meaning would have to allow for.
        std::snprintf(line, sizeof line, "  %-35s 0x%08X  %s\n", f.name, f.bit, f.meaning);
        out += line;
    }
    out += "Default: " + FlagNamesOf(DefaultFlags()) + "\n";
    // Worked out from the two words, so the help follows any bit added to RepairFlags.
    out += "repair adds: " + FlagNamesOf(RepairFlags() & ~DefaultFlags()) + "\n";
    out +=
        "Relative to the command's default: --flags +delete-sources,-registry (a list that\n"
        "starts with - is written --flags=-registry).\n";
    return out;
}

}  // namespace zor::setup
