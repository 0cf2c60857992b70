/*
 * Implements the edit controls: a plain edit that shows a colour while it is required and empty, a
 * button edit with a speed button at its right edge, a combo edit, and a numeric edit with an
 * up-down, a gauge strip along its bottom and a drop-down track bar. In the numeric edit the text
 * is the state: TextToValue parses it as an expression with an optional unit, keeps it inside
 * Min..Max and falls back to FLastValue when it cannot. SetValue then rewrites the text, repaints
 * the gauge, refreshes a visible track bar and raises OnChange. The gauge and the popup read and
 * write the value only through the edit. The drop button's mouse down shows the popup, each move
 * sets a value from the pointer, and mouse up hides it again.
 */
#include "controls/ZdEdit.h"

#include "controls/Parser10.h"
#include "platform/Text.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

// Outside any namespace: the macro declares the resource's init function.
static void initGlyphResources()
{
    // The lambda runs only on the first call, so the resource is registered once however often
    // glyphs are loaded.
    static const bool done = []() {
        Q_INIT_RESOURCE(glyphs);
        return true;
    }();
    (void)done;
}

namespace {

// Every alignment keeps ES_MULTILINE; right and centre add their own bit, and left or any other
// value adds nothing.
uint32_t editAlignmentBits(TAlignment a)
{
    switch (a) {
    case taRightJustify:
        return ES_MULTILINE | ES_RIGHT;
    case taCenter:
        return ES_MULTILINE | ES_CENTER;
    default:
        return ES_MULTILINE;
    }
}

// True only while the left button is pressed and the pointer is over w; this keeps a click that
// gives focus from selecting all the text.
bool leftButtonHeldOn(const QWidget* w)
{
    return (QGuiApplication::mouseButtons() & Qt::LeftButton) && w->underMouse();
}

} // namespace

// Registers the glyph resources before the first lookup by name.
QPixmap LoadGlyph(const std::string& name)
{
    initGlyphResources();
    return LoadBitmapResource(name);
}

// ---- TZdCustomEdit -----------------------------------------------------------------

TZdCustomEdit::TZdCustomEdit(QWidget* parent) : TZdStyled<TCustomEdit>(parent) {}

// Does nothing unless Required. Empty text takes RequiredColor, set only when it differs. Any
// other text gets OldColor back, and in underline style it takes the parent's colour as well.
void TZdCustomEdit::UpdateRequiredColor()
{
    if (!Required())
        return;
    if (Text().empty()) {
        if (Color() != RequiredColor())
            SetColor(RequiredColor());
        return;
    }
    SetColor(OldColor());
    if (EditStyle() == esUnderline)
        SetParentColor(true);
}

// Each step may change key in place: the key rules run first, then the first-capital rule, and the
// base class sees the result.
void TZdCustomEdit::KeyPress(char32_t& key)
{
    ApplyKeyRules(key);
    FirstCapital(key);
    TZdStyled<TCustomEdit>::KeyPress(key);
}

void TZdCustomEdit::CreateParams(TCreateParams& params)
{
    TZdStyled<TCustomEdit>::CreateParams(params);
    // The alignment bits are added after the base class has filled params, so they are not
    // overwritten.
    params.Style |= editAlignmentBits(Alignment());
}

void TZdCustomEdit::DoEnter()
{
    // Selects all on entry only when AutoSelect is on and the focus did not come from a left
    // click.
    if (AutoSelect() && !LeftButtonFocus())
        selectAll();
    TZdStyled<TCustomEdit>::DoEnter();
}

// ---- TZdCustomButtonEdit --------------------------------------------------------------

TZdCustomButtonEdit::TZdCustomButtonEdit(QWidget* parent) : TZdCustomEdit(parent), FButton(new TSpeedButton(this))
{
    FButton->SetCaption("");
    FButton->SetTransparent(false);
    // Flat in every style but 3D; SetEditStyle keeps this in step later.
    FButton->SetFlat(EditStyle() != esCtl3D);
    FButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Over the button the arrow, elsewhere the edit's text cursor.
    FButton->setCursor(Qt::ArrowCursor);
    // Places the button once at creation; resizeEvent places it again after every size change.
    layoutButton();
}

void TZdCustomButtonEdit::SetGlyphStyle(TGlyphStyle value)
{
    // Indexed by the style's numeric value; a null entry has no resource glyph, and the default
    // case then leaves the button's glyph as it is.
    static const char* const names[] = {nullptr,        nullptr,     "CHECKGLYPH", "DATEGLYPH",  "DIRECTORYGLYPH",
                                        nullptr,        "ELLIPSISGLYPH", "FILEGLYPH", "HELPGLYPH", "HOMEGLYPH",
                                        "MAILGLYPH",    "OPENGLYPH", "SAVEGLYPH",  "SEARCHGLYPH", "TIMEGLYPH"};
    FGlyphStyle = value;
    switch (value) {
    // A custom style keeps whatever glyph the caller gave the button.
    case gsCustom:
        break;
    case gsDefault:
        FButton->SetGlyph(QPixmap());
        break;
    case gsDropDown:
        FButton->SetGlyph(LoadSystemBitmap(OBM_COMBO));
        break;
    default:
        // The range check keeps the value inside the table before it is read.
        if (value >= gsCheck && value <= gsTime && names[value])
            FButton->SetGlyph(LoadGlyph(names[value]));
        break;
    }
    FButton->SetNumGlyphs(1);
}

