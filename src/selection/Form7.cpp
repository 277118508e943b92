/*
 * Sets up the Complete File Path Details child window's title and object name.
 */
#include "selection/Form7.h"

Form7::Form7(QWidget *parent) : ChildForm(QStringLiteral("Complete File Path Details"), parent)
{
    setObjectName(QStringLiteral("Form7"));
}
