/*
 * Builds the "Manual Guide" child window and names its object "Form5".
 */
#include "guides/Form5.h"

Form5::Form5(QWidget *parent) : ChildForm(QStringLiteral("Manual Guide"), parent)
{
    setObjectName(QStringLiteral("Form5"));
}
