// The break-time page and the core-time page with the rounding of each day's
// first and last booking: their controls, the handlers that keep dependent
// controls in step, and the validation that copies the entries into the
// export's setting records when a page is left or the window closes; what
// passes it is what the settings file gets.

#include "app/Vazerirurezid_mainU.h"

#include "app/Vazerirurezid_mainU_Tabs.h"
#include "core/zeexport.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "platform/gui/MaskEdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using maintabs::BreakName;
using maintabs::CheckBoxIn;
using maintabs::ChildNamed;
using maintabs::TimeEditIn;

namespace {

// Indexed by day number minus one, with day 1 as Monday; the break and core-time control names use
// the same day numbers.
const char* const DayNames[7] = {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"};
const char* const BreakNames[3] = {"Frühstückspause", "Mittagspause", "Kaffeepause"};
// The position in this list is what ItemIndex yields and what RoundToStart and RoundToStop store:
// 0 is the full hour and 4 is five minutes.
const char* const RoundSteps[5] = {"Volle Stunde", "Halbe Stunde", "Viertel Stunde", "10 Minuten", "5 Minuten"};

TTimeEdit* NewTimeEdit(QWidget* parent, const std::string& name)
{
    auto* edit = new TTimeEdit(parent);
    edit->setObjectName(ToQString(name));
    edit->setFixedWidth(78);
    return edit;
}

QLabel* NewLabel(const char* caption, QWidget* parent)
{
    return new QLabel(ToQString(caption), parent);
}

void ShowError(const char* text)
{
    MessageDlg(text, mtError, {mbOK}, 0);
}

void Focus(QWidget* w)
{
    if (w)
        w->setFocus(Qt::OtherFocusReason);
}

// A whole number from an edit, or nothing.
bool WholeNumber(QLineEdit* edit, int32_t& value) { return TryStrToInt(FromQString(edit->text()), value); }

} // namespace

void TVazerirurezid_Mainform::CreatePausenPage()
{
    QWidget* page = TabPausen;
    auto* outer = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);

    // Row 0 holds the break captions, row 1 "Tag", "von" and "bis", and rows 2 to 8 hold the seven
    // days.
    grid->addWidget(NewLabel("Tag", page), 1, 0);
    for (int n = 1; n <= 3; ++n) {
        // Break n takes three columns starting at col, holding its box, start and end; for
        // example, break 2 gets columns 4, 5 and 6.
        const int col = 1 + (n - 1) * 3;
        grid->addWidget(NewLabel(BreakNames[n - 1], page), 0, col, 1, 3);
        grid->addWidget(NewLabel("von", page), 1, col + 1);
        grid->addWidget(NewLabel("bis", page), 1, col + 2);
    }
    for (int d = 1; d <= 7; ++d) {
        grid->addWidget(NewLabel(DayNames[d - 1], page), d + 1, 0);
        for (int n = 1; n <= 3; ++n) {
            const int col = 1 + (n - 1) * 3;
            auto* box = new QCheckBox(page);
            // For example, day 2 break 3 gives "P23Enable". PEnableClick takes its first three
            // characters to find "P23S" and "P23E", so day and break must each stay one digit.
            box->setObjectName(ToQString(BreakName(d, n, "Enable")));
            // The grid's captions name these controls only by their place.
            const std::string what = std::string(DayNames[d - 1]) + " " + BreakNames[n - 1];
            box->setAccessibleName(ToQString(what));
            connect(box, &QCheckBox::toggled, this, [this, box]() { PEnableClick(box); });
            TTimeEdit* s = NewTimeEdit(page, BreakName(d, n, "S"));
            TTimeEdit* e = NewTimeEdit(page, BreakName(d, n, "E"));
            // A break's times are editable only while its box is checked.
            s->setAccessibleName(ToQString(what + " von"));
            e->setAccessibleName(ToQString(what + " bis"));
            // The edits start disabled to match the unchecked box; PEnableClick switches them
            // whenever the box's state changes.
            s->setEnabled(false);
            e->setEnabled(false);
            grid->addWidget(box, d + 1, col);
            grid->addWidget(s, d + 1, col + 1);
            grid->addWidget(e, d + 1, col + 2);
        }
    }

