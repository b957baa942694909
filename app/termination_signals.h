// The program's end when it is asked to end by a signal.
#pragma once

class QWidget;

namespace kesh {

// Has window closed by its close sequence when the program is asked to end:
// SIGTERM, SIGINT, SIGHUP (its terminal or session is gone) and SIGQUIT; a
// save or an edit under way finishes first. SIGXFSZ is ignored, so that a
// write beyond the file size limit fails, and is reported, instead of
// ending the program. The signals' own handling comes back with the window.
void closeOnTerminationSignals(QWidget* window);

}  // namespace kesh