void TZdCustomButtonEdit::SetOnButtonClick(TNotifyEvent handler)
{
    FOnButtonClick = std::move(handler);
    // The button's click is hooked only while a handler is set, so buttonClick never calls an
    // empty handler.
    if (FOnButtonClick)
        FButton->OnClick = [this](QObject*) { buttonClick(); };
    else
        FButton->OnClick = nullptr;
}

void TZdCustomButtonEdit::buttonClick()
{
    // Sets FButtonClicking for the handler's run; the destructor clears it again even when the
    // handler throws.
    struct Flag {
        bool& f;
        explicit Flag(bool& x) : f(x) { f = true; }
        ~Flag() { f = false; }
    } clicking(FButtonClicking);
    FOnButtonClick(FButton);
}

void TZdCustomButtonEdit::SetEditStyle(TEditStyle value)
{
    TZdCustomEdit::SetEditStyle(value);
    FButton->SetFlat(value != esCtl3D);
}

// The button fills the inner height and is one pixel narrower than tall: height 21 with frame 2
// gives h 17, w 16 and x = width - 18.
void TZdCustomButtonEdit::layoutButton()
{
    const int frame = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
    const int h = std::max(1, height() - 2 * frame);
    const int w = std::max(0, h - 1);
    FButton->setGeometry(width() - frame - w, frame, w, h);
    // The text stays clear of the button.
    setTextMargins(0, 0, w, 0);
}

void TZdCustomButtonEdit::resizeEvent(QResizeEvent* e)
{
    TZdCustomEdit::resizeEvent(e);
    layoutButton();
}

void TZdCustomButtonEdit::changeEvent(QEvent* e)
{
    TZdCustomEdit::changeEvent(e);
    // Keeps the button's enabled state in step with the edit.
    if (e->type() == QEvent::EnabledChange)
        FButton->setEnabled(isEnabled());
}

// ---- TZdCustomComboEdit ------------------------------------------------------------------

TZdCustomComboEdit::TZdCustomComboEdit(QWidget* parent) : TZdStyled<TCustomComboBox>(parent) {}

void TZdCustomComboEdit::KeyPress(char32_t& key)
{
    FirstCapital(key);
    TZdStyled<TCustomComboBox>::KeyPress(key);
}

void TZdCustomComboEdit::DoEnter()
{
    if (FAutoSelect && !LeftButtonFocus())
        SelectAll();
    TZdStyled<TCustomComboBox>::DoEnter();
}

void TZdCustomComboEdit::ApplyCreateParams(const TCreateParams& params)
{
    TZdStyled<TCustomComboBox>::ApplyCreateParams(params);
    // Only an editable combo has a line edit, so a drop-down list keeps its default alignment; the
    // text is always centred vertically.
    if (QLineEdit* edit = lineEdit()) {
        const Qt::Alignment h = Alignment() == taRightJustify ? Qt::AlignRight
                                : Alignment() == taCenter     ? Qt::AlignHCenter
                                                              : Qt::AlignLeft;
        edit->setAlignment(h | Qt::AlignVCenter);
    }
}

// ---- TZdNumEditGauge ---------------------------------------------------------------------------