    auto* buttons = new QHBoxLayout;
    btnMon2Sun = new QPushButton(ToQString("Montag für alle übernehmen"), page);
    btnMon2Sun->setObjectName("btnMon2Sun");
    btnMon2Fri = new QPushButton(ToQString("Montag für werktags übernehmen"), page);
    btnMon2Fri->setObjectName("btnMon2Fri");
    connect(btnMon2Sun, &QPushButton::clicked, this, [this]() { btnMon2SunClick(btnMon2Sun); });
    // Both buttons share one handler, which tells them apart by the sender it is given.
    connect(btnMon2Fri, &QPushButton::clicked, this, [this]() { btnMon2SunClick(btnMon2Fri); });
    buttons->addWidget(btnMon2Sun);
    buttons->addWidget(btnMon2Fri);
    buttons->addStretch();
    outer->addLayout(buttons);
    outer->addStretch();
}

void TVazerirurezid_Mainform::CreateKernarbeitszeitPage()
{
    QWidget* page = TabKernarbeitszeit;
    auto* outer = new QVBoxLayout(page);

    cbKernarbeitszeit = new QCheckBox(ToQString("Kernarbeitszeiten verwenden"), page);
    cbKernarbeitszeit->setObjectName("cbKernarbeitszeit");
    cbKernarbeitszeit->setToolTip(ToQString("Sollen die Funktionen der Kernarbeitszeit verwendet werden"));
    connect(cbKernarbeitszeit, &QCheckBox::toggled, this, [this]() { cbKernarbeitszeitClick(cbKernarbeitszeit); });
    outer->addWidget(cbKernarbeitszeit);

    gbKernarbeitszeit = new QGroupBox(ToQString(" Einstellungen für die Kernarbeitszeit "), page);
    gbKernarbeitszeit->setObjectName("gbKernarbeitszeit");
    auto* core = new QGridLayout(gbKernarbeitszeit);
    QWidget* g = gbKernarbeitszeit;
    // Row 0 carries the day names in columns 1 to 7, and rows 1 and 2 carry each day's start and
    // end.
    core->addWidget(NewLabel("Beginn", g), 1, 0);
    core->addWidget(NewLabel("Ende", g), 2, 0);
    for (int d = 1; d <= 7; ++d) {
        core->addWidget(NewLabel(DayNames[d - 1], g), 0, d);
        TTimeEdit* start = NewTimeEdit(g, "dtpKernarbeitszeitStart" + IntToStr(d));
        TTimeEdit* end = NewTimeEdit(g, "dtpKernarbeitszeitEnde" + IntToStr(d));
        start->setAccessibleName(ToQString(std::string(DayNames[d - 1]) + " Beginn"));
        end->setAccessibleName(ToQString(std::string(DayNames[d - 1]) + " Ende"));
        core->addWidget(start, 1, d);
        core->addWidget(end, 2, d);
    }
    QLabel* graceLabel = NewLabel("Karenzzeit in min", g);
    core->addWidget(graceLabel, 3, 0, 1, 2);
    // Starts at five minutes until a stored setting or the user changes it.
    edKarenzzeit = new QLineEdit(QStringLiteral("5"), g);
    graceLabel->setBuddy(edKarenzzeit);
    edKarenzzeit->setObjectName("edKarenzzeit");
    edKarenzzeit->setAccessibleName(ToQString("Kernarbeitszeit Karenzzeit in min"));
    edKarenzzeit->setFixedWidth(60);
    edKarenzzeit->setToolTip(ToQString(
        "Wenn eine Buchung vor Beginn der Kernarbeitszeit gefunden wird, so ist diese\r\nautomatisch gültig wenn sie "
        "innerhalb der Karenzzeit liegt. Buchungen die außerhalb der\r\nKarenzzeit liegen müssen manuell gültig gesetzt "
        "werden. Gleiches gilt für Buchungen\r\nnach dem Ende der Kernarbeitszeit."));
    core->addWidget(edKarenzzeit, 3, 2);
    cbRunde = new QCheckBox(ToQString("Buchungszeit am Beginn und am Ende der Kernarbeitszeit runden"), g);
    cbRunde->setObjectName("cbRunde");
    cbRunde->setToolTip(ToQString(
        "Buchungen die innerhalb der Karenzzeit am Beginn und am Ende der Kernarbeitszeit liegen,\r\nkönnen hiermit "
        "genau auf die Kernarbeitszeit gerundet werden.\r\nBeipiel: Die Kernarbeitszeit beginnt 07:00 Uhr und die "
        "Karenzzeit beträgt fünf \r\nMinuten. Alle Buchungen die innerhalb 5 Minuten vor oder nach 07:00 "
        "gefunden\r\nwerden, werden automatisch auf 07:00 geändert."));
    core->addWidget(cbRunde, 4, 0, 1, 8);
    // The group stays disabled until cbKernarbeitszeit is checked; cbKernarbeitszeitClick keeps
    // the two in step.
    gbKernarbeitszeit->setEnabled(false);
    outer->addWidget(gbKernarbeitszeit);

    cbRoundFirstAndLast = new QCheckBox(ToQString("Erste und letzte Buchung am Tag runden"), page);
    cbRoundFirstAndLast->setObjectName("cbRoundFirstAndLast");
    connect(cbRoundFirstAndLast, &QCheckBox::toggled, this,
            [this]() { cbRoundFirstAndLastClick(cbRoundFirstAndLast); });
    outer->addWidget(cbRoundFirstAndLast);

    gbRoundFirstAndLast = new QGroupBox(ToQString(" Einstellungen für die Rundung erste und letzte Buchung "), page);
    gbRoundFirstAndLast->setObjectName("gbRoundFirstAndLast");
    auto* round = new QGridLayout(gbRoundFirstAndLast);
    QWidget* r = gbRoundFirstAndLast;
    auto stepList = [r](const char* name) {
        auto* list = new TCustomComboBox(r);
        list->setObjectName(name);
        list->SetStyle(csDropDownList);
        for (const char* step : RoundSteps)
            list->addItem(ToQString(step));
        // Index 2 preselects the quarter hour.
        list->SetItemIndex(2);
        return list;
    };
    auto graceEdit = [r](const char* name) {
        auto* edit = new QLineEdit(QStringLiteral("5"), r);
        edit->setObjectName(name);
        edit->setFixedWidth(60);
        return edit;
    };
    cbRundenaufStart = stepList("cbRundenaufStart");
    edRundenkarenzStart = graceEdit("edRundenkarenzStart");
    cbRundenAufStop = stepList("cbRundenAufStop");
    edRundenKarenzStop = graceEdit("edRundenKarenzStop");
    // The two edits share one label: each is named by what it sets.
    const auto labelled = [round, r](const char* caption, QWidget* control, int row, int column,
                                     const char* name = nullptr) {
        QLabel* label = NewLabel(caption, r);
        label->setBuddy(control);
        if (name)
            control->setAccessibleName(ToQString(name));
        round->addWidget(label, row, column);
        round->addWidget(control, row, column + 1);
    };
    labelled("Erste Buchung runden auf", cbRundenaufStart, 0, 0);
    labelled("Karenzzeit in min", edRundenkarenzStart, 0, 2, "Erste Buchung Karenzzeit in min");
    labelled("Letzte Buchung runden auf", cbRundenAufStop, 1, 0);
    labelled("Karenzzeit in min", edRundenKarenzStop, 1, 2, "Letzte Buchung Karenzzeit in min");
    round->setColumnStretch(4, 1);
    // Disabled until cbRoundFirstAndLast is checked, as handled by cbRoundFirstAndLastClick.
    gbRoundFirstAndLast->setEnabled(false);
    outer->addWidget(gbRoundFirstAndLast);
    outer->addStretch();

    // QTabWidget cannot refuse a change before it happens: the page being
    // left is shown again while PageControl1Changing decides.
    FShownPage = PageControl1->currentWidget();
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) { PageControl1CurrentChanged(index); });
}

