/*
 * Reads a registry export file into a tree of keys and answers read-only queries on it. On its
 * first OpenKeyReadOnly, a TRegistry calls loadRegistry. That function decodes the file, joins
 * continued lines and feeds each line to a TParser, which builds TRegistryKey nodes under one
 * unnamed root node. The TRegistry keeps the data through a shared pointer to const, along with a
 * pointer to the open node and that node's path. HasSubKeys, GetKeyNames, ValueExists and
 * ReadString read only the open node, so with no key open they report nothing.
 */
#include "platform/Registry.h"

#include "platform/Paths.h"
#include "platform/Text.h"

#include <QString>
#include <QStringList>

#include <cstdlib>
#include <fstream>
#include <iterator>

// Only String and ExpandString carry text. Other marks a value that exists but is not a string, so
// ValueExists is true for it while ReadString throws.
enum class TRegValueKind { String, ExpandString, Other };

// Name stays empty for the "@" default value, so looking up the name "" finds it.
struct TRegistryValue {
    QString Name;
    TRegValueKind Kind = TRegValueKind::Other;
    QString Text;
};

// Subkeys are held through unique_ptr so that a node keeps its address while its parent's vector
// grows. TParser::FKey and TRegistry::FCurrentKey both point into the tree and rely on that.
struct TRegistryKey {
    QString Name;
    std::vector<std::unique_ptr<TRegistryKey>> SubKeys;
    std::vector<TRegistryValue> Values;

    TRegistryKey* SubKey(const QString& name) const
    {
        // A linear search that returns the first match. KeyLine reuses a node found here rather
        // than adding one, so no two siblings differ only in letter case.
        for (const auto& k : SubKeys)
            if (k->Name.compare(name, Qt::CaseInsensitive) == 0)
                return k.get();
        return nullptr;
    }
    const TRegistryValue* Value(const QString& name) const
    {
        for (const auto& v : Values)
            if (v.Name.compare(name, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }
};

// Once loaded, it is only read, through a shared pointer to const.
struct TRegistryData {
    // The five roots, as children of one unnamed node.
    TRegistryKey Roots;
};

namespace {

// Maps a root handle to the name the file uses. An unknown handle gives nullptr, which makes Find
// fail for every path.
const char* rootName(HKEY root)
{
    switch (root) {
    case HKEY_CLASSES_ROOT:
        return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER:
        return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS:
        return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG:
        return "HKEY_CURRENT_CONFIG";
    default:
        return nullptr;
    }
}

const char* const kHeader4 = "REGEDIT4";
const char* const kHeader5 = "Windows Registry Editor Version 5.00";

QString fromWindows1252(const std::string& bytes)
{
    // REGEDIT4 bytes go through the Windows-1252 to UTF-8 conversion before Qt takes them as
    // UTF-8.
    const std::string utf8 = Cp1252ToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The file's text and whether it is a version 5 file; false when the file
// is missing or is no registry export.
bool decodeFile(const std::string& bytes, QString& text, bool& version5)
{
    // Encodings are tried in this order: a UTF-16 LE byte-order mark, a UTF-8 byte-order mark, the
    // first eight bytes spelling the REGEDIT4 header (read as Windows-1252), and otherwise UTF-8
    // without a mark. An odd last byte in UTF-16 text is dropped.
    const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) {
        std::u16string units;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(b(i) | (b(i + 1) << 8));
        text = QString::fromStdU16String(units);
    } else if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
        text = QString::fromUtf8(bytes.data() + 3, static_cast<qsizetype>(bytes.size() - 3));
    } else if (bytes.compare(0, 8, kHeader4) == 0) {
        text = fromWindows1252(bytes);
    } else {
        text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    // The header is checked after decoding. Trimming removes a trailing "\r", so a first line of
    // "REGEDIT4\r" still counts.
    const qsizetype eol = text.indexOf(u'\n');
    const QString first = text.left(eol < 0 ? text.size() : eol).trimmed();
    version5 = first == QLatin1String(kHeader5);
    return version5 || first == QLatin1String(kHeader4);
}

// A quoted text from position i (at the opening quote), with \\ and \"
// escapes; i ends after the closing quote. False when it is not closed.
bool readQuoted(const QString& line, qsizetype& i, QString& out)
{
    out.clear();
    // Skips the opening quote. A backslash takes the next character as it is, so the file text
    // "a\"b" gives a"b. A backslash that ends the line is kept, and the text then reports as
    // unclosed.
    ++i;
    while (i < line.size()) {
        const QChar c = line[i++];
        if (c == u'"')
            return true;
        if (c == u'\\' && i < line.size())
            out += line[i++];
        else
            out += c;
    }
    return false;
}

// Bytes of "hex:..." data ("00,4f,..."); false on anything else.
bool readHexBytes(const QString& text, std::string& bytes)
{
    bytes.clear();
    // Empty parts are skipped, so a trailing comma is accepted and "hex:" with nothing after it
    // gives zero bytes. Each part is parsed as hex, so "4f" gives 0x4F and "100" is rejected.
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint v = part.trimmed().toUInt(&ok, 16);
        if (!ok || v > 0xFF)
            return false;
        bytes += static_cast<char>(v);
    }
    return true;
}

// A string stored as hex bytes: UTF-16 LE in version 5 files, the ANSI code
// page in REGEDIT4 files; the terminating zero goes.
QString hexString(const std::string& bytes, bool version5)
{
    QString s;
    // In version 5 files, the bytes 41,00,42,00,00,00 give "AB": they are paired little-endian, an
    // odd last byte is dropped, and the text ends at the first zero.
    if (version5) {
        std::u16string units;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                | (static_cast<unsigned char>(bytes[i + 1]) << 8));
        s = QString::fromStdU16String(units);
    } else {
        s = fromWindows1252(bytes);
    }
    const qsizetype nul = s.indexOf(QChar(u'\0'));
    return nul < 0 ? s : s.left(nul);
}

// FKey is the key that value lines go into. A line before any key, or after a key line that is
// malformed, deletes a key or names an unknown root, finds FKey null and is ignored.
class TParser {
public:
    TParser(TRegistryData& data, bool version5) : FData(data), FVersion5(version5) {}

