/*
 * A ChildForm subclass that adds only a constructor with an optional parent.
 */
#pragma once
#include "app/ChildForm.h"

class Form4 : public ChildForm {
    Q_OBJECT
public:
    explicit Form4(QWidget *parent = nullptr);
};
