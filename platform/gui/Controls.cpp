/*
 * Wraps Qt widgets as Windows-style controls: an edit field, a combo box, a speed button, a panel,
 * an up-down pair, a track bar and a canvas over a QPainter. Text crosses into and out of the
 * controls as UTF-8 std::string. Positions reach callers in code points and are converted to and
 * from Qt's UTF-16 units by the two counting helpers. Handlers connected to Qt signals run inside
 * GuardedCall, so their exceptions reach the application's handler. The combo box counts its own
 * changes in FProgrammatic, so that only the user's changes raise Change.
 */
#include "platform/gui/Controls.h"

#include "platform/Text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBitmap>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

namespace {

// Dynamic property under which SetControlColorValue stores a control's colour; ControlColor gives
// clBtnFace while it is unset.
const char* const kColorProperty = "lumtrekColor";

// Each CR, LF or CR LF ends one line. A last line without a break is kept only when it has
// characters, so "a\r\nb" gives "a" and "b", "a\r\n" gives only "a", "\n\n" gives two empty lines
// and "" gives none.
std::vector<QString> splitLines(const QString& text)
{
    std::vector<QString> lines;
    QString current;
    bool pending = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.push_back(current);
            current.clear();
            pending = false;
            // A CR directly followed by LF is one break, so the LF is skipped instead of yielding
            // an extra empty line.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            current += c;
            pending = true;
        }
    }
    if (pending)
        lines.push_back(current);
    return lines;
}

} // namespace

// ---- Helpers ---------------------------------------------------------------

QString ToQString(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

std::string FromQString(const QString& text) { return text.toStdString(); }

int CodePointCount(const QString& text) { return UnitsToCodePoints(text, static_cast<int>(text.size())); }

// Steps two units over a valid surrogate pair and one otherwise, stopping at the text's end. For
// "a😀b" (units a, high, low, b), 2 code points give 3 units; a lone surrogate counts as one code
// point.
int CodePointsToUnits(const QString& text, int codePoints)
{
    int units = 0;
    for (int cp = 0; cp < codePoints && units < text.size(); ++cp)
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
    return units;
}

// A unit count that ends inside a pair takes the whole pair. For "a😀b", 2 units give 2 code
// points, because the pair is consumed at index 1; counts past the end are clipped to the text.
int UnitsToCodePoints(const QString& text, int units)
{
    int cps = 0;
    for (int i = 0; i < units && i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++cps;
    }
    return cps;
}

TColor ControlColor(const QWidget* widget)
{
    // A null widget gets the button-face colour, the same as a widget without the property.
    if (!widget)
        return clBtnFace;
    const QVariant v = widget->property(kColorProperty);
    return v.isValid() ? static_cast<TColor>(v.toUInt()) : clBtnFace;
}

void SetControlColorValue(QWidget* widget, TColor color) { widget->setProperty(kColorProperty, static_cast<uint>(color)); }

// A child sitting in a scroll area's viewport takes its colour from the scroll area rather than
// from the viewport widget. The result is null for a widget without a parent.
const QWidget* ColorParentOf(const QWidget* child)
{
    const QWidget* parent = child->parentWidget();
    if (!parent)
        return nullptr;
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()))
        if (area->viewport() == parent)
            return area;
    return parent;
}

void NotifyParentColorChanged(QWidget* widget)
{
    // Only widgets that implement TParentColorClient hear about the change; all other widgets are
    // passed over.
    if (auto* client = dynamic_cast<TParentColorClient*>(widget))
        client->ParentColorNotify();
}

void SetParentControl(QWidget* control, QWidget* parent)
{
    // Mirrors ColorParentOf: a scroll area given as parent means its viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(parent))
        parent = area->viewport();
    if (control->parentWidget() == parent)
        return;
    // Qt makes a widget invisible when it changes parent, so a control that was not explicitly
    // hidden is shown again. A control left without a parent is not shown, since it would appear
    // as a window of its own.
    const bool shown = !control->isHidden();
    control->setParent(parent);
    if (parent && shown)
        control->show();
}