    void Line(const QString& line)
    {
        if (line.startsWith(u'['))
            KeyLine(line);
        else if (FKey && (line.startsWith(u'"') || line.startsWith(u'@')))
            ValueLine(line);
    }

private:
    void KeyLine(const QString& line)
    {
        FKey = nullptr;
        // The last "]" closes the path, so a key name may itself contain "]".
        const qsizetype close = line.lastIndexOf(u']');
        if (close < 0)
            return;
        const QString path = line.mid(1, close - 1);
        if (path.startsWith(u'-'))
            return; // a key to delete: not part of the registry's contents
        // Empty parts are skipped, so doubled or trailing backslashes do not create keys with
        // empty names.
        const QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
        if (parts.isEmpty())
            return;
        bool known = false;
        for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG})
            if (parts[0].compare(QLatin1String(rootName(root)), Qt::CaseInsensitive) == 0)
                known = true;
        if (!known)
            return;
        // Missing keys along the path are created, so a lone [HKEY_CURRENT_USER\A\B] also makes A.
        // A key named again in a later section gets the same node, and its values merge into it.
        TRegistryKey* key = &FData.Roots;
        for (const QString& part : parts) {
            TRegistryKey* sub = key->SubKey(part);
            if (!sub) {
                key->SubKeys.push_back(std::make_unique<TRegistryKey>());
                sub = key->SubKeys.back().get();
                sub->Name = part;
            }
            key = sub;
        }
        FKey = key;
    }

    void ValueLine(const QString& line)
    {
        TRegistryValue value;
        qsizetype i = 0;
        // The default value "@" keeps an empty Name.
        if (line[0] == u'@') {
            i = 1;
        } else if (!readQuoted(line, i, value.Name)) {
            return;
        }
        while (i < line.size() && line[i].isSpace())
            ++i;
        if (i >= line.size() || line[i] != u'=')
            return;
        ++i;
        while (i < line.size() && line[i].isSpace())
            ++i;
        const QString data = line.mid(i).trimmed();

        // Anything after the closing quote is ignored.
        if (data.startsWith(u'"')) {
            qsizetype j = 0;
            if (!readQuoted(data, j, value.Text))
                return;
            value.Kind = TRegValueKind::String;
        } else if (data == u"-") {
            return; // a value to delete
        } else if (data.startsWith(QLatin1String("hex("), Qt::CaseInsensitive)) {
            // For "hex(2):25,00,00,00" in a version 5 file, the type text is "2" and the value
            // becomes the ExpandString "%". Bytes that do not parse drop the whole line. Other
            // hex(n) types keep the kind Other.
            const qsizetype colon = data.indexOf(u':');
            std::string bytes;
            if (colon < 0 || !readHexBytes(data.mid(colon + 1), bytes))
                return;
            const QString type = data.mid(4, data.indexOf(u')') - 4).trimmed();
            if (type == u"1" || type == u"2") {
                value.Kind = type == u"1" ? TRegValueKind::String : TRegValueKind::ExpandString;
                value.Text = hexString(bytes, FVersion5);
            }
        }
        // dword:, hex: and the other hex(n): kinds are values of another type.

        for (auto& v : FKey->Values)
            if (v.Name.compare(value.Name, Qt::CaseInsensitive) == 0) {
                // A value named again in the same key replaces the earlier one and keeps its
                // place.
                v = value;
                return;
            }
        FKey->Values.push_back(value);
    }

    TRegistryData& FData;
    bool FVersion5;
    TRegistryKey* FKey = nullptr;
};

