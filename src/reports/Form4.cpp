/*
 * Builds the "Copied File Details" child window, object name "Form4".
 */
#include "reports/Form4.h"

Form4::Form4(QWidget *parent) : ChildForm(QStringLiteral("Copied File Details"), parent)
{
    setObjectName(QStringLiteral("Form4"));
}
