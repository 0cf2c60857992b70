/*
 * Keeps the text of a line edit in the shape of an edit mask, and builds a time field and a date
 * field on top of it. SetEditMask turns the mask into one TMaskPos per character position: either
 * a fixed literal or a character class, which may be required. Fit, typeChar and blankRange change
 * the text only through setShaped, which raises FFormatting so that Change can tell its own
 * rewrites from pasted or dropped text and refit only the latter. FSkippedTo links typeChar and
 * HandleKey: it records where the caret was carried over separators, so typing that separator next
 * is absorbed.
 */
#include "platform/gui/MaskEdit.h"

#include "platform/DateTime.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QKeySequence>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

// True for keys that only modify others; HandleKey does not clear FSkippedTo for them.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- TCustomMaskEdit --------------------------------------------------------------

TCustomMaskEdit::TCustomMaskEdit(QWidget* parent) : TCustomEdit(parent) {}

// Resets every mask setting before parsing, so a new mask never inherits the leading-blank flag,
// blank character or positions of the previous one.
void TCustomMaskEdit::SetEditMask(const std::string& mask)
{
    FEditMask = mask;
    FPositions.clear();
    FSaveLiterals = true;
    FLeadingBlanks = false;
    FSkippedTo = -1;
    FBlank = QLatin1Char(' ');
    const QString m = ToQString(mask);
    // Split off ";saveLiterals;blank" from the end, minding escapes.
    std::vector<int> semis;
    // A backslash skips the next character, so an escaped ';' is kept in the body and is not taken
    // as a section separator.
    for (int i = 0; i < m.size(); ++i) {
        if (m[i] == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (m[i] == QLatin1Char(';'))
            semis.push_back(i);
    }
    QString body = m;
    // Only the first unescaped ';' splits the mask. Example: "!99/99/0000;1; " gives body
    // "!99/99/0000", save part "1" (literals kept; only "0" turns them off) and blank ' '.
    if (!semis.empty()) {
        body = m.left(semis.front());
        const QString rest = m.mid(semis.front() + 1);
        const qsizetype semi2 = rest.indexOf(QLatin1Char(';'));
        const QString save = semi2 >= 0 ? rest.left(semi2) : rest;
        FSaveLiterals = save != QStringLiteral("0");
        if (semi2 >= 0 && semi2 + 1 < rest.size())
            FBlank = rest[semi2 + 1];
    }
    const TFormatSettings& fs = DefaultFormatSettings();
    for (int i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        TMaskPos p;
        switch (c.unicode()) {
        // '!', '>' and '<' take no text position; '!' only turns on right-aligning of fields in
        // typeChar.
        case '!':
            FLeadingBlanks = true;
            continue;
        case '>':
        case '<':
            continue;
        // A trailing lone backslash adds nothing.
        case '\\':
            if (i + 1 < body.size()) {
                p.Literal = true;
                p.Char = body[++i];
                FPositions.push_back(p);
            }
            continue;
        case '0':
        case 'L':
        case 'A':
        case 'C':
            p.Class = static_cast<char>(c.unicode());
            p.Required = true;
            break;
        case '9':
        case '#':
        case 'l':
        case 'a':
        case 'c':
            p.Class = static_cast<char>(c.unicode());
            break;
        // ':' and '/' stand for the separators of the default format settings, not for themselves.
        case ':':
            p.Literal = true;
            p.Char = QLatin1Char(fs.TimeSeparator);
            break;
        case '/':
            p.Literal = true;
            p.Char = QLatin1Char(fs.DateSeparator);
            break;
        default:
            p.Literal = true;
            p.Char = c;
            break;
        }
        FPositions.push_back(p);
    }
    // A masked edit gets exactly one character per position, and its current text is refit at
    // once.
    if (IsMasked()) {
        setMaxLength(static_cast<int>(FPositions.size()));
        setShaped(Fit(text()), 0);
    } else {
        SetMaxLength(MaxLength());
    }
}

// The mask's checks are C and c accept any printable character; 0 and 9 accept digits; # also
// accepts '+' and '-'.
bool TCustomMaskEdit::fits(int pos, QChar c) const
{
    const TMaskPos& p = FPositions[static_cast<size_t>(pos)];
    if (p.Literal)
        return c == p.Char;
    switch (p.Class) {
    case '0':
    case '9':
        return c.isDigit();
    case '#':
        return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-');
    case 'L':
    case 'l':
        return c.isLetter();
    case 'A':
    case 'a':
        return c.isLetterOrNumber();
    default:
        return c.isPrint();
    }
}

// Builds a text of exactly FPositions.size() characters. Literals are always written and consume a
// matching input character. An editable position takes the first input character that fits. A
// blank or space leaves it blank. A character equal to the next literal ends the field without
// being consumed. Other characters are dropped. Example for "!90:00:00" and input "7:5": position
// 1 meets ':', which is the next literal, so it stays blank, and the result is "7 :5 :  ".
QString TCustomMaskEdit::Fit(const QString& input) const
{
    QString out;
    int i = 0;
    const int n = static_cast<int>(input.size());
    for (size_t pos = 0; pos < FPositions.size(); ++pos) {
        const TMaskPos& p = FPositions[pos];
        if (p.Literal) {
            out += p.Char;
            if (i < n && input[i] == p.Char)
                ++i;
            continue;
        }
        QChar put = FBlank;
        while (i < n) {
            const QChar c = input[i];
            if (c == FBlank || c == QLatin1Char(' ')) {
                ++i;
                break;
            }
            if (fits(static_cast<int>(pos), c)) {
                put = c;
                ++i;
                break;
            }
            // The next literal of the mask stops this field.
            bool literalAhead = false;
            for (size_t q = pos + 1; q < FPositions.size(); ++q)
                if (FPositions[q].Literal) {
                    literalAhead = FPositions[q].Char == c;
                    break;
                }
            if (literalAhead)
                break;
            ++i;
        }
        out += put;
    }
    return out;
}

// Shaped means the right length with every literal in place; editable positions are not checked.
bool TCustomMaskEdit::isShaped(const QString& t) const
{
    if (t.size() != static_cast<qsizetype>(FPositions.size()))
        return false;
    for (size_t i = 0; i < FPositions.size(); ++i)
        if (FPositions[i].Literal && t[static_cast<qsizetype>(i)] != FPositions[i].Char)
            return false;
    return true;
}

// FFormatting is a counter, so nested calls stay guarded until the outermost one ends. A selection
// of one character after the caret gives the overwrite-style caret the other methods rely on.
void TCustomMaskEdit::setShaped(const QString& t, int cursor, int selLength)
{
    ++FFormatting;
    if (t != text())
        setText(t);
    if (selLength > 0)
        setSelection(cursor, selLength);
    else
        setCursorPosition(cursor);
    --FFormatting;
}

// Setting text from code ends any pending separator skip.
void TCustomMaskEdit::SetEditText(const std::string& value)
{
    FSkippedTo = -1;
    if (!IsMasked()) {
        setText(ToQString(value));
        return;
    }
    setShaped(Fit(ToQString(value)), 0);
}

// A masked edit whose editable positions are all blank reads as an empty string. Otherwise it
// returns the full text, or only the editable characters when literals are not saved.
std::string TCustomMaskEdit::Text() const
{
    if (!IsMasked())
        return TCustomEdit::Text();
    const QString t = text();
    bool blank = true;
    QString bare;
    for (size_t i = 0; i < FPositions.size() && i < static_cast<size_t>(t.size()); ++i) {
        const QChar c = t[static_cast<qsizetype>(i)];
        if (!FPositions[i].Literal) {
            if (c != FBlank)
                blank = false;
            bare += c;
        }
    }
    if (blank)
        return std::string();
    return FromQString(FSaveLiterals ? t : bare);
}

void TCustomMaskEdit::SetText(const std::string& value) { SetEditText(value); }

// A blank passes unless its position is required. The first bad position is selected before
// EDBEditError is thrown, so the user sees where the error is.
void TCustomMaskEdit::ValidateEdit()
{
    if (!IsMasked())
        return;
    const QString t = text();
    for (size_t i = 0; i < FPositions.size(); ++i) {
        const QChar c = i < static_cast<size_t>(t.size()) ? t[static_cast<qsizetype>(i)] : FBlank;
        const TMaskPos& p = FPositions[i];
        const bool ok = p.Literal ? c == p.Char : (c == FBlank ? !p.Required : fits(static_cast<int>(i), c));
        if (!ok) {
            setSelection(static_cast<int>(i), 1);
            throw EDBEditError("Ungültiger Eingabewert. Benutzen Sie die Escape-Taste, um die Änderungen rückgängig zu machen.");
        }
    }
}

// A text shorter than the mask counts as incomplete at each required position it does not reach.
bool TCustomMaskEdit::IsComplete() const
{
    const QString t = text();
    for (size_t i = 0; i < FPositions.size(); ++i)
        if (FPositions[i].Required && (i >= static_cast<size_t>(t.size()) || t[static_cast<qsizetype>(i)] == FBlank))
            return false;
    return true;
}

// Restores the value recorded by DoEnter, refit to the current mask.
void TCustomMaskEdit::Reset()
{
    if (IsMasked())
        setShaped(Fit(FOldValue), 0, FOldValue.isEmpty() ? 0 : 1);
    else
        setText(FOldValue);
}

// FOldValue is taken before the base DoEnter runs, so Reset returns to the text the user found on
// entering.
void TCustomMaskEdit::DoEnter()
{
    FSkippedTo = -1;
    FOldValue = text();
    TCustomEdit::DoEnter();
    if (IsMasked() && !hasSelectedText() && cursorPosition() < text().size())
        setSelection(cursorPosition(), 1);
}

void TCustomMaskEdit::mousePressEvent(QMouseEvent* e)
{
    FSkippedTo = -1;
    TCustomEdit::mousePressEvent(e);
}

// Text changed outside setShaped (for example by paste or drop through the line edit) is refit
// first, with the caret kept inside the mask. That call returns without passing this change on to
// the base.
void TCustomMaskEdit::Change()
{
    if (IsMasked() && !FFormatting && !isShaped(text())) {
        // Pasted or dropped text: put it into the mask first.
        setShaped(Fit(text()), std::min<int>(cursorPosition(), static_cast<int>(FPositions.size())));
        return;
    }
    TCustomEdit::Change();
}

// Literals in the range survive; only editable positions become FBlank.
void TCustomMaskEdit::blankRange(int from, int to, int cursor)
{
    QString t = text();
    for (int i = from; i < to && i < t.size(); ++i)
        if (!FPositions[static_cast<size_t>(i)].Literal)
            t[i] = FBlank;
    setShaped(t, cursor, cursor < t.size() ? 1 : 0);
}

// Handles one character at the caret or selection, with separator skipping, field jumps and
// right-alignment. Every accepted change ends in accept, which selects the character at the new
// caret.
void TCustomMaskEdit::typeChar(QChar c)
{
    QString t = text();
    const int n = static_cast<int>(FPositions.size());
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int end = hasSelectedText() ? selectionEnd() : start;
    auto literalAt = [&](int i) { return FPositions[static_cast<size_t>(i)].Literal; };
    // accept clears FSkippedTo; the caller sets it again afterwards when the caret jumped over
    // literals.
    auto accept = [&](int caret) {
        FSkippedTo = -1;
        setShaped(t, caret, caret < n ? 1 : 0);
    };
    // The separator the caret was just carried over is typed as well: taken as done.
    if (FSkippedTo == start && end - start <= 1 && start > 0 && literalAt(start - 1) &&
        FPositions[static_cast<size_t>(start - 1)].Char == c) {
        accept(start);
        return;
    }
    // A selection of more than the caret's character is replaced as a whole.
    if (end - start > 1)
        for (int i = start; i < end && i < n; ++i)
            if (!literalAt(i))
                t[i] = FBlank;
    // Literals at the caret are skipped; if the typed character matches one of them, the caret
    // goes just past it.
    int p = start;
    while (p < n && literalAt(p)) {
        if (FPositions[static_cast<size_t>(p)].Char == c) {
            accept(p + 1);
            return;
        }
        ++p;
    }
    // Example for "!90:00:00" after typing "7": ':' at position 1 does not fit. The field up to
    // the ':' at position 2 is blanked and, with '!', right-aligned to " 7". The caret lands on
    // position 3.
    if (p < n && !fits(p, c) && c != FBlank) {
        // The separator that ends this field: the rest of the field is
        // blanked and the caret moves into the next one.
        int lit = p;
        while (lit < n && !literalAt(lit))
            ++lit;
        if (lit < n && FPositions[static_cast<size_t>(lit)].Char == c) {
            for (int i = p; i < lit; ++i)
                t[i] = FBlank;
            if (FLeadingBlanks)
                alignField(t, lit);
            accept(lit + 1);
            return;
        }
    }
    // A character the mask refuses changes nothing, the selection included.
    if (p >= n || !(fits(p, c) || c == FBlank))
        return;
    t[p] = c;
    ++p;
    const int filled = p;
    while (p < n && literalAt(p))
        ++p;
    accept(p);
    // FSkippedTo is set only when at least one literal was jumped.
    if (p > filled)
        FSkippedTo = p;
}

// Right-aligns the typed characters of the field ending at fieldEnd. The field starts after the
// previous literal. If a character would not fit its new position, t is left as it was.
void TCustomMaskEdit::alignField(QString& t, int fieldEnd) const
{
    int from = fieldEnd;
    while (from > 0 && !FPositions[static_cast<size_t>(from - 1)].Literal)
        --from;
    QString typed;
    for (int i = from; i < fieldEnd; ++i)
        if (t[i] != FBlank)
            typed += t[i];
    QString aligned = t;
    const int first = fieldEnd - static_cast<int>(typed.size());
    for (int i = from; i < fieldEnd; ++i) {
        aligned[i] = i < first ? FBlank : typed[i - first];
        if (i >= first && !fits(i, aligned[i]))
            return;
    }
    t = aligned;
}

// Masked editing is done here instead of in the base line edit: caret moves skip literals,
// deletion blanks rather than shifts, and pasted text is typed in.
void TCustomMaskEdit::HandleKey(QKeyEvent* e)
{
    if (!IsMasked()) {
        TCustomEdit::HandleKey(e);
        return;
    }
    const int n = static_cast<int>(FPositions.size());
    const QString typed = e->text();
    const bool chord = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    // Ctrl or Alt chords are never treated as typing, even when they produce text.
    const bool typing = !typed.isEmpty() && !chord && typed.front().isPrint();
    // A modifier alone (Shift for ':' on a German keyboard) moves no caret.
    if (!typing && !isModifierKey(e->key()))
        FSkippedTo = -1;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const int selStart = hasSelectedText() ? selectionStart() : cursorPosition();
    const int selEnd = hasSelectedText() ? selectionEnd() : selStart;
    // The caret is clamped to 0..n and selects the character under it when there is one.
    auto caretTo = [&](int p) {
        p = std::clamp(p, 0, n);
        setShaped(text(), p, p < n ? 1 : 0);
    };
    if (!shift && !chord) {
        switch (e->key()) {
        case Qt::Key_Left: {
            // Left and Right first collapse a selection of more than one character to its start or
            // end.
            if (selEnd - selStart > 1) {
                caretTo(selStart);
                return;
            }
            int p = selStart - 1;
            // Moving left skips literals, but position 0 is taken even if it is a literal.
            while (p > 0 && FPositions[static_cast<size_t>(p)].Literal)
                --p;
            caretTo(std::max(0, p));
            return;
        }
        case Qt::Key_Right: {
            if (selEnd - selStart > 1) {
                caretTo(selEnd);
                return;
            }
            int p = selStart + 1;
            while (p < n && FPositions[static_cast<size_t>(p)].Literal)
                ++p;
            caretTo(p);
            return;
        }
        case Qt::Key_Home:
            caretTo(0);
            return;
        case Qt::Key_End:
            caretTo(n);
            return;
        default:
            break;
        }
    }
    // Navigation above works in a read-only edit; everything that edits goes to the base instead.
    if (isReadOnly()) {
        TCustomEdit::HandleKey(e);
        return;
    }
    if (e->key() == Qt::Key_Backspace && !chord) {
        if (selEnd - selStart > 1) {
            blankRange(selStart, selEnd, selStart);
            return;
        }
        // Backspace blanks the nearest editable position before the caret, passing over literals,
        // and puts the caret there.
        int p = selStart - 1;
        while (p >= 0 && FPositions[static_cast<size_t>(p)].Literal)
            --p;
        if (p >= 0)
            blankRange(p, p + 1, p);
        return;
    }
    if (e->key() == Qt::Key_Delete && !chord) {
        // Delete blanks at least the character at the caret.
        blankRange(selStart, std::max(selEnd, selStart + 1), selStart);
        return;
    }
    // Clipboard text goes through typeChar one character at a time, so each character meets the
    // same mask rules as typing.
    if (e->matches(QKeySequence::Paste)) {
        for (QChar c : QApplication::clipboard()->text())
            typeChar(c);
        return;
    }
    if (e->matches(QKeySequence::Cut)) {
        copy();
        blankRange(selStart, selEnd, selStart);
        return;
    }
    // Undo and redo are swallowed in a masked edit.
    if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo))
        return;
    if (typing) {
        for (QChar c : typed)
            typeChar(c);
        return;
    }
    TCustomEdit::HandleKey(e);
}