QPixmap LoadBitmapResource(const std::string& name)
{
    // Reads ":/bitmaps/NAME.bmp" from Qt's resources; a missing resource gives a null pixmap.
    return QPixmap(QStringLiteral(":/bitmaps/") + ToQString(name) + QStringLiteral(".bmp"));
}

QPixmap LoadSystemBitmap(int id)
{
    // OBM_COMBO is the only id supported: it draws the style's down arrow into a transparent 16x16
    // pixmap. Every other id gives a null pixmap.
    if (id != OBM_COMBO)
        return QPixmap();
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QStyleOption opt;
    opt.rect = QRect(2, 3, 12, 10);
    opt.palette = QApplication::palette();
    opt.state = QStyle::State_Enabled;
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &opt, &p);
    return pm;
}

// ---- TCustomEdit -------------------------------------------------------------

TCustomEdit::TCustomEdit(QWidget* parent) : TWinControlT<QLineEdit>(parent)
{
    // textChanged fires for setText as well as for typing, so SetText also raises Change.
    QObject::connect(this, &QLineEdit::textChanged, this, [this]() { GuardedCall([this]() { Change(); }); });
}

void TCustomEdit::SetText(const std::string& value) { setText(ToQString(value)); }

int TCustomEdit::SelStart() const
{
    const QString t = text();
    // With nothing selected, the start is the caret position.
    const int units = hasSelectedText() ? selectionStart() : cursorPosition();
    return UnitsToCodePoints(t, units);
}

int TCustomEdit::SelLength() const
{
    if (!hasSelectedText())
        return 0;
    const QString t = text();
    // The difference of code-point positions counts a surrogate pair as one.
    return UnitsToCodePoints(t, selectionEnd()) - UnitsToCodePoints(t, selectionStart());
}

void TCustomEdit::SetSelStart(int value)
{
    const QString t = text();
    // A negative value is clamped to 0, and a value past the end is clipped by CodePointsToUnits.
    setCursorPosition(CodePointsToUnits(t, std::max(0, value)));
}

// Keeps the selection start, or the caret, and selects value code points from it. For "a😀b" with
// the caret at unit 1 and value 2, startCp is 1, end is CodePointsToUnits(t, 3) = 4, and units 1
// to 4 are selected.
void TCustomEdit::SetSelLength(int value)
{
    const QString t = text();
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int startCp = UnitsToCodePoints(t, start);
    const int end = CodePointsToUnits(t, startCp + std::max(0, value));
    setSelection(start, end - start);
}

void TCustomEdit::SetMaxLength(int v)
{
    FMaxLength = v;
    // Zero or a negative value means no limit, which Qt expresses as its default maximum of 32767.
    setMaxLength(v > 0 ? v : 32767);
}

void TCustomEdit::SetBorderStyle(TBorderStyle v)
{
    FBorderStyle = v;
    setFrame(v == bsSingle);
}

void TCustomEdit::DoEnter()
{
    // AutoSelect selects the whole text on entry unless LeftButtonFocus() is true.
    if (FAutoSelect && !LeftButtonFocus())
        selectAll();
    TWinControlT<QLineEdit>::DoEnter();
}

void TCustomEdit::CreateParams(TCreateParams& params)
{
    TWinControlT<QLineEdit>::CreateParams(params);
    // Every edit gets ES_AUTOHSCROLL on top of the base class's styles.
    params.Style |= ES_AUTOHSCROLL;
}

void TCustomEdit::ApplyCreateParams(const TCreateParams& params)
{
    Qt::Alignment h = Qt::AlignLeft;
    // ES_RIGHT wins when both ES_RIGHT and ES_CENTER are set; the text is always centred
    // vertically.
    if (params.Style & ES_RIGHT)
        h = Qt::AlignRight;
    else if (params.Style & ES_CENTER)
        h = Qt::AlignHCenter;
    setAlignment(h | Qt::AlignVCenter);
}

// ---- TCustomComboBox ------------------------------------------------------------

TCustomComboBox::TCustomComboBox(QWidget* parent) : TWinControlT<QComboBox>(parent)
{
    // NoInsert keeps Enter in the edit field from adding the typed text as a new item.
    setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
        // Index changes made by this class's own methods run with FProgrammatic above zero and so
        // raise no Change.
        if (!FProgrammatic)
            GuardedCall([this]() { userChange(); });
    });
    SetStyle(csDropDown);
}

