// The bookings and archive views: make-up, filling, cell texts with the
// package's documents, colours, sorting, check boxes, in-place editing and
// the new-booking key.

#include "tests/app/BookingViewsFixture.h"
#include "tests/gui/GuiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>

using bookingviews::At;

namespace {

// Empty subclass of the shared bookings-views fixture, so these tests run under their own suite
// name.
class BookingViewsTest : public bookingviews::BookingViews {};

// Titles in display order.
std::vector<std::string> DisplayedTitles(TVirtualStringTree* tree)
{
    // Titles are placed by each column's display Position, not by its index, so the vector reads
    // as the header looks; at() throws if a Position reaches or passes the column count.
    const TVirtualTreeColumns& columns = tree->Header().Columns();
    std::vector<std::string> titles(static_cast<size_t>(columns.Count()));
    for (int i = 0; i < columns.Count(); ++i)
        titles.at(static_cast<size_t>(columns[i].Position())) = columns[i].Text();
    return titles;
}

// Each action becomes "objectName|text|shortcut|statusTip", so a whole menu compares as one
// vector; an action without shortcut or tip yields adjacent bars, as in "AlteBuchungenlschen2|Alte
// Buchungen löschen||".
std::vector<std::string> MenuItems(QMenu* menu)
{
    std::vector<std::string> out;
    for (QAction* a : menu->actions())
        out.push_back(a->objectName().toStdString() + "|" + a->text().toStdString() + "|" +
                      a->shortcut().toString().toStdString() + "|" + a->statusTip().toStdString());
    return out;
}

TEST_F(BookingViewsTest, MakeUpOfBothViewsAndTheirMenus)
{
    EXPECT_EQ(Find<TVirtualStringTree>("BuchTree"), Buch);
    EXPECT_EQ(Find<TVirtualStringTree>("Archivtree"), Archiv);
    EXPECT_EQ(DisplayedTitles(Buch), (std::vector<std::string>{"Mitarbeiter", "Projekt", "Betreff", "Kunde", "Datum",
                                                               "Beginn", "Ende", "", "Buchungstext", "Kostenstelle",
                                                               "Kostenart", "Lohnart"}));
    // c is indexed by column index, which need not match the display order checked above.
    const TVirtualTreeColumns& c = Buch->Header().Columns();
    // Column 5 is hidden, yet its header still takes clicks.
    EXPECT_FALSE(c[5].Visible());
    EXPECT_TRUE(c[5].Options() & coAllowClick);
    // Only these five columns have fixed widths; columns 2 and 7 may grow with the font, so they
    // are checked only against a minimum.
    for (const auto& [index, width] : std::vector<std::pair<int, int>>{{0, 120}, {1, 250}, {3, 100}, {4, 100}, {9, 100}})
        EXPECT_EQ(c[index].Width(), width) << "column " << index;
    // The date and the cost centre widen where their text would not fit in the font in use.
    EXPECT_GE(c[2].Width(), 60);
    EXPECT_GE(c[7].Width(), 70);
    // Rows carry check boxes, and extended focus lets a single column take the focus, as
    // SetFocusedColumn does further down.
    EXPECT_TRUE(Buch->TreeOptions() & toCheckSupport);
    EXPECT_TRUE(Buch->TreeOptions() & toExtendedFocus);
    // Neither built-in edit flag is set; the later tests see editors open when focus lands on an
    // editable cell instead.
    EXPECT_FALSE(Buch->TreeOptions() & (toEditable | toEditOnClick));

    EXPECT_EQ(DisplayedTitles(Archiv), (std::vector<std::string>{"Mitarbeiter", "Projekt", "Datum", "Beginn", "Ende",
                                                                 "exportiert am"}));
    // The archive, unlike the bookings view, has no check boxes.
    EXPECT_FALSE(Archiv->TreeOptions() & toCheckSupport);

    // Only the delete entry of the bookings menu has a shortcut, and neither of its entries has a
    // status tip.
    EXPECT_EQ(MenuItems(Form->BuchtreeMenu),
              (std::vector<std::string>{"KillBuchTreeItems|markierte Buchungen löschen|Del|",
                                        "AlteBuchungenlschen2|Alte Buchungen löschen||"}));
    EXPECT_EQ(MenuItems(Form->ArchivTreeMenu),
              (std::vector<std::string>{
                  "killArchivTreeItems|markierte Buchungen löschen|Del|Löscht die markierten Buchungen endgültig",
                  "Exportrckgngig1|Export rückgängig||Macht den Export für die markierten Buchungen rückgängig. "
                  "(Diese erscheinen dann wieder in der Liste Projektbuchungen)",
                  "AlteBuchungenlschen1|Alte Buchungen löschen||"}));
}

TEST_F(BookingViewsTest, RefreshSplitsByExportAndChecksEveryBox)
{
    // The second booking carries an export moment and so lands in the archive; the other two,
    // including the open one with end 0, stay in the bookings view.
    Add(17, "P4711/14", At(2015, 3, 2, 8, 0), At(2015, 3, 2, 12, 30));
    Add(23, "P4711/14", At(2015, 3, 1, 8, 0), At(2015, 3, 1, 9, 0), At(2015, 3, 3, 7, 5, 9));
    Add(23, "A0815/13", At(2015, 3, 3, 8, 0), 0);
    Form->RefreshBookingTrees();

    EXPECT_EQ(Column(Buch, 0), (std::vector<std::string>{"Müller", "Schmidt"}));
    // Column 4 is the end's time of day; the open booking's end of 0 shows as an empty cell, not
    // as midnight.
    EXPECT_EQ(Column(Buch, 4), (std::vector<std::string>{"12:30:00", ""}));
    for (PVirtualNode n = Buch->GetFirst(); n; n = Buch->GetNext(n)) {
        EXPECT_EQ(n->CheckType, ctCheckBox);
        EXPECT_EQ(n->CheckState, csCheckedNormal);
    }
    // The archive's column 5 shows the export moment with date and seconds.
    EXPECT_EQ(Column(Archiv, 5), (std::vector<std::string>{"03.03.2015 07:05:09"}));
    EXPECT_EQ(Archiv->GetFirst()->CheckType, ctNone);

    // Before the documents are handed over every cell waits for them.
    Form->FDocuments = nullptr;
    Form->FDocumentsLoaded = false;
    // Even the text asked for column -1 is the placeholder, as is the date in the archive.
    EXPECT_EQ(Column(Buch, -1), (std::vector<std::string>(2, "wird geladen...")));
    EXPECT_EQ(Column(Archiv, 2), (std::vector<std::string>{"wird geladen..."}));
    // Once the loader has ended without a list, the bookings' own texts show
    // and subject and customer stay empty.
    Form->FDocumentsLoaded = true;
    // Column -1 now yields the same employee texts as column 0.
    EXPECT_EQ(Column(Buch, -1), (std::vector<std::string>{"Müller", "Schmidt"}));
    EXPECT_EQ(Column(Buch, 8), (std::vector<std::string>(2, "")));
    EXPECT_EQ(Column(Buch, 9), (std::vector<std::string>(2, "")));
    EXPECT_EQ(Column(Archiv, 2), (std::vector<std::string>{"01.03.2015"}));
    // Hands the document list back before the test ends.
    Form->FDocuments = &Documents;
}

TEST_F(BookingViewsTest, SubjectAndCustomerComeFromThePackageDocument)
{
    // One booking per case; Subject and Customer are the expected texts of columns 8 and 9.
    struct Case {
        const char* Code;
        const char* Subject;
        const char* Customer;
    };
    // Codes the lookup takes up but cannot find show "nicht gefunden"; codes it does not take up
    // at all, the empty one included, leave both cells empty.
    const Case cases[] = {
        {.Code = "P4711/14", .Subject = "Dach decken", .Customer = "Kunde A"},
        {.Code = "p4711/14", .Subject = "Dach decken", .Customer = "Kunde A"}, // looks up pO04711
        {.Code = "A0815/13", .Subject = "Fenster", .Customer = "Kunde B"},     // package name UN00815
        {.Code = "P9999/14", .Subject = "nicht gefunden", .Customer = "nicht gefunden"},
        {.Code = "P4711", .Subject = "nicht gefunden", .Customer = "nicht gefunden"}, // no year: "P 04711"
        {.Code = "E123", .Subject = "", .Customer = ""},
        {.Code = "K1/14", .Subject = "", .Customer = ""},
        {.Code = "", .Subject = "", .Customer = ""},
    };
    TDateTime start = At(2015, 3, 2, 8, 0);
    for (const Case& c : cases) {
        Add(17, c.Code, start, start + OneHour);
        // Each case starts a day after the one before, so row i of the refreshed view holds case
        // i.
        start += 1;
    }
    Form->RefreshBookingTrees();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Rows are read by position, so a reordered view would pair cells with the wrong case.
        PVirtualNode n = Buch->NodeAtRow(static_cast<int>(i));
        EXPECT_EQ(Buch->Text(n, 8), cases[i].Subject) << cases[i].Code;
        EXPECT_EQ(Buch->Text(n, 9), cases[i].Customer) << cases[i].Code;
    }

