#pragma once

class ZPSequenceDialogModel;

// The window of the sequence dialog (how a run of numbered images is imported): the file's
// name, the choice between the run and the single image, first and last frame, length and
// rate. The model decides; the window shows it. Returns when the dialog is closed.
void RunSequenceDialogZP(ZPSequenceDialogModel& model);