TZdNumEditGauge::TZdNumEditGauge(QWidget* owner) : QWidget(owner), FEdit(dynamic_cast<TZdCustomNumEdit*>(owner))
{
    // The gauge reads its range and value from this owner, so any owner that is not a numeric edit
    // throws.
    if (!FEdit)
        throw EInvalidCast("Invalid class typecast");
    // No background erase: the picture is drawn whole.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TZdNumEditGauge::paintEvent(QPaintEvent*)
{
    // Paints into a pixmap and copies it to the screen in one step: first the edit's colour, then
    // the bar, then a clBtnFace frame.
    QPixmap buffer(size());
    {
        QPainter p(&buffer);
        TCanvas canvas(&p);
        canvas.Brush.Color = FEdit->Color();
        canvas.FillRect(rect());
        DrawBar(canvas, rect());
        canvas.Pen.Color = clBtnFace;
        canvas.FrameRect(rect());
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

void TZdNumEditGauge::DrawBar(TCanvas& canvas, const QRect& r)
{
    const int w = r.width() - 1;
    const int h = r.height() + 1;
    double gmin = FEdit->GaugeMinValue();
    double gmax = FEdit->GaugeMaxValue();
    // Both gauge bounds at zero mean the gauge follows MinValue and MaxValue; a range of zero or
    // less falls back to 100.
    if (gmin == 0 && gmax == 0) {
        gmin = FEdit->MinValue();
        gmax = FEdit->MaxValue();
    }
    double range = gmax - gmin;
    if (range <= 0)
        range = 100;
    const double v = FEdit->TextToValue();
    // Bar end in pixels, capped at w: with w 100, range 0..50 and value 25, x = 51.
    const int x = static_cast<int>(std::min<long>(w, std::lround(w * (v - gmin) / range + 1)));
    const double m = GaugeAroundCenter;
    // A centre value strictly inside the range switches to a bar drawn from the centre towards the
    // value, plus a line at the centre.
    const bool centred = gmin < m && m < gmax;
    int xm = 0, left, right, f;
    bool draw;
    if (centred) {
        xm = static_cast<int>(std::min<long>(w, std::lround(w * (m - gmin) / range + 1)));
        left = std::min(xm, x);
        right = std::max(xm, x);
        draw = v != m;
        // The blend factor is the distance from the centre as a share of 256 of that side's span,
        // so the colour reaches the end colour at either bound.
        f = static_cast<int>(v > m ? std::lround((v - m) * 256 / (gmax - m) + 1) : std::lround((m - v) * 256 / (m - gmin) + 1));
    } else {
        left = r.left();
        right = x;
        draw = x > 0;
        // Without a centre the factor is the value's share of 256 of the range: 25 in 0..50 gives
        // 129, about halfway between the two colours.
        f = static_cast<int>(std::lround((v - gmin) * 256 / range + 1));
    }
    const TColor b = ColorToRGB(GaugeBeginColor);
    const TColor e = ColorToRGB(GaugeEndColor);
    // Moves each channel from the begin colour towards the end colour by f/256; the result is cut
    // to its low byte.
    auto mix = [f](int from, int to) { return static_cast<uint8_t>((from + ((to - from) * f) / 256) & 0xFF); };
    const TColor colour = RGB(mix(GetRValue(b), GetRValue(e)), mix(GetGValue(b), GetGValue(e)), mix(GetBValue(b), GetBValue(e)));
    if (draw) {
        canvas.Pen.Color = colour;
        canvas.Brush.Color = colour;
        canvas.Rectangle(QRect(QPoint(left, r.top()), QPoint(right - 1, h - 1)));
    }
    if (centred) {
        canvas.Pen.Color = clWindowFrame;
        canvas.MoveTo(xm, r.top());
        canvas.LineTo(xm, h);
    }
}

// Acts only while the gauge holds the mouse. It maps the pointer linearly across the inner width:
// width 102, range 0..100 and mouseX 49 give x 50 and value 50. With IncrementGauge 5 that value
// is rounded to a multiple of 5. SetValue then clamps the result.
void TZdNumEditGauge::valueFromMouse(int mouseX)
{
    if (!FCapture)
        return;
    const int x = static_cast<int16_t>(mouseX + 1);
    double gmin = FEdit->GaugeMinValue();
    double gmax = FEdit->GaugeMaxValue();
    if (gmin == 0 && gmax == 0) {
        gmin = FEdit->MinValue();
        gmax = FEdit->MaxValue();
    }
    const double range = gmax - gmin;
    // Unlike DrawBar there is no fallback range here; an empty range leaves the value unchanged.
    if (range <= 0)
        return;
    // The first pixels always give the exact minimum.
    if (x <= 1) {
        FEdit->SetValue(gmin);
        return;
    }
    double value = x * range / std::max(1, width() - 2) + gmin;
    if (IncrementGauge > 0)
        value = std::round(value / IncrementGauge) * IncrementGauge;
    FEdit->SetValue(value);
}

void TZdNumEditGauge::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        // Capture starts before the value is read, since valueFromMouse returns early without it.
        FCapture = true;
        GuardedCall([&]() {
            valueFromMouse(e->position().toPoint().x());
            FEdit->SetFocus();
            FEdit->deselect();
        });
    }
    QWidget::mousePressEvent(e);
}

void TZdNumEditGauge::mouseMoveEvent(QMouseEvent* e)
{
    // Without a press on the gauge, moves change nothing.
    if (!FCapture)
        return;
    GuardedCall([&]() { valueFromMouse(e->position().toPoint().x()); });
    QWidget::mouseMoveEvent(e);
}

void TZdNumEditGauge::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        GuardedCall([&]() {
            valueFromMouse(e->position().toPoint().x());
            // Capture ends only after the release point has set the final value.
            FCapture = false;
            FEdit->selectAllUnlessMouse();
        });
    }
    QWidget::mouseReleaseEvent(e);
}

// ---- TZdNumEditPopupForm ------------------------------------------------------------------------