    // A format the code cannot be split by leaves the cells empty and the program running.
    ASSERT_NE(Form->edPnrFormat, nullptr);
    // The format is read when a cell text is asked for, so no refresh is needed before the next
    // check.
    Form->edPnrFormat->setText("nnnn");
    EXPECT_EQ(Buch->Text(Buch->GetFirst(), 8), "");
    Form->edPnrFormat->setText("xx/jj");
    EXPECT_EQ(Buch->Text(Buch->GetFirst(), 9), "");
    // Column 11 stays empty under the broken format as well.
    EXPECT_EQ(Buch->Text(Buch->GetFirst(), 11), "");
}

TEST_F(BookingViewsTest, RowAndCellColours)
{
    Add(17, "P4711/14", At(2015, 3, 2, 8, 0), At(2015, 3, 2, 12, 0));
    Add(17, "P4711/14", At(2015, 3, 3, 8, 0), At(2015, 3, 3, 12, 0));
    Add(-1, "P4711/14", At(2015, 3, 4, 8, 0), 0);                   // no employee, open
    Add(17, "P4711/14", At(2015, 3, 5, 23, 0), At(2015, 3, 5, 1, 0)); // ends before it starts
    Form->RefreshBookingTrees();

    // Collects the colour BuchTreeBeforeItemErase picks for each row, in view order.
    std::vector<TColor> rows;
    for (PVirtualNode n = Buch->GetFirst(); n; n = Buch->GetNext(n)) {
        TColor c = 0;
        TItemEraseAction action = eaDefault;
        TCanvas canvas;
        // The handler answers through its reference arguments; every row must come back with
        // eaColor.
        Form->BuchTreeBeforeItemErase(Buch, canvas, n, QRect(), c, action);
        EXPECT_EQ(action, eaColor);
        rows.push_back(c);
    }
    // Row 0 is white and rows 1 and 3 share a tint, so the colour alternates by position, while
    // row 2, without an employee, gets a colour of its own in place of white.
    EXPECT_EQ(rows, (std::vector<TColor>{0xFFFFFF, 0xE4F4F8, 0x8880F6, 0xE4F4F8}));

    // Red cells: column 0 (and -1) without an employee, column 4 ending before the start.
    auto red = [&](int row, TColumnIndex column) {
        // A small white image takes the place of the cell; red means the handler filled the
        // content rectangle with pure red, read at the centre pixel (10, 5).
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        TCanvas canvas(&painter);
        QRect content(0, 0, 20, 10);
        Form->BuchTreeBeforeCellPaint(Buch, canvas, Buch->NodeAtRow(row), column, cpmPaint, QRect(0, 0, 20, 10), content);
        painter.end();
        return image.pixelColor(10, 5) == QColor(0xFF, 0, 0);
    };
    EXPECT_FALSE(red(0, 0));
    EXPECT_FALSE(red(0, 4));
    EXPECT_TRUE(red(2, 0));
    EXPECT_TRUE(red(2, -1));
    // Row 2 is open, with end 0, and this too turns its end cell red.
    EXPECT_TRUE(red(2, 4)) << "an open booking";
    EXPECT_FALSE(red(2, 1));
    // Row 3 starts at 23:00 and ends at 01:00 on the same day, so its end cell is red while its
    // employee cell is not.
    EXPECT_TRUE(red(3, 4));
    EXPECT_FALSE(red(3, 0));
}

