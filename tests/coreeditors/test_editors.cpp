/*
 * Tests the cell editors that the data classes create for a view. It checks which editor kind each
 * column of TzeProjektBuchung and TzePersonalScanner gets, which items and value the editor starts
 * with, and who frees it. Each test installs its own staff list and TKstList in the globals
 * through Lists. CreateEditor(parent, column, link) returns the editor set; when it also sets a
 * link, releasing the link and then running FlushDeferredCalls frees that set, and an editor
 * returned without a link must be deleted by the caller.
 */
#include "controls/VSTEdit.h"
#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/StringList.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Staff and cost centres for one test; the globals as they were afterwards.
struct Lists {
    TStringList staff;
    TKstList costCentres;
    // The previous globals are captured by these member initialisers, which run before the
    // constructor body overwrites them.
    TStringList* oldStaff = StaffList;
    TKstList* oldCostCentres = CostCentreList;
    Lists()
    {
        staff.AddObject("Meier, Anna", 4711);
        staff.AddObject("Müller, Bernd", 815);
        costCentres.Add(new TKst("100", "Verwaltung"));
        costCentres.Add(new TKst("200", "Montage"));
        costCentres.Add(new TKst("300", "Außendienst"));
        // The globals point at members of this object, so they stay valid only until the
        // destructor puts the old pointers back.
        StaffList = &staff;
        CostCentreList = &costCentres;
    }
    ~Lists()
    {
        StaffList = oldStaff;
        CostCentreList = oldCostCentres;
    }
};

// The static_cast treats every link that CreateEditor hands back as a TVSTEditorLink, so that
// FKind can be read.
TVSTEditorLink* linkOf(const std::shared_ptr<IVTEditLink>& link) { return static_cast<TVSTEditorLink*>(link.get()); }

// One CreateEditor result: the editor set and its link, which may be null.
struct Made {
    TVSTEditor* editor;
    std::shared_ptr<IVTEditLink> link;
};

} // namespace

TEST(CellEditors, BookingColumnByColumn)
{
    Lists lists;
    QWidget view;
    // Staff number 815 selects the second staff entry, and "Montage" is the second TKst of the
    // list.
    TzeProjektBuchung booking(815, "4711", "P1234/15", EncodeDate(2015, 5, 14) + EncodeTime(8, 0, 0, 0),
                              EncodeDate(2015, 5, 14) + EncodeTime(8, 0, 0, 0), EncodeDate(2015, 5, 14) + EncodeTime(12, 30, 0, 0),
                              "Montage Halle 3", "Montage");
    auto make = [&](int column) {
        Made m;
        m.editor = booking.CreateEditor(&view, column, m.link);
        return m;
    };

    // Column -1 is treated like column 0: a drop-down list of the staff names with the booking's
    // person selected.
    for (int column : {-1, 0}) {
        Made m = make(column);
        ASSERT_NE(m.editor, nullptr);
        ASSERT_NE(m.link, nullptr);
        EXPECT_EQ(linkOf(m.link)->FKind, ekCombo);
        EXPECT_EQ(m.editor->ComboEditor->Style(), csDropDownList);
        EXPECT_EQ(m.editor->ComboEditor->Items(), (std::vector<std::string>{"Meier, Anna", "Müller, Bernd"}));
        EXPECT_EQ(m.editor->ComboEditor->Text(), "Müller, Bernd");
        EXPECT_EQ(m.editor->Parent(), &view);
        EXPECT_EQ(m.editor->ComboEditor->parentWidget(), &view);
    }
    {
        Made m = make(1);
        EXPECT_EQ(linkOf(m.link)->FKind, ekText);
        EXPECT_EQ(m.editor->Editor->Text(), "P1234/15");
    }
    {
        Made m = make(2);
        EXPECT_EQ(linkOf(m.link)->FKind, ekDate);
        // The date editor gets only the whole-day part of the moment, without its 08:00.
        EXPECT_EQ(m.editor->DateEditor->Date(), EncodeDate(2015, 5, 14));
    }
    {
        Made m = make(3);
        EXPECT_EQ(linkOf(m.link)->FKind, ekTime);
        EXPECT_EQ(m.editor->TimeEditor->EditText(), "08:00:00");
    }
    {
        Made m = make(4);
        EXPECT_EQ(linkOf(m.link)->FKind, ekTime);
        EXPECT_EQ(m.editor->TimeEditor->EditText(), "12:30:00");
    }
    {
        Made m = make(5);
        EXPECT_EQ(m.editor, nullptr) << "the export moment has no editor";
        EXPECT_EQ(m.link, nullptr);
    }
    {
        Made m = make(6);
        EXPECT_EQ(linkOf(m.link)->FKind, ekText);
        EXPECT_EQ(m.editor->Editor->Text(), "Montage Halle 3");
    }
    {
        Made m = make(7);
        EXPECT_EQ(linkOf(m.link)->FKind, ekCombo);
        EXPECT_EQ(m.editor->ComboEditor->Items(), (std::vector<std::string>{"Verwaltung", "Montage", "Außendienst"}))
            << "in table order";
        // Index 1 because "Montage" is the second entry in table order.
        EXPECT_EQ(m.editor->ComboEditor->ItemIndex(), 1);
    }
    {
        // Columns without an editor still give the editor set; nothing frees it but its creator.
        Made m = make(8);
        ASSERT_NE(m.editor, nullptr);
        EXPECT_EQ(m.link, nullptr);
        delete m.editor;
    }
    // Lets the frees deferred by the links released above run while the view and the lists still
    // exist.
    FlushDeferredCalls();
}

