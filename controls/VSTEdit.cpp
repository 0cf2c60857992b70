/*
 * Provides in-place cell editors for a virtual string tree. TVSTEditor owns six hidden editor
 * widgets, one per kind. Each Create...Link call fills one of them and hands out a new
 * TVSTEditorLink that points back to its owner. A link is driven through PrepareEdit, SetBounds,
 * BeginEdit and then EndEdit or CancelEdit. It parents the editor to the tree, hooks the editor's
 * change and key handlers, and ends the edit on focus loss. Destroying the link unhooks everything
 * and queues the owner's deletion.
 */
#include "controls/VSTEdit.h"

#include "platform/DateTime.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "platform/gui/Dialogs.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {

// The event filter that takes the place of the editor's window procedure.
class TEditorHook : public QObject {
public:
    // Holds only a weak reference, so an event that arrives after the link is gone passes through
    // untouched.
    explicit TEditorHook(std::weak_ptr<TVSTEditorLink> link) : FLink(std::move(link)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only focus-out events reach the link. A true result from the link swallows the event, so
        // the editor never sees its own focus loss.
        if (event->type() != QEvent::FocusOut)
            return false;
        std::shared_ptr<TVSTEditorLink> link = FLink.lock();
        if (!link)
            return false;
        bool consumed = false;
        GuardedCall([&]() { consumed = link->EditorWindowProc(event); });
        return consumed;
    }

private:
    std::weak_ptr<TVSTEditorLink> FLink;
};

// Each editor kind keeps its events in its own control class.
template <class F> void forEditor(QWidget* editor, F&& f)
{
    // Tests the classes in this order and calls f for the first match only; an editor of none of
    // these classes gets no call.
    if (auto* e = dynamic_cast<TZdCustomEdit*>(editor))
        f(*e);
    else if (auto* c = dynamic_cast<TZdCustomComboEdit*>(editor))
        f(*c);
    else if (auto* d = dynamic_cast<TZdCustomDateEdit*>(editor))
        f(*d);
    else if (auto* t = dynamic_cast<TZdCustomTimeEdit*>(editor))
        f(*t);
}

// Pads with zeros to at least two characters as counted by Utf8Length: "7" becomes "07", ""
// becomes "00", and "123" stays as it is.
std::string padLeft(const std::string& s)
{
    std::string out = s;
    while (Utf8Length(out) < 2)
        out = "0" + out;
    return out;
}

// The part before the first ':' (trimmed), cut from s with the ':'; an
// empty part and nothing cut when there is no ':'.
std::string takePart(std::string& s)
{
    const size_t colon = s.find(':');
    if (colon == std::string::npos)
        return std::string();
    // For "7 : 5:9" the part is "7" and s becomes " 5:9".
    std::string part = Trim(s.substr(0, colon));
    s.erase(0, colon + 1);
    return part;
}

} // namespace

// ---- TVSTEditor ----------------------------------------------------------------------

TVSTEditor::TVSTEditor(QObject*)
{
    // The editors are created without a parent and hidden; PrepareEdit attaches the one it needs
    // to the tree.
    Editor = new TZdEdit(nullptr);
    ButtonEditor = new TZdButtonEdit(nullptr);
    ComboEditor = new TZdComboEdit(nullptr);
    NumEditor = new TZdNumEdit(nullptr);
    DateEditor = new TZdDateEdit(nullptr);
    TimeEditor = new TZdTimeEdit(nullptr);
    for (QWidget* w : std::initializer_list<QWidget*>{Editor, ButtonEditor, ComboEditor, NumEditor, DateEditor, TimeEditor})
        w->setVisible(false);
    NumEditor->SetTrackBarEnabled(false);
    // A non-owning pointer to the newest link, which newLink replaces.
    FLink = nullptr;
}

TVSTEditor::~TVSTEditor()
{
    // Detaches each editor from its parent before releasing it, then nulls the field so later
    // SetParent calls skip it.
    auto release = [](auto& field) {
        if (field) {
            SetParentControl(field, nullptr);
            field->Release();
        }
        field = nullptr;
    };
    release(Editor);
    release(ButtonEditor);
    release(ComboEditor);
    release(NumEditor);
    release(DateEditor);
    release(TimeEditor);
}

void TVSTEditor::SetParent(QWidget* AParent)
{
    FParent = AParent;
    // Null editors are skipped; FParent is stored even then.
    for (QWidget* w : std::initializer_list<QWidget*>{Editor, ComboEditor, ButtonEditor, NumEditor, DateEditor, TimeEditor})
        if (w)
            SetParentControl(w, AParent);
}