// When leaving the break or core-time page, the handler switches back so that page is current
// while PageControl1Changing validates it. On refusal the old page stays shown and FShownPage
// keeps pointing at it; otherwise the new page is shown again. Both setCurrentWidget calls emit
// currentChanged once more, and the FChangingPage check makes those nested calls return at once.
void TVazerirurezid_Mainform::PageControl1CurrentChanged(int)
{
    TCommandScope command(*this);
    if (FChangingPage)
        return;
    QWidget* now = PageControl1->currentWidget();
    QWidget* before = FShownPage;
    // The indexOf check skips a page that has meanwhile been removed from the tab widget.
    if (before && before != now && (before == TabPausen || before == TabKernarbeitszeit) &&
        PageControl1->indexOf(before) >= 0) {
        FChangingPage = true;
        struct Guard {
            bool& flag;
            // Clears the flag on every way out, including the early return on refusal.
            ~Guard() { flag = false; }
        } guard{FChangingPage};
        PageControl1->setCurrentWidget(before);
        bool allow = true;
        PageControl1Changing(PageControl1, allow);
        if (!allow)
            return;
        PageControl1->setCurrentWidget(now);
    }
    FShownPage = now;
}

void TVazerirurezid_Mainform::PageControl1Changing(QObject*, bool& AllowChange)
{
    // A read-only instance saves nothing, so there is nothing to check: an
    // entry it cannot correct must not keep the user on a page or the window open.
    if (RunMode == RunModeReadOnly)
        return;
    // For any other page, AllowChange is left as the caller set it.
    QWidget* page = PageControl1->currentWidget();
    if (page == TabPausen)
        AllowChange = ValidateBreakTimes();
    else if (page == TabKernarbeitszeit)
        AllowChange = ValidateCoreTime();
}

