#pragma once
// A started main window with the bookings and archive views over bookings
// made in the test, and a document list of the test's own.

#include "app/KeldoData.h"
#include "app/Vazerirurezid_mainU.h"
#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/StringList.h"
#include "tests/app/AppTestSupport.h"

#include <QCoreApplication>

#include <string>
#include <vector>

namespace bookingviews {

inline TDateTime At(int year, int month, int day, int hour, int min, int sec = 0)
{
    return EncodeDateTime(year, month, day, hour, min, sec, 0);
}

class BookingViews : public apptest::AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        PrepareStandardFolder();
        CreateMainForm();
        WaitForDocuments();
        // A start without Scanlist.bin and before the package's staff are read leaves these unset.
        if (!ScanList)
            ScanList = new TzeScanList;
        if (!BookingList)
            BookingList = new TzeProjektBuchungslist;
        if (!StaffList) {
            StaffList = new TStringList;
            StaffList->AddObject("Müller", 17);
            StaffList->AddObject("Schmidt", 23);
        }
        Buch = Form->BuchTree;
        Archiv = Form->Archivtree;
        ASSERT_NE(Buch, nullptr);
        ASSERT_NE(Archiv, nullptr);
        // The window frees its document list only when it is closed; the test's list takes its place.
        delete Form->FDocuments;
        Form->FDocuments = &Documents;
        Documents.AddSorted(new TKeldoDoc("PO04711", "P4711/14", "Dach decken", "Kunde A"));
        Documents.AddSorted(new TKeldoDoc("UN00815", "A0815/13", "Fenster", "Kunde B"));
    }

    void TearDown() override
    {
        if (Form)
            Form->FDocuments = nullptr;
        AppTest::TearDown();
    }

    // A booking in BookingList at its key place.
    TzeProjektBuchung* Add(int32_t number, const std::string& code, TDateTime start, TDateTime end,
                           TDateTime exportedAt = 0, TDateTime recordedStart = -1)
    {
        const int i = AddBooking(BookingList, number, "S1", code, recordedStart < 0 ? start : recordedStart, start,
                                 end, "", "");
        TzeProjektBuchung* b = BookingList->Booking(i);
        b->ExportedAt = exportedAt;
        return b;
    }

    static std::vector<std::string> Column(TVirtualStringTree* tree, TColumnIndex column)
    {
        std::vector<std::string> out;
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            out.push_back(tree->Text(n, column));
        return out;
    }

    static std::vector<uint32_t> Indexes(TVirtualStringTree* tree)
    {
        std::vector<uint32_t> out;
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            out.push_back(n->Index);
        return out;
    }

    static TzeProjektBuchung* BookingAt(TVirtualStringTree* tree, int row)
    {
        PVirtualNode n = tree->NodeAtRow(row);
        return n ? static_cast<TzeProjektBuchung*>(n->Data) : nullptr;
    }

    // The project codes of BookingList, in list order.
    static std::vector<std::string> ListCodes()
    {
        std::vector<std::string> out;
        for (int i = 0; i < BookingList->Count(); ++i)
            out.push_back(BookingList->Booking(i)->ProjectCode);
        return out;
    }

    TVirtualStringTree* Buch = nullptr;
    TVirtualStringTree* Archiv = nullptr;
    TKeldoDocList Documents;
};

} // namespace bookingviews
