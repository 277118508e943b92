// The copy run of the main window.
#include "app/Form1.h"

void Form1::StartCmd_Click() {}

qint16 Form1::FileExist(const QString &, const QString &) { return 0; }
