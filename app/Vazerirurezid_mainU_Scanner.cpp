/*
 * Runs one operation on every attached Opticon barcode scanner. It loads the scanner library,
 * walks the scanner's USB device entries in the registry, and takes each device's COM port from
 * its "FriendlyName". For each scanner that answers on that port, it calls a per-scanner member
 * (read, clear or set clock) through a member-function pointer. The port is restored after each
 * opened attempt, and the count of answering scanners feeds a summary dialog. The button handlers
 * use that dialog's answer, or a save done beforehand, to decide what follow-up work runs;
 * exceptions from the scan loop wait until the summary has been shown.
 */
#include "app/Vazerirurezid_mainU.h"

#include "core/Csp2Api.h"
#include "core/ScannerPacket.h"
#include "core/zebuilder.h"
#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <array>
#include <cstring>
#include <exception>

namespace {

// Where Windows lists the Opticon scanners it has installed (USB vendor 065a, product 0009).
constexpr const char* kScannerKey = "\\SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_065a&Pid_0009";

// Beginnings of a scanner's "FriendlyName", tried in this order; the port
// number follows up to the closing parenthesis.
constexpr std::array<const char*, 3> kFriendlyNamePrefixes = {
    "Opticon USB Code Reader (COM",
    "Barcode Scanner (COM",
    "Opticon USB Code Reader(1D) (COM",
};

// The switch "/d" anywhere on the command line lets the summary be cancelled.
bool SummaryOffersCancel()
{
    // Arguments are checked from index 1 through ParamCount, and only a whole argument equal to
    // "/d" or "/D" counts.
    for (int i = 1; i <= ParamCount(); ++i)
        if (ParamStr(i) == "/d" || ParamStr(i) == "/D")
            return true;
    return false;
}

void ErrorBox(const std::string& text)
{
    MessageDlg(text, mtError, {mbOK}, 0);
}

// The text between the prefix and the name's last character.
std::string PortNumberText(const std::string& friendlyName, size_t prefixLength)
{
    // Example: for "Barcode Scanner (COM3)" the prefix length is 20 and the size 22, so substr(20,
    // 1) gives "3". A name that ends right after the prefix, or one character later, gives an
    // empty string, which the caller's TryStrToInt rejects.
    if (friendlyName.size() <= prefixLength + 1)
        return std::string();
    return friendlyName.substr(prefixLength, friendlyName.size() - prefixLength - 1);
}

// Releases the scanner library when the command ends, also by an exception.
struct TLibraryRelease {
    ~TLibraryRelease() { UnloadCsp2Library(); }
};

} // namespace