// ---- TTimeEdit ------------------------------------------------------------------

TTimeEdit::TTimeEdit(QWidget* parent) : TCustomMaskEdit(parent), FButton(new TUpDown(this))
{
    // Hour with an optional first digit, required minutes and seconds, literals kept, blank ' ',
    // fields right-aligned.
    SetEditMask("!90:00:00;1; ");
    FButton->OnClick = [this](QObject*, TUDBtnType b) {
        SetFocus();
        Step(b == btNext ? 1 : -1);
    };
    updateButton();
}

// Reads the parts at fixed offsets 0, 3 and 6 of the mask above. Example: " 7:5 :  " gives
// "07:05:00", using the separator from the format settings.
std::string TTimeEdit::CompletedText() const
{
    if (Text().empty())
        return std::string();
    // Each part trimmed and padded with "0": a blank part reads as 0.
    const QString t = text();
    QString out;
    for (int at : {0, 3, 6}) {
        const QString part = t.mid(at, 2).trimmed();
        if (at > 0)
            out += QLatin1Char(DefaultFormatSettings().TimeSeparator);
        out += part.rightJustified(2, QLatin1Char('0'));
    }
    return FromQString(out);
}

// A text that is empty or does not parse reads as 0.
TDateTime TTimeEdit::Time() const
{
    const std::string t = CompletedText();
    TDateTime v = 0;
    if (t.empty() || !TryStrToTime(t, v))
        return 0;
    return v;
}