TEST_F(BookingViewsTest, SortingByValueAndByText)
{
    Add(17, "P3/14", At(2015, 3, 2, 9, 0), At(2015, 3, 2, 10, 0));
    Add(23, "p1/14", At(2015, 2, 1, 11, 0), At(2015, 2, 1, 11, 30));
    Add(17, "P2/14", At(2016, 1, 1, 7, 0), At(2016, 1, 1, 12, 0));
    Form->RefreshBookingTrees();
    TVTHeader& h = Buch->Header();
    // Column 2 sorts on the full start: 01.02.2015 11:00, 02.03.2015 09:00, 01.01.2016 07:00.
    Form->TreeHeaderClick(&h, 2, TMouseButton::mbLeft, 0, 0, 0);
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"p1/14", "P3/14", "P2/14"})) << "by the full start";
    // Column 3 ignores the date: 07:00, 09:00, 11:00.
    Form->TreeHeaderClick(&h, 3, TMouseButton::mbLeft, 0, 0, 0);
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"P2/14", "P3/14", "p1/14"})) << "by the time of day";
    // Column 4 sorts by the end's time of day: 10:00, 11:30, 12:00.
    Form->TreeHeaderClick(&h, 4, TMouseButton::mbLeft, 0, 0, 0);
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"P3/14", "p1/14", "P2/14"}));
    // A first click on a new column sorts ascending; the next click on the same column, below,
    // reverses the order.
    Form->TreeHeaderClick(&h, 1, TMouseButton::mbLeft, 0, 0, 0);
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"p1/14", "P2/14", "P3/14"})) << "text ignoring case";
    Form->TreeHeaderClick(&h, 1, TMouseButton::mbLeft, 0, 0, 0);
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"P3/14", "P2/14", "p1/14"}));

    // The rebuild keeps the header's sort column but shows list order.
    Form->RefreshBookingTrees();
    EXPECT_EQ(h.SortColumn(), 1);
    // The rows come back in the order of the full-start sort above, not in the order they were
    // added.
    EXPECT_EQ(Column(Buch, 1), (std::vector<std::string>{"p1/14", "P3/14", "P2/14"}));
}

