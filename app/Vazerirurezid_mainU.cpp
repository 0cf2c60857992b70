#include "app/Vazerirurezid_mainU.h"

#include "app/KeldoData.h"

#include <QCloseEvent>
#include <QTabWidget>
#include <QVBoxLayout>

class TPropStorage {};

TVazerirurezid_Mainform* Vazerirurezid_Mainform = nullptr;
uint8_t RunMode = 0;
std::string BuildDateText;

TVazerirurezid_Mainform::TVazerirurezid_Mainform(QWidget* parent) : QWidget(parent)
{
    setObjectName("Vazerirurezid_Mainform");
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    layout->addWidget(PageControl1);
    TabSheet1 = new QWidget;
    TabSheet3 = new QWidget;
    TabSheet4 = new QWidget;
    TabConfig = new QWidget;
    TabPausen = new QWidget;
    TabKernarbeitszeit = new QWidget;
    PageControl1->addTab(TabSheet1, "Scans");
    PageControl1->addTab(TabSheet3, "Projektbuchungen");
    PageControl1->addTab(TabSheet4, "Archiv");
    PageControl1->addTab(TabConfig, "Einstellungen");
    PageControl1->addTab(TabPausen, "Pausenzeiten");
    PageControl1->addTab(TabKernarbeitszeit, "Kernarbeitszeit");
    CreateScanPage();
    CreateBookingPages();
    CreateConfigPage();
    CreatePersonalScannerControls();
    CreatePausenPage();
    CreateKernarbeitszeitPage();
    FormCreate(this);
}

TVazerirurezid_Mainform::~TVazerirurezid_Mainform() = default;

void TVazerirurezid_Mainform::FormCreate(QObject*) {}
void TVazerirurezid_Mainform::FormClose(QObject*, TCloseAction&) {}
void TVazerirurezid_Mainform::FormResize(QObject*) {}
void TVazerirurezid_Mainform::btnExitClick(QObject*) { close(); }
void TVazerirurezid_Mainform::btnInfoClick(QObject*) {}
uint8_t TVazerirurezid_Mainform::DetermineRunMode() { return 1; }
void TVazerirurezid_Mainform::ApplicationException(QObject*, const std::exception_ptr&) {}

void TVazerirurezid_Mainform::closeEvent(QCloseEvent* event)
{
    TCloseAction action = TCloseAction::caFree;
    FormClose(this, action);
    if (action == TCloseAction::caNone)
        event->ignore();
}

void TVazerirurezid_Mainform::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize(this);
}

void TVazerirurezid_Mainform::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
}

bool TVazerirurezid_Mainform::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

namespace {

std::vector<std::string>& commandLine()
{
    static std::vector<std::string> args;
    return args;
}

THaltHandler& haltHandler()
{
    static THaltHandler h;
    return h;
}

} // namespace

void SetCommandLine(const std::vector<std::string>& args) { commandLine() = args; }

int ParamCount() { return commandLine().empty() ? 0 : static_cast<int>(commandLine().size()) - 1; }

std::string ParamStr(int index)
{
    if (index < 0 || index >= static_cast<int>(commandLine().size()))
        return std::string();
    return commandLine()[static_cast<size_t>(index)];
}

THaltHandler SetHaltHandler(THaltHandler handler)
{
    THaltHandler previous = std::move(haltHandler());
    haltHandler() = std::move(handler);
    return previous;
}

void ShowExceptionAndHalt(const std::exception_ptr&)
{
    if (haltHandler())
        haltHandler()(0);
}

void DumpUnhandledException(const std::exception_ptr&, void*, int, void* const*) {}

int MainProgram(int, char**)
{
    return 0;
}

void InitMainUnit() {}
void FinalizeMainUnit() {}
