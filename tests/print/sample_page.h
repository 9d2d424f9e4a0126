#pragma once

#include "print/print_form.h"
#include "settings/radio_group.h"
#include "testsupport.h"

#include <QComboBox>
#include <QLineEdit>

// The print form filled for the sample page: the sample template at 1/5000, its
// title and the two years' headings, the extent around the map's centre.
inline void fillSamplePage() {
    frmPrint->editTemplateFname->setText(testsupport::sampleDir() +
                                         QStringLiteral("/print/town_a3.tpl"));
    frmPrint->cmbScale->setEditText(QStringLiteral("1/5000"));
    frmPrint->editText1->setText(QStringLiteral("みどり町 新旧比較図"));
    frmPrint->editText2->setText(QStringLiteral("平成27年(2015年)調査"));
    frmPrint->editText3->setText(QStringLiteral("令和6年(2024年)調査"));
    frmPrint->radiogrpPrintCentroid->setItemIndex(0);
}