TEST_F(BookingViewsTest, HeaderSortsGiveTheOrderOfTheComparisonHandler)
{
    // Equal texts in many columns (codes differing in case only, one employee,
    // the same subject), empty ones (no document, no text), in both views.
    const char* codes[] = {"P4711/14", "p4711/14", "A0815/13", "P9999/14", "E", "P4711/14$005", "a0815/13"};
    const char* texts[] = {"", "Dach", "dach", "Fenster", "\xC3\x84nderung", "Aenderung", ""};
    // Values cycle with different periods (employee by 3, code by 7, day by 5, hour by 9, text in
    // pairs by 7), so many columns hold ties and empties in mixed combinations; every fourth
    // booking gets an export moment and goes to the archive.
    for (int i = 0; i < 42; ++i) {
        TzeProjektBuchung* b = Add(i % 3 == 0 ? 17 : 23, codes[i % 7], At(2015, 3, 2 + i % 5, 8 + i % 9, i),
                                   At(2015, 3, 2 + i % 5, 18, 0), i % 4 == 0 ? At(2015, 4, 1, 7, i % 2) : 0);
        // Each text is shared by two consecutive bookings.
        b->Text = texts[(i / 2) % 7];
        b->Kostenstelle = i % 5 == 0 ? "Lager" : "";
    }
    auto order = [](TVirtualStringTree* tree) {
        std::vector<void*> out;
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            out.push_back(n->Data);
        return out;
    };
    // For each column of each view, two header clicks give the ascending and descending orders,
    // which must equal SortTree's in each direction from the same starting order.
    for (TVirtualStringTree* tree : {Buch, Archiv}) {
        for (TColumnIndex column = 0; column < tree->Header().Columns().Count(); ++column) {
            SCOPED_TRACE(tree->objectName().toStdString() + " column " + std::to_string(column));
            // Rebuilding first gives both paths the same starting order, so ties come out alike.
            Form->RefreshBookingTrees();
            // With no sort column set, the click counts as a first click and sorts ascending.
            tree->Header().SetSortColumn(NoColumn);
            tree->Header().SetSortDirection(sdAscending);
            Form->TreeHeaderClick(&tree->Header(), column, TMouseButton::mbLeft, 0, 0, 0);
            const std::vector<void*> ascending = order(tree);
            Form->TreeHeaderClick(&tree->Header(), column, TMouseButton::mbLeft, 0, 0, 0);
            const std::vector<void*> descending = order(tree);

            Form->RefreshBookingTrees();
            // SortTree goes straight to the tree's comparison handler, the order the click results
            // are held against.
            tree->SortTree(column, sdAscending);
            EXPECT_EQ(ascending, order(tree));
            tree->SortTree(column, sdDescending);
            EXPECT_EQ(descending, order(tree));
        }
    }
}

