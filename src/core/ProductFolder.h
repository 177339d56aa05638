#pragma once

#include <QString>

namespace quillet {

// The per-user folder that holds everything Quillet writes: the user's bank, per-interview
// banks, session logs, debriefs, retained audio, speech models and the speed measured for
// them, captured questions and the preferences. It is ~/.local/share/Quillet, or $QUILLET_HOME
// when that is set (tests and people keeping a second setup use it so that a real user's files
// are never touched).
class ProductFolder {
public:
    static QString root();

    static QString bankFile();          // bank.json
    static QString banksDirectory();    // banks/
    static QString logsDirectory();     // logs/
    static QString debriefsDirectory(); // debriefs/
    static QString audioDirectory();    // audio/
    static QString modelsDirectory();   // models/
    static QString unpreppedFile();     // unprepped.jsonl
    static QString preferencesFile();   // preferences.json
    static QString calibrationFile();   // calibration.json
};

} // namespace quillet