TEST(CellEditors, BookingValuesThatMatchNoEntry)
{
    Lists lists;
    QWidget view;
    // A number missing from the staff list; a cost centre given as a number.
    TzeProjektBuchung booking(4242, "manual", "", 0, 0, 0, "", "200");
    std::shared_ptr<IVTEditLink> link;
    TVSTEditor* editor = booking.CreateEditor(&view, 0, link);
    // GetText falls back to the bare number, but the combo shows nothing because no staff entry
    // matches 4242.
    EXPECT_EQ(booking.GetText(0), "4242");
    EXPECT_EQ(editor->ComboEditor->ItemIndex(), -1) << "the number matches no entry";
    EXPECT_EQ(editor->ComboEditor->Text(), "");
    // Releasing the link before the next CreateEditor hands the previous editor set over to be
    // freed.
    link.reset();
    editor = booking.CreateEditor(&view, 7, link);
    // The value "200" matches none of the names in the combo, so nothing is selected.
    EXPECT_EQ(editor->ComboEditor->ItemIndex(), -1);
    link.reset();
    FlushDeferredCalls();
}

TEST(CellEditors, PersonalScannerColumns)
{
    Lists lists;
    QWidget view;
    TzePersonalScanner scanner;
    scanner.ScannerId = "0815-A";
    scanner.Personalnummer = 4711;
    std::shared_ptr<IVTEditLink> link;
    TVSTEditor* editor = scanner.CreateEditor(&view, 0, link);
    EXPECT_EQ(linkOf(link)->FKind, ekText);
    EXPECT_EQ(editor->Editor->Text(), "0815-A");
    link.reset();
    editor = scanner.CreateEditor(&view, 1, link);
    EXPECT_EQ(linkOf(link)->FKind, ekCombo);
    EXPECT_EQ(editor->ComboEditor->Style(), csDropDownList);
    EXPECT_EQ(editor->ComboEditor->Text(), "Meier, Anna");
    link.reset();
    // Column 2 gives an editor set but no link, so the test deletes it itself.
    editor = scanner.CreateEditor(&view, 2, link);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(link, nullptr);
    delete editor;

    // Before the package's data are loaded: an empty drop-down list.
    StaffList = nullptr;
    // With StaffList null the combo is still created, with no items and no selection.
    editor = scanner.CreateEditor(&view, 1, link);
    EXPECT_EQ(linkOf(link)->FKind, ekCombo);
    EXPECT_TRUE(editor->ComboEditor->Items().empty());
    EXPECT_EQ(editor->ComboEditor->ItemIndex(), -1);
    // The QPointer watches the combo so that its deletion through the link can be observed after
    // the flush.
    QPointer<TZdComboEdit> combo = editor->ComboEditor;
    link.reset();
    FlushDeferredCalls();
    EXPECT_TRUE(combo.isNull()) << "the link frees its editor set";
}

TEST(CellEditors, ScansHaveNone)
{
    QWidget view;
    TzeScan scan("0815", "4711", "Code 128", EncodeDate(2015, 5, 14), "");
    std::shared_ptr<IVTEditLink> link;
    // For column 0 a scan gives neither an editor nor a link.
    EXPECT_EQ(scan.CreateEditor(&view, 0, link), nullptr);
    EXPECT_EQ(link, nullptr);
}
