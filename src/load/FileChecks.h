// One check per kind of file a load sends to a VQ, applying what the unit
// itself would apply when the file arrives, so that a unit is only ever
// touched with files that will work. The pages that take a file, the load
// run and `vqtool load` all ask here; each check reads the file with the
// owning component's own reader (the image and database checks of the unit,
// the event list rules, the program loader).
#pragma once

#include <QString>

enum class LoadFile {
    Image,      // the application image (.apb)
    EventList,  // the event list (.etl)
    Program,    // the compiled interpreted program (.x)
    Database,   // the compressed database (.q70)
};

// What the file is called in messages: "application image", ...
QString LoadFileName(LoadFile kind);

// Empty when the file at path can go to a VQ as `kind`; otherwise what is
// wrong with it, in words, without the file's name ("image checksum does not
// match"). Nothing but a regular file is opened, and no more of it is read
// than a unit could hold.
QString CheckLoadFile(LoadFile kind, const QString& path);

// The refusal of a file that failed its check, naming the file and the
// fault: "The compressed database file PATH cannot be loaded into a VQ:
// FAULT."
QString LoadFileRefusal(LoadFile kind, const QString& path, const QString& fault);

// CheckLoadFile and, when it fails, its refusal; empty when the file passes.
QString LoadFileProblem(LoadFile kind, const QString& path);