void TVSTEditor::Release()
{
    // Deletion is queued, so a caller such as the link's destructor can finish with this object
    // before it goes.
    QueueAsyncCall([this]() { delete this; });
}

QWidget* TVSTEditor::EditorOf(int32_t kind) const
{
    switch (kind) {
    case ekText:
        return Editor;
    case ekButton:
        return ButtonEditor;
    case ekCombo:
        return ComboEditor;
    case ekNumber:
        return NumEditor;
    case ekDate:
        return DateEditor;
    case ekTime:
        return TimeEditor;
    default:
        // An unknown kind gives null, and PrepareEdit then refuses the edit.
        return nullptr;
    }
}

std::shared_ptr<TVSTEditorLink> TVSTEditor::newLink(int32_t kind, std::shared_ptr<IVTEditLink>& Link)
{
    // Every call makes a new link and points FLink at it. The caller shares ownership, and the
    // link's death releases this owner.
    auto link = std::make_shared<TVSTEditorLink>();
    FLink = link.get();
    link->FOwner = this;
    link->FKind = kind;
    Link = link;
    return link;
}

void TVSTEditor::CreateTextLink(std::shared_ptr<IVTEditLink>& Link, const std::string& Text)
{
    newLink(ekText, Link);
    if (Editor)
        Editor->SetText(Text);
}

void TVSTEditor::CreateComboLink(std::shared_ptr<IVTEditLink>& Link, const std::string& Text, const std::string& ItemsText,
                                 TComboBoxStyle Style)
{
    newLink(ekCombo, Link);
    if (!ComboEditor)
        return;
    ComboEditor->SetItemsText(ItemsText);
    ComboEditor->SetStyle(Style);
    // A drop-down list can only show one of its items, so the text is looked up among them. Other
    // styles take the text as typed.
    if (Style == csDropDownList)
        ComboEditor->SetItemIndex(ComboEditor->IndexOf(Text));
    else
        ComboEditor->SetText(Text);
}

void TVSTEditor::CreateComboLinkFromArray(std::shared_ptr<IVTEditLink>& Link, const std::string& Text,
                                          const std::vector<std::string>& Items, TComboBoxStyle Style)
{
    std::string itemsText;
    // Each item is followed by CRLF: {"a","b"} gives "a\r\nb\r\n".
    for (const std::string& item : Items)
        itemsText += item + "\r\n";
    CreateComboLink(Link, Text, itemsText, Style);
}

void TVSTEditor::CreateComboLinkFromStrings(std::shared_ptr<IVTEditLink>& Link, const std::string& Text,
                                            const TStringList& Items, TComboBoxStyle Style)
{
    CreateComboLink(Link, Text, Items.Text(), Style);
}

void TVSTEditor::CreateDateLink(std::shared_ptr<IVTEditLink>& Link, TDateTime Date)
{
    newLink(ekDate, Link);
    if (DateEditor)
        DateEditor->SetDate(Date);
}

void TVSTEditor::CreateTimeLink(std::shared_ptr<IVTEditLink>& Link, TDateTime Time)
{
    newLink(ekTime, Link);
    if (TimeEditor)
        TimeEditor->SetTime(Time);
}

// ---- TVSTEditorLink ------------------------------------------------------------------------

TVSTEditorLink::~TVSTEditorLink()
{
    // Removes the focus hook and clears the editor's handlers, so the shared editor keeps none of
    // this link's closures; then it queues the owner's deletion.
    removeHook();
    unhookEvents();
    if (FOwner)
        FOwner->Release();
    FOwner = nullptr;
    FEditor = nullptr;
}

void TVSTEditorLink::hookEvents()
{
    const std::weak_ptr<TVSTEditorLink> self = weak_from_this();
    const bool time = FKind == ekTime;
    forEditor(FEditor, [&](auto& e) {
        // Each handler captures a weak pointer, so it never keeps the link alive, and it does
        // nothing once FStopping marks the edit as ending.
        e.OnChange = [self](QObject* sender) {
            if (auto link = self.lock(); link && !link->FStopping)
                link->EditorChange(sender);
        };
        e.OnKeyDown = [self](QObject* sender, Word& key, TShiftState shift) {
            if (auto link = self.lock(); link && !link->FStopping)
                link->EditorKeyDown(sender, key, shift);
        };
        // Only a time editor gets OnExit, where its text is validated.
        if (time)
            e.OnExit = [self](QObject* sender) {
                if (auto link = self.lock(); link && !link->FStopping)
                    link->TimeEditorExit(sender);
            };
    });
}

