/*
 * Builds the "Renaming Files" child window, object name "Form2".
 */
#include "rename/Form2.h"

Form2::Form2(QWidget *parent) : ChildForm(QStringLiteral("Renaming Files"), parent)
{
    setObjectName(QStringLiteral("Form2"));
}
