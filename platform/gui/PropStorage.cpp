/*
 * Keeps form state in an XML document whose root element is CONFIG. readState flattens the file
 * into a map from slash-joined element paths to their attributes. Restore looks up the form's
 * entry and the per-control entries for each name in the stored list and applies them. Save writes
 * the same shape back through QSaveFile. The event filter runs Restore once, on the form's first
 * Show event, and sets FRestored, which Save needs before it writes anything.
 */
#include "platform/gui/PropStorage.h"

#include "platform/gui/VirtualTrees.h"

#include <QEvent>
#include <QFile>
#include <QSaveFile>
#include <QTabWidget>
#include <QWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <map>

namespace {

// The file's content: per element path ("Form", "Form/BuchTree/Header",
// "Form/BuchTree/Header/Column#2") its attributes.
using TStateMap = std::map<QString, std::map<QString, QString>>;

// readState rejects a file whose first element has any other name, so Restore applies nothing from
// it.
const QString RootElement = QStringLiteral("CONFIG");

// Keeps the open elements on a stack; the root is on the stack but left out of the keys, so
// CONFIG/Form/BuchTree/Header gives "Form/BuchTree/Header". Elements that map to the same key
// merge their attributes, and later values replace earlier ones.
bool readState(const QString& fileName, TStateMap& state)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    std::vector<QString> path;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            QString name = xml.name().toString();
            if (path.empty()) {
                if (name != RootElement)
                    return false;
                path.push_back(name);
                continue;
            }
            const auto attrs = xml.attributes();
            // Sibling Column elements would share one key; the Index suffix keeps them apart:
            // Column Index="2" under that header gives ".../Header/Column#2", the key Restore
            // builds for column 2.
            if (name == QLatin1String("Column") && attrs.hasAttribute(QStringLiteral("Index")))
                name += QLatin1Char('#') + attrs.value(QStringLiteral("Index")).toString();
            path.push_back(name);
            QString key;
            for (size_t i = 1; i < path.size(); ++i)
                key += (i > 1 ? QStringLiteral("/") : QString()) + path[i];
            // The entry is created even for an element without attributes, so an element holding
            // only child elements still has a key.
            auto& entry = state[key];
            for (const auto& a : attrs)
                entry[a.name().toString()] = a.value().toString();
        } else if (token == QXmlStreamReader::EndElement) {
            // The guard covers an end tag with no matching start, which would otherwise pop an
            // empty stack.
            if (!path.empty())
                path.pop_back();
        }
    }
    // On a parse error the entries read so far are dropped and false is returned, so Restore
    // applies none of them.
    if (xml.hasError()) {
        state.clear();
        return false;
    }
    return true;
}

// Sets value only when the attribute exists and parses as an integer, and reports whether it did.
// Callers count on an untouched value: a missing SortDirection keeps the sdAscending that Restore
// set beforehand.
bool toInt(const std::map<QString, QString>& attrs, const char* name, int& value)
{
    const auto it = attrs.find(QString::fromLatin1(name));
    if (it == attrs.end())
        return false;
    bool ok = false;
    const int v = it->second.toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

// Forms without an object name all use the key "Form", so two of them saving to one file write the
// same entry.
QString formKey(const QWidget* form)
{
    const QString name = form->objectName();
    return name.isEmpty() ? QStringLiteral("Form") : name;
}

} // namespace

// The storage has no Qt parent; the form's event filter is its only link to the form, and the
// destructor removes it.
TPropStorage::TPropStorage(QWidget* form, std::string fileName, std::string storedValues)
    : QObject(nullptr), FForm(form), FFileName(std::move(fileName)), FStoredValues(std::move(storedValues))
{
    if (FForm)
        FForm->installEventFilter(this);
}

TPropStorage::~TPropStorage()
{
    if (FForm)
        FForm->removeEventFilter(this);
}