void TVSTEditorLink::unhookEvents()
{
    if (!FEditor)
        return;
    const bool time = FKind == ekTime;
    forEditor(FEditor, [&](auto& e) {
        e.OnChange = nullptr;
        e.OnKeyDown = nullptr;
        if (time)
            e.OnExit = nullptr;
    });
}

void TVSTEditorLink::installHook()
{
    // Any earlier hook is removed first, so the editor carries at most one filter from this link.
    removeHook();
    FHook = new TEditorHook(weak_from_this());
    FEditor->installEventFilter(FHook);
}

void TVSTEditorLink::removeHook()
{
    if (!FHook)
        return;
    if (FEditor)
        FEditor->removeEventFilter(FHook);
    // The hook may be the caller: free it once the current event has returned.
    FHook->deleteLater();
    FHook = nullptr;
}

bool TVSTEditorLink::PrepareEdit(TBaseVirtualTree* Tree, PVirtualNode Node, TColumnIndex Column)
{
    if (FStopping)
        return false;
    FTree = dynamic_cast<TCustomVirtualStringTree*>(Tree);
    // Only a string tree can take the edited text back, so any other tree is a cast error.
    if (!FTree)
        throw EInvalidCast("Invalid class typecast");
    FNode = Node;
    FColumn = Column;
    FEditor = FOwner ? FOwner->EditorOf(FKind) : nullptr;
    if (!FEditor)
        return false;
    // The editor stays hidden and parented to the tree until BeginEdit, so it can be placed before
    // it appears.
    FEditor->setVisible(false);
    SetParentControl(FEditor, FTree);
    hookEvents();
    return true;
}

bool TVSTEditorLink::BeginEdit()
{
    if (FStopping || !FEditor)
        return false;
    FEditor->show();
    FEditor->raise();
    FEditor->setFocus(Qt::OtherFocusReason);
    // The hook is installed after the editor has the focus, so only a later focus loss ends the
    // edit.
    installHook();
    return true;
}

bool TVSTEditorLink::CancelEdit()
{
    if (FStopping)
        return false;
    // FStopping is set before the tree is called back. Any re-entrant CancelEdit or EndEdit, and
    // the editor's handlers, then do nothing.
    FStopping = true;
    removeHook();
    if (FEditor)
        FEditor->hide();
    FTree->CancelEditNode();
    return true;
}

bool TVSTEditorLink::EndEdit()
{
    if (FStopping)
        return false;
    FStopping = true;
    removeHook();
    // The cell is written only when the editor reported a change. The text is taken per kind: a
    // number is reformatted from its parsed value, and a date or time is printed by DateToStr or
    // TimeToStr.
    if (FModified && FEditor) {
        std::string text;
        bool write = true;
        switch (FKind) {
        case ekText:
        case ekButton:
            text = static_cast<TZdCustomEdit*>(FEditor.data())->Text();
            break;
        case ekCombo:
            text = static_cast<TZdCustomComboEdit*>(FEditor.data())->Text();
            break;
        case ekNumber: {
            auto* num = static_cast<TZdCustomNumEdit*>(FEditor.data());
            text = num->FormatValue(num->TextToValue());
            break;
        }
        case ekDate:
            text = DateToStr(static_cast<TZdCustomDateEdit*>(FEditor.data())->Date());
            break;
        case ekTime:
            // A refused time leaves the cell as it was, as Escape does.
            write = TimeEditorExit(FEditor);
            text = TimeToStr(static_cast<TZdCustomTimeEdit*>(FEditor.data())->Time());
            break;
        default:
            break;
        }
        if (write)
            FTree->SetText(FNode, FColumn, text);
        FModified = false;
    }
    if (FEditor)
        FEditor->hide();
    FTree->EndEditNode();
    return true;
}

QRect TVSTEditorLink::GetBounds() { return FEditor ? FEditor->geometry() : QRect(); }

void TVSTEditorLink::ProcessMessage(QEvent* Message)
{
    if (FEditor && Message)
        QCoreApplication::sendEvent(FEditor, Message);
}

