/*
 * Reads the program's version from an embedded Qt resource. Load opens "<module>/VERSION/1" and
 * copies it into a memory stream. TVersionResource then parses the stream's key=value lines once,
 * and the stream is detached, so later FixedInfo calls return the cached numbers.
 * GetFileVersionNumbers and GetVersionString build a fresh TVersionInfo for the program's own
 * module on each call and print the four 16-bit parts as decimal text.
 */
#include "app/vinfo.h"

#include "platform/Streams.h"
#include "platform/Text.h"

#include <QFile>

#include <sstream>

// The embedded resources of the static library (outside any namespace, as
// the resource's initialiser must be).
static void initResources()
{
    // The static local's initialiser runs the resource registration at most once, on the first
    // Load.
    static const bool done = [] {
        Q_INIT_RESOURCE(lumtrek);
        return true;
    }();
    (void)done;
}

namespace {

// "3.1.0.4" -> the two words; false for anything else.
bool parseVersion(const std::string& text, uint32_t& ms, uint32_t& ls)
{
    uint32_t parts[4];
    std::istringstream in(Trim(text));
    for (int i = 0; i < 4; ++i) {
        std::string part;
        if (!std::getline(in, part, '.'))
            return false;
        int32_t v = 0;
        if (!TryStrToInt(part, v) || v < 0 || v > 0xFFFF)
            return false;
        parts[i] = static_cast<uint32_t>(v);
    }
    ms = parts[0] << 16 | parts[1];
    ls = parts[2] << 16 | parts[3];
    return true;
}

} // namespace

HMODULE HInstance() { return ":/lumtrek"; }

const TVSFixedFileInfo& TVersionResource::FixedInfo()
{
    // FRead makes the parse happen once per object. Without a stream the zero-initialised numbers
    // come back and FRead stays false, so a stream set later is still read.
    if (FRead || !FStream)
        return FFixed;
    FRead = true;
    std::string text(static_cast<size_t>(FStream->Size()), '\0');
    FStream->Seek(0, TSeekOrigin::soBeginning);
    FStream->ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = UpperCase(Trim(line.substr(0, eq)));
        // Only the key is trimmed and upper-cased; parseVersion trims the value. Lines without '='
        // and unknown keys are skipped, and a malformed version leaves its fields as they were.
        const std::string value = line.substr(eq + 1);
        if (key == "FILEVERSION")
            parseVersion(value, FFixed.FileVersionMS, FFixed.FileVersionLS);
        else if (key == "PRODUCTVERSION")
            parseVersion(value, FFixed.ProductVersionMS, FFixed.ProductVersionLS);
    }
    return FFixed;
}

TVersionInfo::TVersionInfo() : FVersResource(std::make_unique<TVersionResource>()) {}

TVersionInfo::~TVersionInfo() = default;

void TVersionInfo::Load(const HMODULE& module)
{
    initResources();
    QFile file(QString::fromStdString(module + "/VERSION/1"));
    if (!file.open(QIODevice::ReadOnly))
        throw EResNotFound("Resource 1 not found");
    const QByteArray bytes = file.readAll();
    TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The memory stream lives on this stack frame, so it is read at once and detached before it
    // goes out of scope; afterwards FixedInfo serves the cache.
    FVersResource->SetStream(&stream);
    FVersResource->FixedInfo();
    FVersResource->SetStream(nullptr);
}

const TVSFixedFileInfo& TVersionInfo::FixedInfo() { return FVersResource->FixedInfo(); }

void GetFileVersionNumbers(const HMODULE&, std::string& major, std::string& minor, std::string& release,
                           std::string& build)
{
    TVersionInfo info;
    info.Load(HInstance());
    const TVSFixedFileInfo& fixed = info.FixedInfo();
    major = Format("%d", fixed.FileMajor());
    minor = Format("%d", fixed.FileMinor());
    release = Format("%d", fixed.FileRelease());
    build = Format("%d", fixed.FileBuild());
}

std::string GetVersionString(const HMODULE& module)
{
    std::string major, minor, release, build;
    GetFileVersionNumbers(module, major, minor, release, build);
    return major + "." + minor + "." + release + "." + build;
}
