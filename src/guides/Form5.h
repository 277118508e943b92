/*
 * A ChildForm subclass adding just a constructor, opened from a main-window menu.
 */
#pragma once
#include "app/ChildForm.h"

class Form5 : public ChildForm {
    Q_OBJECT
public:
    explicit Form5(QWidget *parent = nullptr);
};