bool TVazerirurezid_Mainform::ValidateBreakTimes()
{
    for (int d = 1; d <= 7; ++d) {
        // Slots 1 to 3 are the three breaks; slot 0 is never used, so break numbers index the
        // arrays directly.
        bool checked[4] = {};
        TDateTime start[4] = {};
        TDateTime ende[4] = {};
        for (int n = 1; n <= 3; ++n) {
            QCheckBox* box = CheckBoxIn(TabPausen, BreakName(d, n, "Enable"));
            TTimeEdit* s = TimeEditIn(TabPausen, BreakName(d, n, "S"));
            TTimeEdit* e = TimeEditIn(TabPausen, BreakName(d, n, "E"));
            // A break whose controls are missing counts as unchecked and leaves BreakTable
            // untouched.
            if (!box || !s || !e)
                continue;
            checked[n] = box->isChecked();
            if (checked[n]) {
                start[n] = TimeOf(s->Time());
                ende[n] = TimeOf(e->Time());
                // Only the time of day is compared, and equal times are refused; for example,
                // 12:00 to 12:00 fails.
                if (MillisecondOfTheDay(ende[n]) <= MillisecondOfTheDay(start[n])) {
                    ShowError("Das Ende der Pause muß nach dem Beginn sein!");
                    Focus(e);
                    return false;
                }
                // BreakTable is written as each break passes, so an error on a later break or day
                // leaves the earlier entries already updated. An unchecked break keeps its old
                // times and only loses Enabled.
                BreakTable[d][n].Start = start[n];
                BreakTable[d][n].Ende = ende[n];
            }
            BreakTable[d][n].Enabled = checked[n];
        }
        auto before = [&](int later, int earlier) {
            // True when the later break starts before the earlier one ends; touching breaks pass,
            // such as breakfast ending at 09:15 and lunch starting at 09:15.
            return MillisecondOfTheDay(start[later]) < MillisecondOfTheDay(ende[earlier]);
        };
        const char* error = nullptr;
        // Only the first failing pair is reported, in this order.
        if (checked[1] && checked[2] && before(2, 1))
            error = "Die Mittagspause kann nicht beginnen bevor die Frühstückspause endet!";
        else if (checked[1] && checked[3] && before(3, 1))
            error = "Die Kaffepause kann nicht beginnen bevor die Frühstückspause endet!";
        else if (checked[2] && checked[3] && before(3, 2))
            error = "Die Kaffeepause kann nicht beginnen bevor die Mittagspause endet!";
        if (error) {
            ShowError(error);
            // Focus goes to the coffee break's start whenever that break is checked, otherwise to
            // lunch's start.
            Focus(TimeEditIn(TabPausen, BreakName(d, checked[3] ? 3 : 2, "S")));
            return false;
        }
    }
    // What passed is what the settings file gets.
    KeepCheckedBreaks();
    SaveConfigSoon();
    return true;
}

