#pragma once
// An INI file held in memory: read whole when opened, changed in memory and
// written whole by UpdateFile. Sections, keys, comments and blank lines that
// nobody reads stay where they were, in their order; section and key names
// compare without regard to ASCII letter case. Lines are written with CR LF;
// texts are bytes as they stand in the file (UTF-8 for what the program
// writes), with a leading UTF-8 byte-order mark kept when the file had one.
//
// A line "[name]" starts a section, "key=value" is an entry (blanks around
// key and value do not count), anything else is kept as it stands. Before the
// first section header lines belong to a section without a name. When a name
// occurs twice, the first section or entry counts.

#include "platform/DateTime.h"

#include <cstdint>
#include <string>
#include <vector>

class TStream;

class TIniFile {
public:
    // Reads the file; a missing file (or a folder of that name) reads as
    // empty. Raises EFOpenError or EReadError when the file exists but
    // cannot be read.
    explicit TIniFile(const std::string& fileName);
    // An empty file that is never written to disk (tests, LoadFromStream).
    TIniFile() = default;

    const std::string& FileName() const { return FFileName; }

    // The whole contents, replacing what was held; raises EReadError.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    // The contents as written: lines ended by CR LF.
    std::string Text() const;

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // Decimal with an optional sign; anything else gives def.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
    // True exactly when the value begins with "1"; an empty or missing value gives def.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    // The short date, optionally followed by the long time; def when unreadable.
    TDateTime ReadDateTime(const std::string& section, const std::string& key, TDateTime def) const;
    // The long time; def when unreadable.
    TDateTime ReadTime(const std::string& section, const std::string& key, TDateTime def) const;

    // A new key goes after the section's last entry, a new section to the end.
    // A line break in a value is written as a blank, so a value stays one line.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void WriteDateTime(const std::string& section, const std::string& key, TDateTime value);
    void WriteTime(const std::string& section, const std::string& key, TDateTime value);

    // Writes the file through a temporary file renamed over it, so a failed
    // write leaves the old file as it was. Raises EFCreateError or EWriteError.
    void UpdateFile() const;

private:
    struct TEntry {
        std::string Key;   // empty for a line that is no entry
        std::string Value;
        std::string Line;  // the line as read, or as last written
    };
    struct TSection {
        std::string Name;
        bool HasHeader = false;
        std::string Header;
        std::vector<TEntry> Entries;
    };

    const TSection* findSection(const std::string& name) const;
    TSection* findSection(const std::string& name);
    const TEntry* findEntry(const std::string& section, const std::string& key) const;

    std::string FFileName;
    bool FBom = false;
    std::vector<TSection> FSections = std::vector<TSection>(1);
};