// Splits FStoredValues at ';' and skips empty pieces: "Left;;Top;" gives Left and Top. With "A;B":
// at 0 finds ';' at 1 and takes A; at 2 finds none, end becomes 3, takes B; at 4 exceeds 3 and the
// loop ends. An empty string yields no names.
std::vector<std::string> TPropStorage::StoredNames() const
{
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= FStoredValues.size()) {
        size_t end = FStoredValues.find(';', at);
        if (end == std::string::npos)
            end = FStoredValues.size();
        if (end > at)
            names.push_back(FStoredValues.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

// The Show event is never consumed; it goes on to the base filter. FRestored limits the restore to
// the first showing.
bool TPropStorage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FForm && event->type() == QEvent::Show && !FRestored)
        Restore();
    return QObject::eventFilter(watched, event);
}

void TPropStorage::Restore()
{
    // FRestored is set before any check, so once the form has been shown Save writes even when the
    // file was missing or unreadable.
    FRestored = true;
    if (!FForm)
        return;
    TStateMap state;
    if (!readState(QString::fromStdString(FFileName), state))
        return;
    const QString form = formKey(FForm);
    // A form without an entry gets an empty one here, and every toInt lookup below then fails.
    const auto& formAttrs = state[form];
    // Position and size are the client area's (under a window manager the
    // frame's size is known only once it is shown): it comes back to the
    // very place, whatever the frame.
    QRect geometry = FForm->geometry();
    // Starting from the current geometry keeps whatever is not stored: a stored Left alone leaves
    // Top as it is.
    QPoint pos = geometry.topLeft();
    bool moved = false;
    bool resized = false;
    int v = 0;
    for (const std::string& name : StoredNames()) {
        const QString qname = QString::fromStdString(name);
        if (name == "Left" && toInt(formAttrs, "Left", v)) {
            pos.setX(v);
            moved = true;
        } else if (name == "Top" && toInt(formAttrs, "Top", v)) {
            pos.setY(v);
            moved = true;
        } else if (name == "Width" && toInt(formAttrs, "Width", v) && v > 0) {
            geometry.setWidth(v);
            resized = true;
        } else if (name == "Height" && toInt(formAttrs, "Height", v) && v > 0) {
            geometry.setHeight(v);
            resized = true;
        } else if (qname.endsWith(QLatin1String(".ActivePage"))) {
            // The control name is the text before the first '.': "Pages.ActivePage" gives "Pages".
            // The page is matched by object name, and a disabled page is not selected, so the
            // current page stays.
            const QString control = qname.section(QLatin1Char('.'), 0, 0);
            auto* tabs = FForm->findChild<QTabWidget*>(control);
            const auto it = state.find(form + QLatin1Char('/') + control);
            if (!tabs || it == state.end())
                continue;
            const auto page = it->second.find(QStringLiteral("ActivePage"));
            if (page == it->second.end())
                continue;
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->objectName() == page->second && tabs->isTabEnabled(i)) {
                    tabs->setCurrentIndex(i);
                    break;
                }
        } else if (qname.endsWith(QLatin1String(".Header"))) {
            const QString control = qname.section(QLatin1Char('.'), 0, 0);
            auto* tree = FForm->findChild<TBaseVirtualTree*>(control);
            const QString key = form + QLatin1Char('/') + control + QStringLiteral("/Header");
            const auto it = state.find(key);
            if (!tree || it == state.end())
                continue;
            TVTHeader& header = tree->Header();
            auto& columns = header.Columns();
            // Widths first, then the positions from left to right.
            std::vector<std::pair<int, int>> positions; // position, column
            for (int c = 0; c < columns.Count(); ++c) {
                const auto col = state.find(key + QStringLiteral("/Column#") + QString::number(c));
                if (col == state.end())
                    continue;
                // Columns without a saved element keep their width and position; negative widths
                // and positions outside the column range are dropped.
                if (toInt(col->second, "Width", v) && v >= 0)
                    columns[c].SetWidth(v);
                if (toInt(col->second, "Position", v) && v >= 0 && v < columns.Count())
                    positions.emplace_back(v, c);
            }
            // Applying the moves in ascending target position means each later move takes a column
            // from a visual index at or beyond its target, so columns already placed do not shift.
            // With distinct positions (0,2), (1,0), (2,1), column 2 goes to 0, then column 0 to 1,
            // then column 1 to 2.
            std::sort(positions.begin(), positions.end());
            for (const auto& [position, c] : positions)
                columns[c].SetPosition(position);
            int sortColumn = NoColumn;
            int direction = sdAscending;
            // NoColumn passes the range check and is applied, which clears a sort column already
            // set.
            if (toInt(it->second, "SortColumn", sortColumn) && sortColumn >= NoColumn &&
                sortColumn < columns.Count()) {
                toInt(it->second, "SortDirection", direction);
                // Any stored direction other than sdDescending is read as ascending.
                const TSortDirection dir = direction == sdDescending ? sdDescending : sdAscending;
                // Shown only: the views sort when the user clicks a header.
                header.SetSortColumn(sortColumn);
                header.SetSortDirection(dir);
            }
        }
    }
    // resize alone keeps the position the form already has.
    if (moved)
        FForm->setGeometry(QRect(pos, geometry.size()));
    else if (resized)
        FForm->resize(geometry.size());
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed open or
// write leaves the old file intact.
void TPropStorage::Save()
{
    if (!FForm || !FRestored)
        return;
    QSaveFile file(QString::fromStdString(FFileName));
    if (!file.open(QIODevice::WriteOnly))
        return;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(RootElement);
    // QXmlStreamWriter accepts attributes only before an element's first child, so the form's own
    // attributes are written in this first pass and the control elements in the second.
    xml.writeStartElement(formKey(FForm));
    const std::vector<std::string> names = StoredNames();
    // The client area, as Restore takes it: Qt's frame geometry of a
    // restored window may hold margins read before the window manager had
    // finished its frame.
    for (const std::string& name : names) {
        if (name == "Left")
            xml.writeAttribute(QStringLiteral("Left"), QString::number(FForm->geometry().x()));
        else if (name == "Top")
            xml.writeAttribute(QStringLiteral("Top"), QString::number(FForm->geometry().y()));
        else if (name == "Width")
            xml.writeAttribute(QStringLiteral("Width"), QString::number(FForm->width()));
        else if (name == "Height")
            xml.writeAttribute(QStringLiteral("Height"), QString::number(FForm->height()));
    }
    // Names other than the two control suffixes are skipped here; the four geometry names were
    // handled in the pass above.
    for (const std::string& name : names) {
        const QString qname = QString::fromStdString(name);
        const QString control = qname.section(QLatin1Char('.'), 0, 0);
        if (qname.endsWith(QLatin1String(".ActivePage"))) {
            auto* tabs = FForm->findChild<QTabWidget*>(control);
            if (!tabs || !tabs->currentWidget())
                continue;
            xml.writeStartElement(control);
            xml.writeAttribute(QStringLiteral("ActivePage"), tabs->currentWidget()->objectName());
            xml.writeEndElement();
        } else if (qname.endsWith(QLatin1String(".Header"))) {
            auto* tree = FForm->findChild<TBaseVirtualTree*>(control);
            if (!tree)
                continue;
            const TVTHeader& header = tree->Header();
            xml.writeStartElement(control);
            xml.writeStartElement(QStringLiteral("Header"));
            // The whole header is written, sort state and every column, with the same attribute
            // names readState and Restore look up.
            xml.writeAttribute(QStringLiteral("SortColumn"), QString::number(header.SortColumn()));
            xml.writeAttribute(QStringLiteral("SortDirection"), QString::number(header.SortDirection()));
            const auto& columns = header.Columns();
            for (int c = 0; c < columns.Count(); ++c) {
                xml.writeStartElement(QStringLiteral("Column"));
                // Restore finds a column only through this Index attribute, which readState turns
                // into the "#n" suffix of the key.
                xml.writeAttribute(QStringLiteral("Index"), QString::number(c));
                xml.writeAttribute(QStringLiteral("Position"), QString::number(columns[c].Position()));
                xml.writeAttribute(QStringLiteral("Width"), QString::number(columns[c].Width()));
                xml.writeEndElement();
            }
            xml.writeEndElement();
            xml.writeEndElement();
        }
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    // Only commit replaces the file; if the writer failed, commit discards the temporary file.
    file.commit();
}