void TVSTEditorLink::SetBounds(const QRect& R)
{
    if (!FEditor)
        return;
    QRect bounds = R;
    // A date needs its ten characters beside the calendar button: a narrower
    // cell's editor reaches into the next column instead of cutting the year.
    if (auto* date = dynamic_cast<TDateEdit*>(FEditor.data())) {
        QStyleOptionFrame frame;
        frame.initFrom(date);
        const int frameWidth = date->hasFrame() ? date->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, date) : 0;
        // With a 20-pixel row, the button is max(13, 16) + 2 = 18 pixels wide. The needed width is
        // the width of "00.00.0000" plus 18, twice the frame width, 4 and 2.
        const int button = std::max(13, R.height() - 4) + 2;
        // The line edit's own inner margin is 2 pixels each side, and the caret needs one.
        const int needed = date->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000")) + button +
                           2 * frameWidth + 2 * 2 + 2;
        // Only ever widens the cell rectangle, never narrows it.
        bounds.setWidth(std::max(bounds.width(), needed));
    }
    FEditor->setGeometry(bounds);
}

void TVSTEditorLink::EditorChange(QObject*) { FModified = true; }

bool TVSTEditorLink::busy() const
{
    // True while the editor's own button is being clicked or its drop-down is open; key navigation
    // then leaves the key to the editor.
    if (auto* b = dynamic_cast<TZdCustomButtonEdit*>(FEditor.data()))
        return b->ButtonClicking();
    if (auto* c = dynamic_cast<TZdCustomComboEdit*>(FEditor.data()))
        return c->DroppedDown();
    if (auto* n = dynamic_cast<TZdCustomNumEdit*>(FEditor.data()))
        return n->DroppedDown();
    return false;
}

bool TVSTEditorLink::EditorWindowProc(QEvent* Message)
{
    if (Message->type() != QEvent::FocusOut)
        return false;
    // A popup takes no focus on Windows: its focus change is no focus loss.
    if (static_cast<QFocusEvent*>(Message)->reason() == Qt::PopupFocusReason)
        return false;
    // Ends the edit through the tree unless the focus went to the editor's own button or
    // drop-down. Either way the event is swallowed.
    if (auto* b = dynamic_cast<TZdCustomButtonEdit*>(FEditor.data())) {
        if (!b->ButtonClicking())
            FTree->EndEditNode();
    } else if (auto* c = dynamic_cast<TZdCustomComboEdit*>(FEditor.data())) {
        if (!c->DroppedDown())
            FTree->EndEditNode();
    } else if (auto* n = dynamic_cast<TZdCustomNumEdit*>(FEditor.data())) {
        if (!n->DroppedDown())
            FTree->EndEditNode();
    } else if (auto* d = dynamic_cast<TZdCustomDateEdit*>(FEditor.data())) {
        // Focus loss never ends a date edit; the editor only stops looking focused.
        d->ShowFocusLost(static_cast<QFocusEvent*>(Message));
    } else {
        // An editor of any other class ends the edit on every focus loss.
        FTree->EndEditNode();
    }
    return true;
}

TColumnIndex TVSTEditorLink::NextVisibleColumn() const
{
    const TVirtualTreeColumns& columns = FTree->Header().Columns();
    const TColumnIndex focused = FTree->FocusedColumn();
    // Searches right of the focused column by index, not by display position, for the first
    // visible column. It returns the focused column when there is none, which the caller treats as
    // no move.
    for (TColumnIndex i = focused + 1; i < columns.Count(); ++i)
        if (columns[i].Options() & coVisible)
            return i;
    return focused;
}

TColumnIndex TVSTEditorLink::PreviousVisibleColumn() const
{
    const TVirtualTreeColumns& columns = FTree->Header().Columns();
    // Gives -1 when no visible column lies left of the focused one. The Count test skips indexes
    // past the column list.
    for (TColumnIndex i = FTree->FocusedColumn() - 1; i >= 0; --i)
        if (i < columns.Count() && (columns[i].Options() & coVisible))
            return i;
    return -1;
}