bool TVazerirurezid_Mainform::ForEachScanner(QObject* Sender, TScannerOperation Operation,
                                             const std::string& OneScannerText,
                                             const std::string& SeveralScannersText)
{
    // Without /d the summary offers only OK, so the caller's follow-up work cannot be cancelled
    // from the dialog.
    const TMsgDlgButtons summaryButtons = SummaryOffersCancel() ? TMsgDlgButtons{mbOK, mbCancel}
                                                                : TMsgDlgButtons{mbOK};
    // On a failed load, nothing is shown besides the error and false is returned; the release
    // guard is not yet built, so no unload is attempted.
    if (!LoadCsp2Library()) {
        ErrorBox("Die Opticon Scanner Dll csp2.dll kann nicht geladen werden!");
        return false;
    }
    // Declared first, so the registry objects go before the library is released.
    TLibraryRelease release;
    int count = 0;
    // Holds any exception from the registry loop, so the summary below is still shown before it is
    // rethrown.
    std::exception_ptr failure;
    TRegistry registry;
    TRegistry scannerKey;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    scannerKey.SetRootKey(HKEY_LOCAL_MACHINE);
    try {
        if (!registry.OpenKeyReadOnly(kScannerKey)) {
            ErrorBox("Es wurden keine installierten Opticon Scanner gefunden!");
        } else if (!registry.HasSubKeys()) {
            ErrorBox("Die Liste der installierten Opticon Scanner ist leer!");
        } else {
            // Each subkey is one installed device instance of this vendor and product.
            for (const std::string& name : registry.GetKeyNames()) {
                if (!scannerKey.OpenKeyReadOnly(std::string(kScannerKey) + "\\" + name)) {
                    ErrorBox("strange error! Ein per TRegistry.GetKeyNames eingelesener Registryschlüssel "
                             "kann nicht geöffnet werden!?!");
                    continue;
                }
                // Instances without a friendly name are skipped without a message.
                if (!scannerKey.ValueExists("FriendlyName"))
                    continue;
                // The prefixes differ before their ends, so a name matches at most one of them. A
                // failed init or a silent scanner just moves on to the next prefix.
                for (const char* prefix : kFriendlyNamePrefixes) {
                    const std::string friendlyName = scannerKey.ReadString("FriendlyName");
                    const size_t prefixLength = std::strlen(prefix);
                    if (friendlyName.compare(0, prefixLength, prefix) != 0)
                        continue;
                    int32_t port = 0;
                    // An unparsable port number is reported, yet init is still tried with port 0.
                    if (!TryStrToInt(PortNumberText(friendlyName, prefixLength), port)) {
                        port = 0;
                        ErrorBox("COMPortnummer ist keine Nummer?!?");
                    }
                    // A port that fails to initialise is not restored, and nothing is counted for
                    // it.
                    if (Csp2Api.csp2InitEx(port) != 0)
                        continue;
                    // Only a scanner that answers the interrogation is counted and gets the
                    // operation.
                    const bool answered = Csp2Api.csp2Interrogate() == 0;
                    if (answered) {
                        ++count;
                        (this->*Operation)(Sender, port);
                    }
                    // Restore runs after every successful init, answered or not, so the port is
                    // closed before the next registry entry is tried.
                    const int32_t restored = Csp2Api.csp2Restore();
                    if (restored != 0)
                        ErrorBox("Beim schließen des COM Ports \"" + friendlyName
                                 + "\" ist ein Fehler aufgetreten. Fehlermeldung: " + Csp2ErrorText(restored));
                    if (answered)
                        break;
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }

    bool result = true;
    // With no scanner found, the result stays true, so callers still run their confirmed
    // follow-up.
    if (count == 0) {
        ErrorBox("Es wurde kein Opticon Scanner gefunden!");
    } else {
        std::string text = OneScannerText;
        if (count > 1) {
            text = SeveralScannersText;
            // Only the first "%d" is replaced; for three scanners the read text becomes "Es wurden
            // die Daten aus 3 Scannern ausgelesen".
            const size_t mark = text.find("%d");
            if (mark != std::string::npos)
                text.replace(mark, 2, IntToStr(count));
        }
        result = MessageDlg(text, mtInformation, summaryButtons, 0) == mrOk;
    }
    // A held exception wins over the dialog's answer; the registry objects and then the library
    // are released while it propagates.
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

void TVazerirurezid_Mainform::ReadScannerData(QObject*, int32_t)
{
    std::array<uint8_t, Csp2DeviceIdSize> deviceId{};
    // A negative result is an error code, and this scanner is then left without reading any
    // packets.
    const int32_t idResult = Csp2Api.csp2GetDeviceId(deviceId.data(), Csp2DeviceIdSize);
    if (idResult < 0) {
        ErrorBox("Kann Device ID nicht lesen (" + Csp2ErrorText(idResult) + ")");
        return;
    }
    const std::string scannerId = ScannerIdFromDeviceId(deviceId);

    // The result is the number of stored packets, or a negative error code; the loop below runs
    // for positive counts only.
    const int32_t n = Csp2Api.csp2ReadData();
    if (n == 0)
        MessageDlg("Keine Barcodes im Scanner gespeichert!", mtInformation, {mbOK}, 0);
    else if (n < 0)
        ErrorBox(Csp2ErrorText(n));

    for (int32_t i = 0; i < n; ++i) {
        std::array<uint8_t, Csp2PacketSize> buffer{};
        Csp2Api.csp2GetPacket(buffer.data(), i, Csp2PacketSize);
        TScannerPacket packet;
        // A packet too short for its code id, barcode and time stamp carries no scan.
        if (!DecodeScannerPacket(buffer, packet))
            continue;
        std::array<char, Csp2CodeTypeSize> codeType{};
        Csp2Api.csp2GetCodeType(packet.CodeId, codeType.data(), Csp2CodeTypeSize);
        // Forces a terminator, so codeType.data() is a C string even when the library fills the
        // whole buffer.
        codeType.back() = '\0';
        // The warning is shown for each such packet, but the scan is still added with the time
        // DecodeScannerPacket left in it.
        if (!packet.TimeValid)
            MessageDlg("Die aus dem Scanner ausgelesene Uhrzeit ist ungültig und kann nicht konvertiert werden\r\n"
                       "Es wird daher das aktuelle Datum 00:00 Uhr eingetragen. Bitte prüfen!",
                       mtWarning, {mbOK}, 0);
        AddScan(ScanList, scannerId, packet.Barcode, codeType.data(), packet.Time, std::string(),
                TScanSource::Scanner);
    }
}

void TVazerirurezid_Mainform::ClearScannerData(QObject*, int32_t)
{
    Csp2Api.csp2ClearData();
}

void TVazerirurezid_Mainform::SetScannerClock(QObject*, int32_t)
{
    const std::array<uint8_t, 6> clock = ScannerClockRecord(Now());
    Csp2Api.csp2SetTime(clock.data());
}

void TVazerirurezid_Mainform::btnReadScannerClick(QObject* Sender)
{
    TCommandScope command(*this);
    const bool confirmed = ForEachScanner(Sender, &TVazerirurezid_Mainform::ReadScannerData,
                                          "Der Scanner wurde erfolgreich ausgelesen",
                                          "Es wurden die Daten aus %d Scannern ausgelesen");
    // Imports and the scan tree refresh run even when no scanner answered or the summary was
    // cancelled; only the booking rebuild depends on confirmation.
    ImportManualBookings();
    ImportAutoScans();
    RefreshScanTree();
    if (confirmed) {
        DetachBookingTrees();
        BuildBookings(BookingList);
        RefreshBookingTrees();
    }
    SaveListsForCommand("die ausgelesenen Scans und die daraus gebildeten Buchungen; eingelesene Terminaldateien "
                        "bleiben bis zum Speichern im Programmordner");
}

void TVazerirurezid_Mainform::btnClearScannerClick(QObject* Sender)
{
    TCommandScope command(*this);
    if (MessageDlg("Wirklich die Scandaten aller angeschlossener Barcode Scanner löschen?", mtConfirmation,
                   {mbYes, mbNo}, 0)
        != mrYes)
        return;
    // What was read from the scanners must be on disk before they forget it.
    std::string failure;
    // If saving fails, no scanner is touched at all.
    if (!SaveListsNow(true, &failure)) {
        MessageDlg("Die Scandaten konnten nicht gespeichert werden:\r\n" + failure +
                       "\r\n\r\nDie Scanner wurden deshalb nicht gelöscht; es wurde nichts gelöscht.",
                   mtError, {mbOK}, 0);
        return;
    }
    // The summary's answer is not needed here, since nothing follows the clearing.
    ForEachScanner(Sender, &TVazerirurezid_Mainform::ClearScannerData, "Die Daten wurden aus dem Scanner gelöscht",
                   "Es wurden die Daten aus %d Scannern gelöscht");
}

void TVazerirurezid_Mainform::SpeedButton1Click(QObject* Sender)
{
    TCommandScope command(*this);
    ForEachScanner(Sender, &TVazerirurezid_Mainform::SetScannerClock,
                   "Die aktuelle Uhrzeit wurde an den Scanner übertragen",
                   "Die aktuelle Uhrzeit wurde an %d Scanner übertragen");
}