TZdNumEditPopupForm::TZdNumEditPopupForm(QWidget* owner) : TWinControlT<QWidget>(owner, Qt::Window)
{
    // Showing the popup does not take the focus from the edit.
    setAttribute(Qt::WA_ShowWithoutActivating);
    RecreateWnd();
}

void TZdNumEditPopupForm::CreateParams(TCreateParams& params)
{
    // A form's window, turned into a child of the desktop without caption or frame.
    params.Style = WS_POPUP | WS_CAPTION | WS_THICKFRAME;
    params.Style &= ~(WS_POPUP | WS_CAPTION | WS_THICKFRAME);
    params.Style |= WS_CHILD;
    params.ExStyle |= WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE;
}

void TZdNumEditPopupForm::ApplyCreateParams(const TCreateParams& params)
{
    // Maps the style bits to Qt flags: no caption or thick frame gives no frame, tool window gives
    // Qt::Tool, and top-most stays on top. The popup never takes focus.
    Qt::WindowFlags flags = Qt::Window | Qt::WindowDoesNotAcceptFocus;
    if (!(params.Style & (WS_CAPTION | WS_THICKFRAME)))
        flags |= Qt::FramelessWindowHint;
    if (params.ExStyle & WS_EX_TOOLWINDOW)
        flags |= Qt::Tool;
    if (params.ExStyle & WS_EX_TOPMOST)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
}

void TZdNumEditPopupForm::showEvent(QShowEvent* e)
{
    TWinControlT<QWidget>::showEvent(e);
    // OnShow runs after the base show, so the edit can place the popup once it has a size
    // (popupShow).
    if (OnShow)
        GuardedCall(OnShow);
}

// ---- TZdCustomNumEdit ---------------------------------------------------------------------------

TZdCustomNumEdit::TZdCustomNumEdit(QWidget* parent) : TZdCustomEdit(parent)
{
    setMinimumHeight(9);
    // The panel holds the up-down and the drop button at the edit's right edge; it stays hidden
    // here.
    FButtonPanel = new TPanel(this);
    FButtonPanel->SetBevelOuter(bvNone);
    FButtonPanel->SetColor(clBtnFace);
    FButtonPanel->setVisible(false);

    FGauge = new TZdNumEditGauge(this);
    FGauge->setVisible(false);

    FUpDown = new TUpDown(FButtonPanel);
    FUpDown->setGeometry(1, 1, 11, 17);
    FUpDown->OnClick = [this](QObject* sender, TUDBtnType button) { UpDownClick(sender, button); };
    // The value comes from the text, not from this position; wrapping and the reset to 50 in
    // UpDownClick keep both arrows clickable.
    FUpDown->SetWrap(true);
    FUpDown->SetMin(0);
    FUpDown->SetMax(100);
    FUpDown->SetPosition(1);
    FUpDown->SetIncrement(1);

    FDropButton = new TSpeedButton(FButtonPanel);
    FDropButton->setGeometry(13, 1, 11, FDropButton->height());
    FDropButton->SetNumGlyphs(1);
    FDropButton->SetLayout(blGlyphRight);
    FDropButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    FDropButton->OnMouseDown = [this](QObject*, TMouseButton b, TShiftState, int x, int y) { dropButtonMouseDown(b, x, y); };
    FDropButton->OnMouseMove = [this](QObject*, TShiftState, int x, int y) { dropButtonMouseMove(x, y); };
    FDropButton->OnMouseUp = [this](QObject*, TMouseButton b, TShiftState, int, int) { dropButtonMouseUp(b); };
    // Hidden until SetTrackBarEnabled shows it.
    FDropButton->setVisible(false);

    FPopup = new TZdNumEditPopupForm(this);
    FPopup->OnShow = [this]() { popupShow(); };
    auto* popupLayout = new QVBoxLayout(FPopup);
    popupLayout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new TPanel(FPopup);
    panel->SetBorderWidth(4);
    popupLayout->addWidget(panel);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(4, 4, 4, 4);
    FTrackBar = new TTrackBar(panel);
    panelLayout->addWidget(FTrackBar);
    // The track works in thousandths of Min..Max; ShowTrackBar maps the value onto it.
    FTrackBar->SetMax(1000);
    FTrackBar->SetMin(0);
    FTrackBar->SetFrequency(50);
    FTrackBar->SetTabStop(false);
    FTrackBar->SetTickMarks(tmTopLeft);
    // The popup's thickness across the track, used by updateOrientation.
    FTrackBarBreadth = FTrackBar->height() - 10;

    // Runs only after the track bar, drop button and popup exist, since it uses all three.
    updateOrientation();
    // Also needs the gauge and the popup, since SetValue repaints the one and checks the other.
    SetValue(0);
    FIncrement = 1;
    FDroppedDown = false;
    FLastValue = 0;
}

