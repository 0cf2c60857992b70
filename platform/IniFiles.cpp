/*
 * Parses INI text into a list of sections, each holding its raw lines, and turns that list back
 * into text, so lines nobody reads survive a load and a save. LoadFromStream builds the list, the
 * Read functions look up through findSection and findEntry, the Write functions change or insert
 * entries in place, and Text, SaveToStream and UpdateFile write every held line back in order. The
 * first section never has a header, and the list is never empty.
 */
#include "platform/IniFiles.h"

#include "platform/Files.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace {

// The UTF-8 byte-order mark; LoadFromStream strips it and Text puts it back in front when the
// loaded text began with it.
const std::string Bom = "\xEF\xBB\xBF";

// Replaces each CR and each LF by a blank, so "a\r\nb" becomes "a" and "b" with two blanks between
// them; WriteString uses it so a value cannot split into further lines.
std::string OneLine(const std::string& value)
{
    std::string out = value;
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

} // namespace

TIniFile::TIniFile(const std::string& fileName) : FFileName(fileName)
{
    // A missing name, or a folder of that name, leaves the one unnamed section the member starts
    // with.
    if (!FileExists(fileName))
        return;
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TIniFile::LoadFromStream(TStream& stream)
{
    // Reads only from the current position to the end, so a stream already partly read gives just
    // its rest.
    const int64_t size = stream.Size() - stream.Position();
    std::string data(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (!data.empty())
        stream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));

    FSections.clear();
    FBom = data.compare(0, Bom.size(), Bom) == 0;
    if (FBom)
        data.erase(0, Bom.size());

    FSections.emplace_back(); // the lines before the first header
    size_t pos = 0;
    while (pos < data.size()) {
        // CR LF, a lone CR and a lone LF each end a line; the last line needs no ending, and an
        // ending at the very end adds no empty line, so "a\r\nb\n" gives the lines "a" and "b".
        size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = data.size();
        const std::string line = data.substr(pos, end - pos);
        pos = end;
        if (pos < data.size()) {
            if (data[pos] == '\r' && pos + 1 < data.size() && data[pos + 1] == '\n')
                pos += 2;
            else
                pos += 1;
        }

        const std::string t = Trim(line);
        // A trimmed line starting with "[" that has a "]" is a header; text after the "]" stays
        // out of the name but is kept in Header and written back. A "[" without "]" falls through
        // to the entry rules.
        if (!t.empty() && t.front() == '[') {
            const size_t close = t.find(']');
            if (close != std::string::npos) {
                TSection s;
                s.Name = Trim(t.substr(1, close - 1));
                s.HasHeader = true;
                s.Header = line;
                FSections.push_back(std::move(s));
                continue;
            }
        }
        TEntry e;
        e.Line = line;
        const size_t eq = line.find('=');
        // Lines starting with ";" or "#", lines without "=", and "=value" (whose key trims to
        // empty) keep an empty Key and are carried only as text.
        if (!t.empty() && t.front() != ';' && t.front() != '#' && eq != std::string::npos) {
            e.Key = Trim(line.substr(0, eq));
            if (!e.Key.empty())
                e.Value = Trim(line.substr(eq + 1));
        }
        FSections.back().Entries.push_back(std::move(e));
    }
}

std::string TIniFile::Text() const
{
    // Every line is ended by CR LF here, so a file read with LF alone comes back with CR LF.
    std::string out = FBom ? Bom : std::string();
    for (const TSection& s : FSections) {
        if (s.HasHeader)
            out += s.Header + "\r\n";
        for (const TEntry& e : s.Entries)
            out += e.Line + "\r\n";
    }
    return out;
}

