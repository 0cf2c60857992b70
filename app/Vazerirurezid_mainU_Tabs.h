#pragma once
// The controls of the break-time page and the core-time group, found by name
// among the direct children of their page or group, as the settings file and
// the page handlers reach them.

#include "platform/Text.h"
#include "platform/gui/Controls.h"
#include "platform/gui/MaskEdit.h"

#include <QCheckBox>
#include <QWidget>

#include <string>

namespace maintabs {

// "P" + weekday + break + suffix: P11S, P73E, P25Enable, P11S_Time ...
inline std::string BreakName(int day, int brk, const char* suffix)
{
    return "P" + IntToStr(day) + IntToStr(brk) + suffix;
}

inline QWidget* ChildNamed(QWidget* parent, const std::string& name)
{
    return parent->findChild<QWidget*>(ToQString(name), Qt::FindDirectChildrenOnly);
}

inline TTimeEdit* TimeEditIn(QWidget* parent, const std::string& name)
{
    return dynamic_cast<TTimeEdit*>(ChildNamed(parent, name));
}

inline QCheckBox* CheckBoxIn(QWidget* parent, const std::string& name)
{
    return qobject_cast<QCheckBox*>(ChildNamed(parent, name));
}

} // namespace maintabs