void TCustomComboBox::userChange() { Change(); }

// Each item is followed by CR LF, so n items give n line breaks and an empty list gives "".
std::string TCustomComboBox::ItemsText() const
{
    std::string out;
    for (int i = 0; i < count(); ++i)
        out += FromQString(itemText(i)) + "\r\n";
    return out;
}

// Counted as a programmatic change, so clearing and refilling the list raise no Change. The edit
// text is saved first and put back after the rebuild, so the user's typed text survives it.
void TCustomComboBox::SetItemsText(const std::string& text)
{
    ++FProgrammatic;
    const QString edit = isEditable() ? currentText() : QString();
    clear();
    for (const QString& line : splitLines(ToQString(text)))
        addItem(line);
    if (FSorted)
        model()->sort(0);
    // No item is selected afterwards, even when the edit text matches one.
    setCurrentIndex(-1);
    if (isEditable())
        setEditText(edit);
    --FProgrammatic;
}

std::vector<std::string> TCustomComboBox::Items() const
{
    std::vector<std::string> out;
    for (int i = 0; i < count(); ++i)
        out.push_back(FromQString(itemText(i)));
    return out;
}

// Compares case-insensitively with the German collation; the first match wins and -1 means none.
int TCustomComboBox::IndexOf(const std::string& text) const
{
    for (int i = 0; i < count(); ++i)
        if (AnsiSameText(FromQString(itemText(i)), text))
            return i;
    return -1;
}

void TCustomComboBox::SetItemIndex(int index)
{
    ++FProgrammatic;
    // An out-of-range index, negatives included, selects nothing.
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
    --FProgrammatic;
}

void TCustomComboBox::SetStyle(TComboBoxStyle style)
{
    FStyle = style;
    ++FProgrammatic;
    // csDropDown and csSimple are the editable styles; every other style has no edit field.
    const bool editable = style == csDropDown || style == csSimple;
    // The combo is rebuilt only when its editability changes, or when an editable combo has lost
    // its edit.
    if (editable != isEditable() || (editable && !lineEdit())) {
        const int index = currentIndex();
        QPointer<QLineEdit> oldEdit = lineEdit();
        setEditable(editable);
        // Qt frees the edit part through the event queue and leaves it as the
        // focus proxy until then: focus given to the combo meanwhile goes to
        // the dying edit and is lost when it is freed. Free it now.
        if (!editable && oldEdit)
            delete oldEdit.data();
        // Restores the item that was current before the editability switch.
        setCurrentIndex(index);
        if (QLineEdit* edit = lineEdit()) {
            // Each new line edit needs its own connection. textEdited fires only on typing, not on
            // setEditText.
            QObject::connect(edit, &QLineEdit::textEdited, this, [this]() {
                if (!FProgrammatic)
                    GuardedCall([this]() { userChange(); });
            });
        }
    }
    updateSimpleLook();
    --FProgrammatic;
}

void TCustomComboBox::updateSimpleLook()
{
    QLineEdit* edit = lineEdit();
    if (!edit)
        return;
    // The simple style is an edit field without a button: the field covers
    // the whole control with a frame of its own.
    if (FStyle == csSimple) {
        edit->setFrame(true);
        // Spreading the field over the whole control covers the drop-down button.
        edit->setGeometry(rect());
    } else if (edit->hasFrame()) {
        edit->setFrame(false);
        // The combo puts its field back where its style wants it.
        QResizeEvent resize(size(), size());
        // A synthetic resize event with an unchanged size makes QComboBox lay out its field again.
        QComboBox::resizeEvent(&resize);
    }
}

void TCustomComboBox::resizeEvent(QResizeEvent* e)
{
    QComboBox::resizeEvent(e);
    if (FStyle == csSimple)
        updateSimpleLook();
}

void TCustomComboBox::changeEvent(QEvent* e)
{
    QComboBox::changeEvent(e);
    // Style and font changes make Qt re-place the field, so the simple look is applied again.
    if (FStyle == csSimple && (e->type() == QEvent::StyleChange || e->type() == QEvent::FontChange))
        updateSimpleLook();
}

