/*
 * Keeps the single global Csp2Api table and fills it from the library: LoadCsp2Library loads the
 * library and resolves every entry listed in CSP2_ENTRY_POINTS, UnloadCsp2Library frees it and
 * empties the table again, and Csp2ErrorText turns result codes into German messages.
 */
#include "core/Csp2Api.h"

TCsp2Api Csp2Api;

namespace {

constexpr const char* kLibraryName = "csp2ex.dll";

// Stores the address under the entry's own function-pointer type.
template <typename F>
bool resolve(F& entry, const char* name)
{
    entry = reinterpret_cast<F>(GetProcAddress(Csp2Api.Csp2Handle, name));
    return entry != nullptr;
}

} // namespace

bool LoadCsp2Library()
{
    // A second load first drops the old handle and entries, so no earlier handle is left open.
    if (Csp2Api.Csp2Handle)
        UnloadCsp2Library();
    Csp2Api.Csp2Handle = LoadLibrary(kLibraryName);
    if (!Csp2Api.Csp2Handle)
        return false;
    bool all = true;
// resolve is called before the && so every entry is tried even after an earlier miss; with the
// operands swapped, the first miss would leave all later entries unresolved.
#define CSP2_RESOLVE_ENTRY(no, name, type) all = resolve(Csp2Api.name, #name) && all;
    CSP2_ENTRY_POINTS(CSP2_RESOLVE_ENTRY)
#undef CSP2_RESOLVE_ENTRY
    return all;
}

void UnloadCsp2Library()
{
    if (Csp2Api.Csp2Handle)
        FreeLibrary(Csp2Api.Csp2Handle);
    // Assigning a fresh TCsp2Api sets the handle and all entries to nullptr.
    Csp2Api = TCsp2Api{};
}

std::string Csp2ErrorText(int32_t code)
{
    switch (code) {
    case 0:
        return "Kein Fehler";
    case -1:
        return "Kommunikationsfehler";
    case -2:
        return "ungültiger Parameter";
    case -3:
        return "Setup Fehler";
    case -4:
        return "ungültige Kommandonummer";
    case -7:
        return "CRC Fehler";
    case -8:
        return "Empfangszeichen Fehler";
    case -9:
        return "allgemeiner Fehler";
    case 2:
        return "Datei nicht gefunden";
    case 5:
        return "Zugriff verweigert";
    default:
        return "unbekannter Fehler (" + std::to_string(code) + ")";
    }
}