TZdCustomNumEdit::~TZdCustomNumEdit()
{
    // Deleting a child removes it from its Qt parent, so the later parent deletion does not free
    // it again; the nulled pointers make the guarded checks in layout, changeEvent and TextToValue
    // skip these parts.
    delete FTrackBar;
    FTrackBar = nullptr;
    delete FPopup;
    FPopup = nullptr;
    delete FDropButton;
    FDropButton = nullptr;
    delete FUpDown;
    FUpDown = nullptr;
    delete FGauge;
    FGauge = nullptr;
    delete FButtonPanel;
    FButtonPanel = nullptr;
}

double TZdCustomNumEdit::ClampValue(double X) const
{
    // Equal bounds mean no limits: with both at 0 any value passes, while 15 in 1..10 becomes 10.
    if (FMinValue == FMaxValue)
        return X;
    return std::min(std::max(X, FMinValue), FMaxValue);
}

std::string TZdCustomNumEdit::FormatValue(double X) const
{
    // A negative precision gives a general format with 4 digits; otherwise the value gets
    // FPrecision fixed decimals. The unit is added after a blank, so precision 2 and unit mm give
    // text such as 3.14 mm.
    std::string s = FPrecision < 0 ? FloatToStrF(X, TFloatFormat::ffGeneral, 4, 4)
                                   : FloatToStrF(X, TFloatFormat::ffFixed, 15, FPrecision);
    if (!FValueUnit.empty())
        s += " " + FValueUnit;
    return s;
}

std::string TZdCustomNumEdit::StripUnit(const std::string& Text) const
{
    if (FValueUnit.empty())
        return Text;
    // Positions are 1-based. With unit mm, text 12 mm finds the unit at 4, and the text before it
    // trimmed gives 12. Without the unit, the text up to the first blank is used.
    const int at = Utf8Pos(FValueUnit, Text);
    if (at > 2)
        return Trim(Utf8Copy(Text, 1, at - 1));
    const int blank = Utf8Pos(" ", Text);
    if (blank > 1)
        return Utf8Copy(Text, 1, blank - 1);
    return Text;
}

double TZdCustomNumEdit::EvaluateText(const std::string& Text) const
{
    TParser parser;
    // Blanks are removed before parsing; TextToValue catches any std::exception the parser raises.
    parser.SetLocaleNotation();
    parser.Expression = TParser::RemoveBlanks(Text);
    return parser.Value();
}

namespace {

// The text without a unit written at its end.
std::string withoutUnit(const std::string& text, const std::string& unit)
{
    if (unit.empty())
        return text;
    const std::string t = TrimRight(text);
    // Only a unit at the very end, after trailing blanks, is removed: 5 mm gives 5 followed by a
    // blank, and EvaluateText strips that blank.
    if (t.size() >= unit.size() && t.compare(t.size() - unit.size(), unit.size(), unit) == 0)
        return t.substr(0, t.size() - unit.size());
    return text;
}

} // namespace

double TZdCustomNumEdit::TextToValue()
{
    const std::string text = Text();
    // Empty text is replaced at once by the clamped zero, so the edit never stays blank after a
    // read.
    if (text.empty()) {
        const double r = ClampValue(0);
        SetText(FormatValue(r));
        return r;
    }
    double r = 0;
    bool accepted = false;
    try {
        // Reads at most 255 characters; a value is accepted only when it is finite and already
        // inside the range.
        r = EvaluateText(withoutUnit(Utf8Copy(text, 1, 255), FValueUnit));
        accepted = std::isfinite(r) && ClampValue(r) == r;
    } catch (const std::exception&) {
        accepted = false;
    }
    if (!accepted) {
        // On rejection the text returns to the last good value, clamped, and the caret steps back
        // one place over the rejected character. Every read can therefore rewrite the text.
        r = ClampValue(FLastValue);
        const int caret = SelStart();
        SetText(FormatValue(r));
        SetSelStart(std::max(0, caret - 1));
        if (FGauge)
            FGauge->update();
        if (FPopup && FPopup->isVisible())
            ShowTrackBar();
    }
    // Updated on every read, so the next rejection falls back to this value.
    FLastValue = r;
    return r;
}

// Passes the value through its text form, so the result has the shown precision: precision 1 turns
// 2.26 into 2.3.
double TZdCustomNumEdit::Value() { return EvaluateText(withoutUnit(FormatValue(TextToValue()), FValueUnit)); }

void TZdCustomNumEdit::SetValue(double NewValue)
{
    // Read first because it may rewrite the text, and its result is compared below.
    const double old = TextToValue();
    FLastValue = ClampValue(NewValue);
    SetText(FormatValue(FLastValue));
    // The unclamped new value is compared, so a value clamped back to the old one still repaints
    // and raises OnChange.
    if (NewValue != old) {
        if (FGauge)
            FGauge->update();
        if (FPopup && FPopup->isVisible())
            ShowTrackBar();
        if (OnChange)
            OnChange(this);
    }
}

