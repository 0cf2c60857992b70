#include "platform/gui/ApplicationSetup.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QToolTip>
#include <QTranslator>

namespace {

class TProgramStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // The header view marks an ascending sort as SortDown; Windows shows
        // an upward arrow for it.
        if (element == PE_IndicatorHeaderArrow)
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
                if (header->sortIndicator == QStyleOptionHeader::None)
                    return;
                QStyleOption arrow(*option);
                const bool ascending = header->sortIndicator == QStyleOptionHeader::SortDown;
                QProxyStyle::drawPrimitive(ascending ? PE_IndicatorArrowUp : PE_IndicatorArrowDown, &arrow, painter,
                                           widget);
                return;
            }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// Gives every hint the application's hide pause, whichever window it is in.
class THintPause : public QObject {
public:
    explicit THintPause(QObject* parent) : QObject(parent) {}
    int Pause = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        // A menu shows the hint of the item under the pointer.
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            if (!menu->toolTipsVisible())
                return false;
            const auto* help = static_cast<QHelpEvent*>(event);
            QAction* action = menu->actionAt(help->pos());
            if (!action || action->toolTip().isEmpty() || action->toolTip() == action->iconText())
                return false;
            QToolTip::showText(help->globalPos(), action->toolTip(), menu, menu->actionGeometry(action), Pause);
            return true;
        }
        if (widget->toolTipDuration() != Pause)
            widget->setToolTipDuration(Pause);
        return false;
    }
};

QPointer<THintPause>& hintPause()
{
    static QPointer<THintPause> filter;
    return filter;
}

} // namespace

bool LoadGermanQtTranslations()
{
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void InstallProgramStyle()
{
    if (dynamic_cast<TProgramStyle*>(QApplication::style()))
        return;
    // The proxy takes the current style as its base.
    QApplication::setStyle(new TProgramStyle(QApplication::style()->name()));
}

void SetHintHidePause(int milliseconds)
{
    QPointer<THintPause>& filter = hintPause();
    if (!filter) {
        filter = new THintPause(qApp);
        qApp->installEventFilter(filter);
    }
    filter->Pause = milliseconds;
    // Widgets that exist already take it at once.
    for (QWidget* w : QApplication::allWidgets())
        w->setToolTipDuration(milliseconds);
}

int HintHidePause()
{
    const QPointer<THintPause>& filter = hintPause();
    return filter ? filter->Pause : -1;
}

void InitGuiApplication()
{
    // Qt's own dialogs and controls write dates, sizes and numbers as the
    // program does, whatever the system's locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    LoadGermanQtTranslations();
    InstallProgramStyle();
}
