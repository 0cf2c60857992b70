#pragma once
// The two settings the core reads at the moment of use, and the one way the
// program reads them, the window's own code included. They live in the main
// window's controls; the window installs a source over them, and tests and the
// probe set the fixed default source directly. The core never reads a widget.

#include <string>

class TCoreSettings {
public:
    virtual ~TCoreSettings() = default;
    // The project-number format (the text of edPnrFormat).
    virtual std::string PnrFormat() const = 0;
    // "Aktuellen Tag nicht exportieren" (cbDontExportToday).
    virtual bool DontExportToday() const = 0;
};

// A source holding plain values; the default one starts with "nnnn/jj" and false.
class TFixedCoreSettings : public TCoreSettings {
public:
    std::string PnrFormat() const override { return Format; }
    bool DontExportToday() const override { return DontExport; }

    std::string Format = "nnnn/jj";
    bool DontExport = false;
};

// The source in use: the one installed, else the fixed default.
const TCoreSettings& CoreSettings();
// Installs a source (not owned; it must outlive its use); nullptr returns to the default.
void SetCoreSettings(const TCoreSettings* source);
// The fixed default source, for tests and the probe.
TFixedCoreSettings& DefaultCoreSettings();
