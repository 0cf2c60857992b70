/*
 * Builds the fixed-size About dialog. A sunken panel holds label pairs for product, version and
 * build date, plus the program icon, with a centred OK button below it. The constructor places
 * every widget at fixed pixel positions and then calls FormCreate, which fills the version label
 * from the running module. The date label is created empty here.
 */
#include "app/InfoU.h"

#include "app/Vazerirurezid_mainU_FramePictures.h"
#include "app/vinfo.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Dialogs.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

TAboutBox* AboutBox = nullptr;

namespace {

// Creates a child label at a fixed position and sizes it to its text with adjustSize, so the
// caller only gives the top-left corner.
QLabel* label(QWidget* parent, const char* name, const char* text, int x, int y)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    l->move(x, y);
    l->adjustSize();
    return l;
}

} // namespace

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner)
{
    setObjectName("AboutBox");
    setWindowTitle(QStringLiteral("Info"));
    setFixedSize(419, 358);
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);

    Panel1 = new TPanel(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(8, 8, 401, 305);
    Panel1->SetBevelOuter(bvLowered);
    Panel1->setFrameShadow(QFrame::Sunken);

    Label8 = label(Panel1, "Label8", "Produkt", 6, 14);
    ProductName = label(Panel1, "ProductName", "Vazerirurezid für Keldo", 91, 14);
    Version = label(Panel1, "Version", "Version", 6, 30);
    lbVersion = label(Panel1, "lbVersion", "", 91, 30);
    Label1 = label(Panel1, "Label1", "Erstellt am", 6, 46);
    lbDate = label(Panel1, "lbDate", "", 91, 46);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setGeometry(358, 6, 33, 33);
    ProgramIcon->setAlignment(Qt::AlignCenter);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(ProgramIconPicture(33));

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName("OKButton");
    // (419 - 75) / 2 = 172 centres the 75-pixel button in the dialog's fixed 419-pixel width.
    OKButton->setGeometry((419 - 75) / 2, 322, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this]() { done(mrOk); });

    FormCreate(this);
}

void TAboutBox::FormCreate(QObject*)
{
    // The constructor runs this after lbVersion exists. The label was sized for empty text, so
    // adjustSize is needed again once the version is set.
    lbVersion->setText(QString::fromStdString(GetVersionString(HInstance())));
    lbVersion->adjustSize();
}