void TTimeEdit::SetTime(TDateTime value) { SetEditText(FormatDateTime("hh:nn:ss", TimeOf(value))); }

void TTimeEdit::SetButtonOnlyWhenFocused(bool value)
{
    FButtonOnlyWhenFocused = value;
    updateButton();
}

// Steps the field under the caret or selection start (0..2 hours, 3..5 minutes, else seconds) and
// wraps it. Blank or unreadable parts count as 0. Example: hours 0 stepped by -1 gives ((-1 % 24)
// + 24) % 24 = 23.
void TTimeEdit::Step(int delta)
{
    const QString t = text();
    auto part = [&](int at) {
        bool ok = false;
        const int v = t.mid(at, 2).trimmed().toInt(&ok);
        return ok ? v : 0;
    };
    int h = part(0), m = part(3), s = part(6);
    const int at = hasSelectedText() ? selectionStart() : cursorPosition();
    int field = at < 3 ? 0 : at < 6 ? 3 : 6;
    if (field == 0)
        h = ((h + delta) % 24 + 24) % 24;
    else if (field == 3)
        m = ((m + delta) % 60 + 60) % 60;
    else
        s = ((s + delta) % 60 + 60) % 60;
    const QString out = QStringLiteral("%1:%2:%3")
                            .arg(h, 2, 10, QLatin1Char('0'))
                            .arg(m, 2, 10, QLatin1Char('0'))
                            .arg(s, 2, 10, QLatin1Char('0'));
    SetEditText(FromQString(out));
    // The stepped field stays selected, so repeated steps act on the same field.
    setSelection(field, 2);
}