void TCustomComboBox::wheelEvent(QWheelEvent* e)
{
    // Without a list to scroll, the wheel chooses nothing.
    if (FStyle == csSimple) {
        e->ignore();
        return;
    }
    QComboBox::wheelEvent(e);
}

std::string TCustomComboBox::Text() const
{
    if (!isEditable())
        return currentIndex() >= 0 ? FromQString(itemText(currentIndex())) : std::string();
    return FromQString(currentText());
}

void TCustomComboBox::SetText(const std::string& value)
{
    ++FProgrammatic;
    if (isEditable())
        setEditText(ToQString(value));
    else
        setCurrentIndex(IndexOf(value));
    --FProgrammatic;
}

// Besides the flag, the popup window must actually be visible.
bool TCustomComboBox::DroppedDown() const { return FDroppedDown && view()->window()->isVisible(); }

void TCustomComboBox::SetDroppedDown(bool value)
{
    if (value)
        showPopup();
    else
        hidePopup();
}

void TCustomComboBox::SetSorted(bool value)
{
    FSorted = value;
    // Sorting happens only when the option is switched on; switching it off does not restore the
    // old order. SetItemsText sorts again while FSorted is set.
    if (value) {
        ++FProgrammatic;
        model()->sort(0);
        --FProgrammatic;
    }
}

int TCustomComboBox::SelStart() const
{
    const QLineEdit* edit = lineEdit();
    // A combo without an edit field reports 0.
    if (!edit)
        return 0;
    const int units = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    return UnitsToCodePoints(edit->text(), units);
}

int TCustomComboBox::SelLength() const
{
    const QLineEdit* edit = lineEdit();
    if (!edit || !edit->hasSelectedText())
        return 0;
    return UnitsToCodePoints(edit->text(), edit->selectionEnd()) - UnitsToCodePoints(edit->text(), edit->selectionStart());
}

void TCustomComboBox::SelectAll()
{
    if (QLineEdit* edit = lineEdit())
        edit->selectAll();
}

void TCustomComboBox::showPopup()
{
    // The simple style has no list to drop down.
    if (FStyle == csSimple)
        return;
    // The flag is set before Qt shows the list.
    FDroppedDown = true;
    QComboBox::showPopup();
}

void TCustomComboBox::hidePopup()
{
    QComboBox::hidePopup();
    FDroppedDown = false;
}

// ---- TSpeedButton -----------------------------------------------------------------

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent)
{
    // Without focus, a click on the button leaves the focus in the control that had it.
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QObject::connect(this, &QToolButton::clicked, this, [this]() {
        if (OnClick)
            GuardedCall([this]() { OnClick(this); });
    });
}

void TSpeedButton::SetGlyph(const QPixmap& glyph)
{
    FGlyph = glyph;
    updateIcon();
}

void TSpeedButton::SetNumGlyphs(int n)
{
    // At least 1, which also keeps updateIcon's division by FNumGlyphs from dividing by zero.
    FNumGlyphs = std::max(1, n);
    updateIcon();
}

void TSpeedButton::SetDown(bool v)
{
    FDown = v;
    setDown(v);
}

void TSpeedButton::SetLayout(TButtonLayout l)
{
    FLayout = l;
    setLayoutDirection(l == blGlyphRight ? Qt::RightToLeft : Qt::LeftToRight);
}

void TSpeedButton::Click() { click(); }

void TSpeedButton::updateIcon()
{
    if (FGlyph.isNull()) {
        setIcon(QIcon());
        return;
    }
    // The first of NumGlyphs pictures side by side; the bottom-left pixel's
    // colour is transparent.
    const int w = FGlyph.width() / FNumGlyphs;
    QPixmap first = FGlyph.copy(0, 0, w, FGlyph.height());
    const QImage img = first.toImage();
    // The colour key is applied only to pictures without an alpha channel.
    if (!img.isNull() && !first.hasAlphaChannel()) {
        const QColor key = img.pixelColor(0, img.height() - 1);
        first.setMask(first.createMaskFromColor(key, Qt::MaskInColor));
    }
    setIcon(QIcon(first));
    setIconSize(first.size());
}