std::shared_ptr<const TRegistryData> loadRegistry()
{
    // A missing file or one without a known header gives empty data, not an error, so every
    // OpenKeyReadOnly then fails. The name is resolved without regard to letter case.
    auto data = std::make_shared<TRegistryData>();
    std::ifstream in(ResolvePath(RegistryFileName()), std::ios::binary);
    if (!in)
        return data;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QString text;
    bool version5 = false;
    if (!decodeFile(bytes, text, version5))
        return data;

    TParser parser(*data, version5);
    // pending holds a continued line without its trailing backslash. The next line is trimmed and
    // appended, so "hex:00,\" followed by "  41" becomes "hex:00,41". Key lines are never
    // continued, because a key path may end in a backslash.
    QString pending;
    bool first = true;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (first) { // the header line
            first = false;
            continue;
        }
        if (!pending.isEmpty()) {
            line = pending + line.trimmed();
            pending.clear();
        }
        const QString t = line.trimmed();
        // Only whole lines beginning with ";" are comments. A ";" inside a line stays part of it.
        if (t.startsWith(u';'))
            continue;
        // Long hex data goes on over lines that end in "\".
        if (!t.startsWith(u'[') && t.endsWith(u'\\')) {
            pending = t.left(t.size() - 1);
            continue;
        }
        parser.Line(t);
    }
    // A continuation on the file's last line is still parsed.
    if (!pending.isEmpty())
        parser.Line(pending);
    return data;
}

QString toQ(const std::string& s)
{
    // Names from callers are taken as UTF-8, the encoding toStdString gives back.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

std::string RegistryFileName()
{
    // An empty variable counts as unset.
    if (const char* file = std::getenv("LUMTREK_REGISTRY_FILE"); file && *file)
        return file;
    return ProgramFolder() + "registry.reg";
}

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY root)
{
    // The open key belongs to the old root's tree, so it must not outlive the change.
    CloseKey();
    FRootKey = root;
}

const TRegistryKey* TRegistry::Find(const std::string& key) const
{
    // Lookup starts at the root's node, or at the open key when the path does not begin with "\".
    // An empty path therefore gives the open key, or the root when none is open. A root absent
    // from the file gives nullptr.
    const char* root = rootName(FRootKey);
    if (!root)
        return nullptr;
    const TRegistryKey* node = FData->Roots.SubKey(QLatin1String(root));
    const QString path = toQ(key);
    if (!path.startsWith(u'\\') && FCurrentKey)
        node = FCurrentKey;
    for (const QString& part : path.split(u'\\', Qt::SkipEmptyParts)) {
        if (!node)
            return nullptr;
        node = node->SubKey(part);
    }
    return node;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key)
{
    // The file is read once per TRegistry, on its first open. Later changes to the file are not
    // seen by that instance.
    if (!FData)
        FData = loadRegistry();
    const TRegistryKey* node = Find(key);
    if (!node)
        return false;
    // The path is built from the caller's spelling, not the file's. With "Software\X" open,
    // opening "Y" gives "Software\X\Y", while "\Y" gives "Y". The condition mirrors the one in
    // Find.
    const QString path = toQ(key);
    QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
    if (!path.startsWith(u'\\') && FCurrentKey && !FCurrentPath.empty())
        parts.prepend(toQ(FCurrentPath));
    FCurrentPath = parts.join(u'\\').toStdString();
    FCurrentKey = node;
    return true;
}

void TRegistry::CloseKey()
{
    FCurrentKey = nullptr;
    FCurrentPath.clear();
}

bool TRegistry::HasSubKeys() const
{
    // With no key open, these queries report no subkeys, no names and no values.
    return FCurrentKey && !FCurrentKey->SubKeys.empty();
}

std::vector<std::string> TRegistry::GetKeyNames() const
{
    std::vector<std::string> names;
    if (FCurrentKey)
        for (const auto& k : FCurrentKey->SubKeys)
            names.push_back(k->Name.toStdString());
    return names;
}

bool TRegistry::ValueExists(const std::string& name) const
{
    return FCurrentKey && FCurrentKey->Value(toQ(name));
}

std::string TRegistry::ReadString(const std::string& name) const
{
    const TRegistryValue* v = FCurrentKey ? FCurrentKey->Value(toQ(name)) : nullptr;
    if (!v)
        return std::string();
    // A dword or binary value exists but is not text, so it raises instead of reading as "".
    if (v->Kind == TRegValueKind::Other)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return v->Text.toStdString();
}