// The base KeyDown runs first. Plain Up and Down step the time, and key is set to 0 so nothing
// else handles them.
void TTimeEdit::KeyDown(Word& key, TShiftState shift)
{
    TCustomMaskEdit::KeyDown(key, shift);
    if ((key == VK_UP || key == VK_DOWN) && shift == 0 && !isReadOnly()) {
        Step(key == VK_UP ? 1 : -1);
        key = 0;
    }
}

void TTimeEdit::FocusGained()
{
    TCustomMaskEdit::FocusGained();
    updateButton();
}

// Example: " 7:5 :  " is incomplete but its completed form "07:05:00" parses, so that text is
// written back before the base handles the focus loss.
void TTimeEdit::FocusLost()
{
    // A time left with blank parts shows the time it reads as.
    TDateTime v = 0;
    const std::string completed = CompletedText();
    if (!completed.empty() && !IsComplete() && TryStrToTime(completed, v))
        SetEditText(completed);
    TCustomMaskEdit::FocusLost();
    updateButton();
}

void TTimeEdit::resizeEvent(QResizeEvent* e)
{
    TCustomMaskEdit::resizeEvent(e);
    updateButton();
}

// The button is at least 11 pixels wide, or half the height. The right text margin reserves its
// space only while it is shown.
void TTimeEdit::updateButton()
{
    const bool shown = !FButtonOnlyWhenFocused || hasFocus();
    const int w = std::max(11, height() / 2);
    FButton->setGeometry(width() - w - 2, 2, w, std::max(4, height() - 4));
    FButton->setVisible(shown);
    setTextMargins(0, 0, shown ? w + 2 : 0, 0);
}