bool TVazerirurezid_Mainform::ValidateCoreTime()
{
    // The flag is stored before any check, so it keeps its new value even when validation fails
    // below.
    CoreTime.Enabled = cbKernarbeitszeit->isChecked();
    if (CoreTime.Enabled) {
        for (int d = 1; d <= 7; ++d) {
            TTimeEdit* s = TimeEditIn(gbKernarbeitszeit, "dtpKernarbeitszeitStart" + IntToStr(d));
            TTimeEdit* e = TimeEditIn(gbKernarbeitszeit, "dtpKernarbeitszeitEnde" + IntToStr(d));
            if (!s || !e)
                continue;
            const TDateTime start = s->Time();
            const TDateTime ende = e->Time();
            // A start of exactly 00:00 skips the check, so such a day passes with any end,
            // including 00:00.
            if (MillisecondOfTheDay(start) > 0 && MillisecondOfTheDay(ende) <= MillisecondOfTheDay(start)) {
                ShowError("Der Beginn der Kernarbeitszeit muß vor dem Ende sein!");
                Focus(s);
                return false;
            }
            // Days whose edits are missing keep their previously stored times.
            CoreTime.Beginn[d] = start;
            CoreTime.Ende[d] = ende;
        }
        int32_t grace = 0;
        // Any whole number passes; no range is checked.
        if (!WholeNumber(edKarenzzeit, grace)) {
            ShowError("Die Karenzzeit muß eine ganze Zahl von Minuten sein!");
            Focus(edKarenzzeit);
            return false;
        }
        CoreTime.Karenz = grace;
        CoreTime.Runden = cbRunde->isChecked();
    }

    RoundFirstAndLast.Enabled = cbRoundFirstAndLast->isChecked();
    if (RoundFirstAndLast.Enabled) {
        int32_t graceStart = 0;
        int32_t graceStop = 0;
        // The edit's identity picks which local receives the parsed value, and the first bad edit
        // stops validation.
        for (QLineEdit* edit : {edRundenkarenzStart, edRundenKarenzStop}) {
            int32_t& value = edit == edRundenkarenzStart ? graceStart : graceStop;
            if (!WholeNumber(edit, value)) {
                ShowError("Die Karenzzeit muß eine ganze Zahl von Minuten sein!");
                Focus(edit);
                return false;
            }
        }
        // The stored value is the index into RoundSteps, not a number of minutes.
        RoundFirstAndLast.RoundToStart = cbRundenaufStart->ItemIndex();
        RoundFirstAndLast.KarenzzeitStart = graceStart;
        RoundFirstAndLast.RoundToStop = cbRundenAufStop->ItemIndex();
        RoundFirstAndLast.KarenzzeitStop = graceStop;
    }
    // With either feature unchecked, only its Enabled flag changes, and its stored details stay as
    // they were.
    KeepCheckedCoreTime();
    SaveConfigSoon();
    return true;
}

void TVazerirurezid_Mainform::btnMon2SunClick(QObject* Sender)
{
    // The weekday button copies Monday to days 2 to 5, and the other button to days 2 to 7.
    const int lastDay = Sender == btnMon2Fri ? 5 : 7;
    for (int d = 2; d <= lastDay; ++d)
        for (int n = 1; n <= 3; ++n) {
            if (TTimeEdit* from = TimeEditIn(TabPausen, BreakName(1, n, "S")))
                if (TTimeEdit* to = TimeEditIn(TabPausen, BreakName(d, n, "S")))
                    to->SetTime(from->Time());
            if (TTimeEdit* from = TimeEditIn(TabPausen, BreakName(1, n, "E")))
                if (TTimeEdit* to = TimeEditIn(TabPausen, BreakName(d, n, "E")))
                    to->SetTime(from->Time());
            // Setting the box after the times fires toggled only when its state changes, and
            // PEnableClick then enables or disables the copied edits to match.
            if (QCheckBox* from = CheckBoxIn(TabPausen, BreakName(1, n, "Enable")))
                if (QCheckBox* to = CheckBoxIn(TabPausen, BreakName(d, n, "Enable")))
                    to->setChecked(from->isChecked());
        }
}

void TVazerirurezid_Mainform::PEnableClick(QObject* Sender)
{
    auto* box = qobject_cast<QCheckBox*>(Sender);
    if (!box)
        return;
    // The stem is "P" plus the day and break digits, for example "P23" from "P23Enable".
    const std::string stem = FromQString(box->objectName()).substr(0, 3);
    for (const char* kind : {"S", "E"})
        if (QWidget* edit = ChildNamed(TabPausen, stem + kind))
            edit->setEnabled(box->isChecked());
}

void TVazerirurezid_Mainform::cbKernarbeitszeitClick(QObject*)
{
    gbKernarbeitszeit->setEnabled(cbKernarbeitszeit->isChecked());
}

void TVazerirurezid_Mainform::cbRoundFirstAndLastClick(QObject*)
{
    gbRoundFirstAndLast->setEnabled(cbRoundFirstAndLast->isChecked());
}