void TZdCustomNumEdit::SetMinValue(double value)
{
    if (value == FMinValue)
        return;
    FMinValue = value;
    const double current = TextToValue();
    // A value below the new minimum is raised to it; the maximum is not checked against it.
    SetValue(current > value ? current : value);
    FGauge->update();
}

void TZdCustomNumEdit::SetMaxValue(double value)
{
    if (value == FMaxValue)
        return;
    FMaxValue = value;
    const double current = TextToValue();
    SetValue(current < value ? current : value);
    FGauge->update();
}

void TZdCustomNumEdit::SetPrecision(int value)
{
    // -1 selects the general format; the text is rewritten at once in the new precision.
    value = std::clamp(value, -1, 6);
    if (value == FPrecision)
        return;
    FPrecision = value;
    SetValue(TextToValue());
}

void TZdCustomNumEdit::SetValueUnit(const std::string& value)
{
    // The unit is cut to 255 characters, and the text is rewritten with the new unit.
    FValueUnit = Utf8Copy(value, 1, 255);
    SetValue(TextToValue());
}

void TZdCustomNumEdit::SetGaugeMinValue(double value)
{
    if (value == FGaugeMinValue)
        return;
    FGaugeMinValue = value;
    // With both gauge bounds at zero, DrawBar uses MinValue and MaxValue instead.
    FGauge->update();
}

void TZdCustomNumEdit::SetGaugeMaxValue(double value)
{
    if (value == FGaugeMaxValue)
        return;
    FGaugeMaxValue = value;
    FGauge->update();
}

void TZdCustomNumEdit::SetGaugeHeight(int value)
{
    if (value == FGaugeHeight)
        return;
    FGaugeHeight = value;
    // The gauge height also sets the button panel's height, so both are placed again.
    layout(width(), height());
}

TColor TZdCustomNumEdit::GaugeBeginColor() const { return FGauge->GaugeBeginColor; }

void TZdCustomNumEdit::SetGaugeBeginColor(TColor value)
{
    if (value == FGauge->GaugeBeginColor)
        return;
    FGauge->GaugeBeginColor = value;
    FGauge->update();
}

TColor TZdCustomNumEdit::GaugeEndColor() const { return FGauge->GaugeEndColor; }

void TZdCustomNumEdit::SetGaugeEndColor(TColor value)
{
    if (value == FGauge->GaugeEndColor)
        return;
    FGauge->GaugeEndColor = value;
    FGauge->update();
}

double TZdCustomNumEdit::GaugeAroundCenter() const { return FGauge->GaugeAroundCenter; }

void TZdCustomNumEdit::SetGaugeAroundCenter(double value)
{
    FGauge->GaugeAroundCenter = value;
    FGauge->update();
}

double TZdCustomNumEdit::IncrementGauge() const { return FGauge->IncrementGauge; }

// A step of zero or less turns off the rounding in valueFromMouse and dropButtonMouseMove.
void TZdCustomNumEdit::SetIncrementGauge(double value) { FGauge->IncrementGauge = value; }

// Kept within 50..300; it takes effect when the popup is next sized.
void TZdCustomNumEdit::SetTrackBarWidth(int value) { FTrackBarWidth = std::clamp(value, 50, 300); }

void TZdCustomNumEdit::SetTrackBarOrientation(TTrackBarOrientation value)
{
    if (value == FTrackBarOrientation)
        return;
    FTrackBarOrientation = value;
    updateOrientation();
}

void TZdCustomNumEdit::SetTrackBarEnabled(bool value)
{
    if (value == FTrackBarEnabled)
        return;
    FTrackBarEnabled = value;
    // The panel's width depends on whether this button shows, so layout runs again.
    FDropButton->setVisible(value);
    layout(width(), height());
    update();
}

void TZdCustomNumEdit::updateOrientation()
{
    FTrackBar->SetOrientation(FTrackBarOrientation);
    // Vertical makes the popup tall, with the track width as its height, and the glyph points
    // left; horizontal makes it wide.
    if (FTrackBarOrientation == trVertical) {
        FDropButton->SetGlyph(LoadGlyph("DROPLEFTGLYPH"));
        FPopup->resize(FTrackBarBreadth, FTrackBarWidth);
    } else {
        FDropButton->SetGlyph(LoadGlyph("DROPDOWNGLYPH"));
        FPopup->resize(FTrackBarWidth, FTrackBarBreadth);
    }
}

void TZdCustomNumEdit::UpDownClick(QObject*, TUDBtnType Button)
{
    SetFocus();
    const double v = TextToValue();
    // Steps by FIncrement and snaps to the bound within one step: in 0..10 with step 3, 8 goes up
    // to 10 and 2 goes down to 0.
    if (Button == btNext)
        SetValue(v >= FMaxValue - FIncrement ? FMaxValue : v + FIncrement);
    else
        SetValue(v <= FMinValue + FIncrement ? FMinValue : v - FIncrement);
    // The up-down never rests at an end of its own range.
    FUpDown->SetPosition(50);
    selectAllUnlessMouse();
    FGauge->update();
}