void TVSTEditorLink::EditorKeyDown(QObject*, Word& Key, TShiftState Shift)
{
    // Only Return, Escape and the four arrows are handled, and only with no modifier and when the
    // editor is not busy; every other key stays with the editor.
    if (Key != VK_RETURN && Key != VK_ESCAPE && Key != VK_LEFT && Key != VK_UP && Key != VK_RIGHT && Key != VK_DOWN)
        return;
    if (Shift != 0 || busy())
        return;
    TCustomVirtualStringTree* tree = FTree;
    if (Key == VK_ESCAPE) {
        tree->CancelEditNode();
        tree->SetFocus();
        // Key is cleared only when the tree acted on it. An arrow that moves nothing keeps its
        // key.
        Key = 0;
        return;
    }
    // The focused node is unselected during a move and selected again at the end, so the selection
    // follows the focus to the new row.
    tree->SetSelected(tree->FocusedNode(), false);
    // Moves the edit to another cell of the focused node (or gives the tree the focus).
    auto editFocused = [&]() {
        // If the new cell cannot be edited, the tree takes the focus instead.
        if (tree->CanEdit(tree->FocusedNode(), tree->FocusedColumn()))
            tree->EditNode(tree->FocusedNode(), tree->FocusedColumn());
        else
            tree->SetFocus();
        Key = 0;
    };
    auto* edit = dynamic_cast<TCustomEdit*>(FEditor.data());
    const bool dateOrTime = FKind == ekDate || FKind == ekTime;
    switch (Key) {
    case VK_RETURN:
        tree->EndEditNode();
        tree->SetFocus();
        Key = 0;
        break;
    case VK_UP:
    case VK_DOWN: {
        PVirtualNode n = Key == VK_UP ? tree->GetPreviousVisible(tree->FocusedNode(), true)
                                      : tree->GetNextVisible(tree->FocusedNode(), true);
        // At the first or last visible row there is nowhere to go, so the edit continues.
        if (!n)
            break;
        tree->EndEditNode();
        tree->SetFocusedNode(n);
        if (tree->FocusedNode())
            tree->SetSelected(tree->FocusedNode(), true);
        editFocused();
        break;
    }
    case VK_LEFT: {
        bool atStart = true;
        // Left leaves the cell only when the caret, including any selection, ends at position 0
        // for text or 1 for date and time editors. A combo, or an editor that is no TCustomEdit,
        // always counts as at the start.
        if (edit && FKind != ekCombo)
            atStart = edit->SelStart() + edit->SelLength() == (dateOrTime ? 1 : 0);
        const TColumnIndex previous = PreviousVisibleColumn();
        if (atStart && previous >= 0) {
            tree->EndEditNode();
            tree->SetFocusedColumn(previous);
            editFocused();
        }
        break;
    }
    case VK_RIGHT: {
        bool atEnd = true;
        // Right leaves the cell when the caret end equals the text's length in code points: for
        // "abc" with the caret after c, 3 == 3. Combos, dates and non-edit editors always count as
        // at the end.
        if (edit && FKind != ekCombo && FKind != ekDate)
            atEnd = edit->SelStart() + edit->SelLength() == CodePointCount(edit->text());
        const TColumnIndex next = NextVisibleColumn();
        // A value greater than the focused column means a visible column exists to the right.
        if (atEnd && next > tree->FocusedColumn()) {
            tree->EndEditNode();
            tree->SetFocusedColumn(next);
            editFocused();
        }
        break;
    }
    default:
        break;
    }
    // Reselects whichever node holds the focus now, even when nothing moved.
    tree->SetSelected(tree->FocusedNode(), true);
}

bool TVSTEditorLink::TimeEditorExit(QObject* Sender)
{
    auto* editor = dynamic_cast<TZdCustomTimeEdit*>(Sender);
    try {
        // Thrown inside the try, so a wrong sender gets the same message and reset as bad text.
        if (!editor)
            throw EInvalidCast("Invalid class typecast");
        std::string s = editor->EditText();
        // The text is cut at colons into hour, minute and rest. A text with no ':' has no hour
        // part and is refused.
        const std::string hour = takePart(s);
        // Blank minutes and seconds read as 0, a blank hour is no time:
        // an emptied cell must not become midnight.
        if (std::none_of(hour.begin(), hour.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
            throw EConvertError("'" + editor->EditText() + "' is not a valid time");
        // Each part is padded to two digits: "7:5:9" becomes "07:05:09", and "12::" becomes
        // "12:00:00".
        const std::string h = padLeft(hour);
        const std::string m = padLeft(takePart(s));
        const std::string sec = padLeft(Trim(s));
        editor->SetText(h + ":" + m + ":" + sec);
        editor->SetTime(StrToTime(h + ":" + m + ":" + sec));
        editor->ValidateEdit();
        return true;
    } catch (const std::exception&) {
        // Any failure, including a time that StrToTime rejects, shows the message, resets the
        // editor and gives it the focus back. The false result tells EndEdit not to write the
        // cell.
        MessageDlg("ungültige Zeit! Bitte korrigieren", mtError, {mbOK}, 0);
        if (editor) {
            editor->Reset();
            editor->setVisible(true);
            editor->SetFocus();
        }
        return false;
    }
}
