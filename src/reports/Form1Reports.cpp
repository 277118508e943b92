// Preview and copied details, started from the main window.
#include "app/Form1.h"

void Form1::CmdPrv_Click() {}

void Form1::CopiedDCmd_Click() {}
