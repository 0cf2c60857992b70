// Class identifiers (CRC-32 of the name and of its upper-case form), the
// class registry that maps a stream's identifiers back to classes, and the
// unit's start-up and shut-down, which create and drop the registry.

#include "persistence/qelStreams.h"

#include "persistence/Crc.h"
#include "platform/Exceptions.h"

#include <cstring>
#include <memory>

// --- class identifiers -----------------------------------------------------

namespace {

// Names longer than 255 characters are cut, so names that agree in their first 255 characters get
// the same identifiers.
std::string limitName(const std::string& name)
{
    return name.size() > 255 ? name.substr(0, 255) : name;
}

// Only ASCII a to z change; other bytes stay as they are, so the result does not depend on the
// locale.
std::string asciiUpper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

bool asciiSameText(const char* a, const std::string& b)
{
    const size_t n = std::strlen(a);
    if (n != b.size())
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// Three-way result, in the form the Search and Sort callbacks below use.
int compareUnsigned(uint32_t a, uint32_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

uint32_t QelNameID(const std::string& name)
{
    const std::string n = limitName(name);
    return CrcOfBuffer(n.data(), static_cast<uint16_t>(n.size()));
}

// The name is cut first and then upper-cased, so "TFoo" and "TFOO" share this identifier, while
// QelNameID hashes each as written.
uint32_t QelUpperNameID(const std::string& name)
{
    return QelNameID(asciiUpper(limitName(name)));
}

// Level counts ancestors: a class without a parent is 0 and its child is 1.
TQelClassInfo::TQelClassInfo(const char* name, const TQelClassInfo* parent, LoadFunc load)
    : Name(name), Parent(parent), Load(load), ClassID(QelNameID(name)), UpperClassID(QelUpperNameID(name)),
      Level(parent ? parent->Level + 1 : 0)
{
}

// --- class registry --------------------------------------------------------

namespace {

// byID and byUpperID hold the same TClassListItem pointers; the destructor empties byID before the
// members are destroyed, leaving the entries to byUpperID alone.
struct Registry {
    std::vector<const TQelClassInfo*> classes;
    TQelPersistent byID;
    TQelPersistent byUpperID; // owns the entries
    ~Registry() { byID.Clear(); }
};

std::unique_ptr<Registry>& registry()
{
    static std::unique_ptr<Registry> r;
    return r;
}

// Creates the registry on first use, so classes can register before InitQelStreams; that call
// replaces the registry and drops those registrations.
Registry& reg()
{
    auto& r = registry();
    if (!r)
        r = std::make_unique<Registry>();
    return *r;
}

} // namespace

std::vector<const TQelClassInfo*>& StreamClasses()
{
    return reg().classes;
}

TQelPersistent& StreamClassesByID()
{
    return reg().byID;
}

TQelPersistent& StreamClassesByUpperID()
{
    return reg().byUpperID;
}

const TQelClassInfo* FindClassByName(const std::string& name)
{
    for (const TQelClassInfo* c : StreamClasses())
        if (asciiSameText(c->Name, name))
            return c;
    return nullptr;
}

const TQelClassInfo* FindClassByUpperID(uint32_t id)
{
    for (const TQelClassInfo* c : StreamClasses())
        if (c->UpperClassID == id)
            return c;
    return nullptr;
}

// RegisterStreamClass keeps each list sorted by its own identifier, in the order these comparators
// use; the plain identifier is tried first.
const TQelClassInfo* FindClassByID(uint32_t id)
{
    auto* e = static_cast<TClassListItem*>(StreamClassesByID().Search(
        [id](TObject* item, int) { return compareUnsigned(id, static_cast<TClassListItem*>(item)->ClassID); }));
    if (!e)
        e = static_cast<TClassListItem*>(StreamClassesByUpperID().Search([id](TObject* item, int) {
            return compareUnsigned(id, static_cast<TClassListItem*>(item)->UpperClassID);
        }));
    return e ? e->ClassRef : nullptr;
}

// Registers the class and then each ancestor in turn, stopping at the first one already
// registered: with C derived from B derived from A, and A registered, only C and B are added.
void RegisterStreamClass(const TQelClassInfo& cls)
{
    Registry& r = reg();
    const TQelClassInfo* c = &cls;
    auto registered = [&r](const TQelClassInfo* x) {
        for (const TQelClassInfo* y : r.classes)
            if (y == x)
                return true;
        return false;
    };
    while (!registered(c)) {
        // Another class with the same name, ignoring case, aborts with EAbort; classes added
        // earlier in this walk stay registered.
        if (FindClassByName(c->Name))
            throw EAbort();
        r.classes.push_back(c);
        auto* entry = new TClassListItem(*c);
        r.byID.Add(entry);
        r.byUpperID.Add(entry);
        if (!c->Parent)
            break;
        c = c->Parent;
    }
    // Both lists are sorted again after every registration, so the searches in FindClassByID see
    // them in order.
    if (r.byID.Count() > 1)
        r.byID.Sort([](TObject* a, TObject* b) {
            return compareUnsigned(static_cast<TClassListItem*>(a)->ClassID, static_cast<TClassListItem*>(b)->ClassID);
        });
    if (r.byUpperID.Count() > 1)
        r.byUpperID.Sort([](TObject* a, TObject* b) {
            return compareUnsigned(static_cast<TClassListItem*>(a)->UpperClassID,
                                   static_cast<TClassListItem*>(b)->UpperClassID);
        });
}

// --- unit start-up and shut-down -------------------------------------------

void InitQelStreams()
{
    CreateLogFile();
    Log("qelstreams initialization", 1);
    registry() = std::make_unique<Registry>();
}

void FinalizeQelStreams()
{
    Log("qelstreams finalization", 1);
    // Any later lookup through reg() creates a fresh, empty registry.
    registry().reset();
    Log("qelstreams finalization done", 1);
}
