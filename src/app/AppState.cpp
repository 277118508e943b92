/*
 * Keeps one process-wide AppState that App() returns by reference and resetAppState() overwrites
 * with defaults.
 */
#include "app/AppState.h"

static AppState g_state;

AppState &App() { return g_state; }

void resetAppState() { g_state = AppState(); }
