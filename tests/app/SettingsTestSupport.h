#pragma once
// The fixture of the settings and break/core-time tests: the app fixture with
// the export's setting records back at their initial values, and the time
// edits and check boxes of the main window found by name.

#include "core/zeexport.h"
#include "platform/gui/MaskEdit.h"
#include "tests/app/AppTestSupport.h"

#include <QCheckBox>

#include <string>

namespace apptest {

class SettingsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        BreakTable = {};
        CoreTime = {};
        RoundFirstAndLast = {};
    }

    TTimeEdit* Time(const std::string& name) const
    {
        return dynamic_cast<TTimeEdit*>(Form->findChild<QWidget*>(QString::fromStdString(name)));
    }
    QCheckBox* Box(const std::string& name) const { return Find<QCheckBox>(name.c_str()); }
};

} // namespace apptest