void TSpeedButton::mousePressEvent(QMouseEvent* e)
{
    QToolButton::mousePressEvent(e);
    TMouseButton b;
    // Qt's own press handling runs first, and the handler is called only for a button that
    // MouseButtonOf maps. The call is not guarded.
    if (OnMouseDown && MouseButtonOf(*e, b))
        OnMouseDown(this, b, ShiftStateOf(*e), e->position().toPoint().x(), e->position().toPoint().y());
}

void TSpeedButton::mouseMoveEvent(QMouseEvent* e)
{
    QToolButton::mouseMoveEvent(e);
    if (OnMouseMove)
        OnMouseMove(this, ShiftStateOf(*e), e->position().toPoint().x(), e->position().toPoint().y());
}

void TSpeedButton::mouseReleaseEvent(QMouseEvent* e)
{
    QToolButton::mouseReleaseEvent(e);
    TMouseButton b;
    if (OnMouseUp && MouseButtonOf(*e, b))
        OnMouseUp(this, b, ShiftStateOf(*e), e->position().toPoint().x(), e->position().toPoint().y());
    // Releasing the mouse would raise the button, so a button held down through SetDown is pressed
    // again and stays down.
    if (FDown)
        setDown(true);
}

// ---- TPanel -------------------------------------------------------------------------

TPanel::TPanel(QWidget* parent) : TWinControlT<QFrame>(parent)
{
    SetColor(clBtnFace);
    SetBevelOuter(bvRaised);
}

void TPanel::ColorChanged()
{
    // The panel's colour fills only its face; Base is reset from the application palette in all
    // three colour groups, so child edits inherit the normal field colour.
    setAutoFillBackground(true);
    // The colour is the panel's face only: edit fields on it keep the
    // window colour of their own field.
    QPalette pal = palette();
    const QPalette app = QApplication::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, app.color(group, QPalette::Base));
    setPalette(pal);
}

void TPanel::SetBevelOuter(TPanelBevel v)
{
    FBevelOuter = v;
    switch (v) {
    case bvNone:
    // bvSpace draws no frame either, the same as bvNone.
    case bvSpace:
        setFrameStyle(QFrame::NoFrame);
        break;
    case bvLowered:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
    case bvRaised:
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
    }
}

void TPanel::SetBorderWidth(int v)
{
    FBorderWidth = v;
    // The border width becomes an equal content margin on all four sides.
    setContentsMargins(v, v, v, v);
}

// ---- TUpDown --------------------------------------------------------------------------

TUpDown::TUpDown(QWidget* parent) : QWidget(parent), FUp(new QToolButton(this)), FDown(new QToolButton(this))
{
    for (QToolButton* b : {FUp, FDown}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
    }
    FUp->setArrowType(Qt::UpArrow);
    FDown->setArrowType(Qt::DownArrow);
    // Arrows only: a screen reader needs their names.
    FUp->setAccessibleName(QString::fromUtf8("Erhöhen"));
    FDown->setAccessibleName(QString::fromUtf8("Verringern"));
    QObject::connect(FUp, &QToolButton::clicked, this, [this]() { GuardedCall([this]() { Click(btNext); }); });
    QObject::connect(FDown, &QToolButton::clicked, this, [this]() { GuardedCall([this]() { Click(btPrev); }); });
    setFocusPolicy(Qt::NoFocus);
}

// Taking min and max first keeps the bounds in order even when FMin is above FMax, since
// std::clamp requires lo not above hi.
void TUpDown::SetPosition(int v) { FPosition = std::clamp(v, std::min(FMin, FMax), std::max(FMin, FMax)); }

// With FMin 0, FMax 10, FIncrement 3 and position 9, btNext gives 12, which becomes 0 with FWrap
// and 10 without it. The position is stored before OnClick runs.
void TUpDown::Click(TUDBtnType button)
{
    int p = FPosition + (button == btNext ? FIncrement : -FIncrement);
    if (p > FMax)
        p = FWrap ? FMin : FMax;
    else if (p < FMin)
        p = FWrap ? FMax : FMin;
    FPosition = p;
    if (OnClick)
        OnClick(this, button);
}