void TZdCustomNumEdit::selectAllUnlessMouse()
{
    if (AutoSelect() && !leftButtonHeldOn(this))
        selectAll();
}

void TZdCustomNumEdit::KeyDown(Word& key, TShiftState shift)
{
    if ((shift & ssCtrl) && (key == VK_UP || key == VK_DOWN)) {
        UpDownClick(this, key == VK_UP ? btNext : btPrev);
        // Ctrl+Up and Ctrl+Down step like the arrows; the key is zeroed so the base class does not
        // move the caret.
        key = 0;
    }
    TZdCustomEdit::KeyDown(key, shift);
}

void TZdCustomNumEdit::CreateParams(TCreateParams& params)
{
    TZdCustomEdit::CreateParams(params);
    // The edit hosts the button panel and the gauge as children.
    params.Style |= WS_CLIPCHILDREN;
}

void TZdCustomNumEdit::Change()
{
    // With a unit, each change that ends in a digit reformats the text, so the unit appears while
    // typing. With unit mm, typing 12 shows 12 mm with the caret still after 12.
    if (!FValueUnit.empty()) {
        const std::string number = StripUnit(Text());
        if (!number.empty() && number.back() >= '0' && number.back() <= '9') {
            const int caret = SelStart();
            SetValue(TextToValue());
            SetSelStart(caret);
        }
    }
    if (FGauge)
        FGauge->update();
    if (OnChange)
        OnChange(this);
}

void TZdCustomNumEdit::DoEnter()
{
    selectAllUnlessMouse();
    TZdCustomEdit::DoEnter();
}

void TZdCustomNumEdit::DoExit()
{
    // Leaving the edit writes back a value outside the range as its clamped value.
    const double v = TextToValue();
    if (ClampValue(v) != v)
        SetValue(ClampValue(v));
    TZdCustomEdit::DoExit();
}

void TZdCustomNumEdit::HandleKey(QKeyEvent* e)
{
    // Cut and paste are matched by the standard shortcuts and by Shift+Delete and Shift+Insert.
    const bool cut = e->matches(QKeySequence::Cut) || (e->key() == Qt::Key_Delete && e->modifiers() == Qt::ShiftModifier);
    const bool paste = e->matches(QKeySequence::Paste) || (e->key() == Qt::Key_Insert && e->modifiers() == Qt::ShiftModifier);
    if ((cut || paste) && !editAllowed())
        return;
    TZdCustomEdit::HandleKey(e);
}

void TZdCustomNumEdit::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createStandardContextMenu();
    // The standard menu's cut and paste actions are found by their object names and turned off
    // when editing is not allowed.
    for (QAction* a : menu->actions())
        if (a->objectName() == QStringLiteral("edit-cut") || a->objectName() == QStringLiteral("edit-paste"))
            a->setEnabled(a->isEnabled() && editAllowed());
    menu->exec(e->globalPos());
    delete menu;
}

void TZdCustomNumEdit::mouseReleaseEvent(QMouseEvent* e)
{
    // A middle-button release, which can paste the selection, is swallowed when editing is not
    // allowed.
    if (e->button() == Qt::MiddleButton && !editAllowed()) {
        e->accept();
        return;
    }
    TZdCustomEdit::mouseReleaseEvent(e);
}

void TZdCustomNumEdit::dragEnterEvent(QDragEnterEvent* e)
{
    // Drags are refused when editing is not allowed, so a drop cannot change the text.
    if (!editAllowed()) {
        e->ignore();
        return;
    }
    TZdCustomEdit::dragEnterEvent(e);
}

void TZdCustomNumEdit::dragMoveEvent(QDragMoveEvent* e)
{
    if (!editAllowed()) {
        e->ignore();
        return;
    }
    TZdCustomEdit::dragMoveEvent(e);
}

void TZdCustomNumEdit::dropEvent(QDropEvent* e)
{
    if (!editAllowed()) {
        e->ignore();
        return;
    }
    TZdCustomEdit::dropEvent(e);
}

void TZdCustomNumEdit::SetBounds(int left, int top, int width, int height)
{
    // The children are placed for the new size before the base class applies it.
    layout(width, height);
    TZdCustomEdit::SetBounds(left, top, width, height);
}

void TZdCustomNumEdit::resizeEvent(QResizeEvent* e)
{
    TZdCustomEdit::resizeEvent(e);
    layout(width(), height());
}

void TZdCustomNumEdit::changeEvent(QEvent* e)
{
    TZdCustomEdit::changeEvent(e);
    if (e->type() == QEvent::EnabledChange && FUpDown) {
        FUpDown->setEnabled(isEnabled());
        FDropButton->setEnabled(isEnabled());
    }
}