// ---- TDateEdit ------------------------------------------------------------------

TDateEdit::TDateEdit(QWidget* parent)
    : TCustomMaskEdit(parent), FButton(new TSpeedButton(this)), FPopup(new QWidget(this, Qt::Popup)),
      FCalendar(new QCalendarWidget(FPopup))
{
    // Optional day and month digits, required four-digit year, separators from the format
    // settings, blank ' ', fields right-aligned.
    SetEditMask("!99/99/0000;1; ");
    FButton->SetGlyph(LoadSystemBitmap(OBM_COMBO));
    FButton->SetFlat(true);
    FButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    FButton->OnClick = [this](QObject*) { ShowCalendar(); };
    auto* layout = new QVBoxLayout(FPopup);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(FCalendar);
    FCalendar->setFirstDayOfWeek(Qt::Monday);
    FCalendar->setLocale(QLocale(QLocale::German, QLocale::Germany));
    // A click or an activation both close the popup, take the date and return focus to the edit.
    QObject::connect(FCalendar, &QCalendarWidget::clicked, this, [this](QDate d) {
        HideCalendar();
        SetDate(EncodeDate(d.year(), d.month(), d.day()));
        SetFocus();
    });
    QObject::connect(FCalendar, &QCalendarWidget::activated, this, [this](QDate d) {
        HideCalendar();
        SetDate(EncodeDate(d.year(), d.month(), d.day()));
        SetFocus();
    });
}

