/*
 * A ChildForm subclass with only a constructor, opened from a menu.
 */
#pragma once
#include "app/ChildForm.h"

class Form6 : public ChildForm {
    Q_OBJECT
public:
    explicit Form6(QWidget *parent = nullptr);
};
