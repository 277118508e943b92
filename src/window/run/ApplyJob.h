#pragma once
#include "engine/job/Job.h"

class Form1;

// Puts the main window where a person who set the job up by hand would leave it: the given
// entries listed, the options chosen, the rules in the setup window, the pivots picked, and
// "Start" and "Preview Results" shown. Shows no box; false (with *error) changes nothing.
bool applyJob(Form1 *form, const Job &job, const QVector<JobEntry> &entries, QString *error);