TDateEdit::~TDateEdit() = default;

// An empty text gives today when FDefaultToday is set, else 0. A text that does not parse gives
// the last valid date seen by SetDate or Change.
TDateTime TDateEdit::Date() const
{
    const std::string t = Text();
    if (t.empty())
        return FDefaultToday ? ::Date() : 0;
    TDateTime v = 0;
    if (TryStrToDate(t, v))
        return v;
    return FLastDate;
}

// A value of 0 clears the text and the remembered date. Any other value keeps only its date part
// in FLastDate.
void TDateEdit::SetDate(TDateTime value)
{
    FLastDate = value == 0 ? 0 : DateOf(value);
    if (value == 0)
        SetEditText("");
    else
        SetEditText(FormatDateTime("dd.mm.yyyy", value));
}

// Records each text that parses as a date, so Date can fall back to it while the text is half
// typed.
void TDateEdit::Change()
{
    TDateTime v = 0;
    const std::string t = Text();
    if (!t.empty() && TryStrToDate(t, v))
        FLastDate = v;
    TCustomMaskEdit::Change();
}

bool TDateEdit::CalendarShown() const { return FPopup->isVisible(); }

void TDateEdit::ShowCalendar()
{
    // The calendar opens on the current value, or on today when there is none, directly below the
    // edit.
    const TDateTime d = Date() != 0 ? Date() : ::Date();
    int y, m, day;
    DecodeDate(d, y, m, day);
    FCalendar->setSelectedDate(QDate(y, m, day));
    FPopup->adjustSize();
    FPopup->move(mapToGlobal(QPoint(0, height())));
    FPopup->show();
    FCalendar->setFocus(Qt::PopupFocusReason);
}

void TDateEdit::HideCalendar() { FPopup->hide(); }

void TDateEdit::ShowFocusLost(QFocusEvent* e) { QLineEdit::focusOutEvent(e); }

void TDateEdit::KeyDown(Word& key, TShiftState shift)
{
    TCustomMaskEdit::KeyDown(key, shift);
    // Only the keyboard bits are compared, so a held mouse button does not stop Alt+Down or plain
    // F4 from opening the calendar.
    const TShiftState keys = shift & (ssShift | ssAlt | ssCtrl);
    // The header names only VK_F1; F4 is three codes above it.
    const Word f4 = VK_F1 + 3;
    if ((key == VK_DOWN && keys == ssAlt) || (key == f4 && keys == 0)) {
        ShowCalendar();
        key = 0;
    }
}

void TDateEdit::resizeEvent(QResizeEvent* e)
{
    TCustomMaskEdit::resizeEvent(e);
    // The button is at least 13 pixels wide, or the height less 4, and the right text margin keeps
    // the text clear of it.
    const int w = std::max(13, height() - 4);
    FButton->setGeometry(width() - w - 2, 2, w, std::max(4, height() - 4));
    setTextMargins(0, 0, w + 2, 0);
}