void TZdCustomNumEdit::layout(int width, int height)
{
    // Each part may be null during construction or destruction. Width 100, height 24, gauge 3,
    // up-down 11 and a visible drop button 11 wide put the panel at x 71, 25 wide and 17 high, and
    // the gauge at y 16, 96 wide and 5 high.
    if (FButtonPanel) {
        const int w = FDropButton->isHidden() ? 0 : FDropButton->width();
        FButtonPanel->setGeometry(width - 4 - FUpDown->width() - w - 3, 0, FUpDown->width() + w + 3,
                                  std::max(0, height - 3 - FGaugeHeight - 1));
        FUpDown->resize(FUpDown->width(), std::max(0, FButtonPanel->height() - 2));
        FDropButton->resize(FDropButton->width(), std::max(0, FButtonPanel->height() - 2));
    }
    if (FGauge)
        FGauge->setGeometry(0, height - 4 - FGaugeHeight - 1, std::max(0, width - 4), FGaugeHeight + 2);
}

void TZdCustomNumEdit::ShowTrackBar()
{
    double range = FMaxValue - FMinValue;
    if (range <= 0)
        range = 100;
    // The value as thousandths of Min..Max, capped at 1000: 10 in 0..50 gives 200. Vertical tracks
    // get 800, so the maximum is at the top. An empty range falls back to 100.
    const int p = static_cast<int>(std::min<long>(1000, std::lround((TextToValue() - FMinValue) * 1000 / range)));
    if (FTrackBarOrientation == trVertical) {
        FTrackBar->SetPosition(FTrackBar->Max() - p);
        FPopup->resize(FPopup->width(), FTrackBarWidth);
    } else {
        FTrackBar->SetPosition(p);
        FPopup->resize(FTrackBarWidth, FPopup->height());
    }
    // The edit keeps the focus and loses its selection while the popup is shown.
    SetFocus();
    deselect();
    FPopup->setVisible(true);
}

void TZdCustomNumEdit::dropButtonMouseDown(TMouseButton button, int x, int y)
{
    if (button != TMouseButton::mbLeft)
        return;
    // The press point is kept in screen coordinates for popupShow.
    FPopupPos = FDropButton->mapToGlobal(QPoint(x, y));
    QPoint corner = FDropButton->mapToGlobal(
        QPoint(FTrackBarOrientation == trVertical ? FDropButton->width() : 0, 0));
    corner.ry() += FDropButton->height();
    FPopup->move(corner);
    FDroppedDown = true;
    ShowTrackBar();
}

void TZdCustomNumEdit::popupShow()
{
    // The press point ends up at the middle of the track.
    const QRect r = FTrackBar->TrackRect().translated(FTrackBar->mapTo(FPopup, QPoint(0, 0)));
    if (FTrackBarOrientation == trVertical)
        FPopup->move(FPopup->x(), FPopupPos.y() - r.top() - r.height() / 2 - 4);
    else
        FPopup->move(FPopupPos.x() - r.left() - r.width() / 2 - 4, FPopup->y());
    // The button stays drawn down while the popup is open; mouse up resets both the group index
    // and the down state.
    FDropButton->SetGroupIndex(333553);
    FDropButton->SetDown(true);
}

void TZdCustomNumEdit::dropButtonMouseMove(int x, int y)
{
    if (!FPopup->isVisible())
        return;
    // The pointer is given in the button's coordinates; it is mapped through the screen into the
    // track bar's.
    const QPoint t = FTrackBar->mapFromGlobal(FDropButton->mapToGlobal(QPoint(x, y)));
    int start = 0, length = 1;
    FTrackBar->TrackSpan(start, length);
    // The offset is clamped to the track: start 10, length 200, pointer 110 and range 0..100 give
    // offset 100 and value 50. Vertical tracks count from the bottom.
    int offset = std::clamp((FTrackBarOrientation == trVertical ? t.y() : t.x()) - start, 0, length);
    if (FTrackBarOrientation == trVertical)
        offset = length - offset;
    double value = FMinValue + (FMaxValue - FMinValue) * offset / length;
    if (FGauge->IncrementGauge > 0)
        value = std::round(value / FGauge->IncrementGauge) * FGauge->IncrementGauge;
    SetValue(value);
}

void TZdCustomNumEdit::dropButtonMouseUp(TMouseButton button)
{
    if (button != TMouseButton::mbLeft)
        return;
    // Ends the drop-down that the mouse press began; only the left button closes it.
    FPopup->setVisible(false);
    FDropButton->SetDown(false);
    FDropButton->SetGroupIndex(0);
    FDropButton->setEnabled(false);
    FDropButton->setEnabled(true);
    FDroppedDown = false;
    selectAllUnlessMouse();
}
