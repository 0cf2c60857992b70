/*
 * Builds a frameless, always-on-top, fixed 462 by 189 window with a wait cursor, a picture on the
 * left and a bold caption whose font is narrowed until it fits, and centres it on the primary
 * screen. Showing it runs FormShow, which does nothing.
 */
#include "app/splashu.h"

#include "app/Vazerirurezid_mainU_FramePictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

Tsplash* splash = nullptr;

Tsplash::Tsplash(QWidget* owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("splash");
    setFixedSize(462, 189);
    setCursor(Qt::WaitCursor);
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(SplashPicture());
    Image1->setGeometry(24, 40, 60, 100); // sized to its picture

    Label1 = new QLabel(QString::fromUtf8("Datenbanken werden geladen ..."), this);
    Label1->setObjectName("Label1");
    QFont big = font;
    big.setPixelSize(19);
    big.setBold(true);
    // Narrowed where the system's sans-serif runs wider than the window allows.
    for (int stretch = 100; stretch > 70; stretch -= 5) {
        big.setStretch(stretch);
        // The caption starts at x 128 and must end 8 pixels short of the right edge, so its
        // advance may be at most 326 pixels. The stretch tries 100, 95 and so on down to 75; if 75
        // still does not fit, it is kept anyway.
        if (128 + QFontMetrics(big).horizontalAdvance(Label1->text()) <= 462 - 8)
            break;
    }
    Label1->setFont(big);
    Label1->move(128, 82);
    Label1->adjustSize();

    // Centres on the whole screen geometry, not the available area. Without a primary screen the
    // window stays where Qt places it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void Tsplash::FormShow(QObject*) {}

void Tsplash::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow(this);
}
