/*
 * Registers the three test classes with the streaming runtime and gives their stream format: a
 * base writes its item count and then each item as an object, and TTestItem adds Number and Text
 * after that. TTESTITEM_Clash registers by hand under a name that differs from TTestItem's only in
 * letter case.
 */
#include "tests/persistence/TestClasses.h"

QEL_IMPLEMENT_CLASS(TTestBase, TQelPersistent)
QEL_IMPLEMENT_CLASS(TTestItem, TTestBase)
QEL_IMPLEMENT_CLASS(TTestList, TTestBase)

const TQelClassInfo& TTESTITEM_Clash::StaticClass()
{
    static const TQelClassInfo info("TTESTITEM", &TQelPersistent::StaticClass(),
                                    &TQelPersistent::LoadAs<TTESTITEM_Clash>);
    return info;
}

void TTestBase::ReadFields(TQelWriteReader& r)
{
    TQelPersistent::ReadFields(r);
    r.ReadItems(*this, r.ReadInteger());
}

void TTestBase::Store(TQelWriteReader& w)
{
    TQelPersistent::Store(w);
    w.WriteInteger(Count());
    for (int i = 0; i < Count(); ++i)
        w.WriteObject(ItemAs<TQelPersistent>(i));
}

void TTestItem::ReadFields(TQelWriteReader& r)
{
    TTestBase::ReadFields(r);
    // Number is read only from streams whose TTestItem version is at least 1, while Store always
    // sets version 1 before writing, so streams without that version are read with Number left at
    // 0.
    if (GetVersion(StaticClass()) >= 1)
        Number = r.ReadInteger();
    r.ReadString(Text);
}

void TTestItem::Store(TQelWriteReader& w)
{
    SetVersion(StaticClass(), 1);
    TTestBase::Store(w);
    w.WriteInteger(Number);
    w.WriteString(Text);
}