TEST_F(BookingViewsTest, ArchiveSortsTheExportMomentAsText)
{
    Add(17, "P1/14", At(2015, 3, 2, 9, 0), At(2015, 3, 2, 10, 0), At(2014, 12, 3, 8, 0));
    Add(17, "P2/14", At(2015, 3, 3, 9, 0), At(2015, 3, 3, 10, 0), At(2015, 1, 2, 8, 0));
    Form->RefreshBookingTrees();
    Form->TreeHeaderClick(&Archiv->Header(), 5, TMouseButton::mbLeft, 0, 0, 0);
    // Sorted as text, "02.01.2015" comes before "03.12.2014" because the day leads, although it is
    // the later moment.
    EXPECT_EQ(Column(Archiv, 5), (std::vector<std::string>{"02.01.2015 08:00:00", "03.12.2014 08:00:00"}));
}

TEST_F(BookingViewsTest, TheUsersCheckMarkGoesToConfirmed)
{
    TzeProjektBuchung* b = Add(17, "P4711/14", At(2015, 3, 2, 8, 0), At(2015, 3, 2, 12, 0));
    b->Confirmed = true;
    Form->RefreshBookingTrees();
    const QModelIndex cell = Buch->model()->index(0, 0);
    // Unchecking through the item model's check-state role writes straight into Confirmed.
    ASSERT_TRUE(Buch->model()->setData(cell, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(b->Confirmed);
    ASSERT_TRUE(Buch->model()->setData(cell, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(b->Confirmed);
    ASSERT_TRUE(Buch->model()->setData(cell, Qt::Unchecked, Qt::CheckStateRole));
    // The rebuild checks the box again while Confirmed stays false, so the box after a refresh
    // does not follow Confirmed.
    Form->RefreshBookingTrees();
    EXPECT_EQ(Buch->GetFirst()->CheckState, csCheckedNormal) << "every box starts checked";
    EXPECT_FALSE(b->Confirmed);
}

TEST_F(BookingViewsTest, NewTextsGoToTheBooking)
{
    TzeProjektBuchung* b = Add(17, "P4711/14", At(2015, 5, 14, 8, 0), At(2015, 5, 14, 12, 30));
    TzeProjektBuchung* open = Add(23, "P4711/14", At(2015, 5, 14, 9, 0), 0);
    Form->RefreshBookingTrees();
    PVirtualNode n = Buch->NodeAtRow(0);
    ASSERT_EQ(n->Data, b);
    // Kept to show that edits of columns 5 and 8 leave the recorded start alone.
    const TDateTime recorded = b->RecordedStart;
    auto set = [&](PVirtualNode node, TColumnIndex column, const std::string& text) {
        Form->BuchTreeNewText(Buch, node, column, text);
    };
    auto when = [](TDateTime t) { return FormatDateTime("dd.mm.yyyy hh:nn:ss", t); };

    set(n, 0, "schmidt");
    // A lower-case name still finds its staff entry and sets that number.
    EXPECT_EQ(b->Personalnummer, 23);
    set(n, -1, "Unbekannt");
    EXPECT_EQ(b->Personalnummer, 23) << "a name the staff list does not hold changes nothing";

    set(n, 2, "15.05.2015");
    // A new date moves start and end to that day, each keeping its time of day.
    EXPECT_EQ(when(b->Start), "15.05.2015 08:00:00");
    EXPECT_EQ(when(b->Ende), "15.05.2015 12:30:00");
    set(Buch->NodeAtRow(1), 2, "16.05.2015");
    EXPECT_EQ(when(open->Ende), "16.05.2015 00:00:00") << "an open booking ends at midnight of the new day";

    set(n, 3, "07:15:00");
    // A new start time changes only the time of day.
    EXPECT_EQ(when(b->Start), "15.05.2015 07:15:00");
    // Start moved to 23:00 so that the typed end below lies before it.
    b->SetStart(At(2015, 5, 15, 23, 0));
    set(n, 4, "01:00:00");
    EXPECT_EQ(when(b->Ende), "15.05.2015 01:00:00") << "an end typed by hand lies on the start's day";
    set(n, 4, "kaputt");
    // Text that is no time leaves the end as it was.
    EXPECT_EQ(when(b->Ende), "15.05.2015 01:00:00");

    set(n, 6, "Dach decken");
    // Column 6 takes the booking text, column 7 the cost centre.
    EXPECT_EQ(b->Text, "Dach decken");
    set(n, 7, "Werkstatt");
    EXPECT_EQ(b->Kostenstelle, "Werkstatt");
    set(n, 5, "01.01.2000 00:00:00");
    set(n, 8, "x");
    // Columns 5 and 8 are not written: the export moment stays 0 and no message box comes up.
    EXPECT_EQ(b->ExportedAt, 0);
    EXPECT_EQ(b->RecordedStart, recorded);
    EXPECT_TRUE(Dialogs->Shown.empty());
}

TEST_F(BookingViewsTest, EditorsOpenOnFocusForTheFirstEightColumns)
{
    Add(17, "P4711/14", At(2015, 5, 14, 8, 0), At(2015, 5, 14, 12, 30));
    Form->RefreshBookingTrees();
    PVirtualNode n = Buch->GetFirst();
    // Column 7 is the last one with an editor; 8 and 11 have none.
    EXPECT_TRUE(Buch->CanEdit(n, 7));
    EXPECT_FALSE(Buch->CanEdit(n, 8));
    EXPECT_FALSE(Buch->CanEdit(n, 11));

    // Focus first on a column without editor, then on the node: nothing opens.
    Buch->SetFocusedColumn(8);
    Buch->SetFocusedNode(n);
    EXPECT_FALSE(Buch->IsEditing());
    Buch->SetFocusedColumn(6);
    // Moving the focus along the same row to column 6 opens the editor at once.
    EXPECT_TRUE(Buch->IsEditing());
    EXPECT_EQ(Buch->EditColumn(), 6);
    Buch->SetFocusedColumn(5);
    EXPECT_FALSE(Buch->IsEditing()) << "the export moment has no editor";
    FlushDeferredCalls();
}

TEST_F(BookingViewsTest, AnUnacceptableProjectCodeIsStoredAndItsEditorOpensAgain)
{
    TzeProjektBuchung* b = Add(17, "P4711/14", At(2015, 5, 14, 8, 0), At(2015, 5, 14, 12, 30));
    Form->RefreshBookingTrees();
    // Shown, active and on the bookings page, so the editor can take the keyboard focus.
    guitest::ShowActive(*Form);
    Form->PageControl1->setCurrentWidget(Form->TabSheet3);
    PVirtualNode n = Buch->GetFirst();
    Buch->SetFocus();
    Buch->SetFocusedColumn(1);
    Buch->SetFocusedNode(n);
    ASSERT_TRUE(Buch->IsEditing());
    // The editor is expected to be a QLineEdit holding the focus; typing reaches it through the
    // tree.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Replaces the whole code instead of adding to it.
    editor->selectAll();
    guitest::TypeText(Buch, "X1");
    // The answer to the error box is queued before Return commits the text.
    Dialogs->MessageAnswers = {mrRetry};
    guitest::Key(Buch, Qt::Key_Return);

    // The code is stored even though it fails the check.
    EXPECT_EQ(b->ProjectCode, "X1");
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    // The box shows exactly the message CheckProjectNumber gives for "X1", which must not be
    // empty.
    EXPECT_EQ(Dialogs->Shown[0].Text, Form->CheckProjectNumber("X1"));
    EXPECT_FALSE(Dialogs->Shown[0].Text.empty());
    EXPECT_EQ(Dialogs->Shown[0].Type, mtError);
    EXPECT_EQ(Dialogs->Shown[0].Buttons, (TMsgDlgButtons{mbRetry}));

    // The editor reopens through the event loop; up to five rounds are allowed for it.
    for (int i = 0; i < 5 && !Buch->IsEditing(); ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(Buch->IsEditing()) << "the editor opens again";
    EXPECT_EQ(Buch->EditedNode(), n);
    EXPECT_EQ(Buch->EditColumn(), 1);
    // Cancelling the reopened editor keeps the stored code.
    Buch->CancelEditNode();
    EXPECT_EQ(b->ProjectCode, "X1") << "the code stays stored";
    FlushDeferredCalls();
}

TEST_F(BookingViewsTest, CtrlPlusAddsAManualBookingOnTheBookingsPage)
{
    // Fixes the current moment, which a new booking takes as its start.
    SetFixedNow(At(2015, 3, 31, 10, 11, 12));
    Form->PageControl1->setCurrentWidget(Form->TabSheet3);
    // Narrowed so that the reset by the first booking can be seen.
    Buch->Header().Columns()[0].SetWidth(33);
    Buch->SetFocusedColumn(9); // no editor in the way

    struct Case {
        Word Key;
        TShiftState Shift;
        bool Adds;
    };
    const Case cases[] = {
        {.Key = VK_ADD, .Shift = 0, .Adds = false},
        {.Key = VK_ADD, .Shift = ssShift, .Adds = false},
        {.Key = 'A', .Shift = ssCtrl, .Adds = false},
        {.Key = VK_ADD, .Shift = ssCtrl, .Adds = true},
        {.Key = VK_OEM_PLUS, .Shift = ssCtrl | ssShift, .Adds = true},
    };
    int expected = 0;
    for (const Case& c : cases) {
        // FormKeyDown takes the key by reference; the copy lets each case check that it comes back
        // unchanged.
        Word key = c.Key;
        // Ctrl with keypad plus, or with the main keyboard's plus even together with Shift, adds a
        // booking; plus alone, Shift with plus and Ctrl+A do not.
        Form->FormKeyDown(Form, key, c.Shift);
        EXPECT_EQ(key, c.Key) << "the key is passed on";
        expected += c.Adds ? 1 : 0;
        EXPECT_EQ(BookingList->Count(), expected) << "key " << c.Key << " shift " << int(c.Shift);
        EXPECT_EQ(static_cast<int>(Buch->RootNodeCount()), expected);
        // The first added booking resets the column widths; the second, when expected is 2, is not
        // checked here.
        if (expected == 1) {
            EXPECT_EQ(Buch->Header().Columns()[0].Width(), 150) << "widths reset by the first booking";
        }
    }
    // Booking(1) is the second one added, from the last case.
    const TzeProjektBuchung* b = BookingList->Booking(1);
    // A manual booking has employee -1, an empty code and no end, and both its start and recorded
    // start are the fixed moment.
    EXPECT_EQ(b->Personalnummer, -1);
    EXPECT_EQ(b->ScannerId, "manual");
    EXPECT_EQ(b->ProjectCode, "");
    EXPECT_EQ(b->Start, At(2015, 3, 31, 10, 11, 12));
    EXPECT_EQ(b->RecordedStart, b->Start);
    EXPECT_EQ(b->Ende, 0);
    PVirtualNode last = Buch->GetLast();
    EXPECT_EQ(last->Data, b);
    // Unlike refreshed rows, the new row has no check box; it is focused and the only one
    // selected.
    EXPECT_EQ(last->CheckType, ctNone);
    EXPECT_EQ(Buch->FocusedNode(), last);
    EXPECT_EQ(Buch->SelectedCount(), 1u);
    EXPECT_TRUE(Buch->Selected(last));
    // Employee -1 shows as "undefiniert".
    EXPECT_EQ(Buch->Text(last, 0), "undefiniert");

    // Later bookings leave the widths alone; other pages take no booking.
    Buch->Header().Columns()[1].SetWidth(44);
    // Two more presses: the first, on the bookings page, adds the third booking; the second, on
    // TabSheet4, adds none.
    Word key = VK_ADD;
    Form->FormKeyDown(Form, key, ssCtrl);
    EXPECT_EQ(Buch->Header().Columns()[1].Width(), 44);
    Form->PageControl1->setCurrentWidget(Form->TabSheet4);
    Form->FormKeyDown(Form, key, ssCtrl);
    EXPECT_EQ(BookingList->Count(), 3);

    // A read-only view changes nothing.
    Form->PageControl1->setCurrentWidget(Form->TabSheet3);
    // With the tree read-only, neither the list nor the view grows.
    Buch->SetReadOnly(true);
    Form->FormKeyDown(Form, key, ssCtrl);
    EXPECT_EQ(BookingList->Count(), 3);
    EXPECT_EQ(Buch->RootNodeCount(), 3u);
}

TEST_F(BookingViewsTest, CtrlPlusOpensTheEditorOfTheFocusedColumn)
{
    Form->PageControl1->setCurrentWidget(Form->TabSheet3);
    // With column 1 focused, the new row opens its editor in that column.
    Buch->SetFocusedColumn(1);
    Word key = VK_ADD;
    Form->FormKeyDown(Form, key, ssCtrl);
    EXPECT_TRUE(Buch->IsEditing());
    EXPECT_EQ(Buch->EditedNode(), Buch->GetLast());
    EXPECT_EQ(Buch->EditColumn(), 1);
    // Cancelled so that no editor stays open past the test.
    Buch->CancelEditNode();
    FlushDeferredCalls();
}

} // namespace

namespace {

TEST_F(BookingViewsTest, CtrlPlusTypedAnywhereOnThePageReachesTheWindow)
{
    // Real key events go to the tree; a booking appears only if the press is passed on to the
    // window's key handler.
    guitest::ShowActive(*Form);
    Form->PageControl1->setCurrentWidget(Form->TabSheet3);
    Buch->SetFocusedColumn(9);
    Buch->SetFocus();
    // Keypad plus with Ctrl adds one booking.
    QTest::keyClick(Buch, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(BookingList->Count(), 1);
    QTest::keyClick(Buch, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(BookingList->Count(), 1) << "not without Ctrl";
}

} // namespace
