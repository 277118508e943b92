/*
 * Builds the "Preview File List" child window, object name "Form8".
 */
#include "reports/Form8.h"

Form8::Form8(QWidget *parent) : ChildForm(QStringLiteral("Preview File List"), parent)
{
    setObjectName(QStringLiteral("Form8"));
}