void TIniFile::SaveToStream(TStream& stream) const
{
    const std::string text = Text();
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

const TIniFile::TSection* TIniFile::findSection(const std::string& name) const
{
    for (const TSection& s : FSections)
        if (s.HasHeader && SameText(s.Name, name))
            return &s;
    return nullptr;
}

TIniFile::TSection* TIniFile::findSection(const std::string& name)
{
    return const_cast<TSection*>(static_cast<const TIniFile*>(this)->findSection(name));
}

const TIniFile::TEntry* TIniFile::findEntry(const std::string& section, const std::string& key) const
{
    const TSection* s = findSection(section);
    if (!s)
        return nullptr;
    // Lines that are no entry have an empty Key and are passed over; the first matching key in the
    // first matching section wins.
    for (const TEntry& e : s->Entries)
        if (!e.Key.empty() && SameText(e.Key, key))
            return &e;
    return nullptr;
}

bool TIniFile::SectionExists(const std::string& section) const { return findSection(section) != nullptr; }

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const
{
    return findEntry(section, key) != nullptr;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    const TEntry* e = findEntry(section, key);
    return e ? e->Value : def;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const
{
    int32_t v = 0;
    return TryStrToInt(ReadString(section, key, ""), v) ? v : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const
{
    const std::string v = ReadString(section, key, "");
    // Only the first character counts: "1", "10" and "1abc" read as true; "0", "yes" and "true" as
    // false.
    return v.empty() ? def : v.front() == '1';
}

TDateTime TIniFile::ReadDateTime(const std::string& section, const std::string& key, TDateTime def) const
{
    const std::string v = ReadString(section, key, "");
    TDateTime result = 0;
    return !v.empty() && TryStrToDateTime(v, result) ? result : def;
}

TDateTime TIniFile::ReadTime(const std::string& section, const std::string& key, TDateTime def) const
{
    const std::string v = ReadString(section, key, "");
    TDateTime result = 0;
    return !v.empty() && TryStrToTime(v, result) ? result : def;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string v = OneLine(value);
    TSection* s = findSection(section);
    if (!s) {
        // Sections are set apart by an empty line.
        TSection& last = FSections.back();
        const bool empty = !last.HasHeader && last.Entries.empty();
        // A blank line goes before the new header unless nothing is held yet (the unnamed section
        // without lines) or the last line is already blank; a header without lines still gets one.
        if (!empty && (last.Entries.empty() || !Trim(last.Entries.back().Line).empty()))
            last.Entries.push_back(TEntry{});
        TSection fresh;
        fresh.Name = section;
        fresh.HasHeader = true;
        fresh.Header = "[" + section + "]";
        FSections.push_back(std::move(fresh));
        s = &FSections.back();
    }
    // After the section's last line that is not blank.
    size_t insertAt = 0;
    // insertAt ends after the last non-blank line, so trailing blank lines stay behind the new
    // entry: with the lines "a=1", "" and "" it is 1.
    for (size_t i = 0; i < s->Entries.size(); ++i) {
        TEntry& e = s->Entries[i];
        if (!Trim(e.Line).empty())
            insertAt = i + 1;
        if (!e.Key.empty() && SameText(e.Key, key)) {
            // An unchanged value leaves the line as read, blanks included; a changed one rewrites
            // it as Key=value with the key spelled as in the file.
            if (e.Value != v) {
                e.Value = v;
                e.Line = e.Key + "=" + v;
            }
            return;
        }
    }
    TEntry e;
    e.Key = key;
    e.Value = v;
    e.Line = key + "=" + v;
    s->Entries.insert(s->Entries.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(e));
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value)
{
    WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteDateTime(const std::string& section, const std::string& key, TDateTime value)
{
    WriteString(section, key, DateTimeToStr(value));
}

void TIniFile::WriteTime(const std::string& section, const std::string& key, TDateTime value)
{
    WriteString(section, key, TimeToStr(value));
}

void TIniFile::UpdateFile() const
{
    // An object made without a file name never touches the disk.
    if (FFileName.empty())
        return;
    SaveFileSafely(FFileName, [this](TStream& stream) { SaveToStream(stream); });
}