void TUpDown::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The down arrow gets the remainder, so a height of 21 splits into 10 and 11.
    const int h = height() / 2;
    FUp->setGeometry(0, 0, width(), h);
    FDown->setGeometry(0, h, width(), height() - h);
}

void TUpDown::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The child buttons follow the control's enabled state explicitly.
    if (e->type() == QEvent::EnabledChange) {
        FUp->setEnabled(isEnabled());
        FDown->setEnabled(isEnabled());
    }
}

// ---- TTrackBar -------------------------------------------------------------------------

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // Default size 150x45, range 0 to 10, ticks below.
    resize(150, 45);
    setMinimum(0);
    setMaximum(10);
    SetTickMarks(tmBottomRight);
}

void TTrackBar::SetOrientation(TTrackBarOrientation o) { setOrientation(o == trVertical ? Qt::Vertical : Qt::Horizontal); }

void TTrackBar::SetTickMarks(TTickMark t)
{
    FTickMarks = t;
    // tmBottomRight, and any value other than tmTopLeft and tmBoth, puts the ticks below.
    setTickPosition(t == tmTopLeft ? QSlider::TicksAbove : t == tmBoth ? QSlider::TicksBothSides : QSlider::TicksBelow);
}

QRect TTrackBar::TrackRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
}

// Gives the span that the handle's centre can travel. A groove starting at 8 and 134 wide with a
// 10-wide handle gives start 13 and length 124; the length is at least 1.
void TTrackBar::TrackSpan(int& start, int& length) const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    if (orientation() == Qt::Horizontal) {
        start = groove.left() + handle.width() / 2;
        length = std::max(1, groove.width() - handle.width());
    } else {
        start = groove.top() + handle.height() / 2;
        length = std::max(1, groove.height() - handle.height());
    }
}

// ---- Canvas ----------------------------------------------------------------------------

void TCanvas::FillRect(const QRect& r)
{
    // Without a painter, every drawing call of the canvas does nothing.
    if (FPainter)
        FPainter->fillRect(r, ToQColor(Brush.Color));
}

void TCanvas::LineTo(int x, int y)
{
    // As in GDI, the end point is left out: each axis steps one pixel back toward the start, so
    // (0,0) to (5,0) draws to (4,0) and (0,0) to (3,3) draws to (2,2). The current position moves
    // even when nothing is drawn.
    if (FPainter && (x != FX || y != FY)) {
        // The end point itself is not drawn.
        const int ex = x == FX ? x : x - (x > FX ? 1 : -1);
        const int ey = y == FY ? y : y - (y > FY ? 1 : -1);
        FPainter->setPen(QPen(ToQColor(Pen.Color), 1));
        FPainter->drawLine(FX, FY, ex, ey);
    }
    FX = x;
    FY = y;
}

void TCanvas::Rectangle(const QRect& r)
{
    if (!FPainter)
        return;
    // The fill covers r with the brush colour, then the pen colour frames it inside r.
    FPainter->fillRect(r, ToQColor(Brush.Color));
    FrameRect(r);
}

void TCanvas::FrameRect(const QRect& r)
{
    if (!FPainter || r.isEmpty())
        return;
    FPainter->setPen(QPen(ToQColor(Pen.Color), 1));
    FPainter->setBrush(Qt::NoBrush);
    // A one-pixel pen on QRect covers width+1 pixels, so the shrunk rectangle keeps the frame
    // within r: QRect(0,0,10,10) frames pixels 0 to 9.
    FPainter->drawRect(r.adjusted(0, 0, -1, -1));
}

void TControlCanvas::Begin()
{
    // Every Begin needs a matching End; the canvas owns the painter until then.
    FOwnPainter = std::make_unique<QPainter>(FControl);
    SetPainter(FOwnPainter.get());
}

void TControlCanvas::End()
{
    // The canvas drops its pointer before the painter is destroyed, so it never points to a freed
    // painter.
    SetPainter(nullptr);
    FOwnPainter.reset();
}
